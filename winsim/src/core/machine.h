#pragma once
// Where the simulated machine keeps its state, and who is using it.

#include <filesystem>
#include <string>

namespace winsim {

// $WINSIM_DIR when set, else $XDG_DATA_HOME/winsim, else ~/.local/share/winsim.
std::filesystem::path MachineDirectory();

// The Windows user: the host's login name.
std::wstring UserName();

// The user's profile folder, C:\Users\<name>.
std::wstring UserProfileFolder();

// A local account's SID for the machine's user: S-1-5-21-<the three numbers of the
// machine's domain>-1001, the relative identifier Windows gives the first user it makes.
std::wstring LocalAccountSid(unsigned first, unsigned second, unsigned third);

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
