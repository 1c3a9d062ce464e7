#include "game_tasks.h"

#include <cwchar>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "guid_text.h"
#include "missing_windows_declarations.h"
#include "win32_error_result.h"

namespace {

constexpr std::size_t kMaxFileNameLength = 255;
constexpr int kShellNoSuchFile = 0x7C;

constexpr const wchar_t* kTaskFolderFormat = L"%s\\Microsoft\\Windows\\GameExplorer\\%s\\%s\\%d";
constexpr const wchar_t* kShortcutFormat = L"%s\\%s.lnk";
constexpr const wchar_t* kGameFolderFormat = L"%s\\Microsoft\\Windows\\GameExplorer\\%s";

wchar_t UpperAscii(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The name's part before its first dot, without trailing spaces, names a device.
bool IsDeviceName(const wchar_t* name) {
    std::wstring stem;
    for (const wchar_t* c = name; *c != L'\0' && *c != L'.'; ++c) {
        stem += UpperAscii(*c);
    }
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL") {
        return true;
    }
    return stem.size() == 4 &&
           (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
           stem[3] >= L'1' && stem[3] <= L'9';
}

bool IsForbiddenInFileName(wchar_t c) {
    return (c >= 1 && c <= 31) || std::wcschr(L"<>:\"/\\|?*", c) != nullptr;
}

// The base folder of the scope, into a buffer of MAX_PATH characters.
HRESULT BaseFolder(int scope, wchar_t* folder) {
    const int csidl = scope == GIS_CURRENT_USER ? CSIDL_LOCAL_APPDATA : CSIDL_COMMON_APPDATA;
    return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder);
}

// Where the shortcut starts: the folder of the target's full path with its trailing
// backslash, or the whole full path where it names no file. Empty when there is no full path
// within the buffer; the shortcut then has no working directory.
std::wstring WorkingDirectoryOf(const wchar_t* target) {
    wchar_t full[kTaskPathCapacity] = {};
    wchar_t* filePart = nullptr;
    const DWORD length =
        GetFullPathNameW(target, static_cast<DWORD>(kTaskPathCapacity), full, &filePart);
    if (length == 0 || length >= kTaskPathCapacity) {
        return std::wstring();
    }
    if (filePart != nullptr) {
        *filePart = L'\0';
    }
    return full;
}

HRESULT SaveShortcut(const wchar_t* shortcutPath, const wchar_t* target, const wchar_t* arguments) {
    ComApartment apartment;
    ComPtr<IShellLinkW> link;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, link.ReceiveVoid());
    if (FAILED(result)) {
        return result;
    }
    if (!link) {
        return E_POINTER;
    }
    // The three setters' results are not looked at: the link keeps what it could take, and
    // Save below reports whether a shortcut was written at all.
    link->SetPath(target);
    if (arguments != nullptr) {
        link->SetArguments(arguments);
    }
    const std::wstring workingDirectory = WorkingDirectoryOf(target);
    if (!workingDirectory.empty()) {
        link->SetWorkingDirectory(workingDirectory.c_str());
    }
    ComPtr<IPersistFile> file;
    result = link->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
    if (SUCCEEDED(result)) {
        result = file ? file->Save(shortcutPath, TRUE) : E_POINTER;
    }
    // The file interface goes first, then the link, and the apartment last.
    file.Reset();
    link.Reset();
    return result;
}

// Makes the folders of path below its first baseLength characters (an existing folder), one
// at a time, so that it knows which ones this call made: made lists them, outermost first.
HRESULT MakeFolders(const wchar_t* path, std::size_t baseLength, std::vector<std::wstring>& made) {
    const std::wstring folder = path;
    for (std::size_t end = folder.find(L'\\', baseLength + 1);; end = folder.find(L'\\', end + 1)) {
        const std::wstring step = folder.substr(0, end);
        const int created = SHCreateDirectoryExW(nullptr, step.c_str(), nullptr);
        if (created == ERROR_SUCCESS) {
            made.push_back(step);
        } else if (created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS) {
            return FromWin32(static_cast<unsigned long>(created));
        }
        if (end == std::wstring::npos) {
            return S_OK;
        }
    }
}

// Removes the folders a failed call made, innermost first; one that is no longer empty (another
// installer put something there meanwhile) stays, and so does everything above it.
void RemoveFolders(const std::vector<std::wstring>& made) {
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
        if (!RemoveDirectoryW(folder->c_str())) {
            return;
        }
    }
}

} // namespace

bool IsSingleFileName(const wchar_t* name) {
    if (name == nullptr) {
        return false;
    }
    const std::size_t length = std::wcslen(name);
    if (length == 0 || length > kMaxFileNameLength) {
        return false;
    }
    bool onlyDotsAndSpaces = true;
    for (const wchar_t* c = name; *c != L'\0'; ++c) {
        if (IsForbiddenInFileName(*c)) {
            return false;
        }
        onlyDotsAndSpaces = onlyDotsAndSpaces && (*c == L'.' || *c == L' ');
    }
    return !onlyDotsAndSpaces && !IsDeviceName(name);
}

HRESULT BuildTaskPaths(const wchar_t* base, const wchar_t* keyForm, int support, int index,
                       const wchar_t* name, wchar_t* taskFolder, wchar_t* shortcutPath) {
    const HRESULT result =
        FormatWide(taskFolder, kTaskPathCapacity, kTaskFolderFormat, base, keyForm,
                   support != 0 ? L"SupportTasks" : L"PlayTasks", index);
    if (FAILED(result)) {
        return result;
    }
    return FormatWide(shortcutPath, kTaskPathCapacity, kShortcutFormat, taskFolder, name);
}

HRESULT CreateGameTask(int scope, GUID* id, int support, int index, const wchar_t* name,
                       const wchar_t* target, const wchar_t* arguments) {
    // A shortcut to nothing is no task: an empty target (a quoted or missing path field) is
    // refused before anything is made, so the caller reports it and keeps the index.
    if (id == nullptr || name == nullptr || target == nullptr || target[0] == L'\0') {
        return E_INVALIDARG;
    }
    // The name comes from the command line: it must not lead the shortcut out of its folder.
    if (!IsSingleFileName(name) || !IsSingleFileName((std::wstring(name) + L".lnk").c_str())) {
        return FromWin32(ERROR_INVALID_NAME);
    }
    wchar_t base[MAX_PATH] = {};
    HRESULT result = BaseFolder(scope, base);
    if (FAILED(result)) {
        return result;
    }
    const GuidKeyForm keyForm(*id);

    // Both paths must fit before anything is made.
    wchar_t taskFolder[kTaskPathCapacity];
    wchar_t shortcutPath[kTaskPathCapacity];
    result = BuildTaskPaths(base, keyForm.Text(), support, index, name, taskFolder, shortcutPath);
    if (FAILED(result)) {
        return result;
    }

    std::vector<std::wstring> madeFolders;
    result = MakeFolders(taskFolder, std::wcslen(base), madeFolders);
    if (SUCCEEDED(result)) {
        result = SaveShortcut(shortcutPath, target, arguments);
    }
    if (FAILED(result)) {
        RemoveFolders(madeFolders);
    }
    return result;
}

HRESULT RemoveGameTasks(GUID* id) {
    if (id == nullptr) {
        return E_INVALIDARG;
    }
    wchar_t currentUserBase[MAX_PATH] = {};
    HRESULT result = BaseFolder(GIS_CURRENT_USER, currentUserBase);
    if (FAILED(result)) {
        return result;
    }
    wchar_t allUsersBase[MAX_PATH] = {};
    result = BaseFolder(GIS_ALL_USERS, allUsersBase);
    if (FAILED(result)) {
        return result;
    }
    const GuidKeyForm keyForm(*id);

    HRESULT outcome = S_OK;
    for (const wchar_t* base : {currentUserBase, allUsersBase}) {
        wchar_t gameFolder[kTaskPathCapacity + 1]; // room for the list's second NUL
        result = FormatWide(gameFolder, kTaskPathCapacity, kGameFolderFormat, base, keyForm.Text());
        if (FAILED(result)) {
            return result;
        }
        gameFolder[std::wcslen(gameFolder) + 1] = L'\0';

        SHFILEOPSTRUCTW operation = {};
        operation.hwnd = nullptr;
        operation.wFunc = FO_DELETE;
        operation.pFrom = gameFolder;
        operation.pTo = nullptr;
        operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
        operation.fAnyOperationsAborted = FALSE;
        operation.hNameMappings = nullptr;
        operation.lpszProgressTitle = nullptr;
        const int deleted = SHFileOperationW(&operation);
        // A game without tasks in this scope has no folder here; that is no failure (older
        // shells say so with 0x7C). The other scope's folder is still deleted after a real
        // failure.
        const bool missing = deleted == ERROR_FILE_NOT_FOUND || deleted == ERROR_PATH_NOT_FOUND ||
                             deleted == kShellNoSuchFile;
        if (deleted != 0 && !missing && SUCCEEDED(outcome)) {
            outcome = FromWin32(static_cast<unsigned long>(deleted));
        }
    }
    return outcome;
}
