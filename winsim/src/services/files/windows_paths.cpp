#include "services/files/windows_paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/case_rule.h"
#include "core/machine.h"
#include "core/utf.h"

namespace fs = std::filesystem;

namespace winsim {
namespace {

using core::NamesEqualIgnoringCase;

constexpr std::size_t kMaxNameLength = 255;
constexpr LONG kErrorDiskFull = 112;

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

// The entry of folder whose name matches name without regard to case: the exact name when it
// exists, otherwise the first match in name order, so that the choice does not depend on the
// order the host lists entries in. mode is the entry's own type (a link is not followed).
bool FindEntry(const fs::path& folder, const std::wstring& name, fs::path& found, mode_t& mode) {
    const fs::path exact = folder / EncodeUtf8(name);
    struct stat status;
    if (lstat(exact.c_str(), &status) == 0) {
        found = exact;
        mode = status.st_mode;
        return true;
    }
    std::error_code error;
    bool any = false;
    std::string best;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (NamesEqualIgnoringCase(DecodeUtf8(entry), name) && (!any || entry < best)) {
            best = entry;
            any = true;
        }
    }
    if (!any) {
        return false;
    }
    found = folder / best;
    if (lstat(found.c_str(), &status) != 0) {
        return false;
    }
    mode = status.st_mode;
    return true;
}

// Whether an entry of this type is a folder, following it when it is a link.
bool IsFolder(const fs::path& path, mode_t mode) {
    struct stat status;
    return S_ISDIR(mode) ||
           (S_ISLNK(mode) && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// Whether every name of the host path exists as given with no symbolic link on the way, the
// last name included: one look-up where a walk would take one per name. False also where
// the host cannot tell in one look-up (a link anywhere in the path, or an older kernel); the
// walk decides then.
bool ExistsWithoutLinks(const fs::path& path) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0) {
        return false;
    }
    close(static_cast<int>(fd));
    return true;
}

} // namespace

bool IsDeviceName(std::wstring_view name) {
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') {
        base.remove_suffix(1);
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
        if ((c >= 1 && c <= 31) || c == 0 ||
            std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) {
            return false;
        }
    }
    return !IsDeviceName(name) && !WithoutTrailingDotsAndSpaces(name).empty();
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
    const fs::path machine = fs::weakly_canonical(MachineDirectory(), error);
    if (!error) {
        auto [machineEnd, hereAt] =
            std::mismatch(machine.begin(), machine.end(), here.begin(), here.end());
        if (machineEnd == machine.end() && hereAt != here.end()) {
            const std::string drive = hereAt->string();
            if (drive.size() == 7 && drive.compare(0, 6, "drive_") == 0 && drive[6] >= 'a' &&
                drive[6] <= 'y') {
                FullPath path;
                path.root = {static_cast<wchar_t>(drive[6] - 'a' + 'A'), L':'};
                for (++hereAt; hereAt != here.end(); ++hereAt) {
                    if (!hereAt->empty()) {
                        path.names.push_back(DecodeUtf8(hereAt->string()));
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
            path.names.push_back(DecodeUtf8(name.string()));
        }
    }
    return path.ToString();
}

bool MakeFullPath(std::wstring_view text, std::wstring& full) {
    if (text.empty()) {
        return false;
    }
    FullPath path;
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
        full = path.ToString();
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
    full = path.ToString();
    return true;
}

std::wstring WindowsPath::ToString() const {
    FullPath path;
    path.root = {drive, L':'};
    path.names = names;
    return path.ToString();
}

LONG ParseWindowsPath(std::wstring_view text, WindowsPath& result) {
    std::wstring full;
    if (!MakeFullPath(text, full)) {
        return ERROR_INVALID_NAME;
    }
    if (full.size() < 3 || !IsDriveLetter(full[0]) || full[1] != L':') {
        return ERROR_BAD_PATHNAME;
    }
    FullPath split = SplitFull(full);
    for (const std::wstring& name : split.names) {
        if (name.size() > kMaxNameLength) {
            return ERROR_FILENAME_EXCED_RANGE;
        }
        if (!IsValidFileName(name)) {
            return ERROR_INVALID_NAME;
        }
    }
    result.drive = UpperDrive(full[0]);
    result.names = std::move(split.names);
    result.driveGiven = text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == L':';
    return ERROR_SUCCESS;
}

fs::path DriveRoot(wchar_t drive) {
    drive = UpperDrive(drive);
    if (drive == L'Z') {
        return fs::path("/");
    }
    return MachineDirectory() / (std::string("drive_") + static_cast<char>(drive - L'A' + 'a'));
}

LONG CheckUserMayChange(const WindowsPath& path) {
    if (UserIsAdministrator()) {
        return ERROR_SUCCESS;
    }
    const bool belowProfile = path.drive == L'C' && path.names.size() >= 3 &&
                              NamesEqualIgnoringCase(path.names[0], L"Users") &&
                              NamesEqualIgnoringCase(path.names[1], UserName());
    return belowProfile ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG LocateOnHost(const WindowsPath& path, Access access, HostLocation& location) {
    const bool inMachine = path.drive != L'Z';
    // Links inside the machine could lead a change anywhere on the host; only the explicit
    // host drive may be changed through them.
    const bool refuseLinks = access != Access::Read && inMachine;
    // The host outside the machine is changed only where a path names drive Z: itself, never
    // because a relative path met a current directory outside the machine.
    if (access != Access::Read && !inMachine && !path.driveGiven) {
        return ERROR_ACCESS_DENIED;
    }
    if (access == Access::Change) {
        const LONG rights = CheckUserMayChange(path);
        if (rights != ERROR_SUCCESS) {
            return rights;
        }
    }
    fs::path current = DriveRoot(path.drive);
    // The common cases take one look-up: every name exists as given (and, for a change, every
    // name but the last).
    fs::path exact = current;
    for (const std::wstring& name : path.names) {
        exact /= EncodeUtf8(name);
    }
    const auto foundExactly = [&] {
        location.path = std::move(exact);
        location.existing = path.names.size();
        location.complete = true;
        return ERROR_SUCCESS;
    };
    std::size_t first = 0;
    if (refuseLinks && !path.names.empty()) {
        if (ExistsWithoutLinks(exact)) {
            return foundExactly();
        }
        if (path.names.size() > 1 && ExistsWithoutLinks(exact.parent_path())) {
            current = exact.parent_path();
            first = path.names.size() - 1;
        }
    }
    if (first == 0) {
        struct stat status;
        // A new machine's folders are made on first use.
        if (lstat(current.c_str(), &status) != 0 &&
            (!inMachine || !EnsureMachineLaidOut() || lstat(current.c_str(), &status) != 0)) {
            return ERROR_PATH_NOT_FOUND;
        }
        if (!IsFolder(current, status.st_mode)) {
            return ERROR_PATH_NOT_FOUND;
        }
        if (refuseLinks && S_ISLNK(status.st_mode)) {
            return ERROR_ACCESS_DENIED;
        }
        if (access == Access::Read && stat(exact.c_str(), &status) == 0) {
            return foundExactly();
        }
    }
    location.existing = first;
    bool missing = false;
    for (std::size_t i = first; i < path.names.size(); ++i) {
        fs::path found;
        mode_t mode = 0;
        if (!missing && FindEntry(current, path.names[i], found, mode)) {
            if (refuseLinks && S_ISLNK(mode)) {
                return ERROR_ACCESS_DENIED;
            }
            if (i + 1 < path.names.size() && !IsFolder(found, mode)) {
                return ERROR_PATH_NOT_FOUND;
            }
            current = std::move(found);
            ++location.existing;
            continue;
        }
        missing = true;
        current /= EncodeUtf8(path.names[i]);
    }
    location.path = current;
    location.complete = !missing;
    return ERROR_SUCCESS;
}

LONG CreateFolders(const WindowsPath& path, Access access) {
    HostLocation location;
    const LONG located = LocateOnHost(path, access, location);
    if (located != ERROR_SUCCESS) {
        return located;
    }
    if (location.complete) {
        return ERROR_ALREADY_EXISTS; // a folder or a file of that name
    }
    // Only the missing folders are made, from the first one down: the ones above were found.
    std::vector<fs::path> missing;
    fs::path folder = location.path;
    for (std::size_t i = location.existing; i < path.names.size(); ++i) {
        missing.push_back(folder);
        folder = folder.parent_path();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0777) == 0) {
            continue;
        }
        const int error = errno;
        struct stat status;
        // Another process may have made it meanwhile; anything else there is an error.
        if (error != EEXIST || lstat(it->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return Win32ErrorFromHost(std::error_code(error, std::generic_category()));
        }
    }
    return ERROR_SUCCESS;
}

LONG DeleteTree(const WindowsPath& path) {
    if (path.names.empty()) {
        return ERROR_ACCESS_DENIED;
    }
    HostLocation location;
    const LONG located = LocateOnHost(path, Access::Change, location);
    if (located != ERROR_SUCCESS) {
        return located;
    }
    if (!location.complete) {
        return location.existing + 1 == path.names.size() ? ERROR_FILE_NOT_FOUND
                                                          : ERROR_PATH_NOT_FOUND;
    }
    std::error_code error;
    fs::remove_all(location.path, error);
    return error ? Win32ErrorFromHost(error) : ERROR_SUCCESS;
}

LONG Win32ErrorFromHost(const std::error_code& error) {
    switch (error.value()) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
        return kErrorDiskFull;
    case EINVAL:
    case EILSEQ:
        return ERROR_INVALID_NAME;
    default: // EACCES, EPERM, EROFS, EBUSY and the rest: the host would not let us
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace winsim
