#pragma once
// The machine directory's layout: registry/ (the registry store's databases) and drive_c/.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "winsim/base_types.h"
#include "winsim_internal/registry_names.h"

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

// Makes whatever folder of the machine directory is missing (registry/ and drive_c/); the
// registry store fills a new database with NewMachineRegistry() when it first opens it.
// Existing files are never touched. Call it before touching the machine; it is cheap when
// everything is there. Returns false when the directory cannot be made.
bool EnsureMachineLaidOut();

} // namespace winsim
