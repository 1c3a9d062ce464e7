#include "game_explorer_registration.h"

#include <cwchar>

#include "com_ptr.h"
#include "guid_text.h"
#include "missing_windows_declarations.h"
#include "system_handles.h"
#include "win32_error_result.h"

namespace {

constexpr const wchar_t* kCurrentUserUpgradeList =
    L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
    L"GamesToFindOnWindowsUpgrade";
constexpr const wchar_t* kAllUsersUpgradeList =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade";
constexpr const wchar_t* kCurrentUserUpgradeEntry =
    L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
    L"GamesToFindOnWindowsUpgrade\\%s";
constexpr const wchar_t* kAllUsersUpgradeEntry =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\%s";

constexpr std::size_t kKeyPathCapacity = 1024;

bool IsZero(const GUID& id) {
    const GUID zero = {};
    return IsEqualGUID(id, zero) != FALSE;
}

// Writes a path as REG_SZ with its terminating NUL.
LONG SetPathValue(HKEY key, const wchar_t* name, const wchar_t* path) {
    const std::size_t length = wcsnlen(path, MAX_PATH);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                          static_cast<DWORD>((length + 1) * sizeof(wchar_t)));
}

// The game's entry in the upgrade list of its scope. creationResult is why there is no Game
// Explorer; it stays the result when the list itself cannot be opened.
HRESULT AddToUpgradeList(const wchar_t* gdfBinaryPath, const wchar_t* installDirectory, int scope,
                         GUID* id, HRESULT creationResult) {
    // Longer paths would be stored without their NUL: refuse them rather than keep a
    // malformed entry.
    if (wcsnlen(gdfBinaryPath, MAX_PATH) == MAX_PATH ||
        wcsnlen(installDirectory, MAX_PATH) == MAX_PATH) {
        return FromWin32(ERROR_FILENAME_EXCED_RANGE);
    }
    const bool currentUser = scope == GIS_CURRENT_USER;
    RegistryKey list;
    const LONG opened =
        RegCreateKeyExW(currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                        currentUser ? kCurrentUserUpgradeList : kAllUsersUpgradeList, 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, list.Receive(), nullptr);
    if (opened != ERROR_SUCCESS) {
        // A creation that succeeded without an object must not turn this into success.
        return FAILED(creationResult) ? creationResult : FromWin32(opened);
    }
    if (IsZero(*id)) {
        // Without a fresh identifier the entry would be filed under the zero one.
        if (const HRESULT made = CoCreateGuid(id); FAILED(made)) {
            return made;
        }
    }
    const GuidKeyForm keyForm(*id);

    // The holders close the entry, then the list.
    RegistryKey entry;
    const LONG created =
        RegCreateKeyExW(list.Get(), keyForm.Text(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, entry.Receive(), nullptr);
    if (created != ERROR_SUCCESS) {
        return FromWin32(created);
    }
    // Both values are written even when the first fails; the first failure is the result.
    const LONG binaryWritten = SetPathValue(entry.Get(), L"GDFBinaryPath", gdfBinaryPath);
    const LONG folderWritten = SetPathValue(entry.Get(), L"GameInstallPath", installDirectory);
    if (binaryWritten != ERROR_SUCCESS) {
        return FromWin32(binaryWritten);
    }
    return FromWin32(folderWritten);
}

// Deletes the game's entry under both roots. A missing entry is no failure; any other failed
// deletion is the result.
HRESULT RemoveFromUpgradeList(const GUID& id) {
    const GuidKeyForm keyForm(id);
    struct Entry {
        HKEY root;
        const wchar_t* format;
    };
    const Entry entries[] = {{HKEY_CURRENT_USER, kCurrentUserUpgradeEntry},
                             {HKEY_LOCAL_MACHINE, kAllUsersUpgradeEntry}};
    HRESULT result = S_OK;
    for (const Entry& entry : entries) {
        wchar_t path[kKeyPathCapacity];
        if (FAILED(FormatWide(path, kKeyPathCapacity, entry.format, keyForm.Text()))) {
            continue;
        }
        const LONG deleted = SHDeleteKeyW(entry.root, path);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) {
            result = FromWin32(deleted);
        }
    }
    return result;
}

} // namespace

HRESULT GameExplorerAdd(const wchar_t* gdfBinaryPath, const wchar_t* installDirectory, int scope,
                        GUID* id) {
    if (gdfBinaryPath == nullptr || installDirectory == nullptr || id == nullptr) {
        return E_INVALIDARG;
    }
    Bstr binaryPath(gdfBinaryPath);
    Bstr installPath(installDirectory);
    if (!binaryPath || !installPath) {
        return E_OUTOFMEMORY; // the holders free whichever was made
    }
    ComApartment apartment;
    ComPtr<IGameExplorer> explorer;
    HRESULT result = CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGameExplorer, explorer.ReceiveVoid());
    if (SUCCEEDED(result) && explorer) {
        BOOL hasAccess = FALSE;
        result = explorer->VerifyAccess(binaryPath.Get(), &hasAccess);
        if (SUCCEEDED(result)) {
            // A game the user may not access is not registered, and that is a failure: the
            // caller must not go on to create its tasks.
            result = hasAccess ? explorer->AddGame(binaryPath.Get(), installPath.Get(),
                                                   static_cast<GAME_INSTALL_SCOPE>(scope), id)
                               : E_ACCESSDENIED;
        }
    } else {
        result = AddToUpgradeList(gdfBinaryPath, installDirectory, scope, id, result);
    }
    // Strings first, then the object; the apartment is left last, as the holder goes.
    binaryPath.Reset();
    installPath.Reset();
    explorer.Reset();
    return result;
}

HRESULT GameExplorerRemove(GUID* id) {
    if (id == nullptr) {
        return E_INVALIDARG;
    }
    ComApartment apartment;
    ComPtr<IGameExplorer> explorer;
    HRESULT result = CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGameExplorer, explorer.ReceiveVoid());
    if (SUCCEEDED(result) && explorer) {
        result = explorer->RemoveGame(*id);
    } else {
        result = RemoveFromUpgradeList(*id);
    }
    explorer.Reset();
    return result;
}
