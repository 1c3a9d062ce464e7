// Special folders, full paths, and the creation and deletion of folders.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/windows_codes.h"
#include "services/files/windows_paths.h"
#include "winsim/shell.h"

namespace {

// The platform creates folders at paths up to 248 characters, leaving room for a file name
// of the old 8.3 form below them.
constexpr std::size_t kMaxFolderPathLength = MAX_PATH - 12;

// A drive letter with a colon, or a leading slash of either kind, is enough to count as not
// relative, so "C:Games" and "\Games" both pass. An empty string is relative; path[1] is read only
// once path[0] has proved to be a letter.
bool IsRelative(const wchar_t* path) {
    const bool drive =
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':';
    return !drive && path[0] != L'\\' && path[0] != L'/';
}

} // namespace

DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    std::wstring full;
    if (path == nullptr || !winsim::services::MakeFullPath(path, full)) {
        return 0;
    }
    // The two results count differently: a buffer that is too small gets the needed size with the
    // null, a good one the length without it. For "C:\Games", 8 characters, size 8 returns 9 and
    // copies nothing, while size 9 copies and returns 8.
    if (buffer == nullptr || full.size() >= size) {
        return static_cast<DWORD>(full.size() + 1);
    }
    std::wmemcpy(buffer, full.c_str(), full.size() + 1);
    if (filePart != nullptr) {
        // Points into the caller's buffer, just past the last backslash: in "C:\Games\a.txt" that
        // is at 8, so the file part starts at 9. A path that ends in a backslash, such as "C:\",
        // has no file part and gives null.
        const std::size_t lastSeparator = full.rfind(L'\\');
        *filePart = lastSeparator + 1 == full.size() ? nullptr : buffer + lastSeparator + 1;
    }
    return static_cast<DWORD>(full.size());
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
    if (path == nullptr) {
        return E_INVALIDARG;
    }
    // Emptied before anything can fail, so a caller that ignores the result finds an empty string.
    path[0] = L'\0';
    std::wstring folder;
    // The low byte picks the folder. Flags above it, such as CSIDL_FLAG_CREATE (0x8000), are
    // dropped, and the folder is created with or without them.
    switch (csidl & 0xFF) {
    case CSIDL_LOCAL_APPDATA:
        folder = winsim::core::UserProfileFolder() + L"\\AppData\\Local";
        break;
    case CSIDL_COMMON_APPDATA:
        folder = L"C:\\ProgramData";
        break;
    default:
        return E_INVALIDARG;
    }
    // The function is given no buffer size; callers provide MAX_PATH characters, so with the null
    // at most 259 fit.
    if (folder.size() >= MAX_PATH) {
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    // The folders belong to the machine and the user's profile: they are there whoever asks.
    winsim::services::WindowsPath parsed;
    winsim::core::Result made = winsim::services::ParseWindowsPath(folder, parsed);
    if (made) {
        made = winsim::services::CreateFolders(parsed, winsim::services::Access::System);
    }
    // A folder that already exists is the usual case and counts as success here.
    if (!made && made != winsim::core::Fault::AlreadyExists) {
        return winsim::core::HresultOf(made);
    }
    std::wmemcpy(path, folder.c_str(), folder.size() + 1);
    return S_OK;
}

int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
    if (path == nullptr || path[0] == L'\0' || IsRelative(path)) {
        return ERROR_BAD_PATHNAME;
    }
    std::wstring full;
    winsim::services::WindowsPath parsed;
    winsim::core::Result made = winsim::services::ParseWindowsPath(path, parsed, full);
    if (full.empty()) {
        return ERROR_BAD_PATHNAME;
    }
    if (full.size() >= kMaxFolderPathLength) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    if (made) {
        made = winsim::services::CreateFolders(parsed, winsim::services::Access::Change);
    }
    return winsim::core::Win32CodeOf(made);
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    winsim::services::WindowsPath parsed;
    winsim::services::OpenedLocation location;
    // The tests run in this order because each uses what the one before filled in. A path without
    // names is a drive root and is refused, and an incomplete location means that part of the path
    // does not exist.
    if (path == nullptr || !winsim::services::ParseWindowsPath(path, parsed) ||
        parsed.names.empty() ||
        !winsim::services::OpenForChange(parsed, winsim::services::Access::Change, location) ||
        !location.complete) {
        return FALSE;
    }
    // Removes the name relative to the folder already opened, so the path is not walked a second
    // time. With AT_REMOVEDIR the call fails on a file and on a folder that is not empty.
    return unlinkat(location.folder.Get(), location.leaf.c_str(), AT_REMOVEDIR) == 0 ? TRUE : FALSE;
}

int SHFileOperationW(LPSHFILEOPSTRUCTW operation) {
    if (operation == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    operation->fAnyOperationsAborted = FALSE;
    if (operation->wFunc != FO_DELETE || operation->pFrom == nullptr ||
        operation->pFrom[0] == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }
    // Every source is checked before anything is deleted, so a bad list deletes nothing. Each
    // check opens its source's folder; the first source is deleted through it, the others
    // are walked again, since deleting one source may have changed the path of the next.
    std::vector<winsim::services::WindowsPath> sources;
    winsim::services::OpenedLocation firstLocation;
    for (const wchar_t* source = operation->pFrom; *source != L'\0';
         source += std::wcslen(source) + 1) {
        winsim::services::WindowsPath parsed;
        winsim::core::Result checked = winsim::services::ParseWindowsPath(source, parsed);
        // A source that is not there is reported as missing, whoever asks; only an existing
        // one is a question of rights.
        winsim::services::HostLocation location;
        if (checked) {
            checked =
                winsim::services::LocateOnHost(parsed, winsim::services::Access::Read, location);
        }
        if (checked && !location.complete) {
            checked = winsim::core::Fault::NotFound;
        }
        winsim::services::OpenedLocation opened;
        if (checked) {
            checked =
                winsim::services::OpenForChange(parsed, winsim::services::Access::Change, opened);
        }
        if (!checked) {
            return winsim::core::Win32CodeOf(checked);
        }
        if (sources.empty()) {
            firstLocation = std::move(opened);
        }
        sources.push_back(std::move(parsed));
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const winsim::core::Result deleted =
            i == 0 ? winsim::services::DeleteOpenedTree(sources[0], firstLocation)
                   : winsim::services::DeleteTree(sources[i]);
        if (!deleted) {
            return winsim::core::Win32CodeOf(deleted);
        }
    }
    return 0;
}
