#pragma once
// The machine directory's layout: registry/HKLM.reg, registry/HKCU.reg and drive_c/.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winsim/base_types.h"
#include "winsim_internal/hive_file.h"

namespace winsim {

struct LayoutValue {
    std::wstring name; // empty for the default value
    DWORD type = 0;
    std::vector<BYTE> data; // as stored: strings are UTF-16LE with their NUL
};

// One key of a new machine's registry, with one of its values or none.
struct LayoutEntry {
    registry::HiveRoot root;
    std::wstring keyPath; // below the root, names separated by backslashes
    std::optional<LayoutValue> value;
};

// What a new machine's registry holds, in the order it is written: the registrations of the
// simulated classes, the firewall's standard profile and the ANSI code page (1252).
std::vector<LayoutEntry> NewMachineRegistry();

// Lays out whatever of the machine directory is missing: a new hive holds the registrations
// of the simulated classes and the firewall's standard profile. Existing files are never
// touched. Call it before touching the machine; it is cheap when everything is there.
// Returns false when the directory cannot be made.
bool EnsureMachineLaidOut();

// The hive files of the current machine directory.
std::filesystem::path LocalMachineHivePath();
std::filesystem::path CurrentUserHivePath();

} // namespace winsim
