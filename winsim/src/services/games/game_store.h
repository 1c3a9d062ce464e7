#pragma once
// The games registered with the simulated Game Explorer, kept in the machine's registry:
// all-users games under HKEY_LOCAL_MACHINE, current-user games under HKEY_CURRENT_USER, each
// in the key kGamesKey\{ID} (the identifier's key form, upper case) with REG_SZ
// GDFBinaryPath, REG_SZ GameInstallPath, REG_DWORD InstallScope and REG_SZ Name (the GDF's).

#include <string>
#include <string_view>
#include <vector>

#include "winsim/windows.h"

namespace winsim {

inline constexpr const wchar_t* kGamesKey = L"Software\\Winsim\\GameExplorer\\Games";

// The install scopes the store knows (GAME_INSTALL_SCOPE's values).
inline constexpr int kScopeCurrentUser = 2;
inline constexpr int kScopeAllUsers = 3;

struct RegisteredGame {
    GUID id;
    std::wstring gdfBinaryPath;
    std::wstring installDirectory;
    int scope;         // kScopeCurrentUser or kScopeAllUsers
    std::wstring name; // the GDF's Name; empty for an entry written without one
};

// Every registered game: the current user's first, then all users', each in the order of
// their key names. Keys that do not name an identifier are skipped.
std::vector<RegisteredGame> ListRegisteredGames();

// The games whose GDFBinaryPath is gdfBinaryPath (compared without regard to case), in the
// order of ListRegisteredGames, found without reading the other games.
std::vector<RegisteredGame> FindRegisteredGamesByPath(std::wstring_view gdfBinaryPath);

// The game registered under id in either scope; false when there is none.
bool FindRegisteredGame(REFGUID id, RegisteredGame& game);

// Writes the game's entry in the root of its scope, replacing the values there. Returns a
// Win32 error (ERROR_ACCESS_DENIED for an all-users game without administrator rights).
LONG WriteRegisteredGame(const RegisteredGame& game);

// Deletes the game's entry from both scopes. ERROR_NOT_FOUND when neither held it; otherwise
// the first failure of a deletion, or ERROR_SUCCESS.
LONG DeleteRegisteredGame(REFGUID id);

} // namespace winsim
