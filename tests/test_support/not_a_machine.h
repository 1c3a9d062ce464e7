#pragma once
// Folders that are not a machine of the current format, as a user may point winsim at them:
// each must be refused by every command, with nothing laid out over it and nothing changed.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host_tree_reading.h"
#include "temporary_machine.h"

struct NotAMachineCase {
    const char* name;
    // Whether the folder has a current record (its registry is at fault, not the folder).
    bool recorded;
    // Turns a new machine (laid out in folder, or an empty folder) into the case.
    void (*make)(const std::filesystem::path& folder);
    bool startsFromAMachine;
    // What winsim's refusal says of the folder, where the case is one of its kinds.
    const char* refusal = nullptr;
};

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline void EmptyTheMachinesDatabase(const std::filesystem::path& folder) {
    const auto database = folder / "registry" / "HKLM.db";
    std::filesystem::remove(database.string() + "-wal");
    std::filesystem::remove(database.string() + "-shm");
    std::filesystem::resize_file(database, 0);
}

inline const std::vector<NotAMachineCase>& NotAMachineCases() {
    static const std::vector<NotAMachineCase> cases = {
        {"no record", false,
         [](const std::filesystem::path& folder) {
             std::filesystem::remove(folder / "winsim-machine");
         },
         true},
        {"a record of the earlier format", false,
         [](const std::filesystem::path& folder) {
             WriteWholeFile(folder / "winsim-machine",
                            "A machine of winsim\nwindows 11\ncode page 1252\n");
         },
         true, "a machine of another winsim format"},
        {"a record of format 2 (names folded in 32-bit units, string values indexed by their "
         "text)",
         false,
         [](const std::filesystem::path& folder) {
             WriteWholeFile(folder / "winsim-machine",
                            "A machine of winsim\nformat 2\nwindows 11\ncode page 1252\n");
         },
         true, "a machine of another winsim format"},
        {"a damaged record", false,
         [](const std::filesystem::path& folder) {
             WriteWholeFile(folder / "winsim-machine",
                            "A machine of winsim\nformat 3\nwindows 95\n");
         },
         true, "not a machine: its record winsim-machine is damaged"},
        {"a record that is no record", false,
         [](const std::filesystem::path& folder) {
             WriteWholeFile(folder / "winsim-machine", std::string(4096, 'x'));
         },
         true},
        {"a 0-byte HKLM.db without the record", false,
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder / "registry");
             WriteWholeFile(folder / "registry" / "HKLM.db", "");
         },
         false},
        {"a 0-byte HKLM.db with the record", true, EmptyTheMachinesDatabase, true},
        {"an older machine's text hive", false,
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder / "registry");
             WriteWholeFile(folder / "registry" / "HKLM.reg",
                            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE]\n\n");
         },
         false},
    };
    return cases;
}

// Every file below folder with its content, and every folder, to tell that nothing changed.
inline std::map<std::string, std::string> TreeWithContents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        tree[name] = entry.is_regular_file() ? ReadFile(entry.path()) : std::string("<folder>");
    }
    return tree;
}

// Lays out the case's folder in machine: a new machine of version turned into the case, or an
// empty folder made into it.
inline void LayOutCase(const NotAMachineCase& refused, WindowsVersion version,
                       std::optional<TemporaryMachine>& machine) {
    if (refused.startsFromAMachine) {
        machine.emplace(version);
    } else {
        machine.emplace(TemporaryMachine::Unopened{});
    }
    refused.make(machine->Directory());
}
