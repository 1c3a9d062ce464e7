#pragma once
// Windows paths on the simulated machine: the platform's name rules, full paths, and where a
// path lives on the host.
//
// X:\a\b lives at <machine>/drive_x/a/b; drive Z: is the host's own root. Existing entries
// are found whatever their case. Writes and deletions never follow a symbolic link inside the
// machine, and a standard user may change files only below its own profile folder.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_files.h"
#include "core/result.h"
#include "host_handles.h"
#include "winsim/base_types.h"

namespace winsim::services {

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension.
bool IsDeviceName(std::wstring_view name);

// One file name by the platform's rules: not empty, not . or .., no forbidden character
// (< > : " / \ | ? * and codes 1-31), no device name, at most 255 characters. A name that
// ends in a dot or a space is accepted here; normalisation drops those.
bool IsValidFileName(std::wstring_view name);

// The name as a path normalisation leaves it: trailing dots and spaces dropped.
std::wstring WithoutTrailingDotsAndSpaces(std::wstring_view name);

// The process's current directory as a Windows path: C:\... inside the machine's drive_c,
// Z:\... for any other host folder.
std::wstring CurrentDirectory();

// The full form of a path by GetFullPathNameW's rules. False for an empty path.
bool MakeFullPath(std::wstring_view path, std::wstring& full);

// A full path on a drive, split into its names.
struct WindowsPath {
    wchar_t drive = L'C'; // upper case
    std::vector<std::wstring> names;
    // The path named its drive (X:...) rather than taking it from the current directory.
    bool driveGiven = true;

    std::wstring ToString() const; // X:\a\b, or X:\ for the root
};

// Splits a path into drive and names after making it full. Fails with BadPathName for a path
// on no drive (UNC), InvalidName for a name the rules refuse, NameTooLong for a name longer
// than 255 characters.
core::Result ParseWindowsPath(std::wstring_view path, WindowsPath& result);
// The same, with the full form of the path as MakeFullPath gives it (empty where it fails),
// for a caller that needs both: the path is made full once.
core::Result ParseWindowsPath(std::wstring_view path, WindowsPath& result, std::wstring& full);

// The host folder of a drive: <machine>/drive_x, or / for Z:.
std::filesystem::path DriveRoot(wchar_t drive);

enum class Access {
    Read,   // follows links
    Change, // create or delete: no link inside the machine, and the user's rights apply
    System, // create as the machine itself (special folders): no link, no user check
};

// Where a path lives on the host. Each name is matched against the existing entries without
// regard to case; from the first missing one on, the names are taken as given. existing
// counts the names found. Fails with PathNotFound (no such drive, or a file where a folder
// should be) or AccessDenied (a link on the way for Change and System,
// a standard user outside its profile for Change, or a change on drive Z: by a path that
// did not name the drive).
struct HostLocation {
    std::filesystem::path path;
    std::size_t existing = 0;
    bool complete = false; // every name exists
    // The entry's status, links followed, where a read found it in one look-up.
    bool statusKnown = false;
    struct stat status {};
};
core::Result LocateOnHost(const WindowsPath& path, Access access, HostLocation& location);

// A path to be changed, reached through open folders: folder holds the entry called leaf,
// which is the last name when every name exists (complete), otherwise the first missing one
// (names[existing]) as given. Changes made through folder (the *at calls) reach what the walk
// found even when a link is put on the way meanwhile.
struct OpenedLocation {
    FileDescriptor folder;
    std::string leaf; // empty for a drive root
    std::string path; // the whole host path, for messages and reads
    std::size_t existing = 0;
    bool complete = false;
    mode_t mode = 0; // the leaf's own type (a link not followed) when complete
    // What the walk saw of writers' temporary files in folder, for a file written there.
    core::Leftovers leftovers = core::Leftovers::Unknown;
};

// The walk of LocateOnHost for Change and System, keeping the folder open. The same errors.
core::Result OpenForChange(const WindowsPath& path, Access access, OpenedLocation& location);

// AccessDenied when the user may not create or delete at this path.
core::Result CheckUserMayChange(const WindowsPath& path);

// Creates the folder and every missing one above it. Succeeds when it made the folder, fails
// with AlreadyExists when it (or a file of that name) was there, otherwise the failure of
// LocateOnHost or of the host.
core::Result CreateFolders(const WindowsPath& path, Access access);

// Deletes a file or a folder tree. NotFound when missing, AccessDenied for
// a drive root, a link on the way, the user's rights, or what the host refuses.
core::Result DeleteTree(const WindowsPath& path);

// The same for a path that OpenForChange has opened (Access::Change), through the folder it
// opened.
core::Result DeleteOpenedTree(const WindowsPath& path, const OpenedLocation& location);

} // namespace winsim::services
