#pragma once
// The games registered with the simulated Game Explorer, kept where Windows 7 keeps them, in
// HKEY_LOCAL_MACHINE under kGameUxKey: an all-users game in Games\{ID}, a current-user game in
// <the user's SID>\{ID} ({ID} the identifier's key form, upper case), each with the REG_SZ
// values ConfigApplicationPath (the install folder), ConfigGDFBinaryPath (the game binary),
// Title (the GDF's Name), ApplicationId (the GDF's gameID) and Description (the GDF's).
//
// An all-users game needs an administrator; a user may write and delete their own games.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "winsim/windows.h"

namespace winsim::services {

inline constexpr const wchar_t* kGameUxKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX";

// The install scopes the store knows (GAME_INSTALL_SCOPE's values).
inline constexpr int kScopeCurrentUser = 2;
inline constexpr int kScopeAllUsers = 3;

struct RegisteredGame {
    GUID id;
    std::wstring gdfBinaryPath;
    std::wstring installDirectory;
    int scope;                  // kScopeCurrentUser or kScopeAllUsers
    std::wstring name;          // the GDF's Name (Title); empty for an entry written without one
    std::wstring applicationId; // the GDF's gameID, as written
    std::wstring description;   // the GDF's Description
};

// Every registered game: the current user's first, then all users', each in the order of
// their key names. Keys that do not name an identifier are skipped. A store that cannot be
// read is its failure, never an empty list.
core::Result ListRegisteredGames(std::vector<RegisteredGame>& games);

// The games whose ConfigGDFBinaryPath is gdfBinaryPath (compared without regard to case), in
// the order of ListRegisteredGames, found without reading the other games.
core::Result FindRegisteredGamesByPath(std::wstring_view gdfBinaryPath,
                                       std::vector<RegisteredGame>& games);

// The game registered under id in either scope; NotFound when there is none.
core::Result FindRegisteredGame(REFGUID id, RegisteredGame& game);

// Writes the game's entry in its scope, replacing the values there, in one transaction.
// AccessDenied for an all-users game without administrator rights.
core::Result WriteRegisteredGame(const RegisteredGame& game);

// Deletes the game's entry from both scopes. ElementNotFound when neither held it; otherwise
// the first failure of a deletion, or success.
core::Result DeleteRegisteredGame(REFGUID id);

} // namespace winsim::services
