#pragma once
// Where the simulated machine keeps its state, and who is using it.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace winsim::core {

// $WINSIM_DIR when set, else $XDG_DATA_HOME/winsim, else ~/.local/share/winsim, as an
// absolute path with the links on the way to it resolved (once per setting).
std::filesystem::path MachineDirectory();

// The folder in the machine directory that holds drive X: (a letter from A to Y, in either
// case): drive_x.
std::string DriveFolderName(wchar_t drive);

// The Windows user: the host's login name.
std::wstring UserName();

// The user's profile folder, C:\Users\<name>.
std::wstring UserProfileFolder();

// A local account's SID for the machine's user: S-1-5-21-<the three numbers of the
// machine's domain>-1001, the relative identifier Windows gives the first user it makes.
std::wstring LocalAccountSid(unsigned first, unsigned second, unsigned third);

// The user is an administrator unless WINSIM_ELEVATED is 0.
bool UserIsAdministrator();

// Lays out a new machine where there is none, or makes a missing drive folder, as the machine
// layer lays a machine out; it installs how at start-up (InstallFolderLayout). Existing files
// are never touched. Call it before touching the machine; it is cheap when everything is
// there. Fails, with the cause in words, when the machine cannot be laid out, or when no
// layout was installed.
Result EnsureMachineLaidOut();

// Lays out a machine on first use; fails, with the cause in words, when it cannot.
using FolderLayout = Result (*)();
void InstallFolderLayout(FolderLayout layout);

// The file by which a machine directory records that it is one (and of which version),
// written when it is laid out: from then on its registry must be there and whole, and is
// never made again.
inline constexpr const char* kMachineRecordName = "winsim-machine";

// Whether the machine directory has that record.
bool IsRecordedMachine();

} // namespace winsim::core
