// The machine's state between commands is its databases alone: a log damaged between commands
// loses nothing committed, an interrupted import's note that is not a sound note of this
// machine is refused and never applied, every store failure names its file and its first
// cause, and a snapshot refuses what the store refuses.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host_tree_reading.h"
#include "process.h"
#include "registry/registry_store.h"
#include "temporary_machine.h"

namespace {

namespace fs = std::filesystem;
namespace registry = winsim::registry;

const std::string kWinsim = WINSIM_COMMAND_PATH;
const std::string kWithFaults = WINSIM_COMMAND_WITH_TEST_FAULTS_PATH;
const std::string kStoreError = "ERROR: The registry store cannot be used: ";

ProcessResult Reg(std::vector<std::string> args,
                  const std::map<std::string, std::string>& environment = {},
                  const std::string& program = kWinsim) {
    args.insert(args.begin(), {program, "reg"});
    return RunProcess(args, environment);
}

// The number of lines of the key's query that name text (a new machine's own values, such as
// its predefined firewall rules, do not).
int LinesNaming(const std::string& output, const std::string& text) {
    int listed = 0;
    for (std::size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + 1)) {
        ++listed;
    }
    return listed;
}

void Overwrite(const fs::path& file, std::uintmax_t offset, const std::string& bytes) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(4242);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// The ways a log is damaged between commands: a torn copy, a disk error, a stray file, a
// removal.
const struct LogDamage {
    const char* name;
    std::function<void(const fs::path& log)> damage;
} kLogDamages[] = {
    {"cut", [](const fs::path& log) { fs::resize_file(log, fs::file_size(log) / 2); }},
    {"one byte changed",
     [](const fs::path& log) {
         const std::uintmax_t size = fs::file_size(log);
         if (size == 0) {
             std::ofstream(log, std::ios::binary) << 'x';
         } else {
             const std::string byte = ReadFile(log).substr(size / 2, 1);
             Overwrite(log, size / 2, std::string(1, static_cast<char>(byte[0] ^ 0x5A)));
         }
     }},
    {"random",
     [](const fs::path& log) { std::ofstream(log, std::ios::binary) << RandomBytes(65536); }},
    {"deleted", [](const fs::path& log) { fs::remove(log); }},
};

// After each number of firewall exceptions added (each command commits several times), each
// damage of the log leaves every committed change there (or is reported, naming the database,
// with the command failing); a later write keeps them.
TEST(StoreStateTest, ALogDamagedBetweenCommandsLosesNothingCommitted) {
    const std::string rules = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters"
                              "\\FirewallPolicy\\FirewallRules";
    for (const int changes : {1, 5, 20, 50}) {
        for (const LogDamage& damage : kLogDamages) {
            SCOPED_TRACE(std::to_string(changes) + " changes, log " + damage.name);
            TemporaryMachine machine(WindowsVersion::Seven);
            const fs::path database = machine.Directory() / "registry" / "HKLM.db";
            for (int i = 0; i < changes; ++i) {
                const std::string game = "C:\\Games\\Game" + std::to_string(i) + ".exe";
                ASSERT_EQ(0, RunProcess({TARQUENT_PATH, "-add", game}).exitCode);
            }
            damage.damage(database.string() + "-wal");
            for (const bool afterAWrite : {false, true}) {
                SCOPED_TRACE(afterAWrite ? "after a write" : "first read");
                if (afterAWrite) {
                    Reg({"add", "HKLM\\Software\\Other", "/f"});
                }
                const ProcessResult query = Reg({"query", rules});
                if (query.exitCode == 0) {
                    EXPECT_EQ(2 * changes,
                              LinesNaming(query.standardOutput, "|App=C:\\Games\\Game"));
                } else {
                    EXPECT_EQ(2, query.exitCode);
                    EXPECT_EQ(0u, query.standardError.find(kStoreError + database.string()))
                        << query.standardError;
                }
            }
        }
    }
}

// A log that a reader held while the last command ended keeps what could not be copied; the
// next command, a reader too, copies it and empties the log before anything else.
TEST(StoreStateTest, ALogAReaderHeldIsFinishedByTheNextCommand) {
    TemporaryMachine machine;
    const fs::path database = machine.Directory() / "registry" / "HKCU.db";
    {
        registry::RegistryTransaction reader(registry::HiveRoot::CurrentUser,
                                             registry::RegistryTransaction::Kind::Read);
        ASSERT_TRUE(reader.Status());
        registry::KeyId id = 0;
        ASSERT_TRUE(registry::FindKey(registry::HiveRoot::CurrentUser, {L"Software"}, id));
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Held", "/v", "V" + std::to_string(i), "/d",
                              "x", "/f"})
                             .exitCode);
        }
    }
    registry::CloseStore(); // a reader's connection copies nothing as it goes
    ASSERT_GT(fs::file_size(database.string() + "-wal"), 0u);
    EXPECT_EQ(3, LinesNaming(Reg({"query", "HKCU\\Software\\Held"}).standardOutput, "REG_SZ"));
    EXPECT_EQ(0u, fs::file_size(database.string() + "-wal"));
    fs::remove(database.string() + "-wal");
    EXPECT_EQ(3, LinesNaming(Reg({"query", "HKCU\\Software\\Held"}).standardOutput, "REG_SZ"));
}

// A note at registry/import-undo that is not a sound note of this machine's import of the
// current user's root is never applied: every write is refused with one line naming the note,
// what is wrong with it and what to do, reads go on, and the note stays for the user to look
// at. A sound note of this machine whose import never committed has nothing to put back.
TEST(StoreStateTest, AnUnusableUndoNoteIsRefusedNamedAndNeverApplied) {
    const std::string keys = "Windows Registry Editor Version 5.00\n\n"
                             "[-HKEY_CURRENT_USER\\Software\\Kept]\n\n";
    const auto noteOf = [](const fs::path& machine, const std::string& root,
                           const std::string& body) {
        return "winsim import-undo\nmachine " + machine.string() + "\nroot " + root +
               "\ntoken abcdefgh12345678\n" + body;
    };
    const struct {
        const char* name;
        std::function<void(const fs::path& note, const fs::path& machine)> place;
        const char* reason; // empty: the note is removed and nothing is refused
    } cases[] = {
        {"a FIFO", [](const fs::path& note, const fs::path&) { mkfifo(note.c_str(), 0600); },
         "it is a FIFO, not a file"},
        {"a folder", [](const fs::path& note, const fs::path&) { fs::create_directory(note); },
         "it is a folder, not a file"},
        {"empty", [](const fs::path& note, const fs::path&) { std::ofstream{note}; },
         "it is empty"},
        {"garbage",
         [](const fs::path& note, const fs::path&) {
             std::ofstream(note, std::ios::binary) << RandomBytes(300);
         },
         "it does not begin as the note of an import does"},
        {"another machine's",
         [&](const fs::path& note, const fs::path&) {
             std::ofstream(note) << noteOf("/elsewhere", "HKEY_CURRENT_USER", keys);
         },
         "it names the machine /elsewhere, not this one"},
        {"naming another root",
         [&](const fs::path& note, const fs::path& machine) {
             std::ofstream(note) << noteOf(machine, "HKEY_LOCAL_MACHINE", keys);
         },
         "it names the root HKEY_LOCAL_MACHINE, not HKEY_CURRENT_USER"},
        {"with a key of another root",
         [&](const fs::path& note, const fs::path& machine) {
             std::ofstream(note) << noteOf(machine, "HKEY_CURRENT_USER",
                                           "Windows Registry Editor Version 5.00\n\n"
                                           "[-HKEY_LOCAL_MACHINE\\Software\\Kept]\n\n");
         },
         "its key HKEY_LOCAL_MACHINE... is not under HKEY_CURRENT_USER, the root it names"},
        {"a symbolic link",
         [&](const fs::path& note, const fs::path& machine) {
             const fs::path target = machine / "planted";
             std::ofstream(target) << noteOf(machine, "HKEY_CURRENT_USER", keys);
             fs::create_symlink(target, note);
         },
         "it is a symbolic link, which is never followed"},
        {"this machine's, of an import that never committed",
         [&](const fs::path& note, const fs::path& machine) {
             std::ofstream(note) << noteOf(machine, "HKEY_CURRENT_USER", keys);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryMachine machine;
        for (const char* root : {"HKCU", "HKLM"}) {
            ASSERT_EQ(
                0, Reg({"add", std::string(root) + "\\Software\\Kept", "/v", "A", "/d", "x", "/f"})
                       .exitCode);
        }
        const fs::path note = machine.Directory() / "registry" / "import-undo";
        c.place(note, machine.Directory());
        const ProcessResult write = Reg({"add", "HKCU\\Software\\New", "/f"});
        if (*c.reason == '\0') {
            EXPECT_EQ(0, write.exitCode) << write.standardError;
            EXPECT_FALSE(fs::exists(fs::symlink_status(note)));
        } else {
            EXPECT_EQ(2, write.exitCode);
            EXPECT_EQ(kStoreError + note.string() +
                          ": the note of an interrupted import cannot be used (" + c.reason +
                          "); no change is made to the registry until the note is restored, "
                          "or removed after checking HKLM.db and HKCU.db beside it\n",
                      write.standardError);
            EXPECT_TRUE(fs::exists(fs::symlink_status(note)));
            EXPECT_EQ(2, Reg({"add", "HKLM\\Software\\New", "/f"}).exitCode);
            EXPECT_EQ(1, Reg({"query", "HKCU\\Software\\New"}).exitCode);
        }
        for (const char* root : {"HKCU", "HKLM"}) {
            EXPECT_EQ(0, Reg({"query", std::string(root) + "\\Software\\Kept", "/v", "A"}).exitCode)
                << root;
        }
    }
}

// A full disk is named as the cause, on the error line and once in the debug channel: the
// first failure, not what the rollback after it said. Nothing changes.
TEST(StoreStateTest, AFullDiskIsNamedAsTheFirstCause) {
    TemporaryMachine machine;
    const fs::path user = machine.Directory() / "registry" / "HKCU.db";
    const fs::path local = machine.Directory() / "registry" / "HKLM.db";
    const fs::path both = machine.Directory() / "both.reg";
    const fs::path one = machine.Directory() / "one.reg";
    std::ofstream(both, std::ios::binary) << "Windows Registry Editor Version 5.00\n\n"
                                             "[HKEY_LOCAL_MACHINE\\Software\\Full]\n\"M\"=\"x\"\n\n"
                                             "[HKEY_CURRENT_USER\\Software\\Full]\n\"A\"=\"y\"\n\n";
    std::ofstream(one, std::ios::binary) << "Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_LOCAL_MACHINE\\Software\\Full]\n\"M\"=\"x\"\n\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const fs::path& database;
    } cases[] = {
        {"reg add", {"add", "HKCU\\Software\\Full", "/v", "A", "/d", "x", "/f"}, user},
        {"reg import of one root", {"import", one.string()}, local},
        {"reg import of both roots", {"import", both.string()}, user},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run =
            Reg(c.args, {{"WINSIM_TEST_FAULT", "disk-full"}, {"WINSIM_DEBUG", "1"}}, kWithFaults);
        EXPECT_EQ(2, run.exitCode);
        const std::string cause = c.database.string() + ": database or disk is full";
        EXPECT_EQ("winsim: " + cause + "\n" + kStoreError + cause + "\n", run.standardError);
        EXPECT_EQ(1, Reg({"query", "HKCU\\Software\\Full"}).exitCode);
        EXPECT_EQ(1, Reg({"query", "HKLM\\Software\\Full"}).exitCode);
    }
    // The second commit of an import of both roots failing names its database too.
    const ProcessResult second =
        Reg({"import", both.string()}, {{"WINSIM_TEST_FAULT", "fail-second-root"}}, kWithFaults);
    EXPECT_EQ(2, second.exitCode);
    EXPECT_EQ(0u, second.standardError.find(kStoreError + local.string() + ": the commit failed"))
        << second.standardError;
    EXPECT_EQ(1, Reg({"query", "HKCU\\Software\\Full"}).exitCode);
}

// A database with a damaged page is refused by snapshot and diff as by the store, with the
// store's words, exit code 2; nothing is recorded.
TEST(StoreStateTest, SnapshotAndDiffRefuseADatabaseTheStoreRefuses) {
    TemporaryMachine machine;
    ASSERT_EQ(0, RunProcess({kWinsim, "snapshot", "before"}).exitCode);
    const fs::path database = machine.Directory() / "registry" / "HKLM.db";
    Overwrite(database, 2 * 4096, RandomBytes(4096));
    const ProcessResult query = Reg({"query", "HKLM\\SOFTWARE\\Microsoft", "/s"});
    EXPECT_EQ(2, query.exitCode);
    ASSERT_EQ(0u, query.standardError.find(kStoreError)) << query.standardError;
    const std::string problem = query.standardError.substr(kStoreError.size());
    EXPECT_EQ(0u, problem.find(database.string() + ": ")) << problem;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{kWinsim, "snapshot", "after"},
          std::vector<std::string>{kWinsim, "diff", "before"}}) {
        SCOPED_TRACE(command[1]);
        const ProcessResult run = RunProcess(command);
        EXPECT_EQ(2, run.exitCode);
        EXPECT_EQ("ERROR: The machine cannot be read: cannot read the registry: " + problem,
                  run.standardError);
        EXPECT_EQ("", run.standardOutput);
    }
    EXPECT_FALSE(RunProcess({kWinsim, "snapshot", "/list"}).standardOutput.find("after") !=
                 std::string::npos);
}

} // namespace
