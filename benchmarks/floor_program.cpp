// The floor of a program command in the program benchmark: the work the command cannot do
// without, written directly against SQLite and the host, without winsim. Each mode opens the
// registry roots the command opens, as the store opens them (the same checks of the files,
// flags, log settings and hook), runs as many read and write transactions on them as the
// command makes (counted from a trace of the store's transactions), and makes or
// removes the folders and files the command makes or removes, each path walked once with
// folder descriptors. What a mode adds, the matching removal takes away again, so a machine
// stays as it was across rounds.
//
//     floor_program tarquent-add|tarquent-can|tarquent-del|velmora-add|velmora-del|
//                   velmora-guid-del
//
// The machine is the one in WINSIM_DIR, a Windows 7 machine with C:\Games\Bench\bench.exe.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBusyTimeoutMilliseconds = 60000;
constexpr int kCheckpointFrames = 64;

std::string machine;
// The store's format, as each root's database keeps it: written back unchanged as a writing
// command's end writes it.
int schemaVersion = 0;

int ReadVersion(void*, int columns, char** values, char**) {
    if (columns == 1 && values[0] != nullptr) {
        schemaVersion = std::atoi(values[0]);
    }
    return 0;
}

int CheckpointLongLog(void*, sqlite3* db, const char* name, int frames) {
    if (frames >= kCheckpointFrames) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

// Opens a root's database with the store's checks, flags and settings.
sqlite3* OpenRoot(const char* file) {
    const std::string folder = machine + "/registry";
    const std::string path = folder + "/" + file;
    struct stat status {};
    lstat(path.c_str(), &status);
    lstat(folder.c_str(), &status);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        lstat((path + suffix).c_str(), &status);
    }
    // As the store does: no allocation statistics, which nothing reads.
    static const int uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(uncounted);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    sqlite3_extended_result_codes(db, 1);
    int persistLog = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistLog);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(db, CheckpointLongLog, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "PRAGMA user_version", ReadVersion, nullptr, nullptr);
    return db;
}

void Run(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The key at a path of upper-cased names from the root (id 1), looked up a name at a time as
// the store does; 0 when it is not there.
sqlite3_int64 FindKey(sqlite3* db, const std::vector<const char*>& names) {
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ? AND folded = ?", -1, &find,
                       nullptr);
    sqlite3_int64 key = 1;
    for (const char* name : names) {
        sqlite3_bind_int64(find, 1, key);
        sqlite3_bind_blob(find, 2, name, static_cast<int>(std::strlen(name)), SQLITE_STATIC);
        key = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
        sqlite3_reset(find);
        if (key == 0) {
            break;
        }
    }
    sqlite3_finalize(find);
    return key;
}

const std::vector<const char*> kRulesKey = {"SYSTEM",       "CURRENTCONTROLSET", "SERVICES",
                                            "SHAREDACCESS", "PARAMETERS",        "FIREWALLPOLICY",
                                            "FIREWALLRULES"};
const std::vector<const char*> kGamesKey = {"SOFTWARE",       "MICROSOFT", "WINDOWS",
                                            "CURRENTVERSION", "GAMEUX",    "GAMES"};
// The values of a registered game.
constexpr int kGameValues = 5;
const std::vector<const char*> kUserKey = {"SOFTWARE", "MICROSOFT", "WINDOWS", "CURRENTVERSION"};

// A read transaction: a key found by its path and its values read.
void ReadTransaction(sqlite3* db, const std::vector<const char*>& path) {
    Run(db, "BEGIN");
    const sqlite3_int64 key = FindKey(db, path);
    sqlite3_stmt* values = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq LIMIT 8",
                       -1, &values, nullptr);
    sqlite3_bind_int64(values, 1, key);
    while (sqlite3_step(values) == SQLITE_ROW) {
    }
    sqlite3_finalize(values);
    Run(db, "COMMIT");
}

// A write transaction: count values named FLOOR<n> (n from first on) added below the key at
// path, or removed.
void WriteTransaction(sqlite3* db, const std::vector<const char*>& path, bool add, int first,
                      int count, bool withKey = false, const char* app = nullptr) {
    Run(db, "BEGIN IMMEDIATE");
    const sqlite3_int64 key = FindKey(db, path);
    if (withKey) {
        // The game's own key, added or removed beside its values.
        sqlite3_stmt* keyRow = nullptr;
        sqlite3_prepare_v2(
            db,
            add ? "INSERT INTO keys(parent, folded, name) VALUES(?1, 'FLOOR', 'FLOOR')"
                : "DELETE FROM keys WHERE parent = ?1 AND folded = 'FLOOR'",
            -1, &keyRow, nullptr);
        sqlite3_bind_int64(keyRow, 1, key);
        sqlite3_step(keyRow);
        sqlite3_finalize(keyRow);
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       add ? "INSERT INTO vals(key, folded, seq, name, type, data, lookup, app) "
                             "VALUES(?1, ?2, (SELECT coalesce(max(seq), 0) + 1 FROM vals "
                             "WHERE key = ?1), ?2, 1, ?3, ?4, ?5)"
                           : "DELETE FROM vals WHERE key = ?1 AND folded = ?2",
                       -1, &statement, nullptr);
    const std::string data = "v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=6|Profile=Private|"
                             "App=C:\\Games\\Bench\\bench.exe|Name=Bench|";
    for (int i = first; i < first + count; ++i) {
        const std::string name = "FLOOR" + std::to_string(i);
        sqlite3_bind_int64(statement, 1, key);
        sqlite3_bind_blob(statement, 2, name.data(), static_cast<int>(name.size()),
                          SQLITE_TRANSIENT);
        if (add) {
            sqlite3_bind_blob(statement, 3, data.data(), static_cast<int>(data.size()),
                              SQLITE_STATIC);
            // The store's look-up key, a hash of the value's name and text.
            sqlite3_bind_int64(statement, 4, (i + 1) * sqlite3_int64{2654435761});
            // A rule's program, in the store's index by program; a game's values have none.
            if (app != nullptr) {
                sqlite3_bind_blob(statement, 5, app, static_cast<int>(std::strlen(app)),
                                  SQLITE_STATIC);
            } else {
                sqlite3_bind_null(statement, 5);
            }
        }
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Run(db, "COMMIT");
}

// A write transaction that looks for the game's key in both scopes, finds none and changes
// nothing: a registration first removes an entry of the same identifier.
void EmptyWriteTransaction(sqlite3* db, const std::vector<const char*>& path) {
    Run(db, "BEGIN IMMEDIATE");
    std::vector<const char*> game = path;
    game.push_back("{3F2B8C1D-6A4E-4B7F-9C0D-1E2F3A4B5C6D}");
    FindKey(db, game);
    FindKey(db, game);
    Run(db, "ROLLBACK");
}

// What a writing command does as it ends: the log copied into the database, unsynced, and
// restarted, which its own write of the first page makes take effect.
void CloseRoot(sqlite3* db, bool written) {
    if (written) {
        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(db, 0);
        char restartLog[128];
        std::snprintf(restartLog, sizeof restartLog,
                      "PRAGMA journal_size_limit = 0; BEGIN IMMEDIATE; PRAGMA user_version = %d; "
                      "COMMIT",
                      schemaVersion);
        if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr) ==
                SQLITE_OK &&
            sqlite3_exec(db, restartLog, nullptr, nullptr, nullptr) == SQLITE_OK) {
            sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
    }
    sqlite3_close(db);
}

// The program of the benchmark's rules as the store's index by program keeps it: folded.
constexpr const char* kRuleProgram = "C:\\GAMES\\BENCH\\BENCH.EXE";

// A root's work: reads, then writes of count firewall rules each.
void RootWork(const char* file, const std::vector<const char*>& path, int reads, int writes,
              bool add, int count) {
    sqlite3* db = OpenRoot(file);
    for (int i = 0; i < reads; ++i) {
        ReadTransaction(db, path);
    }
    for (int i = 0; i < writes; ++i) {
        WriteTransaction(db, path, add, 0, count, false, kRuleProgram);
    }
    CloseRoot(db, writes > 0);
}

// ---- Files ----

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The game's folder of task shortcuts: ProgramData\Microsoft\Windows\GameExplorer\{GUID}.
constexpr const char* kGuid = "{3F2B8C1D-6A4E-4B7F-9C0D-1E2F3A4B5C6D}";

int OpenBelow(int folder, const char* name) {
    return openat(folder, name, kFolderFlags);
}

// Opens C:\ProgramData\Microsoft\Windows\GameExplorer, each folder below the one before.
int OpenGameExplorer() {
    int folder = open((machine + "/drive_c").c_str(), kFolderFlags);
    for (const char* name : {"ProgramData", "Microsoft", "Windows", "GameExplorer"}) {
        const int next = OpenBelow(folder, name);
        close(folder);
        folder = next;
    }
    return folder;
}

// A shortcut file, written copy-safe as winsim writes files: a new name, then renamed.
void WriteShortcut(int folder, const char* name) {
    char bytes[250] = {'L'};
    const int file =
        openat(folder, ".floor", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (write(file, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        std::exit(1);
    }
    close(file);
    renameat(folder, ".floor", folder, name);
}

// The game's binary, whose game definition is read: stat, open, read it whole.
void ReadGameBinary() {
    const std::string path = machine + "/drive_c/Games/Bench/bench.exe";
    struct stat status {};
    stat(path.c_str(), &status);
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
    if (read(file, bytes.data(), bytes.size()) < 0) {
        std::exit(1);
    }
    close(file);
}

// Three tasks: PlayTasks\0\Play.lnk, PlayTasks\1\Online.lnk, SupportTasks\0\Manual.lnk.
void AddTasks() {
    const int explorer = OpenGameExplorer();
    mkdirat(explorer, kGuid, 0777);
    const int game = OpenBelow(explorer, kGuid);
    struct stat status {};
    for (const char* target : {"bench.exe", "manual.pdf", "bench.exe"}) {
        stat((machine + "/drive_c/Games/Bench/" + target).c_str(), &status);
    }
    struct Task {
        const char* kind;
        const char* index;
        const char* file;
    };
    for (const Task& task :
         {Task{"PlayTasks", "0", "Play.lnk"}, Task{"SupportTasks", "0", "Manual.lnk"},
          Task{"PlayTasks", "1", "Online.lnk"}}) {
        mkdirat(game, task.kind, 0777);
        const int kind = OpenBelow(game, task.kind);
        mkdirat(kind, task.index, 0777);
        const int index = OpenBelow(kind, task.index);
        WriteShortcut(index, task.file);
        close(index);
        close(kind);
    }
    close(game);
    close(explorer);
}

void RemoveTasks() {
    const int explorer = OpenGameExplorer();
    const int game = OpenBelow(explorer, kGuid);
    struct Task {
        const char* kind;
        const char* index;
        const char* file;
    };
    for (const char* kind : {"PlayTasks", "SupportTasks"}) {
        const int kindFolder = OpenBelow(game, kind);
        for (const Task& task :
             {Task{"PlayTasks", "0", "Play.lnk"}, Task{"PlayTasks", "1", "Online.lnk"},
              Task{"SupportTasks", "0", "Manual.lnk"}}) {
            if (std::strcmp(task.kind, kind) != 0) {
                continue;
            }
            const int index = OpenBelow(kindFolder, task.index);
            unlinkat(index, task.file, 0);
            close(index);
            unlinkat(kindFolder, task.index, AT_REMOVEDIR);
        }
        close(kindFolder);
        unlinkat(game, kind, AT_REMOVEDIR);
    }
    close(game);
    unlinkat(explorer, kGuid, AT_REMOVEDIR);
    close(explorer);
}

} // namespace

int main(int argc, char** argv) {
    const char* directory = std::getenv("WINSIM_DIR");
    if (argc != 2 || directory == nullptr) {
        std::fprintf(stderr, "usage: WINSIM_DIR=MACHINE floor_program MODE\n");
        return 2;
    }
    machine = directory;
    const std::string mode = argv[1];
    // Transactions counted from a trace of each command (the store's transactions of each
    // root): beyond opening the roots, each mode makes as many as the command.
    if (mode == "tarquent-add") {
        RootWork("HKLM.db", kRulesKey, 3, 1, true, 2);
    } else if (mode == "tarquent-can") {
        RootWork("HKLM.db", kRulesKey, 4, 0, false, 0);
    } else if (mode == "tarquent-del") {
        RootWork("HKLM.db", kRulesKey, 2, 1, false, 2);
    } else if (mode == "velmora-add") {
        sqlite3* user = OpenRoot("HKCU.db");
        ReadTransaction(user, kUserKey);
        sqlite3* local = OpenRoot("HKLM.db");
        for (int i = 0; i < 4; ++i) {
            ReadTransaction(local, kGamesKey);
        }
        ReadGameBinary();
        EmptyWriteTransaction(local, kGamesKey);
        WriteTransaction(local, kGamesKey, true, 0, kGameValues, true);
        AddTasks();
        CloseRoot(user, false);
        CloseRoot(local, true);
    } else if (mode == "velmora-del" || mode == "velmora-guid-del") {
        // By path, the games are looked for by their binary first.
        sqlite3* local = OpenRoot("HKLM.db");
        for (int i = 0; i < (mode == "velmora-del" ? 4 : 1); ++i) {
            ReadTransaction(local, kGamesKey);
        }
        RemoveTasks();
        WriteTransaction(local, kGamesKey, false, 0, kGameValues, true);
        CloseRoot(local, true);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::puts("done.");
    return 0;
}
