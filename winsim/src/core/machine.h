#pragma once
// Where the simulated machine keeps its state, and who is using it.

#include <filesystem>
#include <string>

namespace winsim {

// $WINSIM_DIR when set, else $XDG_DATA_HOME/winsim, else ~/.local/share/winsim.
std::filesystem::path MachineDirectory();

// The Windows user: the host's login name.
std::wstring UserName();

// The user is an administrator unless WINSIM_ELEVATED is 0.
bool UserIsAdministrator();

// Makes whatever folder of the machine directory is missing, as the machine layer lays a
// machine out; it installs how at start-up (InstallFolderLayout). Existing files are never
// touched. Call it before touching the machine; it is cheap when everything is there. Returns
// false when the directory cannot be made, or when no layout was installed.
bool EnsureMachineLaidOut();

// Makes the missing folders of the machine directory; false when they cannot be made.
using FolderLayout = bool (*)();
void InstallFolderLayout(FolderLayout layout);

} // namespace winsim
