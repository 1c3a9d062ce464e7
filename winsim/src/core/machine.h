#pragma once
// Where the simulated machine keeps its state, and who is using it.

#include <filesystem>
#include <string>

namespace winsim {

// $WINSIM_DIR when set, else $XDG_DATA_HOME/winsim, else ~/.local/share/winsim, as an
// absolute path with the links on the way to it resolved (once per setting).
std::filesystem::path MachineDirectory();

// The Windows user: the host's login name.
std::wstring UserName();

// The user is an administrator unless WINSIM_ELEVATED is 0.
bool UserIsAdministrator();

} // namespace winsim
