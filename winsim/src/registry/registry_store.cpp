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

using core::Fault;
using core::Result;

// Recursive because one thread takes it again while holding it: for a transaction inside another,
// and for CloseStore inside a RegistryFolderOverride. Other threads wait until the outermost
// holder is done.
std::recursive_mutex& StoreMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// One state for each root, shared by the whole process. The reference comes without a lock, so it
// must be used while StoreMutex is held, as it is inside a transaction.
RootState& State(HiveRoot root) {
    static RootState states[2];
    return states[root == HiveRoot::LocalMachine ? 0 : 1];
}

StoreLocation& Location() {
    static StoreLocation location;
    return location;
}

const std::vector<TextKey>* SeedOf(HiveRoot root) {
    return Location().seed[root == HiveRoot::LocalMachine ? 0 : 1];
}

namespace {

// A value by its key and folded name.
constexpr const char* kFindValue =
    "SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2";

// Runs one statement, prepared once for the connection.
Result RunStatement(RootState& state, const char* sql) {
    return Query(*state.database, sql).Run();
}

std::wstring NameIn(const Query& query, int column) {
    const auto [bytes, size] = query.Blob(column);
    return NameOf(bytes, size);
}

// ---- Keys and values ----

Result LookUpSubkey(RootState& state, KeyId parent, std::wstring_view name, KeyId& id) {
    // Keys are found by the folded form of the name; the name as given is stored beside it and
    // used for display.
    Query query(*state.database, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
    query.Bind(1, parent).Bind(2, FoldedName(name));
    if (query.Row()) {
        id = query.Number(0);
        return Result::Success();
    }
    // No row can mean that nothing matched or that the query failed. The status tells them apart,
    // and a database error must not pass for a missing key.
    const Result status = query.Status();
    return status.Succeeded() ? Fault::NotFound : status;
}

Result MakeSubkey(RootState& state, KeyId parent, std::wstring_view name, KeyId& id,
                  bool& created) {
    created = false;
    const Result found = LookUpSubkey(state, parent, name, id);
    // Covers both an existing key, returned with created false and its stored spelling kept, and a
    // failed lookup, whose error is returned without trying to insert.
    if (found != Fault::NotFound) {
        return found;
    }
    Query insert(*state.database, "INSERT INTO keys(parent, folded, name) VALUES(?1, ?2, ?3)");
    insert.Bind(1, parent).Bind(2, FoldedName(name)).Bind(3, StoredName(name));
    const Result status = insert.Run();
    if (status.Succeeded()) {
        // Has to be read before another insert runs on this connection.
        id = sqlite3_last_insert_rowid(state.database->Get());
        created = true;
        // The counter tells cursors that this process changed the data; SubkeyAt and ValueAt then
        // stop relying on their remembered position.
        ++state.changes;
    }
    return status;
}

Result StoreValue(RootState& state, KeyId id, std::wstring_view name, DWORD type,
                  const std::vector<BYTE>& data) {
    const std::string folded = FoldedName(name);
    const ValueIndexes indexes = IndexesOf(folded, type, data);
    // Looked for first with the statement that reads a value, which a command has mostly
    // prepared already: a new value then costs no update prepared in vain.
    bool there = false;
    {
        Query find(*state.database, kFindValue);
        there = find.Bind(1, id).Bind(2, folded).Row();
        if (const Result looked = find.Status(); !looked) {
            return looked;
        }
    }
    ++state.changes;
    if (there) {
        Query update(*state.database, "UPDATE vals SET type = ?3, data = ?4, lookup = ?5, app = ?6 "
                                      "WHERE key = ?1 AND folded = ?2");
        update.Bind(1, id).Bind(2, folded).Bind(3, type).Bind(4, data);
        indexes.lookupKey ? update.Bind(5, *indexes.lookupKey) : update.BindNull(5);
        indexes.app ? update.Bind(6, *indexes.app) : update.BindNull(6);
        return update.Run();
    }
    Query insert(
        *state.database,
        "INSERT INTO vals(key, folded, seq, name, type, data, lookup, app) VALUES(?1, ?2, "
        "(SELECT coalesce(max(seq), 0) + 1 FROM vals WHERE key = ?1), ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, id).Bind(2, folded).Bind(3, StoredName(name)).Bind(4, type).Bind(5, data);
    indexes.lookupKey ? insert.Bind(6, *indexes.lookupKey) : insert.BindNull(6);
    indexes.app ? insert.Bind(7, *indexes.app) : insert.BindNull(7);
    return insert.Run();
}

Result RemoveValue(RootState& state, KeyId id, std::wstring_view name) {
    Query remove(*state.database, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    remove.Bind(1, id).Bind(2, FoldedName(name));
    const Result status = remove.Run();
    if (!status) {
        return status;
    }
    ++state.changes;
    // No deleted row means that the name was not there. The counter has gone up regardless, which
    // costs no more than a cursor starting afresh.
    return sqlite3_changes(state.database->Get()) > 0 ? Result::Success() : Fault::NotFound;
}

Result RemoveTree(RootState& state, KeyId id) {
    ++state.changes;
    // A key without subkeys, as most removed keys are, goes by two plain statements: the
    // recursive ones cost a removal more to prepare than to run.
    bool leaf = false;
    {
        Query child(*state.database, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        leaf = !child.Bind(1, id).Row();
        if (const Result looked = child.Status(); !looked) {
            return looked;
        }
    }
    if (leaf) {
        Query values(*state.database, "DELETE FROM vals WHERE key = ?1");
        const Result status = values.Bind(1, id).Run();
        if (!status) {
            return status;
        }
        Query key(*state.database, "DELETE FROM keys WHERE id = ?1");
        return key.Bind(1, id).Run();
    }
    // The recursive query walks the tree without recursion in this process.
    Query values(*state.database, "DELETE FROM vals WHERE key IN (WITH RECURSIVE below(id) AS "
                                  "(SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN below "
                                  "ON keys.parent = below.id) SELECT id FROM below)");
    Result status = values.Bind(1, id).Run();
    if (!status) {
        return status;
    }
    Query keys(*state.database, "DELETE FROM keys WHERE id IN (WITH RECURSIVE below(id) AS "
                                "(SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN below "
                                "ON keys.parent = below.id) SELECT id FROM below)");
    return keys.Bind(1, id).Run();
}

Result Begin(HiveRoot root, bool write) {
    RootState& state = State(root);
    // Before a root's first transaction in this process: no root is seen half imported. Not
    // before every one: a command of many calls would pay a tenth of its time for the look.
    if (state.database == nullptr && State(HiveRoot::LocalMachine).depth == 0 &&
        State(HiveRoot::CurrentUser).depth == 0 && SeedOf(root) == nullptr) {
        const Result finished = FinishInterruptedImport(Location().refusedNote);
        if (!finished) {
            return finished;
        }
    }
    if (write && state.depth == 0 && !Location().refusedNote.empty()) {
        state.failures.lastFailure = Location().refusedNote;
        return Result::Failure(Fault::RegistryIoFailed, Location().refusedNote);
    }
    if (state.depth == 0) {
        state.failures.failedAlready = false;
        state.changesAtBegin = state.changes;
        const Result opened = OpenRoot(root, state);
        if (!opened) {
            return opened;
        }
    }
    if (state.depth > 0 && !write) {
        // A read inside another transaction sees what that one sees and changes nothing:
        // there is nothing for a savepoint to keep or undo.
        ++state.depth;
        return Result::Success();
    }
    const Result status = RunStatement(state, state.depth > 0 ? "SAVEPOINT nested"
                                              : write         ? "BEGIN IMMEDIATE"
                                                              : "BEGIN");
    if (status.Succeeded()) {
        if (state.depth == 0) {
            state.writing = write;
        }
        ++state.depth;
    }
    return status;
}

// After a rollback: what was found while the transaction changed the database no longer
// holds. A transaction that changed nothing (a read) leaves it as it was.
void UndoChanges(RootState& state) {
    if (state.changes != state.changesAtBegin) {
        ++state.changes;
    }
}

Result End(HiveRoot root, bool write, bool keep) {
    RootState& state = State(root);
    --state.depth;
    if (state.depth > 0 && !write) {
        return Result::Success();
    }
    if (state.depth > 0) {
        if (!keep) {
            static_cast<void>(RunStatement(state, "ROLLBACK TO nested"));
            ++state.changes;
        }
        return RunStatement(state, "RELEASE nested");
    }
    if (keep) {
        const Result status = RunStatement(state, "COMMIT");
        if (status.Succeeded()) {
            if (state.writing) {
                MarkWritten(*state.database);
            }
            return status;
        }
        static_cast<void>(RunStatement(state, "ROLLBACK")); // the commit's failure is the one
        UndoChanges(state);
        return status;
    }
    static_cast<void>(RunStatement(state, "ROLLBACK"));
    UndoChanges(state);
    return Result::Success();
}

// The version of the data as other connections left it, to tell whether a cursor still holds.
std::int64_t DataVersion(RootState& state) {
    // SQLite changes this number when another connection commits, but not for commits of the same
    // connection. Those are covered by the changes counter, so a cursor has to be checked against
    // both.
    std::int64_t version = -1;
    static_cast<void>(state.database->ReadNumber("PRAGMA data_version", version)); // -1 then
    return version;
}

// A cursor at index 7 can serve index 7 again or go on to 8, provided that the key is the same and
// nothing has changed. Any other index, such as 0 or 9, is counted from the start.
bool Continues(const Cursor& cursor, KeyId id, DWORD index, std::int64_t version,
               std::int64_t changes) {
    return cursor.key == id && cursor.version == version && cursor.changes == changes &&
           (index == cursor.index || index == cursor.index + 1);
}

// A walk through a key's subkeys or values in order: the query of the index-th row afresh
// (?2 the offset), of the row the cursor stands on and of the row after it (?2 its position),
// and whether that position is a sequence number or a folded name.
struct Walk {
    const char* byOffset;
    const char* atCursor;
    const char* afterCursor;
    bool numberedPosition;
};

// Moves the cursor to the index-th row of the key id: from where it stands when the walk goes
// on, which costs O(log n) a step, else by offset. readRow takes the row found and returns
// its position. NoMoreItems past the end.
template <typename ReadRow>
Result StepTo(RootState& state, Cursor& cursor, KeyId id, DWORD index, const Walk& walk,
              ReadRow readRow) {
    const std::int64_t version = DataVersion(state);
    const bool continues = Continues(cursor, id, index, version, state.changes);
    Query query(*state.database, !continues              ? walk.byOffset
                                 : index == cursor.index ? walk.atCursor
                                                         : walk.afterCursor);
    query.Bind(1, id);
    if (!continues) {
        query.Bind(2, static_cast<std::int64_t>(index));
    } else if (walk.numberedPosition) {
        query.Bind(2, std::stoll(cursor.position));
    } else {
        query.Bind(2, cursor.position);
    }
    if (!query.Row()) {
        const Result status = query.Status();
        return status.Succeeded() ? Fault::NoMoreItems : status;
    }
    std::string position = readRow(query);
    cursor = Cursor{id, index, std::move(position), version, state.changes};
    return Result::Success();
}

} // namespace

namespace {

// Where the store keeps its databases, with the path of each root's.
StoreLocation LocationIn(const std::filesystem::path& folder, const std::string& refusal,
                         const std::vector<TextKey>* localMachineSeed,
                         const std::vector<TextKey>* currentUserSeed) {
    StoreLocation location{folder, refusal, {}, {localMachineSeed, currentUserSeed}, {}};
    location.databases[0] = folder / "HKLM.db";
    location.databases[1] = folder / "HKCU.db";
    return location;
}

} // namespace

const std::filesystem::path& DatabasePath(HiveRoot root) {
    return Location().databases[root == HiveRoot::LocalMachine ? 0 : 1];
}

void OpenStore(const std::filesystem::path& folder) {
    const std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    CloseStore();
    Location() = LocationIn(folder, {}, nullptr, nullptr);
}

void RefuseStore(const std::string& cause) {
    const std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    CloseStore();
    Location() = LocationIn({}, cause, nullptr, nullptr);
}

Result MakeStore(const std::filesystem::path& folder, const std::vector<TextKey>& localMachineKeys,
                 const std::vector<TextKey>& currentUserKeys) {
    const std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    CloseStore();
    const StoreLocation before = Location();
    Location() = LocationIn(folder, {}, &localMachineKeys, &currentUserKeys);
    Result made;
    for (const HiveRoot root : {HiveRoot::LocalMachine, HiveRoot::CurrentUser}) {
        RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
        if (!transaction.Status()) {
            made = transaction.Status();
            break;
        }
    }
    CloseStore();
    Location() = before;
    return made;
}

RegistryTransaction::RegistryTransaction(HiveRoot root, Kind kind)
    : lock_(StoreMutex()), root_(root), write_(kind == Kind::Write), status_(Begin(root, write_)) {
    open_ = status_.Succeeded();
}

RegistryTransaction::~RegistryTransaction() {
    if (open_) {
        static_cast<void>(End(root_, write_, false));
    }
}

Result RegistryTransaction::Commit() {
    if (!open_) {
        return status_.Succeeded() ? Fault::InvalidParameter : status_;
    }
    open_ = false;
    return End(root_, write_, true);
}

void CloseStore() {
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    for (const HiveRoot root : {HiveRoot::LocalMachine, HiveRoot::CurrentUser}) {
        RootState& state = State(root);
        // A root inside a transaction is skipped, because its caller still uses the connection.
        // The cursors go with the database, as their version numbers mean nothing to a new
        // connection.
        if (state.depth == 0) {
            state.database.reset();
            state.subkeys = Cursor();
            state.values = Cursor();
            state.failures.path.clear();
        }
    }
}

// Needs an open transaction on the root, because the database is used without a check. An empty
// path gives the root key. On failure id holds the last key found: for A\B\C with C missing, that
// of B.
Result FindKey(HiveRoot root, const KeyPath& path, KeyId& id) {
    id = kRootKey;
    for (const std::wstring& name : path) {
        const Result status = LookUpSubkey(State(root), id, name, id);
        if (!status) {
            return status;
        }
    }
    return Result::Success();
}

Result FindSubkey(HiveRoot root, KeyId parent, std::wstring_view name, KeyId& id) {
    return LookUpSubkey(State(root), parent, name, id);
}

Result AddSubkey(HiveRoot root, KeyId parent, std::wstring_view name, KeyId& id, bool& created) {
    return MakeSubkey(State(root), parent, name, id, created);
}

Result AddKeyPath(HiveRoot root, KeyId parent, const KeyPath& path, KeyId& id) {
    id = parent;
    for (const std::wstring& name : path) {
        bool created = false;
        if (const Result added = AddSubkey(root, id, name, id, created); !added) {
            return added;
        }
    }
    return Result::Success();
}

Result DeleteKeyTree(HiveRoot root, KeyId id) {
    // The root key cannot be deleted, whoever asks; everything else goes with its subtree.
    return id == kRootKey ? Fault::AccessDenied : RemoveTree(State(root), id);
}

Result HasSubkeys(HiveRoot root, KeyId id, bool& any) {
    Query query(*State(root).database, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    // False can also mean that the query failed, so any counts only when the returned status is a
    // success.
    any = query.Bind(1, id).Row();
    return query.Status();
}

// Keeps a single token, the latest. It is written in the caller's transaction, so it is found
// later only if that transaction was committed together with its other changes.
Result RecordCommitToken(HiveRoot root, const std::string& token) {
    RootState& state = State(root);
    Result status =
        RunStatement(state, "CREATE TABLE IF NOT EXISTS commit_tokens(token BLOB NOT NULL)");
    if (status.Succeeded()) {
        status = RunStatement(state, "DELETE FROM commit_tokens");
    }
    if (status.Succeeded()) {
        Query insert(*state.database, "INSERT INTO commit_tokens(token) VALUES(?1)");
        status = insert.Bind(1, token).Run();
    }
    return status;
}

Result HasCommitToken(HiveRoot root, const std::string& token, bool& found) {
    found = false;
    Database& database = *State(root).database;
    // The table exists only once a token has been recorded. A query on a missing table would be an
    // error, so its absence is found out here and reported as success with found false.
    Query table(database,
                "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'commit_tokens'");
    if (!table.Row()) {
        return table.Status();
    }
    Query query(database, "SELECT 1 FROM commit_tokens WHERE token = ?1");
    found = query.Bind(1, token).Row();
    return query.Status();
}

Result DescribeKey(HiveRoot root, KeyId id, KeyCounts& counts) {
    // Stored names take two bytes for each unit, so 8 bytes give a length of 4. Without subkeys
    // max yields NULL, which coalesce turns into 0.
    Query keys(*State(root).database,
               "SELECT count(*), coalesce(max(length(name)), 0) / 2 FROM keys "
               "WHERE parent = ?1");
    if (keys.Bind(1, id).Row()) {
        counts.subkeys = static_cast<DWORD>(keys.Number(0));
        counts.longestSubkeyName = static_cast<DWORD>(keys.Number(1));
    }
    if (!keys.Status()) {
        return keys.Status();
    }
    // Strings reach the caller as wide characters: at most two of them per stored unit.
    Query vals(*State(root).database,
               "SELECT count(*), coalesce(max(length(name)), 0) / 2, coalesce(max(CASE WHEN "
               "type IN (1, 2, 7) THEN length(data) * 2 ELSE length(data) END), 0) FROM vals "
               "WHERE key = ?1");
    // An upper bound for string types: 10 stored bytes are reported as 20. A surrogate pair
    // becomes a single wide character, so the real size can be smaller.
    if (vals.Bind(1, id).Row()) {
        counts.values = static_cast<DWORD>(vals.Number(0));
        counts.longestValueName = static_cast<DWORD>(vals.Number(1));
        counts.largestValueData = static_cast<DWORD>(vals.Number(2));
    }
    return vals.Status();
}

Result SubkeyAt(HiveRoot root, KeyId id, DWORD index, std::wstring& name) {
    static constexpr Walk kSubkeys = {
        "SELECT name, folded FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2",
        "SELECT name, folded FROM keys WHERE parent = ?1 AND folded >= ?2 ORDER BY folded "
        "LIMIT 1",
        "SELECT name, folded FROM keys WHERE parent = ?1 AND folded > ?2 ORDER BY folded LIMIT 1",
        false};
    RootState& state = State(root);
    return StepTo(state, state.subkeys, id, index, kSubkeys, [&](Query& row) {
        name = NameIn(row, 0);
        return row.Bytes(1);
    });
}

Result FirstSubkey(HiveRoot root, KeyId id, std::wstring& name, KeyId& subkey) {
    Query first(*State(root).database,
                "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1");
    if (!first.Bind(1, id).Row()) {
        const Result status = first.Status();
        return status.Succeeded() ? Fault::NoMoreItems : status;
    }
    subkey = first.Number(0);
    name = NameIn(first, 1);
    return Result::Success();
}

Result ValueAt(HiveRoot root, KeyId id, DWORD index, StoredValue& value) {
    static constexpr Walk kValues = {
        "SELECT name, type, data, seq FROM vals WHERE key = ?1 ORDER BY seq LIMIT 1 OFFSET ?2",
        "SELECT name, type, data, seq FROM vals WHERE key = ?1 AND seq >= ?2 ORDER BY seq "
        "LIMIT 1",
        "SELECT name, type, data, seq FROM vals WHERE key = ?1 AND seq > ?2 ORDER BY seq LIMIT 1",
        true};
    RootState& state = State(root);
    return StepTo(state, state.values, id, index, kValues, [&](Query& row) {
        value.name = NameIn(row, 0);
        value.type = static_cast<DWORD>(row.Number(1));
        value.data = row.Data(2);
        return std::to_string(row.Number(3));
    });
}

Result FindValue(HiveRoot root, KeyId id, std::wstring_view name, StoredValue& value) {
    Query query(*State(root).database, kFindValue);
    query.Bind(1, id).Bind(2, FoldedName(name));
    if (!query.Row()) {
        const Result status = query.Status();
        return status.Succeeded() ? Fault::NotFound : status;
    }
    value.name = NameIn(query, 0);
    value.type = static_cast<DWORD>(query.Number(1));
    value.data = query.Data(2);
    return Result::Success();
}

Result ReadValueAt(HiveRoot root, std::wstring_view keyPath, std::wstring_view name,
                   StoredValue& value) {
    KeyPath path;
    if (!SplitKeyPath(keyPath, path)) {
        return Fault::InvalidParameter;
    }
    RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
    if (!transaction.Status()) {
        return transaction.Status();
    }
    KeyId id = 0;
    const Result found = FindKey(root, path, id);
    return found.Succeeded() ? FindValue(root, id, name, value) : found;
}

Result SetValue(HiveRoot root, KeyId id, std::wstring_view name, DWORD type,
                const std::vector<BYTE>& data) {
    return StoreValue(State(root), id, name, type, data);
}

Result DeleteValue(HiveRoot root, KeyId id, std::wstring_view name) {
    return RemoveValue(State(root), id, name);
}

Result FindSubkeysByString(HiveRoot root, KeyId parent, std::wstring_view valueName,
                           std::wstring_view text, std::vector<std::wstring>& names) {
    // CROSS JOIN keeps the values' look-up index as the outer loop: never a walk over the
    // parent's subkeys. The index holds a hash of the name and text: each value found is
    // compared by its data.
    const std::string foldedName = FoldedName(valueName);
    const std::string foldedText = FoldedName(text);
    Query query(*State(root).database,
                "SELECT keys.name, vals.data FROM vals CROSS JOIN keys ON keys.id = vals.key "
                "WHERE vals.lookup = ?1 AND vals.folded = ?2 AND vals.type = 1 "
                "AND keys.parent = ?3 ORDER BY keys.folded");
    query.Bind(1, StringLookupKey(foldedName, foldedText)).Bind(2, foldedName).Bind(3, parent);
    while (query.Row()) {
        if (FoldedTextOf(query.Data(1)) == foldedText) {
            names.push_back(NameIn(query, 0));
        }
    }
    return query.Status();
}

Result FindValuesNamingProgram(HiveRoot root, KeyId id, std::wstring_view program,
                               std::vector<StoredValue>& values) {
    // The program as given, then every program named with a variable: two ranges of the index
    // looked up by one statement (a compound one costs more to prepare than both runs), put in
    // order here (an ORDER BY would have the database walk the key's values in order). The
    // first range holds the program's key alone: no key lies between it and itself followed
    // by a NUL.
    const std::string asGiven = FoldedAppKey(program, false);
    const std::string ranges[2][2] = {{asGiven, asGiven + '\0'},
                                      {FoldedName(L"%"), FoldedName(L"&")}};
    std::vector<std::pair<std::int64_t, StoredValue>> found;
    for (const auto& [from, to] : ranges) {
        Query query(*State(root).database, "SELECT seq, name, type, data FROM vals WHERE key = ?1 "
                                           "AND app >= ?2 AND app < ?3");
        query.Bind(1, id).Bind(2, from).Bind(3, to);
        while (query.Row()) {
            found.emplace_back(
                query.Number(0),
                StoredValue{NameIn(query, 1), static_cast<DWORD>(query.Number(2)), query.Data(3)});
        }
        if (const Result status = query.Status(); !status) {
            return status;
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [seq, value] : found) {
        values.push_back(std::move(value));
    }
    return Result::Success();
}

// The name is passed as stored bytes that belong to the current row. It is valid only during the
// callback, which must copy whatever it wants to keep.
Result ScanKeys(HiveRoot root, const std::function<void(KeyId, KeyId, std::string_view)>& key) {
    // In the order of their ids: the table's own order.
    Query scan(*State(root).database, "SELECT id, parent, name FROM keys ORDER BY id");
    while (scan.Row()) {
        const auto [bytes, size] = scan.Blob(2);
        key(scan.Number(0), scan.Number(1),
            std::string_view(reinterpret_cast<const char*>(bytes), size));
    }
    return scan.Status();
}

Result
ScanValues(HiveRoot root,
           const std::function<void(KeyId, std::string_view, DWORD, std::string_view)>& value) {
    // The table's own order, in which the values of a key mostly lie together.
    Query scan(*State(root).database, "SELECT key, name, type, data FROM vals");
    // Name and data point into the current row, as in ScanKeys, and are gone once the next row is
    // read.
    while (scan.Row()) {
        const auto [nameBytes, nameSize] = scan.Blob(1);
        const auto [dataBytes, dataSize] = scan.Blob(3);
        value(scan.Number(0), std::string_view(reinterpret_cast<const char*>(nameBytes), nameSize),
              static_cast<DWORD>(scan.Number(2)),
              std::string_view(reinterpret_cast<const char*>(dataBytes), dataSize));
    }
    return scan.Status();
}

Result CheckWholeRoot(HiveRoot root) {
    return State(root).database->CheckWhole();
}

std::string DescribeStoreProblem(HiveRoot root) {
    // Opened first because opening the database is what brings a problem to light. The object also
    // holds the store's lock while the state is read, even if the transaction could not begin.
    RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
    RootState& state = State(root);
    // Goes from the most specific answer to the most general: a recorded problem, the last
    // failure, then a plain statement that the database cannot be used. An empty result means that
    // no problem was found.
    if (!state.failures.problem.empty()) {
        return state.failures.problem;
    }
    if (!state.failures.lastFailure.empty()) {
        return state.failures.lastFailure;
    }
    if (!transaction.Status()) {
        return state.failures.path.string() + ": the database cannot be used";
    }
    // SQLite answers with a single row "ok" for a sound database, and otherwise with rows
    // describing damage, of which only the first is reported.
    Query check(*state.database, "PRAGMA quick_check");
    if (check.Row() && check.Bytes(0) != "ok") {
        return state.failures.path.string() + ": the database is damaged (" + check.Bytes(0) + ")";
    }
    return check.Status().Succeeded() ? std::string() : state.failures.problem;
}

} // namespace winsim::registry
