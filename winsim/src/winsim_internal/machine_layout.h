#pragma once
// The machine directory's layout: registry/HKLM.reg, registry/HKCU.reg and drive_c/.

#include <filesystem>

namespace winsim {

// Lays out whatever of the machine directory is missing: a new hive holds the registrations
// of the simulated classes and the firewall's standard profile. Existing files are never
// touched. Call it before touching the machine; it is cheap when everything is there.
// Returns false when the directory cannot be made.
bool EnsureMachineLaidOut();

// The hive files of the current machine directory.
std::filesystem::path LocalMachineHivePath();
std::filesystem::path CurrentUserHivePath();

} // namespace winsim
