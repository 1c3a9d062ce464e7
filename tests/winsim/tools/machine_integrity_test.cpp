// A machine never silently becomes another: the database files alone hold every change once
// a command has ended, a laid-out machine's missing or damaged registry is reported and never
// made again, a folder that is no machine of the current format is refused, init is all or nothing
// however many run at once, and the store's paths are never read as anything but file names.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_tree_reading.h"
#include "not_a_machine.h"
#include "outside_folder.h"
#include "process.h"
#include "temporary_machine.h"

namespace {

namespace fs = std::filesystem;

const std::string kWinsim = WINSIM_COMMAND_PATH;
const std::string kVersionKey = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

ProcessResult Winsim(std::vector<std::string> args, const fs::path& machine) {
    args.insert(args.begin(), kWinsim);
    return RunProcess(args, {{"WINSIM_DIR", machine.string()}});
}

std::string ProductName(const fs::path& machine) {
    return Winsim({"reg", "query", kVersionKey, "/v", "ProductName"}, machine).standardOutput;
}

// A folder that is not a machine of the current format is refused by every command with one
// line naming it (and winsim init, or the database at fault), exit code 2; nothing is laid out
// over it and nothing in it changes.
TEST(MachineIntegrityTest, AFolderThatIsNoCurrentMachineIsRefusedAndLeftAlone) {
    for (const NotAMachineCase& refused : NotAMachineCases()) {
        SCOPED_TRACE(refused.name);
        std::optional<TemporaryMachine> machine;
        LayOutCase(refused, WindowsVersion::Eleven, machine);
        const fs::path folder = machine->Directory();
        const auto before = TreeWithContents(folder);
        std::vector<std::vector<std::string>> commands = {
            {"reg", "query", "HKLM\\Software"}, {"reg", "add", "HKLM\\Software\\New", "/f"}};
        if (!refused.recorded) {
            commands.push_back({"path", "C:\\Users"});
            commands.push_back({"snapshot", "before"});
            commands.push_back({"diff", "before"});
        }
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0]);
            const ProcessResult run = Winsim(command, folder);
            EXPECT_EQ(2, run.exitCode);
            EXPECT_EQ("", run.standardOutput);
            EXPECT_EQ(1, std::count(run.standardError.begin(), run.standardError.end(), '\n'))
                << run.standardError;
            const std::string named =
                refused.recorded ? (folder / "registry" / "HKLM.db").string() : folder.string();
            EXPECT_EQ(0u, run.standardError.find("ERROR: ")) << run.standardError;
            EXPECT_NE(std::string::npos, run.standardError.find(named)) << run.standardError;
            if (!refused.recorded) {
                EXPECT_NE(std::string::npos, run.standardError.find("winsim init"))
                    << run.standardError;
            }
            if (refused.refusal != nullptr) {
                EXPECT_NE(std::string::npos, run.standardError.find(refused.refusal))
                    << run.standardError;
            }
        }
        EXPECT_EQ(before, TreeWithContents(folder));
    }
}

// After N commands that each change the registry, a copy of the database files alone (no log)
// holds all N changes.
TEST(MachineIntegrityTest, ACopyOfTheDatabasesAloneKeepsEveryChange) {
    for (const int changes : {1, 5, 20, 50}) {
        SCOPED_TRACE(changes);
        TemporaryMachine machine;
        OutsideFolder copy;
        for (int i = 0; i < changes; ++i) {
            ASSERT_EQ(0, Winsim({"reg", "add", "HKCU\\Software\\Copied", "/v",
                                 "V" + std::to_string(i), "/d", std::string(2000, 'x'), "/f"},
                                machine.Directory())
                             .exitCode);
        }
        fs::create_directories(copy.Path() / "registry");
        fs::copy_file(machine.Directory() / "winsim-machine", copy.Path() / "winsim-machine");
        for (const char* database : {"HKLM.db", "HKCU.db"}) {
            fs::copy_file(machine.Directory() / "registry" / database,
                          copy.Path() / "registry" / database);
        }
        const std::string listed =
            Winsim({"reg", "query", "HKCU\\Software\\Copied"}, copy.Path()).standardOutput;
        int kept = 0;
        for (std::size_t at = listed.find("REG_SZ"); at != std::string::npos;
             at = listed.find("REG_SZ", at + 1)) {
            ++kept;
        }
        EXPECT_EQ(kept, changes);
    }
}

// A laid-out machine whose database is missing, empty or damaged is reported, naming the
// file and the reason, with exit code 2; nothing is made in its place, and the machine keeps
// its version.
TEST(MachineIntegrityTest, AMissingEmptyOrDamagedDatabaseIsReportedNeverReplaced) {
    const struct {
        const char* name;
        void (*damage)(const fs::path& database);
        const char* reason;
    } kCases[] = {
        {"Missing", [](const fs::path& database) { fs::remove(database); }, "missing"},
        {"Empty", [](const fs::path& database) { fs::resize_file(database, 0); }, "empty"},
        {"Damaged",
         [](const fs::path& database) {
             std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
             file.write("not a database!!", 16);
         },
         "damaged"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TemporaryMachine machine(WindowsVersion::Seven);
        ASSERT_EQ(
            0, Winsim({"reg", "add", "HKLM\\Software\\Game", "/f"}, machine.Directory()).exitCode);
        const fs::path database = machine.Directory() / "registry" / "HKLM.db";
        // The log goes too, as when only the database files were copied.
        fs::remove(database.string() + "-wal");
        fs::remove(database.string() + "-shm");
        c.damage(database);
        const bool existed = fs::exists(database);
        const std::string before = existed ? ReadFile(database) : std::string();
        for (int run = 0; run < 2; ++run) {
            const ProcessResult query =
                Winsim({"reg", "query", kVersionKey, "/v", "ProductName"}, machine.Directory());
            EXPECT_EQ(2, query.exitCode);
            EXPECT_EQ("", query.standardOutput);
            EXPECT_NE(std::string::npos, query.standardError.find(database.string() + ": "))
                << query.standardError;
            EXPECT_NE(std::string::npos, query.standardError.find(c.reason)) << query.standardError;
        }
        EXPECT_EQ(existed, fs::exists(database));
        EXPECT_EQ(before, existed ? ReadFile(database) : std::string());
    }
}

// Store files with a second name (a hard link to a file outside) are not used, so nothing
// outside is overwritten through them.
TEST(MachineIntegrityTest, HardLinkedStoreFilesAreRefused) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        TemporaryMachine machine;
        OutsideFolder outside;
        ASSERT_EQ(
            0, Winsim({"reg", "add", "HKLM\\Software\\Game", "/f"}, machine.Directory()).exitCode);
        const fs::path file = machine.Directory() / "registry" / (std::string("HKLM.db") + suffix);
        const fs::path other = outside.Path() / "other";
        std::ofstream(other) << "outside";
        fs::remove(file);
        fs::create_hard_link(other, file);
        const ProcessResult add =
            Winsim({"reg", "add", "HKLM\\Software\\Game", "/v", "V", "/d", "x", "/f"},
                   machine.Directory());
        EXPECT_EQ(2, add.exitCode);
        EXPECT_NE(std::string::npos, add.standardError.find(file.string() + ": "))
            << add.standardError;
        EXPECT_EQ("outside", ReadFile(other));
    }
}

// A relative machine directory whose name starts with file: is a folder of that name, not a
// URI that could name a database elsewhere.
TEST(MachineIntegrityTest, ARelativeMachineDirectoryNamedLikeAUriStaysInside) {
    TemporaryMachine machine;
    OutsideFolder here;
    const ProcessResult add =
        RunProcess({"/bin/sh", "-c",
                    "cd '" + here.Path().string() + "' && WINSIM_DIR='file:m' exec '" + kWinsim +
                        "' reg add 'HKCU\\Software\\Uri' /f"});
    EXPECT_EQ(0, add.exitCode) << add.standardError;
    EXPECT_TRUE(fs::exists(here.Path() / "file:m" / "registry" / "HKCU.db"));
    EXPECT_EQ(std::set<std::string>{"file:m"}, NamesIn(here.Path()));
}

// Sixteen inits at once on one missing machine directory, of both versions: exactly one
// succeeds, and the machine is of its version. An init racing a first use succeeds only
// when the machine is its own.
TEST(MachineIntegrityTest, ConcurrentInitsAndFirstUsesLayOutExactlyOneMachine) {
    OutsideFolder scratch;
    for (int round = 0; round < 3; ++round) {
        const fs::path machine = scratch.Path() / ("m" + std::to_string(round));
        std::vector<ProcessResult> runs(16);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            threads.emplace_back([&, i] {
                runs[i] = i % 4 == 3
                              ? Winsim({"reg", "query", "HKCU\\Software"}, machine)
                              : Winsim({"init", "--windows", i % 2 == 0 ? "7" : "11"}, machine);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        int successes = 0;
        std::string winner;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(0, runs[i].exitCode) << runs[i].standardError; // a first use
                continue;
            }
            if (runs[i].exitCode == 0) {
                ++successes;
                winner = i % 2 == 0 ? "Windows 7 Professional" : "Windows 10 Pro";
            } else {
                EXPECT_NE(std::string::npos, runs[i].standardError.find("already exists"))
                    << runs[i].standardError;
            }
        }
        EXPECT_LE(successes, 1);
        if (successes == 1) {
            EXPECT_NE(std::string::npos, ProductName(machine).find(winner)) << ProductName(machine);
        } else {
            // A first use came first: a Windows 11 machine.
            EXPECT_NE(std::string::npos, ProductName(machine).find("Windows 10 Pro"));
        }
        // Nothing half-made stays beside the machine or in it.
        for (const fs::path& folder : {scratch.Path(), machine}) {
            for (const std::string& name : NamesIn(folder)) {
                EXPECT_NE('.', name.front()) << folder / name;
            }
        }
    }
}

// An init that was killed leaves its half-made folder beside the machine directory; the next
// init removes it and lays the machine out.
TEST(MachineIntegrityTest, AHalfMadeInitIsCleanedUpByTheNext) {
    OutsideFolder scratch;
    const fs::path machine = scratch.Path() / "m";
    const fs::path halfMade = scratch.Path() / ".m.new-killed00";
    fs::create_directories(halfMade / "registry");
    std::ofstream(halfMade / "registry" / "HKLM.db") << "half";
    fs::last_write_time(halfMade, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const ProcessResult init = Winsim({"init", "--windows", "7"}, machine);
    EXPECT_EQ(0, init.exitCode) << init.standardError;
    EXPECT_EQ(std::set<std::string>{"m"}, NamesIn(scratch.Path()));
    EXPECT_NE(std::string::npos, ProductName(machine).find("Windows 7 Professional"));
}

} // namespace
