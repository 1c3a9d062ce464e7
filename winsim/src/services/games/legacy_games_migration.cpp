/*
 * Moves registered games from the old keys of two hives into the store's key, copying before it
 * deletes. A read of both hives ends the call early when there is nothing to move. Otherwise the
 * user's old games are held in memory while one write transaction on HKEY_LOCAL_MACHINE stores
 * both groups and removes that hive's old keys. The user's old keys go last, in a second
 * transaction, and only after the first has committed. No failure is reported to the caller; old
 * keys that remain are found by the next call.
 */
#include "services/games/legacy_games_migration.h"

#include <string>
#include <vector>

#include "core/case_rule.h"
#include "registry/registry_store.h"
#include "services/accounts/user_account.h"
#include "services/games/game_store.h"

namespace winsim::services {

using core::Fault;
using core::Result;
namespace {

using registry::HiveRoot;
using registry::KeyId;
using registry::RegistryTransaction;

// The path is the same under both hives, so the functions below take the root as a parameter.
constexpr const wchar_t* kLegacyExplorerKey = L"Software\\Winsim\\GameExplorer";
// winsim's own key above it, which keeps nothing else on a machine without parental controls.
constexpr const wchar_t* kLegacyWinsimKey = L"Software\\Winsim";

registry::KeyPath Split(const std::wstring& text) {
    registry::KeyPath path;
    registry::SplitKeyPath(text, path);
    return path;
}

// The old games key's subkeys that are identifiers (braced, 38 characters).
bool IsIdentifierName(const std::wstring& name) {
    return name.size() == 38 && name.front() == L'{' && name.back() == L'}';
}

// Holds a game in memory, so that it can be read in one hive's transaction and written in
// another's.
struct LegacyGame {
    std::wstring keyName;
    std::vector<registry::StoredValue> values; // the new names, as stored
};

// The old games of a root; inside the caller's transaction.
std::vector<LegacyGame> ReadLegacyGames(HiveRoot root) {
    std::vector<LegacyGame> games;
    KeyId gamesKey = 0;
    if (!registry::FindKey(root, Split(std::wstring(kLegacyExplorerKey) + L"\\Games"), gamesKey)) {
        return games;
    }
    // Old name on the left, new name on the right. Values with other names are not carried over.
    const std::pair<const wchar_t*, const wchar_t*> kRenamed[] = {
        {L"GameInstallPath", L"ConfigApplicationPath"},
        {L"GDFBinaryPath", L"ConfigGDFBinaryPath"},
        {L"Name", L"Title"}};
    for (DWORD index = 0;; ++index) {
        std::wstring name;
        KeyId key = 0;
        if (!registry::SubkeyAt(root, gamesKey, index, name)) {
            break;
        }
        if (!IsIdentifierName(name) || !registry::FindSubkey(root, gamesKey, name, key)) {
            continue;
        }
        // The store writes its key names in upper case, so the moved key gets that form.
        // DeleteLegacyGames can still find the old key by it, as registry key names compare
        // without regard to case.
        LegacyGame game{core::UpperCaseName(name), {}};
        for (const auto& [old, renamed] : kRenamed) {
            registry::StoredValue value;
            if (registry::FindValue(root, key, old, value).Succeeded()) {
                // Only the name changes; type and data go over as stored, without decoding. A
                // missing value is left out and the game is moved all the same.
                value.name = renamed;
                game.values.push_back(std::move(value));
            }
        }
        games.push_back(std::move(game));
    }
    return games;
}

bool AnyToMove(HiveRoot root) {
    // This transaction ends with the function, before MigrateLegacyGames opens one for writing. A
    // root that cannot be read counts as having nothing to move.
    RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
    return transaction.Status().Succeeded() && !ReadLegacyGames(root).empty();
}

// Needs the caller's write transaction on HKEY_LOCAL_MACHINE. The scopeKey is Games for all users
// or the user's SID, and the first failure is returned at once so that the caller does not commit.
Result WriteGames(const std::vector<LegacyGame>& games, const std::wstring& scopeKey) {
    for (const LegacyGame& game : games) {
        // Starts at the root for each game; every AddSubkey replaces key with the child, so the
        // values below land in the game's own key.
        KeyId key = registry::kRootKey;
        for (const std::wstring& name :
             Split(std::wstring(kGameUxKey) + L"\\" + scopeKey + L"\\" + game.keyName)) {
            bool created = false;
            if (const Result error =
                    registry::AddSubkey(HiveRoot::LocalMachine, key, name, key, created);
                !error) {
                return error;
            }
        }
        for (const registry::StoredValue& value : game.values) {
            if (const Result error = registry::SetValue(HiveRoot::LocalMachine, key, value.name,
                                                        value.type, value.data);
                !error) {
                return error;
            }
        }
    }
    return Result::Success();
}

// Deletes the moved games' old keys, and the old keys above them that are left empty.
Result DeleteLegacyGames(HiveRoot root, const std::vector<LegacyGame>& games) {
    const std::wstring gamesPath = std::wstring(kLegacyExplorerKey) + L"\\Games";
    for (const LegacyGame& game : games) {
        KeyId key = 0;
        // An old key that is no longer there is passed over, not treated as a failure.
        if (registry::FindKey(root, Split(gamesPath + L"\\" + game.keyName), key).Succeeded()) {
            if (const Result error = registry::DeleteKeyTree(root, key); !error) {
                return error;
            }
        }
    }
    // Goes from the innermost key outwards, since a parent counts as empty only after its child is
    // gone. If Games still holds one key that is no identifier, its count is 1, so it stays, and
    // the two keys above it stay as well.
    for (const std::wstring& path :
         {gamesPath, std::wstring(kLegacyExplorerKey), std::wstring(kLegacyWinsimKey)}) {
        KeyId key = 0;
        registry::KeyCounts counts;
        if (registry::FindKey(root, Split(path), key).Succeeded() &&
            registry::DescribeKey(root, key, counts).Succeeded() && counts.subkeys == 0 &&
            counts.values == 0) {
            if (const Result error = registry::DeleteKeyTree(root, key); !error) {
                return error;
            }
        }
    }
    return Result::Success();
}

} // namespace

void MigrateLegacyGames() {
    const bool machineGames = AnyToMove(HiveRoot::LocalMachine);
    const bool userGames = AnyToMove(HiveRoot::CurrentUser);
    if (!machineGames && !userGames) {
        return;
    }
    const std::wstring sid = UserSid();
    std::vector<LegacyGame> users;
    {
        RegistryTransaction read(HiveRoot::CurrentUser, RegistryTransaction::Kind::Read);
        users = ReadLegacyGames(HiveRoot::CurrentUser);
    }
    RegistryTransaction machine(HiveRoot::LocalMachine, RegistryTransaction::Kind::Write);
    if (!machine.Status()) {
        return;
    }
    // Read again inside the write transaction, because another process may have moved these games
    // since AnyToMove looked.
    const std::vector<LegacyGame> allUsers = ReadLegacyGames(HiveRoot::LocalMachine);
    Result status = WriteGames(allUsers, L"Games");
    if (status.Succeeded()) {
        status = WriteGames(users, sid);
    }
    if (status.Succeeded()) {
        // The old keys go in the same transaction that writes the new ones, so a commit never
        // leaves an all-users game in both places or in neither.
        status = DeleteLegacyGames(HiveRoot::LocalMachine, allUsers);
    }
    // The user's old keys must not be touched before this commit, as until then they are the only
    // lasting copy of the user's games.
    if (!status || !machine.Commit()) {
        return;
    }
    // The hives have separate transactions. If the process stops between the two commits, the
    // user's games stand in both places, and the next call writes them again and deletes the old
    // ones.
    RegistryTransaction user(HiveRoot::CurrentUser, RegistryTransaction::Kind::Write);
    if (user.Status().Succeeded() && DeleteLegacyGames(HiveRoot::CurrentUser, users).Succeeded()) {
        static_cast<void>(user.Commit()); // the old entries stay for the next time
    }
}

} // namespace winsim::services
