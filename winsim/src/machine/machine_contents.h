#pragma once
// What a new machine of each Windows version holds beyond the simulated classes and the code
// page: the keys, values and folders that every Windows of that version has, the user's
// account (its SID and ProfileList entry), the firewall's profiles, and the parents of every
// key and folder that installers write, so that an install and uninstall leaves a new machine
// as it was.

#include <string>
#include <vector>

#include "machine/machine_layout.h"

namespace winsim::machine {

// The keys and values, in the order they are written. Each call picks a new SID for the
// user (S-1-5-21-<three random numbers>-1001), so call it once per machine: its
// HKEY_LOCAL_MACHINE part is written when that root's database is made.
std::vector<LayoutEntry> StandardMachineRegistry(const MachineSettings& settings);

// The folders of a new machine's drive C:, as Windows paths ("C:\Program Files", ...), each
// after its parent.
std::vector<std::wstring> StandardMachineFolders(const MachineSettings& settings);

} // namespace winsim::machine
