// Velmora -del as a process on a simulated machine: a game added with tasks is found by its
// path and removed with its tasks; what it prints; and what is left on the machine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_binaries.h"
#include "host_tree_reading.h"
#include "not_a_machine.h"
#include "process.h"
#include "program_texts.h"
#include "temporary_machine.h"
#include "velmora_test_game.h"

namespace {

namespace fs = std::filesystem;

const std::string& kBanner = kVelmoraBanner;
const std::string kSupport = "Help;C:\\Games\\G\\help.txt;support";
const std::string kGameUxKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX";
const std::string kAllUsersUpgradeList =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade";
const std::string kCurrentUserUpgradeList =
    "HKCU\\Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
    "GamesToFindOnWindowsUpgrade";

ProcessResult Winsim(const std::vector<std::string>& arguments) {
    return RunProgram(WINSIM_COMMAND_PATH, arguments);
}

// Every file and folder of the machine with the contents of the files: the whole machine. The
// registry log's shared index is left out: the first process to open a root rebuilds it.
std::map<std::string, std::string> MachineState(const fs::path& machine) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(machine)) {
        if (entry.path().extension() == ".db-shm") {
            continue;
        }
        std::string content = "<folder>";
        if (entry.is_regular_file()) {
            content = ReadFile(entry.path());
        }
        state[entry.path().lexically_relative(machine).generic_string()] = content;
    }
    return state;
}

// The files alone: special folders are made on the machine when first asked for.
std::map<std::string, std::string> Files(std::map<std::string, std::string> state) {
    for (auto it = state.begin(); it != state.end();) {
        it = it->second == "<folder>" ? state.erase(it) : std::next(it);
    }
    return state;
}

// The machine's task folders and shortcuts, in both scopes.
std::vector<std::string> TaskEntries(const fs::path& machine) {
    std::vector<std::string> entries;
    for (const auto& [path, content] : MachineState(machine)) {
        if (path.find("Tasks") != std::string::npos) {
            entries.push_back(path);
        }
    }
    return entries;
}

// The games registered with the Game Explorer, all users' and the user's, as the reg command
// lists their keys.
std::string RegisteredGames() {
    std::string keys;
    const ProcessResult query = Winsim({"reg", "query", kGameUxKey, "/s"});
    std::istringstream lines(query.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("HKEY_", 0) == 0 && line.back() == '}' &&
            line.find("GamesToFindOnWindowsUpgrade") == std::string::npos) {
            keys += line + "\n";
        }
    }
    return keys;
}

// A Windows 7 machine (with the Game Explorer) with the sample game at the given paths.
struct SevenWithGames {
    explicit SevenWithGames(const std::vector<std::string>& games) {
        for (const std::string& game : games) {
            PlaceFile(machine.Directory(), game, ReadFile(SAMPLE_GAME_PATH));
        }
    }
    const fs::path& Directory() const { return machine.Directory(); }
    TemporaryMachine machine{WindowsVersion::Seven};
};

struct ScopeCase {
    const char* scope;
    const char* tasksFolder; // where the scope's task trees live, below drive_c
};

void PrintTo(const ScopeCase& c, std::ostream* out) {
    *out << c.scope;
}

class VelmoraRemoveRoundTripTest : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(VelmoraRemoveRoundTripTest, AddedGameIsFoundByPathAndRemovedWithItsTasks) {
    SevenWithGames machine({kGame});
    const ScopeCase& c = GetParam();
    ExpectRun(Velmora({"-add", c.scope, kGame, kPlay, kSupport}),
              kBanner + "task Play added at 0\ntask Help added at 0\ndone.\n", "");
    ASSERT_NE(RegisteredGames(), "");
    const std::vector<std::string> tasks = TaskEntries(machine.Directory());
    ASSERT_FALSE(tasks.empty());
    for (const std::string& entry : tasks) {
        EXPECT_NE(entry.find(c.tasksFolder), std::string::npos) << entry;
    }
    bool play = false;
    bool support = false;
    for (const std::string& entry : tasks) {
        play = play || entry.find("PlayTasks/0/Play.lnk") != std::string::npos;
        support = support || entry.find("SupportTasks/0/Help.lnk") != std::string::npos;
    }
    ASSERT_TRUE(play && support);

    // The path as typed in another case still names the game.
    const std::string typed = "c:\\GAMES\\g\\G.exe";
    ExpectRun(Velmora({"-del", typed}),
              kBanner + typed + " tasks removed.\n" + typed + " removed.\ndone.\n", "");
    EXPECT_EQ(RegisteredGames(), "");
    EXPECT_EQ(TaskEntries(machine.Directory()), std::vector<std::string>{});

    // Nothing is left to find: reported, and the machine is not touched.
    const auto before = MachineState(machine.Directory());
    ExpectRun(Velmora({"-del", kGame}), kBanner + "done.\n",
              kGame + " not removed. Cannot retrieve information\n");
    EXPECT_EQ(MachineState(machine.Directory()), before);
}

INSTANTIATE_TEST_SUITE_P(Scopes, VelmoraRemoveRoundTripTest,
                         ::testing::Values(ScopeCase{"all", "ProgramData/Microsoft/Windows/"},
                                           ScopeCase{"current", "AppData/Local/Microsoft/"}),
                         [](const ::testing::TestParamInfo<ScopeCase>& info) {
                             return std::string(info.param.scope);
                         });

TEST(VelmoraRemoveTest, GivenIdentifierSkipsTheLookup) {
    SevenWithGames machine({kGame});
    ExpectRun(Velmora({"-guid:" + kGuid, "-add", "all", kGame, kPlay}),
              kBanner + "GUID " + kGuid + " obtained\ntask Play added at 0\ndone.\n", "");
    // Any text names the subject then; only the identifier counts.
    const std::string subject = "not a \"path\" at all";
    ExpectRun(Velmora({"-guid:" + kGuid, "-del", subject}),
              kBanner + "GUID " + kGuid + " obtained\n" + subject + " tasks removed.\n" + subject +
                  " removed.\ndone.\n",
              "");
    EXPECT_EQ(RegisteredGames(), "");
    EXPECT_EQ(TaskEntries(machine.Directory()), std::vector<std::string>{});
}

TEST(VelmoraRemoveTest, RejectedIdentifierTextLooksUpByPath) {
    SevenWithGames machine({kGame});
    ExpectRun(Velmora({"-add", "all", kGame, kPlay}), kBanner + "task Play added at 0\ndone.\n",
              "");
    ExpectRun(Velmora({"-guid:3F2B8C1D", "-del", kGame}),
              kBanner + kGame + " tasks removed.\n" + kGame + " removed.\ndone.\n",
              "-guid:3F2B8C1D is not a game identifier.\n");
    EXPECT_EQ(RegisteredGames(), "");
    EXPECT_EQ(TaskEntries(machine.Directory()), std::vector<std::string>{});
}

TEST(VelmoraRemoveTest, IdentifierAndCommandWithoutPathIsTheCountFailure) {
    TemporaryMachine machine;
    const ProcessResult run = Velmora({"-guid:" + kGuid, "-del"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.standardOutput.rfind(kBanner + "GUID " + kGuid + " obtained\n\nUsage:\n", 0), 0u)
        << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find("done."), std::string::npos);
}

TEST(VelmoraRemoveTest, StandardUserCannotRemoveAnAllUsersGame) {
    SevenWithGames machine({kGame});
    ExpectRun(Velmora({"-add", "all", kGame, kPlay}), kBanner + "task Play added at 0\ndone.\n",
              "");
    const auto before = Files(MachineState(machine.Directory()));
    // The task failure goes to the debug channel only; the registration's to standard error.
    ExpectRun(Velmora({"-del", kGame}, {{"WINSIM_ELEVATED", "0"}}), kBanner + "done.\n",
              kGame + " not removed. Cannot remove\n");
    EXPECT_EQ(Files(MachineState(machine.Directory())), before);
    EXPECT_FALSE(TaskEntries(machine.Directory()).empty());
    // With -strict the same failure ends with exit code 2.
    const ProcessResult strict = Velmora({"-strict", "-del", kGame}, {{"WINSIM_ELEVATED", "0"}});
    EXPECT_EQ(strict.standardError, kGame + " not removed. Cannot remove\n");
    EXPECT_EQ(strict.exitCode, 2);
    // An administrator's removal succeeds, and ends with 0 with -strict too.
    ExpectRun(Velmora({"-strict", "-del", kGame}),
              kBanner + kGame + " tasks removed.\n" + kGame + " removed.\ndone.\n", "");
    EXPECT_TRUE(TaskEntries(machine.Directory()).empty());
}

// A machine laid out on first use is a Windows 11 one: no Game Explorer.
TEST(VelmoraRemoveTest, OnAFreshDefaultMachineTheUpgradeListEntriesGoUnderBothRoots) {
    TemporaryMachine machine;
    EXPECT_EQ(Winsim({"reg", "query", kGameExplorerClass}).exitCode, 1);
    for (const char* scope : {"all", "current"}) {
        ExpectRun(Velmora({"-guid:" + kGuid, "-add", scope, kGame}),
                  kBanner + "GUID " + kGuid + " obtained\ndone.\n", "");
    }
    for (const std::string& list : {kAllUsersUpgradeList, kCurrentUserUpgradeList}) {
        EXPECT_EQ(Winsim({"reg", "query", list + "\\" + kGuid}).exitCode, 0) << list;
    }

    // Without the Game Explorer there is nothing to look the path up in.
    ExpectRun(Velmora({"-del", kGame}), kBanner + "done.\n",
              kGame + " not removed. Cannot retrieve information\n");

    ExpectRun(Velmora({"-guid:" + kGuid, "-del", kGame}),
              kBanner + "GUID " + kGuid + " obtained\n" + kGame + " tasks removed.\n" + kGame +
                  " removed.\ndone.\n",
              "");
    for (const std::string& list : {kAllUsersUpgradeList, kCurrentUserUpgradeList}) {
        EXPECT_EQ(Winsim({"reg", "query", list + "\\" + kGuid}).exitCode, 1) << list;
        EXPECT_EQ(Winsim({"reg", "query", list}).exitCode, 0) << list;
    }
}

// Uninstalls running at once each find their own game through WMI and remove it: the list of
// games is read in one consistent state, so no removal shifts another one's view.
TEST(VelmoraRemoveTest, SixteenConcurrentRemovalsByPathAllSucceed) {
    auto path = [](int i) { return "C:\\Games\\G" + std::to_string(i) + "\\g.exe"; };
    std::vector<std::string> games;
    for (int i = 0; i < 16; ++i) {
        games.push_back(path(i));
    }
    SevenWithGames machine(games);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(Velmora({"-add", "all", path(i)}).exitCode, 0) << i;
    }
    std::vector<std::thread> runs;
    std::vector<ProcessResult> results(16);
    for (int i = 0; i < 16; ++i) {
        runs.emplace_back([&results, &path, i] { results[i] = Velmora({"-del", path(i)}); });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << i;
        EXPECT_EQ(results[i].standardOutput,
                  kBanner + path(i) + " tasks removed.\n" + path(i) + " removed.\ndone.\n")
            << i;
    }
    EXPECT_EQ(RegisteredGames(), "");
}

// A removal while other programs start on the machine and read its games stays a removal:
// the game never comes back, whatever the order (a few rounds, each a new machine).
TEST(VelmoraRemoveTest, ARemovalRacingOtherProgramsNeverComesBack) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        SevenWithGames machine({kGame});
        ExpectRun(Velmora({"-guid:" + kGuid, "-add", "current", kGame}),
                  kBanner + "GUID " + kGuid + " obtained\ndone.\n", "");
        ProcessResult removal;
        std::vector<std::thread> runs;
        runs.emplace_back([&removal] { removal = Velmora({"-guid:" + kGuid, "-del", kGame}); });
        for (int other = 0; other < 4; ++other) {
            runs.emplace_back([] { Velmora({"-del", "C:\\Games\\Other\\o.exe"}); });
        }
        for (std::thread& run : runs) {
            run.join();
        }
        EXPECT_EQ(removal.standardOutput, kBanner + "GUID " + kGuid + " obtained\n" + kGame +
                                              " tasks removed.\n" + kGame + " removed.\ndone.\n");
        EXPECT_EQ(RegisteredGames(), "");
    }
}

// A games store that cannot be read fails the removal, by path and by identifier, and the
// store is kept as it is.
TEST(VelmoraRemoveTest, ABrokenGameStoreFailsTheRemoval) {
    SevenWithGames machine({kGame});
    ExpectRun(Velmora({"-guid:" + kGuid, "-add", "all", kGame}),
              kBanner + "GUID " + kGuid + " obtained\ndone.\n", "");
    const fs::path database = machine.Directory() / "registry" / "HKLM.db";
    fs::remove(database.string() + "-wal");
    fs::remove(database.string() + "-shm");
    const std::string damaged(4096, '\xA5');
    std::ofstream(database, std::ios::binary | std::ios::trunc) << damaged;
    ExpectRun(Velmora({"-del", kGame}), kBanner + "done.\n",
              kGame + " not removed. Cannot retrieve information\n");
    const ProcessResult byId = Velmora({"-guid:" + kGuid, "-del", kGame});
    EXPECT_EQ(byId.standardOutput.find(kGame + " removed."), std::string::npos)
        << byId.standardOutput;
    EXPECT_NE(byId.standardError.find(kGame + " not removed. Cannot remove\n"), std::string::npos)
        << byId.standardError;
    EXPECT_EQ(ReadFile(database), damaged);
}

// The tree without the write-ahead logs' indexes (*.db-shm), which every reader of a root that
// can be used rewrites.
std::map<std::string, std::string> WithoutLogIndexes(std::map<std::string, std::string> tree) {
    for (auto it = tree.begin(); it != tree.end();) {
        const std::string& name = it->first;
        it = name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0 ? tree.erase(it)
                                                                              : std::next(it);
    }
    return tree;
}

// On a folder that is no machine of the current format, an install and a removal each fail
// with their usual line and change nothing; the cause, naming the folder (and winsim init) or
// the database at fault, is on the debug channel first.
TEST(VelmoraRemoveTest, AFolderThatIsNoCurrentMachineFailsAddAndDelAndChangesNothing) {
    const std::vector<std::string> add = {"-guid:" + kGuid, "-add", "all", kGame, kPlay};
    const std::vector<std::string> del = {"-guid:" + kGuid, "-del", kGame};
    for (const NotAMachineCase& refused : NotAMachineCases()) {
        SCOPED_TRACE(refused.name);
        std::optional<TemporaryMachine> machine;
        LayOutCase(refused, WindowsVersion::Seven, machine);
        const auto before = TreeWithContents(machine->Directory());
        ExpectRun(Velmora(add), kBanner + "GUID " + kGuid + " obtained\ndone.\n",
                  kGame + " not added.\n");
        // Where the folder is a machine, its files can be used: the (missing) tasks go.
        ExpectRun(Velmora(del),
                  kBanner + "GUID " + kGuid + " obtained\n" +
                      (refused.recorded ? kGame + " tasks removed.\n" : "") + "done.\n",
                  kGame + " not removed. Cannot remove\n");
        const std::string cause =
            "winsim: " + (refused.recorded
                              ? (machine->Directory() / "registry" / "HKLM.db").string()
                              : machine->Directory().string() + ": ");
        for (const auto* arguments : {&add, &del}) {
            const ProcessResult told = Velmora(*arguments, {{"WINSIM_DEBUG", "1"}});
            EXPECT_EQ(told.standardError.rfind(cause, 0), 0u) << told.standardError;
            if (!refused.recorded) {
                EXPECT_NE(told.standardError.find("winsim init\n"), std::string::npos)
                    << told.standardError;
            }
        }
        EXPECT_EQ(WithoutLogIndexes(before),
                  WithoutLogIndexes(TreeWithContents(machine->Directory())));
    }
}

} // namespace
