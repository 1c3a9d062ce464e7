#include "registry/store_connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "core/debug_lines.h"
#include "core/machine.h"
#include "registry/registry_import_export.h"
#include "registry/registry_text.h"
#include "registry/stored_rows.h"
#include "registry/text_hive_import.h"
#include "winsim/registry.h"

namespace winsim::registry {

using core::Fault;
using core::Result;
namespace {

constexpr int kBusyTimeoutMilliseconds = 60000;
// 1: keys and values; 2: values also indexed by a firewall rule's program (the column app).
constexpr int kSchemaVersion = 2;
// Every process that opens a root first reads its log back: a short log keeps that cheap, and
// copying it into the database (two syncs) happens once in several commands.
constexpr int kCheckpointFrames = 64;
constexpr int kCheckpointWaitMilliseconds = 100;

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

// What a new database holds, as the machine layer (above) hands it over at start-up.
std::atomic<SeedKeys> seedKeys{nullptr};

std::vector<TextKey> NewMachineKeys(HiveRoot root) {
    const SeedKeys seed = seedKeys.load();
    return seed != nullptr ? seed(root) : std::vector<TextKey>();
}

// A connection that committed changes copies the log into the database before it goes (at
// the end of the command): the database file alone then holds every change, so a copy of it,
// or a log lost between commands, loses nothing. A reader pays nothing. Passive: it never
// waits for another process, whose own end copies the rest. Unsynced: a copy, or a process
// that reads the files, sees the system's cache either way, and syncing the log, its folder
// and the database (0.2-0.7 ms each) would cost a writing command ten times the copy. The
// price: a power failure before the system writes its cache back may damage the database,
// which is then reported.
void CopyLogIntoDatabase(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// Fills a new database in one transaction: the text hive of an older machine, or the new
// machine's keys and values.
Result Initialize(HiveRoot root, RootState& state, bool& imported) {
    imported = false;
    Result status = state.database->Execute("BEGIN IMMEDIATE");
    if (!status) {
        return status;
    }
    std::int64_t version = 0;
    status = state.database->ReadNumber("PRAGMA user_version", version);
    if (status.Succeeded() && version == 0) {
        std::vector<TextKey> keys;
        bool found = false;
        status = ReadTextHive(root, keys, found);
        if (!status) {
            state.failures.problem = status.cause();
        } else {
            status = state.database->Execute(kSchema);
            if (status.Succeeded()) {
                status = ImportKeys(root, found ? keys : NewMachineKeys(root), Importer::Machine);
            }
            if (status.Succeeded()) {
                status = state.database->Execute("PRAGMA user_version = 2");
            }
            imported = found;
        }
    }
    if (status.Succeeded()) {
        status = state.database->Execute("COMMIT");
    }
    if (!status) {
        sqlite3_exec(state.database->Get(), "ROLLBACK", nullptr, nullptr, nullptr);
        imported = false;
    } else {
        MarkWritten(*state.database);
    }
    return status;
}

// A database of the first layout gains the rules' program column and its index, in one
// transaction (another process may have done it meanwhile).
Result IndexRulePrograms(RootState& state) {
    Result status = state.database->Execute("BEGIN IMMEDIATE");
    if (!status) {
        return status;
    }
    std::int64_t version = 0;
    status = state.database->ReadNumber("PRAGMA user_version", version);
    if (status.Succeeded() && version == 1) {
        status = state.database->Execute(
            "ALTER TABLE vals ADD COLUMN app BLOB;"
            "CREATE INDEX vals_by_app ON vals(key, app) WHERE app IS NOT NULL;");
        std::vector<std::pair<std::int64_t, std::string>> apps;
        if (status.Succeeded()) {
            Query scan(*state.database, "SELECT rowid, type, data FROM vals WHERE type IN (1, 2)");
            while (scan.Row()) {
                std::optional<std::string> app =
                    IndexesOf(static_cast<DWORD>(scan.Number(1)), scan.Data(2)).app;
                if (app) {
                    apps.emplace_back(scan.Number(0), std::move(*app));
                }
            }
            status = scan.Status();
        }
        for (const auto& [row, app] : apps) {
            if (status.Succeeded()) {
                status = Query(*state.database, "UPDATE vals SET app = ?2 WHERE rowid = ?1")
                             .Bind(1, row)
                             .Bind(2, app)
                             .Run();
            }
        }
        if (status.Succeeded()) {
            status = state.database->Execute("PRAGMA user_version = 2");
        }
    }
    if (status.Succeeded()) {
        status = state.database->Execute("COMMIT");
    }
    if (!status) {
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

// Opens the root's database, or keeps the connection while it is still the file at the path.
Result OpenDatabase(HiveRoot root, RootState& state) {
    const std::filesystem::path path = DatabasePath(root);
    struct stat status;
    if (state.database != nullptr && state.failures.path == path &&
        lstat(path.c_str(), &status) == 0 && status.st_dev == state.device &&
        status.st_ino == state.inode) {
        return Result::Success();
    }
    state.database.reset();
    state.subkeys = Cursor();
    state.values = Cursor();
    // A machine being laid out by this process has its registry made here, and no record yet.
    const Result laidOut =
        RegistryFolderOverride::Active() ? Result::Success() : core::EnsureMachineLaidOut();
    const bool recorded = !RegistryFolderOverride::Active() && core::IsRecordedMachine();
    state.failures.path = path;
    state.failures.problem.clear();
    if (!laidOut) {
        state.failures.problem = laidOut.cause();
        return Fault::RegistryIoFailed;
    }
    if (recorded && lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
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
        if (recorded && status.st_size == 0) {
            state.failures.problem = path.string() +
                                     ": the database is empty (a laid-out machine's "
                                     "registry is never made again)";
            return Fault::RegistryCorrupt;
        }
    } else {
        // An older machine's text hive that does not parse leaves no database behind.
        std::vector<TextKey> keys;
        bool found = false;
        if (const Result read = ReadTextHive(root, keys, found); !read) {
            state.failures.problem = read.cause();
            return read;
        }
    }
    sqlite3* db = nullptr;
    // The path is absolute (the machine directory is resolved to one), so it is never read
    // as a URI whatever its names.
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | (recorded ? 0 : SQLITE_OPEN_CREATE) |
                                       SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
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
    Result opened = UseWriteAheadLog(state);
    if (opened.Succeeded()) {
        opened = state.database->ReadNumber("PRAGMA user_version", version);
    }
    bool imported = false;
    if (opened.Succeeded() && version == 0 && recorded) {
        state.failures.problem = path.string() + ": the database holds no registry (a laid-out "
                                                 "machine's registry is never made again)";
        opened = Fault::RegistryCorrupt;
    }
    if (opened.Succeeded() && version == 0) {
        opened = Initialize(root, state, imported);
        if (opened.Succeeded()) {
            opened = state.database->ReadNumber("PRAGMA user_version", version);
        }
    }
    if (opened.Succeeded() && version == 1) {
        opened = IndexRulePrograms(state);
        if (opened.Succeeded()) {
            opened = state.database->ReadNumber("PRAGMA user_version", version);
        }
    }
    if (opened.Succeeded() && version != kSchemaVersion) {
        state.failures.problem = path.string() + ": the database has an unknown layout (version " +
                                 std::to_string(version) + ")";
        opened = Fault::RegistryCorrupt;
    }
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
    if (imported) {
        SetTextHiveAside(root);
    }
    return Result::Success();
}

} // namespace

void InstallSeedKeys(SeedKeys seed) {
    seedKeys.store(seed);
}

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
