#include "services/files/windows_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/case_rule.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/utf.h"

namespace fs = std::filesystem;

namespace winsim::services {

using core::Fault;
using core::Result;
namespace {

using core::NamesEqualIgnoringCase;

constexpr std::size_t kMaxNameLength = 255;

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

wchar_t UpperDrive(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// A full path before it is written out: its root (X: or \\server\share) and its names.
struct FullPath {
    std::wstring root;
    std::vector<std::wstring> names;
    bool trailingSeparator = false;

    std::wstring ToString() const {
        std::wstring text = root;
        const bool unc = root.size() > 2;
        if (!unc) {
            text += L'\\';
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (unc || i > 0) {
                text += L'\\';
            }
            text += names[i];
        }
        if (trailingSeparator && (unc || !names.empty())) {
            text += L'\\';
        }
        return text;
    }
};

// Appends the names of a relative text, resolving . and .. (which never climb above the
// root) and dropping empty names and trailing dots and spaces.
void AppendNames(std::wstring_view text, FullPath& path) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        const std::wstring_view name = text.substr(start, end - start);
        if (name == L"..") {
            if (!path.names.empty()) {
                path.names.pop_back();
            }
        } else if (name != L".") {
            std::wstring kept = WithoutTrailingDotsAndSpaces(name);
            if (!kept.empty()) {
                path.names.push_back(std::move(kept));
            }
        }
        start = end + 1;
    }
    path.trailingSeparator = !text.empty() && IsSeparator(text.back());
}

// Splits a full drive path (X:\...) back into its parts.
FullPath SplitFull(const std::wstring& full) {
    FullPath path;
    path.root = full.substr(0, 2);
    if (full.size() > 3) {
        AppendNames(std::wstring_view(full).substr(3), path);
    }
    path.trailingSeparator = false;
    return path;
}

// Whether another spelling of the name could match it without regard to case. ASCII
// characters other than letters have no other case form (and nothing else maps to them), so a
// name made only of them (a task folder's number) is there as given or not at all.
bool MayHaveOtherSpellings(std::wstring_view name) {
    return std::any_of(name.begin(), name.end(), [](wchar_t c) {
        return c >= 0x80 || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    });
}

// What a look-up of a name in a folder found: the entry's host name and own type (a link is
// not followed), and what a listing of the folder, where it took one, saw of the temporary
// files that writers leave.
struct FoundEntry {
    std::string name;
    mode_t mode = 0;
    core::Leftovers leftovers = core::Leftovers::Unknown;
};

// The entry of folder whose name matches name without regard to case: the exact name when it
// exists, otherwise the first match in name order, so that the choice does not depend on the
// order the host lists entries in. The folder is listed only when the exact name is missing
// and another spelling could match.
bool FindEntryAt(int folder, const std::wstring& name, FoundEntry& found) {
    const std::string exact = core::EncodeUtf8(name);
    struct stat status;
    if (fstatat(folder, exact.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        found.name = exact;
        found.mode = status.st_mode;
        return true;
    }
    if (!MayHaveOtherSpellings(name)) {
        return false;
    }
    bool any = false;
    bool temporaries = false;
    std::string best;
    const bool listed = core::ForEachEntryAt(folder, [&](std::string_view entry, unsigned char) {
        temporaries = temporaries || core::IsTemporaryName(entry);
        if ((!any || entry < best) &&
            NamesEqualIgnoringCase(core::DecodeUtf8(std::string(entry)), name)) {
            best = entry;
            any = true;
        }
    });
    if (!listed) {
        return false;
    }
    found.leftovers = temporaries ? core::Leftovers::Unknown : core::Leftovers::NoneListed;
    if (!any || fstatat(folder, best.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    found.name = best;
    found.mode = status.st_mode;
    return true;
}

// Opens a folder by a host path relative to an open folder (or absolute, from AT_FDCWD), in
// one look-up, refusing every symbolic link on the way and, below an open folder, anything
// that would leave it. -1 where the host cannot tell in one look-up (a link, a missing name,
// or an older kernel); the walk decides then.
int OpenWithoutLinks(int folder, const char* path, int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC) {
    open_how how{};
    how.flags = static_cast<__u64>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | (folder == AT_FDCWD ? 0 : RESOLVE_BENEATH);
    const long fd = syscall(SYS_openat2, folder, path, &how, sizeof how);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

// Host paths are put together as text: one name after another, each after one separator.
void AppendName(std::string& path, std::string_view name) {
    if (name.empty()) {
        return;
    }
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
}

// The same for a Windows name, encoded in place.
void AppendName(std::string& path, std::wstring_view name) {
    if (name.empty()) {
        return;
    }
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    core::AppendUtf8(path, name);
}

// The host path of the first count names of path below the host folder root.
std::string HostPathOf(std::string root, const WindowsPath& path, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        AppendName(root, path.names[i]);
    }
    return root;
}

// The host folder of a drive as text, as DriveRoot gives it.
std::string DriveRootText(wchar_t drive) {
    drive = UpperDrive(drive);
    if (drive == L'Z') {
        return "/";
    }
    std::string root = core::MachineDirectoryText();
    AppendName(root, core::DriveFolderName(drive));
    return root;
}

// Opens the host folder of a drive, root, for a change: inside the machine never through a
// link, and only in a machine this process opened.
int OpenDriveRoot(const std::string& root, bool inMachine, Result& error) {
    if (inMachine && !core::MachineFilesUsable()) {
        error = Fault::PathNotFound;
        return -1;
    }
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (inMachine ? O_NOFOLLOW : 0);
    const int fd = open(root.c_str(), flags);
    if (fd < 0) {
        error = errno == ELOOP ? Fault::AccessDenied : Fault::PathNotFound;
    }
    return fd;
}

} // namespace

bool IsDeviceName(std::wstring_view name) {
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') {
        base.remove_suffix(1);
    }
    if (base.size() != 3 && base.size() != 4) {
        return false; // every device name has three letters, or three and a digit
    }
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
        if (NamesEqualIgnoringCase(base, device)) {
            return true;
        }
    }
    if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9') {
        const std::wstring_view stem = base.substr(0, 3);
        return NamesEqualIgnoringCase(stem, L"COM") || NamesEqualIgnoringCase(stem, L"LPT");
    }
    return false;
}

bool IsValidFileName(std::wstring_view name) {
    if (name.empty() || name == L"." || name == L".." || name.size() > kMaxNameLength) {
        return false;
    }
    for (const wchar_t c : name) {
        switch (c) {
        case L'<':
        case L'>':
        case L':':
        case L'"':
        case L'/':
        case L'\\':
        case L'|':
        case L'?':
        case L'*':
            return false;
        default:
            if (c >= 0 && c <= 31) {
                return false;
            }
        }
    }
    // Not only dots and spaces, which normalisation would leave empty.
    return !IsDeviceName(name) && name.find_first_not_of(L". ") != std::wstring_view::npos;
}

std::wstring WithoutTrailingDotsAndSpaces(std::wstring_view name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) {
        name.remove_suffix(1);
    }
    return std::wstring(name);
}

std::wstring CurrentDirectory() {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (error) {
        return L"C:\\";
    }
    // Inside a drive of the machine the folder reads as that drive's; anywhere else as Z:.
    const fs::path machine = fs::weakly_canonical(core::MachineDirectory(), error);
    if (!error) {
        auto [machineEnd, hereAt] =
            std::mismatch(machine.begin(), machine.end(), here.begin(), here.end());
        if (machineEnd == machine.end() && hereAt != here.end()) {
            const std::string drive = hereAt->string();
            if (drive.size() == 7 && drive[6] >= 'a' && drive[6] <= 'y' &&
                drive == core::DriveFolderName(drive[6])) {
                FullPath path;
                path.root = {static_cast<wchar_t>(drive[6] - 'a' + 'A'), L':'};
                for (++hereAt; hereAt != here.end(); ++hereAt) {
                    if (!hereAt->empty()) {
                        path.names.push_back(core::DecodeUtf8(hereAt->string()));
                    }
                }
                return path.ToString();
            }
        }
    }
    FullPath path;
    path.root = L"Z:";
    for (const fs::path& name : here.relative_path()) {
        if (!name.empty()) {
            path.names.push_back(core::DecodeUtf8(name.string()));
        }
    }
    return path.ToString();
}

namespace {

// The full form of a path by GetFullPathNameW's rules, as its root and names.
bool MakeFull(std::wstring_view text, FullPath& path) {
    if (text.empty()) {
        return false;
    }
    std::wstring_view rest;
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
        // \\server\share\...: the share is the root that .. cannot leave.
        std::size_t end = 2;
        for (int part = 0; part < 2; ++part) {
            while (end < text.size() && !IsSeparator(text[end])) {
                ++end;
            }
            if (part == 0 && end < text.size()) {
                ++end;
            }
        }
        path.root = std::wstring(text.substr(0, end));
        std::replace(path.root.begin(), path.root.end(), L'/', L'\\');
        if (end < text.size()) {
            AppendNames(text.substr(end + 1), path);
            path.trailingSeparator = path.trailingSeparator || end + 1 == text.size();
        }
        return true;
    }
    if (text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == L':') {
        // The drive letter keeps the case it was given.
        const wchar_t drive = text[0];
        if (text.size() >= 3 && IsSeparator(text[2])) {
            path.root = {drive, L':'};
            rest = text.substr(3);
        } else {
            // X:name is relative to drive X's current folder, which is its root unless the
            // process's current folder is on that drive.
            const FullPath current = SplitFull(CurrentDirectory());
            if (current.root.size() == 2 && UpperDrive(current.root[0]) == UpperDrive(drive)) {
                path = current;
            } else {
                path.root = {drive, L':'};
            }
            rest = text.substr(2);
        }
    } else if (IsSeparator(text[0])) {
        const FullPath current = SplitFull(CurrentDirectory());
        path.root = current.root;
        rest = text.substr(1);
    } else {
        path = SplitFull(CurrentDirectory());
        rest = text;
    }
    path.trailingSeparator = false;
    AppendNames(rest, path);
    return true;
}

} // namespace

bool MakeFullPath(std::wstring_view text, std::wstring& full) {
    FullPath path;
    if (!MakeFull(text, path)) {
        return false;
    }
    full = path.ToString();
    return true;
}

std::wstring WindowsPath::ToString() const {
    FullPath path;
    path.root = {drive, L':'};
    path.names = names;
    return path.ToString();
}

namespace {

// ParseWindowsPath's checks of a path made full.
Result SplitWindowsPath(std::wstring_view text, FullPath& split, WindowsPath& result) {
    if (split.root.size() != 2 || !IsDriveLetter(split.root[0]) || split.root[1] != L':') {
        return Fault::BadPathName;
    }
    for (const std::wstring& name : split.names) {
        if (name.size() > kMaxNameLength) {
            return Fault::NameTooLong;
        }
        if (!IsValidFileName(name)) {
            return Fault::InvalidName;
        }
    }
    result.drive = UpperDrive(split.root[0]);
    result.names = std::move(split.names);
    result.driveGiven = text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == L':';
    return Result::Success();
}

} // namespace

Result ParseWindowsPath(std::wstring_view text, WindowsPath& result) {
    FullPath split;
    if (!MakeFull(text, split)) {
        return Fault::InvalidName;
    }
    return SplitWindowsPath(text, split, result);
}

Result ParseWindowsPath(std::wstring_view text, WindowsPath& result, std::wstring& full) {
    FullPath split;
    if (!MakeFull(text, split)) {
        full.clear();
        return Fault::InvalidName;
    }
    full = split.ToString();
    return SplitWindowsPath(text, split, result);
}

fs::path DriveRoot(wchar_t drive) {
    return DriveRootText(drive);
}

Result CheckUserMayChange(const WindowsPath& path) {
    if (core::UserIsAdministrator()) {
        return Result::Success();
    }
    const bool belowProfile = path.drive == L'C' && path.names.size() >= 3 &&
                              NamesEqualIgnoringCase(path.names[0], L"Users") &&
                              NamesEqualIgnoringCase(path.names[1], core::UserName());
    return belowProfile ? Result::Success() : Fault::AccessDenied;
}

namespace {

// What a change must pass before any look-up.
Result CheckChange(const WindowsPath& path, Access access) {
    // The host outside the machine is changed only where a path names drive Z: itself, never
    // because a relative path met a current directory outside the machine.
    if (path.drive == L'Z' && !path.driveGiven) {
        return Fault::AccessDenied;
    }
    return access == Access::Change ? CheckUserMayChange(path) : Result::Success();
}

// Opens the folder where a change's walk of a path (with names) starts, on the drive whose host
// folder is root: first is the name the walk starts at, hostPath that folder's host path. The
// common case takes one look-up: no link on the machine's own path and every name but the last
// there as given; the next, those names as given below the drive's folder; else the walk
// starts at the drive's folder.
Result OpenStartFolder(const std::string& root, const WindowsPath& path, bool refuseLinks,
                       FileDescriptor& folder, std::size_t& first, std::string& hostPath) {
    const bool inMachine = path.drive != L'Z';
    const std::size_t last = path.names.size() - 1;
    const std::string parent = HostPathOf(std::string(), path, last);
    hostPath = root;
    first = 0;
    if (refuseLinks && core::MachineFilesUsable()) {
        AppendName(hostPath, parent);
        folder.Attach(OpenWithoutLinks(AT_FDCWD, hostPath.c_str()));
        if (folder) {
            first = last;
            return Result::Success();
        }
        hostPath = root;
    }
    Result error;
    folder.Attach(OpenDriveRoot(root, inMachine, error));
    if (!folder) {
        return error;
    }
    if (refuseLinks && last > 0) {
        const int opened = OpenWithoutLinks(folder.Get(), parent.c_str());
        if (opened >= 0) {
            folder.Attach(opened);
            AppendName(hostPath, parent);
            first = last;
        }
    }
    return Result::Success();
}

// The location of a path whose name at index missing is not in folder (the names after it
// are taken as given).
void EndAtMissingName(const WindowsPath& path, std::size_t missing, const FoundEntry& entry,
                      FileDescriptor folder, std::string hostPath, OpenedLocation& location) {
    location.folder = std::move(folder);
    location.existing = missing;
    location.leaf = core::EncodeUtf8(path.names[missing]);
    location.leftovers = entry.leftovers;
    AppendName(hostPath, location.leaf);
    for (std::size_t j = missing + 1; j < path.names.size(); ++j) {
        AppendName(hostPath, path.names[j]);
    }
    location.path = std::move(hostPath);
}

// OpenForChange for a path on the drive whose host folder is root.
Result OpenBelow(const std::string& root, const WindowsPath& path, Access access,
                 OpenedLocation& location) {
    if (const Result allowed = CheckChange(path, access); !allowed) {
        return allowed;
    }
    const bool inMachine = path.drive != L'Z';
    // Links inside the machine could lead a change anywhere on the host: every folder on the
    // way is opened from the one above it without following a link, so that what was looked
    // at is what is changed. Only the explicit host drive may be changed through links.
    const bool refuseLinks = inMachine;
    location = OpenedLocation{};
    if (path.names.empty()) {
        Result error;
        location.folder.Attach(OpenDriveRoot(root, inMachine, error));
        if (!location.folder) {
            return error;
        }
        location.path = root;
        location.complete = true;
        location.mode = S_IFDIR;
        return Result::Success();
    }
    const std::size_t last = path.names.size() - 1;
    std::string hostPath;
    FileDescriptor folder;
    std::size_t first = 0;
    if (const Result opened = OpenStartFolder(root, path, refuseLinks, folder, first, hostPath);
        !opened) {
        return opened;
    }
    for (std::size_t i = first; i <= last; ++i) {
        FoundEntry entry;
        if (!FindEntryAt(folder.Get(), path.names[i], entry)) {
            EndAtMissingName(path, i, entry, std::move(folder), std::move(hostPath), location);
            return Result::Success();
        }
        if (refuseLinks && S_ISLNK(entry.mode)) {
            return Fault::AccessDenied;
        }
        if (i == last) {
            location.folder = std::move(folder);
            location.existing = path.names.size();
            location.complete = true;
            AppendName(hostPath, entry.name);
            location.path = std::move(hostPath);
            location.leaf = std::move(entry.name);
            location.mode = entry.mode;
            location.leftovers = entry.leftovers;
            return Result::Success();
        }
        const int next =
            openat(folder.Get(), entry.name.c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC | (refuseLinks ? O_NOFOLLOW : 0));
        if (next < 0) {
            // A link put in place since the look-up is refused like one found there.
            return errno == ELOOP ? Fault::AccessDenied : Fault::PathNotFound;
        }
        folder.Attach(next);
        AppendName(hostPath, entry.name);
    }
    return Fault::PathNotFound; // not reached: the loop returns at the last name
}

} // namespace

Result OpenForChange(const WindowsPath& path, Access access, OpenedLocation& location) {
    return OpenBelow(DriveRootText(path.drive), path, access, location);
}

Result LocateOnHost(const WindowsPath& path, Access access, HostLocation& location) {
    if (access != Access::Read) {
        OpenedLocation opened;
        const Result error = OpenForChange(path, access, opened);
        if (error.Succeeded()) {
            location.path = std::move(opened.path);
            location.existing = opened.existing;
            location.complete = opened.complete;
        }
        return error;
    }
    std::string current = DriveRootText(path.drive);
    std::string exact = HostPathOf(current, path, path.names.size());
    struct stat status;
    // The common case takes one look-up: every name exists as given.
    if (stat(exact.c_str(), &status) == 0) {
        location.path = std::move(exact);
        location.existing = path.names.size();
        location.complete = true;
        location.status = status;
        location.statusKnown = true;
        return Result::Success();
    }
    // Otherwise each folder is opened from the one above it, following links as a read does;
    // the next common case, every folder there as given, opens them in one look-up.
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    std::size_t first = 0;
    FileDescriptor folder;
    if (path.names.size() > 1) {
        std::string parent = HostPathOf(current, path, path.names.size() - 1);
        folder.Attach(open(parent.c_str(), kFolderFlags));
        if (folder) {
            current = std::move(parent);
            first = path.names.size() - 1;
        }
    }
    if (!folder) {
        folder.Attach(open(current.c_str(), kFolderFlags));
    }
    if (!folder) {
        if (stat(current.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return Fault::PathNotFound;
        }
        // A drive this process cannot read: every name is taken as given.
        location.path = std::move(exact);
        location.existing = 0;
        location.complete = path.names.empty();
        return Result::Success();
    }
    location.existing = first;
    bool missing = false;
    for (std::size_t i = first; i < path.names.size(); ++i) {
        FoundEntry entry;
        if (!missing && FindEntryAt(folder.Get(), path.names[i], entry)) {
            if (i + 1 < path.names.size()) {
                const int next = openat(folder.Get(), entry.name.c_str(), kFolderFlags);
                if (next < 0) {
                    // Not a folder (a link to one counts as one), or one this process cannot
                    // read, whose names are taken as given.
                    if (fstatat(folder.Get(), entry.name.c_str(), &status, 0) != 0 ||
                        !S_ISDIR(status.st_mode)) {
                        return Fault::PathNotFound;
                    }
                    missing = true;
                } else {
                    folder.Attach(next);
                }
            }
            AppendName(current, entry.name);
            ++location.existing;
            continue;
        }
        missing = true;
        AppendName(current, path.names[i]);
    }
    location.path = current;
    location.complete = !missing;
    return Result::Success();
}

Result CreateFolders(const WindowsPath& path, Access access) {
    // The common case, a folder there as given with no link on the way from the host's root,
    // takes one look-up; whatever else is found is left to the walk.
    const std::string root = DriveRootText(path.drive);
    if (path.drive != L'Z' && !path.names.empty() && CheckChange(path, access).Succeeded() &&
        core::MachineFilesUsable()) {
        const std::string exact = HostPathOf(root, path, path.names.size());
        const FileDescriptor found(OpenWithoutLinks(AT_FDCWD, exact.c_str(), O_PATH | O_CLOEXEC));
        if (found) {
            return Fault::AlreadyExists; // a folder or a file of that name
        }
    }
    OpenedLocation location;
    const Result located = OpenBelow(root, path, access, location);
    if (!located) {
        return located;
    }
    if (location.complete) {
        return Fault::AlreadyExists; // a folder or a file of that name
    }
    // Only the missing folders are made, from the first one down, each in the one above it
    // as opened: the ones above were found.
    FileDescriptor folder = std::move(location.folder);
    for (std::size_t i = location.existing; i < path.names.size(); ++i) {
        const std::string name =
            i == location.existing ? location.leaf : core::EncodeUtf8(path.names[i]);
        if (mkdirat(folder.Get(), name.c_str(), 0777) != 0) {
            const int error = errno;
            struct stat status;
            // Another process may have made it meanwhile; anything else there is an error.
            if (error != EEXIST ||
                fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(status.st_mode)) {
                return core::FromHostError(std::error_code(error, std::generic_category()));
            }
        }
        if (i + 1 == path.names.size()) {
            break;
        }
        const int next =
            openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            return errno == ELOOP
                       ? Fault::AccessDenied
                       : core::FromHostError(std::error_code(errno, std::generic_category()));
        }
        folder.Attach(next);
    }
    return Result::Success();
}

Result DeleteTree(const WindowsPath& path) {
    if (path.names.empty()) {
        return Fault::AccessDenied;
    }
    OpenedLocation location;
    const Result located = OpenForChange(path, Access::Change, location);
    if (!located) {
        return located;
    }
    return DeleteOpenedTree(path, location);
}

Result DeleteOpenedTree(const WindowsPath& path, const OpenedLocation& location) {
    if (path.names.empty()) {
        return Fault::AccessDenied;
    }
    if (!location.complete) {
        return location.existing + 1 == path.names.size() ? Fault::NotFound : Fault::PathNotFound;
    }
    const std::error_code error = core::RemoveTreeAt(
        location.folder.Get(), location.leaf,
        S_ISDIR(location.mode) ? core::EntryKind::Folder : core::EntryKind::Other);
    return core::FromHostError(error);
}

} // namespace winsim::services
