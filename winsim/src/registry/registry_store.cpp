#include "registry/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "core/case_rule.h"
#include "core/debug_lines.h"
#include "core/machine.h"
#include "core/utf.h"
#include "registry/registry_text.h"
#include "registry/text_hive_import.h"
#include "winsim/registry.h"

namespace winsim::registry {
namespace {

constexpr int kBusyTimeoutMilliseconds = 60000;
// 1: keys and values; 2: values also indexed by a firewall rule's program (the column app).
constexpr int kSchemaVersion = 2;
// Every process that opens a root first reads its log back: a short log keeps that cheap, and
// copying it into the database (two syncs) happens once in several commands.
constexpr int kCheckpointFrames = 64;
constexpr int kCheckpointWaitMilliseconds = 100;
// String data up to this size is indexed by its folded text (GDFBinaryPath lookups).
constexpr std::size_t kIndexedTextBytes = 4096;

constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, folded BLOB NOT NULL,"
    " name BLOB NOT NULL);"
    "CREATE UNIQUE INDEX keys_by_name ON keys(parent, folded);"
    "CREATE TABLE vals(key INTEGER NOT NULL, folded BLOB NOT NULL, seq INTEGER NOT NULL,"
    " name BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, text BLOB, app BLOB);"
    "CREATE UNIQUE INDEX vals_by_name ON vals(key, folded);"
    "CREATE UNIQUE INDEX vals_in_order ON vals(key, seq);"
    "CREATE INDEX vals_by_text ON vals(folded, text) WHERE text IS NOT NULL;"
    "CREATE INDEX vals_by_app ON vals(key, app) WHERE app IS NOT NULL;"
    "INSERT INTO keys(id, parent, folded, name) VALUES(1, 0, x'', x'');";

// ---- Names as stored ----

// The name's UTF-16LE bytes: kept exactly as given.
std::string StoredName(std::wstring_view name) {
    const std::vector<BYTE> bytes = EncodeUtf16Le(name);
    return std::string(bytes.begin(), bytes.end());
}

std::wstring NameOf(const void* bytes, int size) {
    const auto* begin = static_cast<const BYTE*>(bytes);
    return DecodeUtf16Le(std::vector<BYTE>(begin, begin + (begin == nullptr ? 0 : size)));
}

// The folded name as big-endian 32-bit units, so that the database's byte order is the order
// of the folded names.
std::string FoldedName(std::wstring_view name) {
    const std::wstring upper = core::UpperCaseName(name);
    std::string folded;
    folded.reserve(upper.size() * 4);
    for (wchar_t c : upper) {
        const auto code = static_cast<std::uint32_t>(c);
        folded.push_back(static_cast<char>(code >> 24));
        folded.push_back(static_cast<char>(code >> 16));
        folded.push_back(static_cast<char>(code >> 8));
        folded.push_back(static_cast<char>(code));
    }
    return folded;
}

// The folded text of short REG_SZ and REG_EXPAND_SZ data, up to its first NUL.
bool IndexedText(DWORD type, const std::vector<BYTE>& data, std::string& folded) {
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || data.size() > kIndexedTextBytes) {
        return false;
    }
    std::wstring text = DecodeUtf16Le(data);
    text.resize(std::min(text.size(), text.find(L'\0')));
    folded = FoldedName(text);
    return true;
}

// A firewall rule (a string in the rule grammar) names its program in its App field, and the
// firewall looks a program's rules up among all of them: the store keeps the field's folded
// text in a column of its own, indexed, so that a look-up costs the same with any number of
// rules. A program named with an environment variable is kept behind a '%' of its own, so all
// such rules are found together and compared once expanded.
constexpr std::wstring_view kAppField = L"|App=";

std::string FoldedAppKey(std::wstring_view app, bool withVariable) {
    return withVariable ? FoldedName(L"%" + std::wstring(app)) : FoldedName(app);
}

// The folded program of string data whose text holds an App field, as the rule grammar reads
// it: the first field named App, up to the bar that ends it.
bool AppFieldKey(DWORD type, const std::vector<BYTE>& data, std::string& key) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return false;
    }
    std::wstring text = DecodeUtf16Le(data);
    text.resize(std::min(text.size(), text.find(L'\0')));
    const std::size_t field = text.find(kAppField);
    const std::size_t begin = field == std::wstring::npos ? field : field + kAppField.size();
    const std::size_t end = begin == std::wstring::npos ? begin : text.find(L'|', begin);
    if (end == std::wstring::npos) {
        return false;
    }
    const std::wstring_view app = std::wstring_view(text).substr(begin, end - begin);
    key = FoldedAppKey(app, app.find(L'%') != std::wstring_view::npos);
    return true;
}

// ---- The connection ----

class Database {
public:
    explicit Database(sqlite3* db) : db_(db) {}
    ~Database() {
        for (auto& [sql, statement] : statements_) {
            sqlite3_finalize(statement);
        }
        // A connection that committed changes copies the log into the database before it
        // goes (at the end of the command): the database file alone then holds every change,
        // so a copy of it, or a log lost between commands, loses nothing. A reader pays
        // nothing. Passive: it never waits for another process, whose own end copies the
        // rest. Unsynced: a copy, or a process that reads the files, sees the system's cache
        // either way, and syncing the log, its folder and the database (0.2-0.7 ms each) would
        // cost a writing command ten times the copy. The price: a power failure before the
        // system writes its cache back may damage the database, which is then reported.
        if (written_) {
            sqlite3_exec(db_, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
            sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        sqlite3_close_v2(db_);
    }
    void MarkWritten() { written_ = true; }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Get() const { return db_; }

    // The prepared statement of sql, kept for the connection's lifetime.
    sqlite3_stmt* Prepare(const char* sql, int& rc) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) {
            rc = SQLITE_OK;
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) {
            return nullptr;
        }
        statements_.emplace(sql, statement);
        return statement;
    }

private:
    sqlite3* db_;
    std::map<const char*, sqlite3_stmt*> statements_;
    bool written_ = false;
};

// Where the last enumeration of a key stopped, so that the next index continues from there.
struct Cursor {
    KeyId key = 0;
    DWORD index = 0;
    std::string position; // the folded name or the sequence number reached
    std::int64_t version = -1;
    std::int64_t changes = -1;
};

struct RootState {
    std::unique_ptr<Database> database;
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    int depth = 0;
    bool writing = false; // the outermost transaction is a write
    std::string problem;
    // What the last failed statement said (SQLite's message, and the host's error where it
    // had one), kept until a later failure replaces it, so that a report names the cause.
    std::string lastFailure;
    std::int64_t changes = 0; // changes made through this connection
    Cursor subkeys;
    Cursor values;
};

std::recursive_mutex& StoreMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The folder a new machine's registry is being made in, or empty.
std::filesystem::path& OverriddenRegistryFolder() {
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path RegistryFolder() {
    const std::filesystem::path& overridden = OverriddenRegistryFolder();
    return overridden.empty() ? MachineDirectory() / "registry" : overridden;
}

RootState& State(HiveRoot root) {
    static RootState states[2];
    return states[root == HiveRoot::LocalMachine ? 0 : 1];
}

// The cause of a failed call as SQLite and the host give it.
std::string FailureText(RootState& state, int rc) {
    std::string text = state.path.string() + ": ";
    sqlite3* db = state.database != nullptr ? state.database->Get() : nullptr;
    text += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int hostError = db != nullptr ? sqlite3_system_errno(db) : 0;
    if (hostError != 0) {
        text += std::string(" (") + std::strerror(hostError) + ")";
    }
    return text;
}

LONG ErrorOf(RootState& state, int rc) {
    state.lastFailure = FailureText(state, rc);
    WriteDebugLine(state.lastFailure);
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        if (state.problem.empty()) {
            state.problem =
                state.path.string() + ": the database is damaged (" + sqlite3_errstr(rc) + ")";
        }
        return ERROR_REGISTRY_CORRUPT;
    }
    return ERROR_REGISTRY_IO_FAILED;
}

// A statement bound for one use, reset when it goes out of scope.
class Query {
public:
    Query(RootState& state, const char* sql) : state_(state) {
        statement_ = state.database->Prepare(sql, rc_);
    }
    ~Query() {
        if (statement_ != nullptr) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Bind(int index, std::int64_t number) {
        if (statement_ != nullptr) {
            sqlite3_bind_int64(statement_, index, number);
        }
        return *this;
    }
    Query& Bind(int index, const std::string& bytes) {
        if (statement_ != nullptr) {
            sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
        }
        return *this;
    }
    Query& Bind(int index, const std::vector<BYTE>& bytes) {
        static const BYTE kNothing = 0;
        if (statement_ != nullptr) {
            sqlite3_bind_blob(statement_, index, bytes.empty() ? &kNothing : bytes.data(),
                              static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Query& BindNull(int index) {
        if (statement_ != nullptr) {
            sqlite3_bind_null(statement_, index);
        }
        return *this;
    }

    // Steps once: true with a row, false at the end or on an error (see Status).
    bool Row() {
        if (statement_ == nullptr) {
            return false;
        }
        rc_ = sqlite3_step(statement_);
        return rc_ == SQLITE_ROW;
    }
    // Runs a statement that returns no row.
    LONG Run() {
        Row();
        return Status();
    }
    LONG Status() {
        return rc_ == SQLITE_ROW || rc_ == SQLITE_DONE || rc_ == SQLITE_OK ? ERROR_SUCCESS
                                                                           : ErrorOf(state_, rc_);
    }

    std::int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
    // The column's bytes, valid until the next step.
    std::pair<const unsigned char*, std::size_t> Blob(int column) const {
        const auto* data =
            static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
        return {data, data == nullptr
                          ? 0
                          : static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
    }
    std::string Bytes(int column) const {
        const auto [data, size] = Blob(column);
        return std::string(reinterpret_cast<const char*>(data), size);
    }
    std::wstring Name(int column) const {
        const auto [data, size] = Blob(column);
        return NameOf(data, static_cast<int>(size));
    }
    std::vector<BYTE> Data(int column) const {
        const auto [data, size] = Blob(column);
        return std::vector<BYTE>(data, data + size);
    }

private:
    RootState& state_;
    sqlite3_stmt* statement_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Runs one statement, prepared once for the connection: transactions begin and end on every
// registry call, and parsing their statements each time was most of a call's work.
LONG RunStatement(RootState& state, const char* sql) {
    return Query(state, sql).Run();
}

LONG Execute(RootState& state, const char* sql) {
    const int rc = sqlite3_exec(state.database->Get(), sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? ERROR_SUCCESS : ErrorOf(state, rc);
}

LONG ReadNumber(RootState& state, const char* sql, std::int64_t& number) {
    Query query(state, sql);
    number = query.Row() ? query.Number(0) : 0;
    return query.Status();
}

// ---- Changes shared by the calls and the first open ----

LONG LookUpSubkey(RootState& state, KeyId parent, std::wstring_view name, KeyId& id) {
    Query query(state, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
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
    Query insert(state, "INSERT INTO keys(parent, folded, name) VALUES(?1, ?2, ?3)");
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
    std::string text;
    const bool indexed = IndexedText(type, data, text);
    std::string app;
    const bool names = AppFieldKey(type, data, app);
    Query update(state, "UPDATE vals SET type = ?3, data = ?4, text = ?5, app = ?6 "
                        "WHERE key = ?1 AND folded = ?2");
    update.Bind(1, id).Bind(2, folded).Bind(3, type).Bind(4, data);
    indexed ? update.Bind(5, text) : update.BindNull(5);
    names ? update.Bind(6, app) : update.BindNull(6);
    LONG status = update.Run();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    ++state.changes;
    if (sqlite3_changes(state.database->Get()) > 0) {
        return ERROR_SUCCESS;
    }
    Query insert(
        state, "INSERT INTO vals(key, folded, seq, name, type, data, text, app) VALUES(?1, ?2, "
               "(SELECT coalesce(max(seq), 0) + 1 FROM vals WHERE key = ?1), ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, id).Bind(2, folded).Bind(3, StoredName(name)).Bind(4, type).Bind(5, data);
    indexed ? insert.Bind(6, text) : insert.BindNull(6);
    names ? insert.Bind(7, app) : insert.BindNull(7);
    return insert.Run();
}

LONG RemoveValue(RootState& state, KeyId id, std::wstring_view name) {
    Query remove(state, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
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
    Query values(state, "DELETE FROM vals WHERE key IN (WITH RECURSIVE below(id) AS "
                        "(SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN below "
                        "ON keys.parent = below.id) SELECT id FROM below)");
    LONG status = values.Bind(1, id).Run();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    Query keys(state, "DELETE FROM keys WHERE id IN (WITH RECURSIVE below(id) AS "
                      "(SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN below "
                      "ON keys.parent = below.id) SELECT id FROM below)");
    return keys.Bind(1, id).Run();
}

// Applies the keys of a text hive (or of the new machine's layout) to a new database.
LONG ApplyTextKeys(RootState& state, const std::vector<TextKey>& keys) {
    for (const TextKey& key : keys) {
        KeyId id = kRootKey;
        LONG status = ERROR_SUCCESS;
        for (std::size_t i = 1; i < key.path.size() && status == ERROR_SUCCESS; ++i) {
            bool created = false;
            status = key.remove ? LookUpSubkey(state, id, key.path[i], id)
                                : MakeSubkey(state, id, key.path[i], id, created);
        }
        if (key.remove) {
            if (status == ERROR_SUCCESS && id != kRootKey) {
                status = RemoveTree(state, id);
            }
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
                return status;
            }
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        for (const TextValue& value : key.values) {
            status = value.remove ? RemoveValue(state, id, value.name)
                                  : StoreValue(state, id, value.name, value.type, value.data);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
                return status;
            }
        }
    }
    return ERROR_SUCCESS;
}

// What a new database holds, as the machine layer (above) hands it over at start-up.
std::atomic<SeedKeys> seedKeys{nullptr};

std::vector<TextKey> NewMachineKeys(HiveRoot root) {
    const SeedKeys seed = seedKeys.load();
    return seed != nullptr ? seed(root) : std::vector<TextKey>();
}

// Fills a new database in one transaction: the text hive of an older machine, or the new
// machine's keys and values.
LONG Initialize(HiveRoot root, RootState& state, bool& imported) {
    imported = false;
    LONG status = Execute(state, "BEGIN IMMEDIATE");
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::int64_t version = 0;
    status = ReadNumber(state, "PRAGMA user_version", version);
    if (status == ERROR_SUCCESS && version == 0) {
        std::vector<TextKey> keys;
        std::string problem;
        const TextHive text = ReadTextHive(root, keys, problem);
        if (text == TextHive::Broken) {
            state.problem = problem;
            status = ERROR_REGISTRY_CORRUPT;
        } else {
            status = Execute(state, kSchema);
            if (status == ERROR_SUCCESS) {
                status =
                    ApplyTextKeys(state, text == TextHive::Parsed ? keys : NewMachineKeys(root));
            }
            if (status == ERROR_SUCCESS) {
                status = Execute(state, "PRAGMA user_version = 2");
            }
            imported = text == TextHive::Parsed;
        }
    }
    if (status == ERROR_SUCCESS) {
        status = Execute(state, "COMMIT");
    }
    if (status != ERROR_SUCCESS) {
        sqlite3_exec(state.database->Get(), "ROLLBACK", nullptr, nullptr, nullptr);
        imported = false;
    } else {
        state.database->MarkWritten();
    }
    return status;
}

// A database of the first layout gains the rules' program column and its index, in one
// transaction (another process may have done it meanwhile).
LONG IndexRulePrograms(RootState& state) {
    LONG status = Execute(state, "BEGIN IMMEDIATE");
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::int64_t version = 0;
    status = ReadNumber(state, "PRAGMA user_version", version);
    if (status == ERROR_SUCCESS && version == 1) {
        status =
            Execute(state, "ALTER TABLE vals ADD COLUMN app BLOB;"
                           "CREATE INDEX vals_by_app ON vals(key, app) WHERE app IS NOT NULL;");
        std::vector<std::pair<std::int64_t, std::string>> apps;
        if (status == ERROR_SUCCESS) {
            Query scan(state, "SELECT rowid, type, data FROM vals WHERE type IN (1, 2)");
            while (scan.Row()) {
                std::string app;
                if (AppFieldKey(static_cast<DWORD>(scan.Number(1)), scan.Data(2), app)) {
                    apps.emplace_back(scan.Number(0), std::move(app));
                }
            }
            status = scan.Status();
        }
        for (const auto& [row, app] : apps) {
            if (status == ERROR_SUCCESS) {
                status = Query(state, "UPDATE vals SET app = ?2 WHERE rowid = ?1")
                             .Bind(1, row)
                             .Bind(2, app)
                             .Run();
            }
        }
        if (status == ERROR_SUCCESS) {
            status = Execute(state, "PRAGMA user_version = 2");
        }
    }
    if (status == ERROR_SUCCESS) {
        status = Execute(state, "COMMIT");
    }
    if (status != ERROR_SUCCESS) {
        sqlite3_exec(state.database->Get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return status;
}

// After a commit: once the log is long, copies it into the database and empties it. The
// emptying is done here, by the process that copied: what was copied is known only to the
// log's shared index, which the next process to open the store rebuilds from the log alone,
// and every process would read a log that never shrinks. Emptying waits for other processes'
// readers and holds off writers meanwhile, so it waits only briefly: a later commit tries
// again.
int CheckpointLongLog(void*, sqlite3* db, const char* name, int frames) {
    if (frames >= kCheckpointFrames) {
        sqlite3_busy_timeout(db, kCheckpointWaitMilliseconds);
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    }
    return SQLITE_OK;
}

// Puts the database in WAL mode, which it keeps once set. Whichever process sets it on a new
// database needs the file to itself, and SQLite does not wait for that as it waits for a
// transaction: while other processes hold the new file open too, the switch is tried again
// for as long as a transaction would wait.
LONG UseWriteAheadLog(RootState& state) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
    for (;;) {
        const int rc = sqlite3_exec(state.database->Get(),
                                    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL",
                                    nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() > giveUp) {
            return rc == SQLITE_OK ? ERROR_SUCCESS : ErrorOf(state, rc);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Opens the root's database, or keeps the connection while it is still the file at the path.
LONG OpenDatabase(HiveRoot root, RootState& state) {
    const std::filesystem::path path = DatabasePath(root);
    struct stat status;
    if (state.database != nullptr && state.path == path && lstat(path.c_str(), &status) == 0 &&
        status.st_dev == state.device && status.st_ino == state.inode) {
        return ERROR_SUCCESS;
    }
    state.database.reset();
    state.subkeys = Cursor();
    state.values = Cursor();
    // A machine being laid out by this process has its registry made here, and no record yet.
    std::string layoutProblem;
    const bool laidOut = RegistryFolderOverride::Active() || EnsureMachineLaidOut(layoutProblem);
    const bool recorded = !RegistryFolderOverride::Active() && IsRecordedMachine();
    state.path = path;
    state.problem.clear();
    if (!laidOut) {
        state.problem = layoutProblem;
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (recorded && lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
        state.problem = path.string() + ": the database is missing (a laid-out machine's "
                                        "registry is never made again)";
        return ERROR_REGISTRY_CORRUPT;
    }
    if (lstat(path.parent_path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        state.problem =
            path.parent_path().string() + ": not a folder (a symbolic link is never followed)";
        return ERROR_REGISTRY_IO_FAILED;
    }
    // A second name of a store file (a hard link) would let a change reach a file outside.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::filesystem::path file = path.string() + suffix;
        struct stat linked;
        if (lstat(file.c_str(), &linked) == 0 && S_ISREG(linked.st_mode) && linked.st_nlink > 1) {
            state.problem = file.string() + ": the file has more than one name (a hard link), "
                                            "and is not used";
            return ERROR_REGISTRY_IO_FAILED;
        }
    }
    if (lstat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            state.problem = path.string() + ": not a file (a symbolic link is never followed)";
            return ERROR_REGISTRY_IO_FAILED;
        }
        if (recorded && status.st_size == 0) {
            state.problem = path.string() + ": the database is empty (a laid-out machine's "
                                            "registry is never made again)";
            return ERROR_REGISTRY_CORRUPT;
        }
    } else {
        // An older machine's text hive that does not parse leaves no database behind.
        std::vector<TextKey> keys;
        if (ReadTextHive(root, keys, state.problem) == TextHive::Broken) {
            return ERROR_REGISTRY_CORRUPT;
        }
    }
    sqlite3* db = nullptr;
    // The path is absolute (the machine directory is resolved to one), so it is never read
    // as a URI whatever its names.
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | (recorded ? 0 : SQLITE_OPEN_CREATE) |
                                       SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    state.database = std::make_unique<Database>(db);
    if (rc != SQLITE_OK) {
        const LONG error = ErrorOf(state, rc);
        if (state.problem.empty()) {
            state.problem =
                path.string() + ": the database cannot be opened (" + sqlite3_errstr(rc) + ")";
        }
        state.database.reset();
        return error;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    sqlite3_extended_result_codes(db, 1);
    std::int64_t version = 0;
    // The log and its index stay between processes, and the log is copied into the database
    // once it has grown, not at every exit: creating, syncing and removing them on every run
    // was most of a short command's work.
    int persistLog = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistLog);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(db, CheckpointLongLog, nullptr);
    LONG opened = UseWriteAheadLog(state);
    if (opened == ERROR_SUCCESS) {
        opened = ReadNumber(state, "PRAGMA user_version", version);
    }
    bool imported = false;
    if (opened == ERROR_SUCCESS && version == 0 && recorded) {
        state.problem = path.string() + ": the database holds no registry (a laid-out "
                                        "machine's registry is never made again)";
        opened = ERROR_REGISTRY_CORRUPT;
    }
    if (opened == ERROR_SUCCESS && version == 0) {
        opened = Initialize(root, state, imported);
        if (opened == ERROR_SUCCESS) {
            opened = ReadNumber(state, "PRAGMA user_version", version);
        }
    }
    if (opened == ERROR_SUCCESS && version == 1) {
        opened = IndexRulePrograms(state);
        if (opened == ERROR_SUCCESS) {
            opened = ReadNumber(state, "PRAGMA user_version", version);
        }
    }
    if (opened == ERROR_SUCCESS && version != kSchemaVersion) {
        state.problem = path.string() + ": the database has an unknown layout (version " +
                        std::to_string(version) + ")";
        opened = ERROR_REGISTRY_CORRUPT;
    }
    if (opened == ERROR_SUCCESS && lstat(path.c_str(), &status) != 0) {
        opened = ERROR_REGISTRY_IO_FAILED;
    }
    if (opened != ERROR_SUCCESS) {
        if (state.problem.empty()) {
            state.problem = path.string() + ": the database cannot be used";
        }
        state.database.reset();
        return opened;
    }
    state.device = status.st_dev;
    state.inode = status.st_ino;
    if (imported) {
        SetTextHiveAside(root);
    }
    return ERROR_SUCCESS;
}

// OpenDatabase, keeping the cause of a failure for the report even when a later open works
// (a machine that another command was laying out meanwhile).
LONG Open(HiveRoot root, RootState& state) {
    const LONG opened = OpenDatabase(root, state);
    if (opened != ERROR_SUCCESS && !state.problem.empty()) {
        state.lastFailure = state.problem;
        WriteDebugLine(state.problem);
    }
    return opened;
}

LONG Begin(HiveRoot root, bool write) {
    RootState& state = State(root);
    if (state.depth == 0) {
        const LONG opened = Open(root, state);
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
                state.database->MarkWritten();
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
    ReadNumber(state, "PRAGMA data_version", version);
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

void InstallSeedKeys(SeedKeys seed) {
    seedKeys.store(seed);
}

void CloseStore() {
    std::lock_guard<std::recursive_mutex> lock(StoreMutex());
    for (const HiveRoot root : {HiveRoot::LocalMachine, HiveRoot::CurrentUser}) {
        RootState& state = State(root);
        if (state.depth == 0) {
            state.database.reset();
            state.subkeys = Cursor();
            state.values = Cursor();
            state.path.clear();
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
    Query query(State(root), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    any = query.Bind(1, id).Row();
    return query.Status();
}

LONG DescribeKey(HiveRoot root, KeyId id, KeyCounts& counts) {
    Query keys(State(root), "SELECT count(*), coalesce(max(length(name)), 0) / 2 FROM keys "
                            "WHERE parent = ?1");
    if (keys.Bind(1, id).Row()) {
        counts.subkeys = static_cast<DWORD>(keys.Number(0));
        counts.longestSubkeyName = static_cast<DWORD>(keys.Number(1));
    }
    if (keys.Status() != ERROR_SUCCESS) {
        return keys.Status();
    }
    // Strings reach the caller as wide characters: at most two of them per stored unit.
    Query vals(State(root),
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
    Query query(state, sql);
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
    name = query.Name(0);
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
    Query query(state, sql);
    query.Bind(1, id);
    query.Bind(2, continues ? std::stoll(cursor.position) : static_cast<std::int64_t>(index));
    if (!query.Row()) {
        const LONG status = query.Status();
        return status == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : status;
    }
    value.name = query.Name(0);
    value.type = static_cast<DWORD>(query.Number(1));
    value.data = query.Data(2);
    cursor = Cursor{id, index, std::to_string(query.Number(3)), version, state.changes};
    return ERROR_SUCCESS;
}

LONG FindValue(HiveRoot root, KeyId id, std::wstring_view name, StoredValue& value) {
    Query query(State(root), "SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2");
    query.Bind(1, id).Bind(2, FoldedName(name));
    if (!query.Row()) {
        const LONG status = query.Status();
        return status == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : status;
    }
    value.name = query.Name(0);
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
    Query query(State(root), "SELECT keys.name FROM vals CROSS JOIN keys ON keys.id = vals.key "
                             "WHERE vals.folded = ?1 AND vals.text = ?2 AND vals.type = 1 "
                             "AND keys.parent = ?3 ORDER BY keys.folded");
    query.Bind(1, FoldedName(valueName)).Bind(2, FoldedName(text)).Bind(3, parent);
    while (query.Row()) {
        names.push_back(query.Name(0));
    }
    return query.Status();
}

LONG FindValuesNamingProgram(HiveRoot root, KeyId id, std::wstring_view program,
                             std::vector<StoredValue>& values) {
    // The program as given, then every program named with a variable: two ranges of the index,
    // put in order here (an ORDER BY would have the database walk the key's values in order).
    Query query(State(root), "SELECT seq, name, type, data FROM vals WHERE key = ?1 AND app = ?2 "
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
            StoredValue{query.Name(1), static_cast<DWORD>(query.Number(2)), query.Data(3)});
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [seq, value] : found) {
        values.push_back(std::move(value));
    }
    return query.Status();
}

LONG ReadAllKeys(HiveRoot root, std::string_view prefix, std::vector<ScannedKey>& keys) {
    RootState& state = State(root);
    struct Row {
        KeyId id;
        KeyId parent;
        std::string name;
        std::size_t index; // in keys, once its path is known
    };
    // In the order of their ids (the table's own order), so a key is found by its id in a
    // binary search; names are decoded once, straight from the row.
    std::vector<Row> rows;
    Query scan(state, "SELECT id, parent, name FROM keys ORDER BY id");
    while (scan.Row()) {
        Row row{scan.Number(0), scan.Number(1), {}, SIZE_MAX};
        const auto [bytes, size] = scan.Blob(2);
        AppendUtf16LeAsUtf8(row.name, bytes, size);
        rows.push_back(std::move(row));
    }
    if (scan.Status() != ERROR_SUCCESS) {
        return scan.Status();
    }
    const auto find = [&rows](KeyId id) -> Row* {
        const auto at =
            std::lower_bound(rows.begin(), rows.end(), id,
                             [](const Row& row, KeyId value) { return row.id < value; });
        return at != rows.end() && at->id == id ? &*at : nullptr;
    };
    keys.clear();
    keys.reserve(rows.size());
    // A key's path is its parent's and its name; parents are resolved first, without recursion.
    std::vector<Row*> pending;
    for (Row& row : rows) {
        pending.push_back(&row);
        while (!pending.empty()) {
            Row& current = *pending.back();
            if (current.index != SIZE_MAX) {
                pending.pop_back();
                continue;
            }
            std::string path;
            if (current.id == kRootKey) {
                path = prefix;
            } else {
                Row* parent = find(current.parent);
                if (parent == nullptr || pending.size() > rows.size()) {
                    state.problem = state.path.string() + ": a key has no parent";
                    return ERROR_REGISTRY_CORRUPT;
                }
                if (parent->index == SIZE_MAX) {
                    pending.push_back(parent);
                    continue;
                }
                const std::string& above = keys[parent->index].path;
                path.reserve(above.size() + 1 + current.name.size());
                path = above;
                if (!path.empty()) {
                    path += '\\';
                }
                path += current.name;
            }
            current.index = keys.size();
            keys.push_back(ScannedKey{std::move(path), {}});
            pending.pop_back();
        }
    }
    // One scan of the table in its own order, in which the values of a key mostly lie
    // together: each run of them is given to its key at once, in a vector of its size.
    Query vals(state, "SELECT key, name, type, data FROM vals");
    const Row* owner = nullptr;
    std::vector<ScannedValue> run;
    const auto giveRun = [&] {
        if (owner != nullptr && !run.empty()) {
            std::vector<ScannedValue>& values = keys[owner->index].values;
            values.insert(values.end(), std::make_move_iterator(run.begin()),
                          std::make_move_iterator(run.end()));
        }
        run.clear();
    };
    while (vals.Row()) {
        const KeyId key = vals.Number(0);
        if (owner == nullptr || owner->id != key) {
            giveRun();
            owner = find(key);
        }
        if (owner == nullptr) {
            continue; // cannot be: values go with their key
        }
        ScannedValue& value = run.emplace_back();
        const auto [nameBytes, nameSize] = vals.Blob(1);
        AppendUtf16LeAsUtf8(value.name, nameBytes, nameSize);
        value.type = static_cast<DWORD>(vals.Number(2));
        const auto [dataBytes, dataSize] = vals.Blob(3);
        value.data.assign(reinterpret_cast<const char*>(dataBytes), dataSize);
    }
    giveRun();
    return vals.Status();
}

std::string DescribeStoreProblem(HiveRoot root) {
    RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
    RootState& state = State(root);
    if (!state.problem.empty()) {
        return state.problem;
    }
    if (!state.lastFailure.empty()) {
        return state.lastFailure;
    }
    if (transaction.Status() != ERROR_SUCCESS) {
        return state.path.string() + ": the database cannot be used";
    }
    Query check(state, "PRAGMA quick_check");
    if (check.Row() && check.Bytes(0) != "ok") {
        return state.path.string() + ": the database is damaged (" + check.Bytes(0) + ")";
    }
    return check.Status() == ERROR_SUCCESS ? std::string() : state.problem;
}

} // namespace winsim::registry
