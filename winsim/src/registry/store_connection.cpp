#include "registry/store_connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_lines.h"
#include "registry/registry_import_export.h"
#include "registry/registry_text.h"
#include "registry/test_faults.h"
#include "winsim/registry.h"

namespace winsim::registry {

using core::Fault;
using core::Result;
namespace {

constexpr int kBusyTimeoutMilliseconds = 60000;
// Keys and values, names folded in UTF-8's form; short REG_SZ values indexed by a hash of their
// name and text (lookup), firewall rules by their program (app). Each value's data is kept
// once.
constexpr int kSchemaVersion = 3;
// Every process that opens a root first reads its log back: a short log keeps that cheap, and
// copying it into the database (two syncs) happens once in several commands.
constexpr int kCheckpointFrames = 64;
constexpr int kCheckpointWaitMilliseconds = 100;

constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, folded BLOB NOT NULL,"
    " name BLOB NOT NULL);"
    "CREATE UNIQUE INDEX keys_by_name ON keys(parent, folded);"
    "CREATE TABLE vals(key INTEGER NOT NULL, folded BLOB NOT NULL, seq INTEGER NOT NULL,"
    " name BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, lookup INTEGER, app BLOB);"
    "CREATE UNIQUE INDEX vals_by_name ON vals(key, folded);"
    "CREATE UNIQUE INDEX vals_in_order ON vals(key, seq);"
    "CREATE INDEX vals_by_lookup ON vals(lookup) WHERE lookup IS NOT NULL;"
    "CREATE INDEX vals_by_app ON vals(key, app) WHERE app IS NOT NULL;"
    "INSERT INTO keys(id, parent, folded, name) VALUES(1, 0, x'', x'');";

// The log's header and one frame of a page (the database's page size is SQLite's default):
// what the log holds after a command's end has restarted it (CopyLogIntoDatabase).
constexpr std::int64_t kRestartedLogSize = 32 + 24 + 4096;

// A connection that committed changes copies the log into the database before it goes (at
// the end of the command) and restarts the log: the database file alone then holds every
// change, and no log holds pages older than its database, which a log cut short or changed
// would otherwise hand the next process as the newest state (SQLite reads a log back as far as
// it is whole, and its valid part would be pages copied long ago). A restart takes effect at
// the next write, which is this connection's own: it writes the database's layout version as
// it is, a frame of the first page under a new header, so that every frame after it is of an
// older generation and never read again; the file is cut after that frame, and the frame
// copied too. Truncating the log to nothing instead made the next writer's log a new file,
// which the file system then writes back at once (0.5 ms a writing command). A reader pays
// nothing. It never waits for another process: while one reads, the copy takes what it may
// and the log stays, for the next command to finish (FinishLogCopy). Unsynced: a copy, or a
// process that reads the files, sees the system's cache either way, and syncing the log, its
// folder and the database (0.2-0.7 ms each) would cost a writing command ten times the copy.
// The price: a power failure before the system writes its cache back may damage the database,
// which is then reported.
void CopyLogIntoDatabase(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 0);
    if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr) !=
        SQLITE_OK) {
        return;
    }
    // Built here, not kept in a static: a connection may close as the process exits.
    char restartLog[128];
    std::snprintf(restartLog, sizeof restartLog,
                  "PRAGMA journal_size_limit = 0; BEGIN IMMEDIATE; PRAGMA user_version = %d; "
                  "COMMIT",
                  kSchemaVersion);
    if (sqlite3_exec(db, restartLog, nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

// A log that holds more than a restarted one (a reader held it as the last command ended, or
// that command was killed) is copied and emptied before the connection's first transaction,
// so that every command starts from the database alone. Another process using the log
// meanwhile only shortens the copy (SQLITE_BUSY): its own end restarts the log.
Result FinishLogCopy(RootState& state, const std::filesystem::path& path) {
    struct stat log;
    const std::string logPath = path.string() + "-wal";
    if (lstat(logPath.c_str(), &log) != 0 || log.st_size <= kRestartedLogSize) {
        return Result::Success();
    }
    sqlite3* db = state.database->Get();
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, kCheckpointWaitMilliseconds);
    const int rc =
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    return rc == SQLITE_OK || (rc & 0xFF) == SQLITE_BUSY ? Result::Success()
                                                         : state.database->ErrorOf(rc);
}

// Fills a new database in one transaction with the new machine's keys and values.
Result Initialize(HiveRoot root, RootState& state, const std::vector<TextKey>& keys) {
    Result status = state.database->Execute("BEGIN IMMEDIATE");
    if (!status) {
        return status;
    }
    std::int64_t version = 0;
    status = state.database->ReadNumber("PRAGMA user_version", version);
    if (status.Succeeded() && version == 0) {
        status = state.database->Execute(kSchema);
        if (status.Succeeded()) {
            status = ImportKeys(root, keys, Importer::Machine);
        }
        if (status.Succeeded()) {
            status = state.database->Execute(
                ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        }
    }
    if (status.Succeeded()) {
        status = state.database->Execute("COMMIT");
    }
    if (!status) {
        sqlite3_exec(state.database->Get(), "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        MarkWritten(*state.database);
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
Result UseWriteAheadLog(RootState& state) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
    for (;;) {
        const int rc = sqlite3_exec(state.database->Get(),
                                    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL",
                                    nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() > giveUp) {
            return rc == SQLITE_OK ? Result::Success() : state.database->ErrorOf(rc);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Why the store cannot open a root at all: it was refused, or never opened.
Result CheckLocation(RootState& state) {
    const StoreLocation& location = Location();
    if (!location.refusal.empty()) {
        state.failures.problem = location.refusal;
        return Fault::RegistryIoFailed;
    }
    if (location.folder.empty()) {
        state.failures.problem = "no machine is open";
        return Fault::RegistryIoFailed;
    }
    return Result::Success();
}

// Checks the store's files before SQLite opens them: the folder and the database are no
// symbolic links, no store file has a second name, and a machine's database is there and not
// empty (a machine's registry is never made again).
Result CheckStoreFiles(const std::filesystem::path& path, bool creating, RootState& state) {
    struct stat status;
    if (!creating && lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
        state.failures.problem = path.string() + ": the database is missing (a laid-out machine's "
                                                 "registry is never made again)";
        return Fault::RegistryCorrupt;
    }
    if (lstat(path.parent_path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        state.failures.problem =
            path.parent_path().string() + ": not a folder (a symbolic link is never followed)";
        return Fault::RegistryIoFailed;
    }
    // A second name of a store file (a hard link) would let a change reach a file outside.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::filesystem::path file = path.string() + suffix;
        struct stat linked;
        if (lstat(file.c_str(), &linked) == 0 && S_ISREG(linked.st_mode) && linked.st_nlink > 1) {
            state.failures.problem = file.string() +
                                     ": the file has more than one name (a hard link), "
                                     "and is not used";
            return Fault::RegistryIoFailed;
        }
    }
    if (lstat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            state.failures.problem =
                path.string() + ": not a file (a symbolic link is never followed)";
            return Fault::RegistryIoFailed;
        }
        if (!creating && status.st_size == 0) {
            state.failures.problem = path.string() +
                                     ": the database is empty (a laid-out machine's "
                                     "registry is never made again)";
            return Fault::RegistryCorrupt;
        }
    }
    return Result::Success();
}

// Sets up a new connection: the log and its index stay between processes, and the log is
// copied into the database once it has grown, not at every exit (creating, syncing and
// removing them on every run was most of a short command's work); then reads the layout's
// version, filling a new database first when one is being made.
Result PrepareConnection(HiveRoot root, RootState& state, const std::filesystem::path& path) {
    sqlite3* db = state.database->Get();
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    sqlite3_extended_result_codes(db, 1);
    int persistLog = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistLog);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(db, CheckpointLongLog, nullptr);
    std::int64_t version = 0;
    Result opened = UseWriteAheadLog(state);
    if (opened.Succeeded()) {
        opened = FinishLogCopy(state, path);
    }
    if (opened.Succeeded()) {
        opened = state.database->ReadNumber("PRAGMA user_version", version);
    }
    const std::vector<TextKey>* seed = SeedOf(root);
    if (opened.Succeeded() && version == 0 && seed == nullptr) {
        state.failures.problem = path.string() + ": the database holds no registry (a laid-out "
                                                 "machine's registry is never made again)";
        return Fault::RegistryCorrupt;
    }
    if (opened.Succeeded() && version == 0) {
        opened = Initialize(root, state, *seed);
        if (opened.Succeeded()) {
            opened = state.database->ReadNumber("PRAGMA user_version", version);
        }
    }
    if (opened.Succeeded() && version != kSchemaVersion) {
        state.failures.problem = path.string() + ": the database has an unknown layout (version " +
                                 std::to_string(version) + ")";
        return Fault::RegistryCorrupt;
    }
    return opened;
}

// Opens the root's database, or keeps the connection while it is still the file at the path.
Result OpenDatabase(HiveRoot root, RootState& state) {
    const std::filesystem::path& path = DatabasePath(root);
    struct stat status;
    if (state.database != nullptr && state.failures.path == path &&
        lstat(path.c_str(), &status) == 0 && status.st_dev == state.device &&
        status.st_ino == state.inode) {
        return Result::Success();
    }
    state.database.reset();
    state.subkeys = Cursor();
    state.values = Cursor();
    state.failures.path = path;
    state.failures.problem.clear();
    if (const Result usable = CheckLocation(state); !usable) {
        return usable;
    }
    const bool creating = SeedOf(root) != nullptr;
    if (const Result checked = CheckStoreFiles(path, creating, state); !checked) {
        return checked;
    }
    // SQLite counts every allocation it makes, under a mutex, for figures nothing here asks
    // for: a tenth of a command's work. Set once, before the process's first connection (later
    // the call is refused and changes nothing).
    static const int uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(uncounted);
    sqlite3* db = nullptr;
    // The path is absolute (the machine directory is resolved to one), so it is never read
    // as a URI whatever its names.
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | (creating ? SQLITE_OPEN_CREATE : 0) |
                                       SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                                   TestFaultFileLayer());
    state.database = std::make_unique<Database>(db, state.failures);
    if (rc != SQLITE_OK) {
        const Result error = state.database->ErrorOf(rc);
        if (state.failures.problem.empty()) {
            state.failures.problem =
                path.string() + ": the database cannot be opened (" + sqlite3_errstr(rc) + ")";
        }
        state.database.reset();
        return error;
    }
    Result opened = PrepareConnection(root, state, path);
    if (opened.Succeeded() && lstat(path.c_str(), &status) != 0) {
        opened = Fault::RegistryIoFailed;
    }
    if (!opened) {
        if (state.failures.problem.empty()) {
            state.failures.problem = path.string() + ": the database cannot be used";
        }
        state.database.reset();
        return opened;
    }
    state.device = status.st_dev;
    state.inode = status.st_ino;
    return Result::Success();
}

} // namespace

Result OpenRoot(HiveRoot root, RootState& state) {
    const Result opened = OpenDatabase(root, state);
    if (opened) {
        return opened;
    }
    if (state.failures.problem.empty()) {
        return opened;
    }
    state.failures.lastFailure = state.failures.problem;
    core::WriteDebugLine(state.failures.problem);
    return Result::Failure(opened.fault(), state.failures.problem);
}

void MarkWritten(Database& database) {
    database.SetClosing(CopyLogIntoDatabase);
}

} // namespace winsim::registry
