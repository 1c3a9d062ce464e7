// The registered games in the registry store. The store's functions are used rather than the
// registry's public ones, because a user may write their own games under HKEY_LOCAL_MACHINE;
// the store checks the rights itself. A game is written in one registry transaction, and the
// list is read in one, so a killed writer leaves a game whole or absent and a reader never
// sees another process's change half done.

#include "services/games/game_store.h"

#include <utility>

#include "core/guid_key_form.h"
#include "core/machine.h"
#include "registry/registry_store.h"
#include "services/accounts/user_account.h"

namespace winsim::services {

using core::Fault;
using core::Result;
namespace {

using registry::HiveRoot;
using registry::KeyId;
using registry::RegistryTransaction;

// Every transaction and registry call in these functions names this one root, so a KeyId found by
// one call can be handed to the next.
constexpr HiveRoot kRoot = HiveRoot::LocalMachine;

// The key that holds the games of a scope.
registry::KeyPath ScopePath(int scope, const std::wstring& sid) {
    // Only kScopeCurrentUser leads to the SID's key; any other number falls through to Games.
    // Scope 2 with SID S-1-5-21-7 gives GameUX\S-1-5-21-7, scope 3 gives GameUX\Games.
    registry::KeyPath path;
    registry::SplitKeyPath(std::wstring(kGameUxKey) + L"\\" +
                               (scope == kScopeCurrentUser ? sid : std::wstring(L"Games")),
                           path);
    return path;
}

// A game's values, each a REG_SZ, and the fields that hold them, in the order they are written.
constexpr std::pair<const wchar_t*, std::wstring RegisteredGame::*> kGameValues[] = {
    {L"ConfigApplicationPath", &RegisteredGame::installDirectory},
    {L"ConfigGDFBinaryPath", &RegisteredGame::gdfBinaryPath},
    {L"Title", &RegisteredGame::name},
    {L"ApplicationId", &RegisteredGame::applicationId},
    {L"Description", &RegisteredGame::description}};

// A REG_SZ value's text; a missing value, or one of another type, leaves text empty.
Result ReadString(KeyId key, const wchar_t* name, std::wstring& text) {
    registry::StoredValue value;
    const Result found = registry::FindValue(kRoot, key, name, value);
    if (found.Succeeded() && value.type == REG_SZ) {
        text = registry::TextUpToNul(value.data);
    }
    return found == Fault::NotFound ? Result::Success() : found;
}

// Reads the game in the subkey name of a scope's key; NotFound when it names no game.
Result ReadGame(KeyId scopeKey, const std::wstring& name, int scope, RegisteredGame& game) {
    GUID id = GUID_NULL;
    KeyId key = 0;
    if (!core::ParseKeyForm(name, id)) {
        return Fault::NotFound;
    }
    if (const Result found = registry::FindSubkey(kRoot, scopeKey, name, key); !found) {
        return found;
    }
    game = RegisteredGame{id, {}, {}, scope, {}, {}, {}};
    for (const auto& [valueName, text] : kGameValues) {
        if (const Result read = ReadString(key, valueName, game.*text); !read) {
            return read;
        }
    }
    return Result::Success();
}

// Adds the game in the subkey name to games, unless it names no game.
Result AddGame(KeyId scopeKey, const std::wstring& name, int scope,
               std::vector<RegisteredGame>& games) {
    RegisteredGame game{};
    const Result read = ReadGame(scopeKey, name, scope, game);
    if (read.Succeeded()) {
        games.push_back(game);
    }
    return read == Fault::NotFound ? Result::Success() : read;
}

// Calls visit(scope, scopeKey) for the current user's and all users' keys that exist, in
// one read transaction; the first failure of the store or of a visit.
template <typename Visit> Result ReadScopes(Visit visit) {
    std::wstring sid;
    RegistryTransaction transaction(kRoot, RegistryTransaction::Kind::Read);
    if (const Result known = UserSid(sid); !known) {
        return known;
    }
    for (int scope : {kScopeCurrentUser, kScopeAllUsers}) {
        KeyId scopeKey = 0;
        Result status = registry::FindKey(kRoot, ScopePath(scope, sid), scopeKey);
        if (status.Succeeded()) {
            status = visit(scope, scopeKey);
        }
        if (!status && status != Fault::NotFound) {
            return status;
        }
    }
    return Result::Success();
}

// The user's SID, read in the caller's write transaction when it began. When it did not,
// the SID's own failure comes first, as a look-up of its own would report it.
Result UserSidIn(const RegistryTransaction& transaction, std::wstring& sid) {
    const Result known = UserSid(sid);
    return !known ? known : transaction.Status();
}

bool MayChange(int scope) {
    return scope == kScopeCurrentUser || core::UserIsAdministrator();
}

Result SetString(KeyId key, const wchar_t* name, const std::wstring& text) {
    return registry::SetValue(kRoot, key, name, REG_SZ, registry::StringValueData(text));
}

} // namespace

Result ListRegisteredGames(std::vector<RegisteredGame>& games) {
    games.clear();
    return ReadScopes([&](int scope, KeyId scopeKey) {
        for (DWORD index = 0;; ++index) {
            std::wstring name;
            const Result status = registry::SubkeyAt(kRoot, scopeKey, index, name);
            if (status == Fault::NoMoreItems) {
                return Result::Success();
            }
            if (!status) {
                return status;
            }
            if (const Result added = AddGame(scopeKey, name, scope, games); !added) {
                return added;
            }
        }
    });
}

Result FindRegisteredGamesByPath(std::wstring_view gdfBinaryPath,
                                 std::vector<RegisteredGame>& games) {
    games.clear();
    return ReadScopes([&](int scope, KeyId scopeKey) {
        std::vector<std::wstring> names;
        const Result status = registry::FindSubkeysByString(kRoot, scopeKey, L"ConfigGDFBinaryPath",
                                                            gdfBinaryPath, names);
        for (const std::wstring& name : names) {
            if (const Result added = AddGame(scopeKey, name, scope, games); !added) {
                return added;
            }
        }
        return status;
    });
}

Result FindRegisteredGame(REFGUID id, RegisteredGame& game) {
    bool found = false;
    const Result status = ReadScopes([&](int scope, KeyId scopeKey) {
        if (found) {
            return Result::Success();
        }
        const Result read = ReadGame(scopeKey, core::KeyForm(id), scope, game);
        found = read.Succeeded();
        return read == Fault::NotFound ? Result::Success() : read;
    });
    return !status ? status : found ? Result::Success() : Result(Fault::NotFound);
}

Result WriteRegisteredGame(const RegisteredGame& game) {
    if (!MayChange(game.scope)) {
        return Fault::AccessDenied;
    }
    // An all-users game is written without the user's SID.
    std::wstring sid;
    RegistryTransaction transaction(kRoot, RegistryTransaction::Kind::Write);
    if (const Result known =
            game.scope == kScopeCurrentUser ? UserSidIn(transaction, sid) : transaction.Status();
        !known) {
        return known;
    }
    registry::KeyPath path = ScopePath(game.scope, sid);
    path.push_back(core::KeyForm(game.id));
    KeyId key = registry::kRootKey;
    Result error = registry::AddKeyPath(kRoot, registry::kRootKey, path, key);
    for (const auto& [name, text] : kGameValues) {
        if (error.Succeeded()) {
            error = SetString(key, name, game.*text);
        }
    }
    return error.Succeeded() ? transaction.Commit() : error;
}

Result DeleteRegisteredGame(REFGUID id) {
    std::wstring sid;
    RegistryTransaction transaction(kRoot, RegistryTransaction::Kind::Write);
    if (const Result known = UserSidIn(transaction, sid); !known) {
        return known;
    }
    bool found = false;
    for (int scope : {kScopeCurrentUser, kScopeAllUsers}) {
        registry::KeyPath path = ScopePath(scope, sid);
        path.push_back(core::KeyForm(id));
        KeyId key = 0;
        if (!registry::FindKey(kRoot, path, key)) {
            continue;
        }
        if (!MayChange(scope)) {
            return Fault::AccessDenied;
        }
        found = true;
        if (const Result error = registry::DeleteKeyTree(kRoot, key); !error) {
            return error;
        }
    }
    return found ? transaction.Commit() : Fault::ElementNotFound;
}

} // namespace winsim::services
