// The store's operations on keys and values, and its transactions. Opening a root's database
// is store_connection.cpp's; the rows' forms are stored_rows.cpp's.

#include "registry/registry_store.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "core/machine.h"
#include "registry/cross_root_import.h"
#include "registry/sqlite_database.h"
#include "registry/store_connection.h"
#include "registry/store_state.h"
#include "registry/stored_rows.h"
#include "winsim/registry.h"

namespace winsim::registry {

std::recursive_mutex& StoreMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

RootState& State(HiveRoot root) {
    static RootState states[2];
    return states[root == HiveRoot::LocalMachine ? 0 : 1];
}

namespace {

// The folder a new machine's registry is being made in, or empty.
std::filesystem::path& OverriddenRegistryFolder() {
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path RegistryFolder() {
    const std::filesystem::path& overridden = OverriddenRegistryFolder();
    return overridden.empty() ? core::MachineDirectory() / "registry" : overridden;
}

// Runs one statement, prepared once for the connection.
LONG RunStatement(RootState& state, const char* sql) {
    return Query(*state.database, sql).Run();
}

std::wstring NameIn(const Query& query, int column) {
    const auto [bytes, size] = query.Blob(column);
    return NameOf(bytes, size);
}

// ---- Keys and values ----

LONG LookUpSubkey(RootState& state, KeyId parent, std::wstring_view name, KeyId& id) {
    Query query(*state.database, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
    query.Bind(1, parent).Bind(2, FoldedName(name));
    if (query.Row()) {
        id = query.Number(0);
        return ERROR_SUCCESS;
    }
    const LONG status = query.Status();
    return status == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : status;
}

LONG MakeSubkey(RootState& state, KeyId parent, std::wstring_view name, KeyId& id, bool& created) {
    created = false;
    const LONG found = LookUpSubkey(state, parent, name, id);
    if (found != ERROR_FILE_NOT_FOUND) {
        return found;
    }
    Query insert(*state.database, "INSERT INTO keys(parent, folded, name) VALUES(?1, ?2, ?3)");
    insert.Bind(1, parent).Bind(2, FoldedName(name)).Bind(3, StoredName(name));
    const LONG status = insert.Run();
    if (status == ERROR_SUCCESS) {
        id = sqlite3_last_insert_rowid(state.database->Get());
        created = true;
        ++state.changes;
    }
    return status;
}

LONG StoreValue(RootState& state, KeyId id, std::wstring_view name, DWORD type,
                const std::vector<BYTE>& data) {
    const std::string folded = FoldedName(name);
    const ValueIndexes indexes = IndexesOf(type, data);
    Query update(*state.database, "UPDATE vals SET type = ?3, data = ?4, text = ?5, app = ?6 "
                                  "WHERE key = ?1 AND folded = ?2");
    update.Bind(1, id).Bind(2, folded).Bind(3, type).Bind(4, data);
    indexes.text ? update.Bind(5, *indexes.text) : update.BindNull(5);
    indexes.app ? update.Bind(6, *indexes.app) : update.BindNull(6);
    LONG status = update.Run();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    ++state.changes;
    if (sqlite3_changes(state.database->Get()) > 0) {
        return ERROR_SUCCESS;
    }
    Query insert(
        *state.database,
        "INSERT INTO vals(key, folded, seq, name, type, data, text, app) VALUES(?1, ?2, "
        "(SELECT coalesce(max(seq), 0) + 1 FROM vals WHERE key = ?1), ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, id).Bind(2, folded).Bind(3, StoredName(name)).Bind(4, type).Bind(5, data);
    indexes.text ? insert.Bind(6, *indexes.text) : insert.BindNull(6);
    indexes.app ? insert.Bind(7, *indexes.app) : insert.BindNull(7);
    return insert.Run();
}

LONG RemoveValue(RootState& state, KeyId id, std::wstring_view name) {
    Query remove(*state.database, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    remove.Bind(1, id).Bind(2, FoldedName(name));
    const LONG status = remove.Run();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    ++state.changes;
    return sqlite3_changes(state.database->Get()) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG RemoveTree(RootState& state, KeyId id) {
    ++state.changes;
    // The recursive query walks the tree without recursion in this process.
    Query values(*state.database, "DELETE FROM vals WHERE key IN (WITH RECURSIVE below(id) AS "
                                  "(SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN below "
                                  "ON keys.parent = below.id) SELECT id FROM below)");
    LONG status = values.Bind(1, id).Run();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    Query keys(*state.database, "DELETE FROM keys WHERE id IN (WITH RECURSIVE below(id) AS "
                                "(SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN below "
                                "ON keys.parent = below.id) SELECT id FROM below)");
    return keys.Bind(1, id).Run();
}

LONG Begin(HiveRoot root, bool write) {
    RootState& state = State(root);
    // Before a root's first transaction in this process: no root is seen half imported. Not
    // before every one: a command of many calls would pay a tenth of its time for the look.
    if (state.database == nullptr && State(HiveRoot::LocalMachine).depth == 0 &&
        State(HiveRoot::CurrentUser).depth == 0 && !RegistryFolderOverride::Active()) {
        const LONG finished = FinishInterruptedImport();
        if (finished != ERROR_SUCCESS) {
            return finished;
        }
    }
    if (state.depth == 0) {
        const LONG opened = OpenRoot(root, state);
        if (opened != ERROR_SUCCESS) {
            return opened;
        }
    }
    const LONG status = RunStatement(state, state.depth > 0 ? "SAVEPOINT nested"
                                            : write         ? "BEGIN IMMEDIATE"
                                                            : "BEGIN");
    if (status == ERROR_SUCCESS) {
        if (state.depth == 0) {
            state.writing = write;
        }
        ++state.depth;
    }
    return status;
}

LONG End(HiveRoot root, bool keep) {
    RootState& state = State(root);
    --state.depth;
    if (state.depth > 0) {
        if (!keep) {
            RunStatement(state, "ROLLBACK TO nested");
            ++state.changes;
        }
        return RunStatement(state, "RELEASE nested");
    }
    if (keep) {
        const LONG status = RunStatement(state, "COMMIT");
        if (status == ERROR_SUCCESS) {
            if (state.writing) {
                MarkWritten(*state.database);
            }
            return status;
        }
        RunStatement(state, "ROLLBACK");
        ++state.changes;
        return status;
    }
    RunStatement(state, "ROLLBACK");
    ++state.changes;
    return ERROR_SUCCESS;
}

// The version of the data as other connections left it, to tell whether a cursor still holds.
std::int64_t DataVersion(RootState& state) {
    std::int64_t version = -1;
    state.database->ReadNumber("PRAGMA data_version", version);
    return version;
}

bool Continues(const Cursor& cursor, KeyId id, DWORD index, std::int64_t version,
               std::int64_t changes) {
    return cursor.key == id && cursor.version == version && cursor.changes == changes &&
           (index == cursor.index || index == cursor.index + 1);
}

} // namespace

std::filesystem::path DatabasePath(HiveRoot root) {
    return RegistryFolder() / (root == HiveRoot::LocalMachine ? "HKLM.db" : "HKCU.db");
}

RegistryFolderOverride::RegistryFolderOverride(const std::filesystem::path& folder) {
    StoreMutex().lock();
    CloseStore();
    OverriddenRegistryFolder() = folder;
}

RegistryFolderOverride::~RegistryFolderOverride() {
    CloseStore();
    OverriddenRegistryFolder().clear();
    StoreMutex().unlock();
}

bool RegistryFolderOverride::Active() {
    const std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    return !OverriddenRegistryFolder().empty();
}

RegistryTransaction::RegistryTransaction(HiveRoot root, Kind kind)
    : lock_(StoreMutex()), root_(root), status_(Begin(root, kind == Kind::Write)) {
    open_ = status_ == ERROR_SUCCESS;
}

RegistryTransaction::~RegistryTransaction() {
    if (open_) {
        End(root_, false);
    }
}

LONG RegistryTransaction::Commit() {
    if (!open_) {
        return status_ == ERROR_SUCCESS ? ERROR_INVALID_PARAMETER : status_;
    }
    open_ = false;
    return End(root_, true);
}

void CloseStore() {
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    for (const HiveRoot root : {HiveRoot::LocalMachine, HiveRoot::CurrentUser}) {
        RootState& state = State(root);
        if (state.depth == 0) {
            state.database.reset();
            state.subkeys = Cursor();
            state.values = Cursor();
            state.failures.path.clear();
        }
    }
}

LONG FindKey(HiveRoot root, const KeyPath& path, KeyId& id) {
    id = kRootKey;
    for (const std::wstring& name : path) {
        const LONG status = LookUpSubkey(State(root), id, name, id);
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

LONG FindSubkey(HiveRoot root, KeyId parent, std::wstring_view name, KeyId& id) {
    return LookUpSubkey(State(root), parent, name, id);
}

LONG AddSubkey(HiveRoot root, KeyId parent, std::wstring_view name, KeyId& id, bool& created) {
    return MakeSubkey(State(root), parent, name, id, created);
}

LONG DeleteKeyTree(HiveRoot root, KeyId id) {
    return id == kRootKey ? ERROR_ACCESS_DENIED : RemoveTree(State(root), id);
}

LONG HasSubkeys(HiveRoot root, KeyId id, bool& any) {
    Query query(*State(root).database, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    any = query.Bind(1, id).Row();
    return query.Status();
}

LONG RecordCommitToken(HiveRoot root, const std::string& token) {
    RootState& state = State(root);
    LONG status =
        RunStatement(state, "CREATE TABLE IF NOT EXISTS commit_tokens(token BLOB NOT NULL)");
    if (status == ERROR_SUCCESS) {
        status = RunStatement(state, "DELETE FROM commit_tokens");
    }
    if (status == ERROR_SUCCESS) {
        Query insert(*state.database, "INSERT INTO commit_tokens(token) VALUES(?1)");
        status = insert.Bind(1, token).Run();
    }
    return status;
}

LONG HasCommitToken(HiveRoot root, const std::string& token, bool& found) {
    found = false;
    Database& database = *State(root).database;
    Query table(database,
                "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'commit_tokens'");
    if (!table.Row()) {
        return table.Status();
    }
    Query query(database, "SELECT 1 FROM commit_tokens WHERE token = ?1");
    found = query.Bind(1, token).Row();
    return query.Status();
}

LONG DescribeKey(HiveRoot root, KeyId id, KeyCounts& counts) {
    Query keys(*State(root).database,
               "SELECT count(*), coalesce(max(length(name)), 0) / 2 FROM keys "
               "WHERE parent = ?1");
    if (keys.Bind(1, id).Row()) {
        counts.subkeys = static_cast<DWORD>(keys.Number(0));
        counts.longestSubkeyName = static_cast<DWORD>(keys.Number(1));
    }
    if (keys.Status() != ERROR_SUCCESS) {
        return keys.Status();
    }
    // Strings reach the caller as wide characters: at most two of them per stored unit.
    Query vals(*State(root).database,
               "SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(CASE WHEN "
               "type IN (1, 2, 7) THEN length(data) * 2 ELSE length(data) END), 0) FROM vals "
               "WHERE key = ?1");
    if (vals.Bind(1, id).Row()) {
        counts.values = static_cast<DWORD>(vals.Number(0));
        counts.longestValueName = static_cast<DWORD>(vals.Number(1));
        counts.largestValueData = static_cast<DWORD>(vals.Number(2));
    }
    return vals.Status();
}

LONG SubkeyAt(HiveRoot root, KeyId id, DWORD index, std::wstring& name) {
    RootState& state = State(root);
    Cursor& cursor = state.subkeys;
    const std::int64_t version = DataVersion(state);
    const bool continues = Continues(cursor, id, index, version, state.changes);
    const char* sql =
        !continues ? "SELECT name, folded FROM keys WHERE parent = ?1 ORDER BY folded "
                     "LIMIT 1 OFFSET ?2"
        : index == cursor.index
            ? "SELECT name, folded FROM keys WHERE parent = ?1 AND folded >= ?2 ORDER BY folded "
              "LIMIT 1"
            : "SELECT name, folded FROM keys WHERE parent = ?1 AND folded > ?2 ORDER BY folded "
              "LIMIT 1";
    Query query(*state.database, sql);
    query.Bind(1, id);
    if (continues) {
        query.Bind(2, cursor.position);
    } else {
        query.Bind(2, static_cast<std::int64_t>(index));
    }
    if (!query.Row()) {
        const LONG status = query.Status();
        return status == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : status;
    }
    name = NameIn(query, 0);
    cursor = Cursor{id, index, query.Bytes(1), version, state.changes};
    return ERROR_SUCCESS;
}

LONG ValueAt(HiveRoot root, KeyId id, DWORD index, StoredValue& value) {
    RootState& state = State(root);
    Cursor& cursor = state.values;
    const std::int64_t version = DataVersion(state);
    const bool continues = Continues(cursor, id, index, version, state.changes);
    const char* sql =
        !continues ? "SELECT name, type, data, seq FROM vals WHERE key = ?1 ORDER BY seq "
                     "LIMIT 1 OFFSET ?2"
        : index == cursor.index
            ? "SELECT name, type, data, seq FROM vals WHERE key = ?1 AND seq >= ?2 ORDER BY seq "
              "LIMIT 1"
            : "SELECT name, type, data, seq FROM vals WHERE key = ?1 AND seq > ?2 ORDER BY seq "
              "LIMIT 1";
    Query query(*state.database, sql);
    query.Bind(1, id);
    query.Bind(2, continues ? std::stoll(cursor.position) : static_cast<std::int64_t>(index));
    if (!query.Row()) {
        const LONG status = query.Status();
        return status == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : status;
    }
    value.name = NameIn(query, 0);
    value.type = static_cast<DWORD>(query.Number(1));
    value.data = query.Data(2);
    cursor = Cursor{id, index, std::to_string(query.Number(3)), version, state.changes};
    return ERROR_SUCCESS;
}

LONG FindValue(HiveRoot root, KeyId id, std::wstring_view name, StoredValue& value) {
    Query query(*State(root).database,
                "SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2");
    query.Bind(1, id).Bind(2, FoldedName(name));
    if (!query.Row()) {
        const LONG status = query.Status();
        return status == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : status;
    }
    value.name = NameIn(query, 0);
    value.type = static_cast<DWORD>(query.Number(1));
    value.data = query.Data(2);
    return ERROR_SUCCESS;
}

LONG SetValue(HiveRoot root, KeyId id, std::wstring_view name, DWORD type,
              const std::vector<BYTE>& data) {
    return StoreValue(State(root), id, name, type, data);
}

LONG DeleteValue(HiveRoot root, KeyId id, std::wstring_view name) {
    return RemoveValue(State(root), id, name);
}

LONG FindSubkeysByString(HiveRoot root, KeyId parent, std::wstring_view valueName,
                         std::wstring_view text, std::vector<std::wstring>& names) {
    // CROSS JOIN keeps the values' text index as the outer loop: never a walk over the
    // parent's subkeys.
    Query query(*State(root).database,
                "SELECT keys.name FROM vals CROSS JOIN keys ON keys.id = vals.key "
                "WHERE vals.folded = ?1 AND vals.text = ?2 AND vals.type = 1 "
                "AND keys.parent = ?3 ORDER BY keys.folded");
    query.Bind(1, FoldedName(valueName)).Bind(2, FoldedName(text)).Bind(3, parent);
    while (query.Row()) {
        names.push_back(NameIn(query, 0));
    }
    return query.Status();
}

LONG FindValuesNamingProgram(HiveRoot root, KeyId id, std::wstring_view program,
                             std::vector<StoredValue>& values) {
    // The program as given, then every program named with a variable: two ranges of the index,
    // put in order here (an ORDER BY would have the database walk the key's values in order).
    Query query(*State(root).database,
                "SELECT seq, name, type, data FROM vals WHERE key = ?1 AND app = ?2 "
                "UNION ALL SELECT seq, name, type, data FROM vals WHERE key = ?1 "
                "AND app >= ?3 AND app < ?4");
    query.Bind(1, id)
        .Bind(2, FoldedAppKey(program, false))
        .Bind(3, FoldedName(L"%"))
        .Bind(4, FoldedName(L"&"));
    std::vector<std::pair<std::int64_t, StoredValue>> found;
    while (query.Row()) {
        found.emplace_back(
            query.Number(0),
            StoredValue{NameIn(query, 1), static_cast<DWORD>(query.Number(2)), query.Data(3)});
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [seq, value] : found) {
        values.push_back(std::move(value));
    }
    return query.Status();
}

LONG ScanKeys(HiveRoot root, const std::function<void(KeyId, KeyId, std::string_view)>& key) {
    // In the order of their ids: the table's own order.
    Query scan(*State(root).database, "SELECT id, parent, name FROM keys ORDER BY id");
    while (scan.Row()) {
        const auto [bytes, size] = scan.Blob(2);
        key(scan.Number(0), scan.Number(1),
            std::string_view(reinterpret_cast<const char*>(bytes), size));
    }
    return scan.Status();
}

LONG ScanValues(
    HiveRoot root,
    const std::function<void(KeyId, std::string_view, DWORD, std::string_view)>& value) {
    // The table's own order, in which the values of a key mostly lie together.
    Query scan(*State(root).database, "SELECT key, name, type, data FROM vals");
    while (scan.Row()) {
        const auto [nameBytes, nameSize] = scan.Blob(1);
        const auto [dataBytes, dataSize] = scan.Blob(3);
        value(scan.Number(0), std::string_view(reinterpret_cast<const char*>(nameBytes), nameSize),
              static_cast<DWORD>(scan.Number(2)),
              std::string_view(reinterpret_cast<const char*>(dataBytes), dataSize));
    }
    return scan.Status();
}

std::string DescribeStoreProblem(HiveRoot root) {
    RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
    RootState& state = State(root);
    if (!state.failures.problem.empty()) {
        return state.failures.problem;
    }
    if (!state.failures.lastFailure.empty()) {
        return state.failures.lastFailure;
    }
    if (transaction.Status() != ERROR_SUCCESS) {
        return state.failures.path.string() + ": the database cannot be used";
    }
    Query check(*state.database, "PRAGMA quick_check");
    if (check.Row() && check.Bytes(0) != "ok") {
        return state.failures.path.string() + ": the database is damaged (" + check.Bytes(0) + ")";
    }
    return check.Status() == ERROR_SUCCESS ? std::string() : state.failures.problem;
}

} // namespace winsim::registry
