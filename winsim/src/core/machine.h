#pragma once
// Where the simulated machine keeps its state, and who is using it.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace winsim::core {

// $WINSIM_DIR when set, else $XDG_DATA_HOME/winsim, else ~/.local/share/winsim, as an
// absolute path with the links on the way to it resolved (once per setting).
std::filesystem::path MachineDirectory();
// The same as text, for paths put together as text.
std::string MachineDirectoryText();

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

// The file by which a machine directory records that it is one, of which format, version and
// code page, written when it is laid out: from then on its registry must be there and whole,
// and is never made again.
inline constexpr const char* kMachineRecordName = "winsim-machine";

// Whether this process may change the machine's files: the machine layer says so when it
// opens the machine (UseMachineFiles); until then, and after a refusal, nothing is changed.
void UseMachineFiles(bool usable);
bool MachineFilesUsable();

} // namespace winsim::core
