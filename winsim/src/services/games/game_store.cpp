// The registered games in the registry, through the same registry interface the programs use,
// so the store obeys the machine's access rules. A game is written in one registry
// transaction, and the list is read in one, so a killed writer leaves a game whole or absent
// and a reader never sees another process's change half done.

#include "services/games/game_store.h"

#include <cwchar>

#include "core/guid_key_form.h"
#include "registry/registry_store.h"

namespace winsim {
namespace {

using registry::HiveRoot;
using registry::RegistryTransaction;

HKEY RootOf(int scope) {
    return scope == kScopeCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

HiveRoot HiveOf(HKEY root) {
    return root == HKEY_CURRENT_USER ? HiveRoot::CurrentUser : HiveRoot::LocalMachine;
}

std::wstring GameKeyPath(REFGUID id) {
    return std::wstring(kGamesKey) + L"\\" + KeyForm(id);
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    return -1;
}

// Reads the braced key form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, nothing more or less.
bool ParseKeyForm(const std::wstring& text, GUID& id) {
    static const wchar_t kPattern[] = L"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != 38) {
        return false;
    }
    unsigned char bytes[16] = {};
    int nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kPattern[i] != L'x') {
            if (text[i] != kPattern[i]) {
                return false;
            }
            continue;
        }
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            return false;
        }
        bytes[nibble / 2] = static_cast<unsigned char>(bytes[nibble / 2] << 4 | digit);
        ++nibble;
    }
    id.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
               static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    id.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        id.Data4[i] = bytes[8 + i];
    }
    return true;
}

bool ReadString(HKEY key, const wchar_t* name, std::wstring& text) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    buffer.resize(std::wcslen(buffer.c_str()));
    text = buffer;
    return true;
}

// Reads the entry of id under root; false when there is none.
bool ReadGame(HKEY root, REFGUID id, int scope, RegisteredGame& game) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, GameKeyPath(id).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    game = RegisteredGame{id, {}, {}, scope, {}};
    ReadString(key, L"GDFBinaryPath", game.gdfBinaryPath);
    ReadString(key, L"GameInstallPath", game.installDirectory);
    ReadString(key, L"Name", game.name);
    RegCloseKey(key);
    return true;
}

void ListScope(int scope, std::vector<RegisteredGame>& games) {
    RegistryTransaction transaction(HiveOf(RootOf(scope)), RegistryTransaction::Kind::Read);
    HKEY gamesKey = nullptr;
    if (RegOpenKeyExW(RootOf(scope), kGamesKey, 0, KEY_READ, &gamesKey) != ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD length = 256;
        const LONG error =
            RegEnumKeyExW(gamesKey, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_MORE_DATA) {
            continue; // far too long to be an identifier
        }
        if (error != ERROR_SUCCESS) {
            break;
        }
        GUID id = GUID_NULL;
        RegisteredGame game{};
        if (ParseKeyForm(name, id) && ReadGame(RootOf(scope), id, scope, game)) {
            games.push_back(game);
        }
    }
    RegCloseKey(gamesKey);
}

} // namespace

std::vector<RegisteredGame> ListRegisteredGames() {
    std::vector<RegisteredGame> games;
    ListScope(kScopeCurrentUser, games);
    ListScope(kScopeAllUsers, games);
    return games;
}

namespace {

// The games of scope whose GDFBinaryPath is path, found through the store's index.
void FindScopeByPath(int scope, std::wstring_view path, std::vector<RegisteredGame>& games) {
    const HiveRoot hive = HiveOf(RootOf(scope));
    RegistryTransaction transaction(hive, RegistryTransaction::Kind::Read);
    registry::KeyPath gamesPath;
    registry::SplitKeyPath(kGamesKey, gamesPath);
    registry::KeyId gamesKey = 0;
    std::vector<std::wstring> names;
    if (transaction.Status() != ERROR_SUCCESS ||
        registry::FindKey(hive, gamesPath, gamesKey) != ERROR_SUCCESS ||
        registry::FindSubkeysByString(hive, gamesKey, L"GDFBinaryPath", path, names) !=
            ERROR_SUCCESS) {
        return;
    }
    for (const std::wstring& name : names) {
        GUID id = GUID_NULL;
        RegisteredGame game{};
        if (ParseKeyForm(name, id) && ReadGame(RootOf(scope), id, scope, game)) {
            games.push_back(game);
        }
    }
}

} // namespace

std::vector<RegisteredGame> FindRegisteredGamesByPath(std::wstring_view gdfBinaryPath) {
    std::vector<RegisteredGame> games;
    FindScopeByPath(kScopeCurrentUser, gdfBinaryPath, games);
    FindScopeByPath(kScopeAllUsers, gdfBinaryPath, games);
    return games;
}

bool FindRegisteredGame(REFGUID id, RegisteredGame& game) {
    return ReadGame(HKEY_CURRENT_USER, id, kScopeCurrentUser, game) ||
           ReadGame(HKEY_LOCAL_MACHINE, id, kScopeAllUsers, game);
}

LONG WriteRegisteredGame(const RegisteredGame& game) {
    RegistryTransaction transaction(HiveOf(RootOf(game.scope)), RegistryTransaction::Kind::Write);
    if (transaction.Status() != ERROR_SUCCESS) {
        return transaction.Status();
    }
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(RootOf(game.scope), GameKeyPath(game.id).c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    const auto setString = [key](const wchar_t* name, const std::wstring& text) {
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    };
    const DWORD scope = static_cast<DWORD>(game.scope);
    error = setString(L"GDFBinaryPath", game.gdfBinaryPath);
    if (error == ERROR_SUCCESS) {
        error = setString(L"GameInstallPath", game.installDirectory);
    }
    if (error == ERROR_SUCCESS) {
        error = RegSetValueExW(key, L"InstallScope", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&scope), sizeof(scope));
    }
    if (error == ERROR_SUCCESS) {
        error = setString(L"Name", game.name);
    }
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? transaction.Commit() : error;
}

LONG DeleteRegisteredGame(REFGUID id) {
    const std::wstring path = GameKeyPath(id);
    bool found = false;
    LONG failure = ERROR_SUCCESS;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        // Only a scope that holds the game is changed.
        RegistryTransaction transaction(HiveOf(root), RegistryTransaction::Kind::Write);
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            continue;
        }
        RegCloseKey(key);
        found = true;
        LONG error = SHDeleteKeyW(root, path.c_str());
        if (error == ERROR_SUCCESS) {
            error = transaction.Commit();
        }
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND && failure == ERROR_SUCCESS) {
            failure = error;
        }
    }
    if (failure != ERROR_SUCCESS) {
        return failure;
    }
    return found ? ERROR_SUCCESS : ERROR_NOT_FOUND;
}

} // namespace winsim
