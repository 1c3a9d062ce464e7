// Velmora -add as a process on a simulated machine: what it prints, and the task shortcuts it
// leaves in the machine's application-data folders, read back with an independent reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "front_end_case.h"
#include "game_binaries.h"
#include "host_tree_reading.h"
#include "process.h"
#include "program_texts.h"
#include "temporary_machine.h"
#include "velmora_test_game.h"

namespace {

namespace fs = std::filesystem;

const std::string& kBanner = kVelmoraBanner;

// What lnkinfo reads from a shortcut file.
std::string ShortcutInfo(const fs::path& shortcut) {
    // lnkinfo is run by its absolute path, so the machine that runs the tests must have it
    // installed there.
    const ProcessResult info = RunProcess({"/usr/bin/lnkinfo", shortcut.string()});
    // A failed check does not stop the test: the caller still gets whatever was printed, and its
    // own checks then fail on that text.
    EXPECT_EQ(info.exitCode, 0) << shortcut << ": " << info.standardError;
    return info.standardOutput;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// On a Windows 7 machine (with the Game Explorer) with the sample game at kGame.
class VelmoraAddTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts on its own machine with
    // the game already in place and sees nothing of the others' registrations.
    void SetUp() override { PlaceFile(machine_.Directory(), kGame, ReadFile(SAMPLE_GAME_PATH)); }

    fs::path Drive() const { return machine_.Directory() / "drive_c"; }
    fs::path AllUsersExplorer() const {
        return Drive() / "ProgramData" / "Microsoft" / "Windows" / "GameExplorer";
    }
    // The user's local application data: beside Public, the machine has one user's profile.
    fs::path CurrentUserExplorer() const {
        std::set<std::string> users = NamesIn(Drive() / "Users");
        users.erase("Public");
        EXPECT_LE(users.size(), 1u);
        // The check above lets an empty set through, and dereferencing begin() of an empty set is
        // undefined. The "?" keeps the path well formed; no Windows user can have that name.
        const std::string user = users.empty() ? std::string("?") : *users.begin();
        return Drive() / "Users" / user / "AppData" / "Local" / "Microsoft" / "Windows" /
               "GameExplorer";
    }
    // The one game folder below an explorer folder.
    static fs::path OnlyGame(const fs::path& explorer) {
        const std::set<std::string> games = NamesIn(explorer);
        // This check is not fatal either, so the next line still has to cope with no game at all.
        // With several games the first in sorted order is returned and the test is already marked
        // as failed.
        EXPECT_EQ(games.size(), 1u) << explorer;
        return explorer / (games.empty() ? std::string("?") : *games.begin());
    }

    TemporaryMachine machine_{WindowsVersion::Seven};
};

TEST_F(VelmoraAddTest, TheTracedRunMakesOnePlayTaskForAllUsers) {
    const ProcessResult run = Velmora({"-add", "all", kGame, kPlay});
    EXPECT_EQ(run.standardOutput, kBanner + "task Play added at 0\ndone.\n");
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitCode, 0);

    const fs::path game = OnlyGame(AllUsersExplorer());
    const std::string id = game.filename().string();
    // No -guid: was given, so the folder name is an identifier picked during the run. Only its
    // form can be checked: 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), '{');
    // The whole set is compared, so an extra file or an unwanted SupportTasks folder fails the
    // test too.
    EXPECT_EQ(EntriesBelow(game),
              (std::set<std::string>{"PlayTasks", "PlayTasks/0", "PlayTasks/0/Play.lnk"}));
    const std::string info = ShortcutInfo(game / "PlayTasks" / "0" / "Play.lnk");
    // The tabs are lnkinfo's own column layout, and the closing newline makes the value end there,
    // so a longer path does not match.
    EXPECT_TRUE(Contains(info, "Local path\t\t\t: C:\\Games\\G\\g.exe\n")) << info;
    EXPECT_TRUE(Contains(info, "Working directory\t\t: C:\\Games\\G\\\n")) << info;
    EXPECT_FALSE(Contains(info, "Command line arguments")) << info;
    EXPECT_TRUE(NamesIn(CurrentUserExplorer()).empty());
}

TEST_F(VelmoraAddTest, TasksAreNumberedByKindUnderTheGivenIdentifier) {
    // Play and support tasks count separately: Play takes 0, Manual takes 0 among the support
    // tasks, and Online takes 1. The refused CON between them uses up no number. The Manual line
    // also shows that spaces around the fields are dropped and that the kind may be written with a
    // capital.
    const ProcessResult run =
        Velmora({"-guid:" + kGuid, "-add", "all", kGame, kPlay,
                 " Manual ; C:\\Games\\G\\manual.pdf ; Support ", "CON;C:\\Games\\G\\g.exe;play",
                 "Online;C:\\Games\\G\\g.exe;play;-online eu;ignored"});
    EXPECT_EQ(run.standardOutput, kBanner + "GUID " + kGuid +
                                      " obtained\ntask Play added at 0\ntask Manual added at 0\n"
                                      "task Online added at 1\ndone.\n");
    // CON is a reserved device name on Windows and cannot name a file. One refused task neither
    // stops the later ones nor changes the exit code.
    EXPECT_EQ(run.standardError, "task CON not added.\n");
    EXPECT_EQ(run.exitCode, 0);

    const fs::path game = AllUsersExplorer() / kGuid;
    EXPECT_EQ(EntriesBelow(game),
              (std::set<std::string>{"PlayTasks", "PlayTasks/0", "PlayTasks/0/Play.lnk",
                                     "PlayTasks/1", "PlayTasks/1/Online.lnk", "SupportTasks",
                                     "SupportTasks/0", "SupportTasks/0/Manual.lnk"}));
    const std::string manual = ShortcutInfo(game / "SupportTasks" / "0" / "Manual.lnk");
    EXPECT_TRUE(Contains(manual, "Local path\t\t\t: C:\\Games\\G\\manual.pdf\n")) << manual;
    const std::string online = ShortcutInfo(game / "PlayTasks" / "1" / "Online.lnk");
    // The newline right after "eu" shows that the fifth field, "ignored", did not get into the
    // arguments.
    EXPECT_TRUE(Contains(online, "Command line arguments\t\t: -online eu\n")) << online;
}

TEST_F(VelmoraAddTest, CurrentUserTasksLandInTheUsersLocalApplicationData) {
    // The capital in "Current" is deliberate: the scope word is accepted in either case.
    const ProcessResult run = Velmora({"-add", "Current", kGame, kPlay});
    EXPECT_EQ(run.standardOutput, kBanner + "task Play added at 0\ndone.\n");
    EXPECT_EQ(run.standardError, "");
    const fs::path game = OnlyGame(CurrentUserExplorer());
    EXPECT_TRUE(fs::is_regular_file(game / "PlayTasks" / "0" / "Play.lnk"));
    EXPECT_TRUE(NamesIn(AllUsersExplorer()).empty());
}

TEST_F(VelmoraAddTest, AStandardUserRegistersForItselfOnly) {
    const std::map<std::string, std::string> standardUser = {{"WINSIM_ELEVATED", "0"}};
    const ProcessResult all = Velmora({"-add", "all", kGame, kPlay}, standardUser);
    EXPECT_EQ(all.standardOutput, kBanner + "done.\n");
    // When the game itself is refused, its task gets no line on either stream, and the exit code
    // is still 0.
    EXPECT_EQ(all.standardError, kGame + " not added.\n");
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_TRUE(NamesIn(AllUsersExplorer()).empty());
    EXPECT_TRUE(NamesIn(CurrentUserExplorer()).empty());

    // This runs on the same machine, so it also shows that the refused attempt does not hinder a
    // later one in the user's own scope.
    const ProcessResult current = Velmora({"-add", "current", kGame, kPlay}, standardUser);
    EXPECT_EQ(current.standardOutput, kBanner + "task Play added at 0\ndone.\n");
    EXPECT_EQ(current.standardError, "");
    EXPECT_TRUE(
        fs::is_regular_file(OnlyGame(CurrentUserExplorer()) / "PlayTasks" / "0" / "Play.lnk"));
}

TEST_F(VelmoraAddTest, HostileTaskNamesLeaveNoFileAndAreReported) {
    // Both scopes get a valid game first, so their folders already exist when the snapshot is
    // taken. These are fatal checks because the later comparison means little without them.
    ASSERT_EQ(Velmora({"-add", "all", kGame, kPlay}).standardError, "");
    ASSERT_EQ(Velmora({"-add", "current", kGame, kPlay}).standardError, "");
    // The registrations change the registry's files; everything else must stay as it is.
    auto filesOutsideTheRegistry = [this] {
        std::set<std::string> files = EntriesBelow(machine_.Directory());
        for (auto it = files.begin(); it != files.end();) {
            // rfind with position 0 matches only at the start of the path. erase returns the next
            // iterator, which is why the loop header does not advance.
            it = it->rfind("registry", 0) == 0 ? files.erase(it) : std::next(it);
        }
        return files;
    };
    const std::set<std::string> before = filesOutsideTheRegistry();
    for (const char* scope : {"all", "current"}) {
        // The names would climb out of the task folder, name a subfolder, hit a device name and
        // name the parent folder. They are reported in the order given.
        const ProcessResult run =
            Velmora({"-add", scope, kGame, "..\\..\\x;C:\\Games\\G\\g.exe;play",
                     "a\\b;C:\\Games\\G\\g.exe;support", "CON;C:\\Games\\G\\g.exe;play",
                     "..;C:\\Games\\G\\g.exe;play"});
        EXPECT_EQ(run.standardOutput, kBanner + "done.\n");
        EXPECT_EQ(run.standardError, "task ..\\..\\x not added.\ntask a\\b not added.\n"
                                     "task CON not added.\ntask .. not added.\n");
        EXPECT_EQ(run.exitCode, 0);
    }
    // EntriesBelow lists folders as well as files, so even an empty task folder left by either
    // scope would show here.
    EXPECT_EQ(filesOutsideTheRegistry(), before);
}

// Task names up to the platform's 255 characters for the shortcut's file name are saved,
// whatever the process id and in UTF-8 bytes up to the host's own limit of 255. Past the
// host's limit the task is reported and no folder that the run made stays behind.
TEST(VelmoraLongTaskNameTest, NamesUpToTheLimitsAreSavedAndAFailedSaveLeavesNoFolder) {
    const auto repeat = [](const std::string& part, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += part;
        }
        return text;
    };
    struct Case {
        std::string name;    // UTF-8, as given on the command line
        // An é is two bytes in UTF-8 but one in code page 1252, so the name given and the name
        // printed differ.
        std::string printed; // in the machine's code page, 1252
        bool saved;
    };
    // The two limits are reached separately. 125 é and an n are 251 bytes, 255 with ".lnk". 126 é
    // are 252 bytes, 256 with ".lnk", though only 130 characters, so there only the host's limit
    // is passed.
    const Case cases[] = {
        {repeat("n", 245), repeat("n", 245), true},
        {repeat("n", 251), repeat("n", 251), true}, // 255 with ".lnk"
        {repeat("\xc3\xa9", 120), repeat("\xe9", 120), true},
        {repeat("\xc3\xa9", 125) + "n", repeat("\xe9", 125) + "n", true}, // 255 bytes with ".lnk"
        {repeat("n", 252), repeat("n", 252), false},           // 256 with ".lnk": not one file name
        {repeat("\xc3\xa9", 126), repeat("\xe9", 126), false}, // 256 bytes: over the host's limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
        // A new machine for each case keeps the folders of one from showing up in the next. The
        // game file is never placed, and its task is expected to be saved all the same.
        TemporaryMachine machine;
        const fs::path programData = machine.Directory() / "drive_c" / "ProgramData";
        const ProcessResult run = Velmora({"-add", "all", kGame, c.name + ";" + kGame + ";play"});
        EXPECT_EQ(run.exitCode, 0);
        if (c.saved) {
            EXPECT_EQ(run.standardOutput, kBanner + "task " + c.printed + " added at 0\ndone.\n");
            EXPECT_EQ(run.standardError, "");
            const std::set<std::string> games =
                NamesIn(programData / "Microsoft" / "Windows" / "GameExplorer");
            // Fatal, because the next statement dereferences begin(). It leaves the whole test, so
            // the remaining cases are not run.
            ASSERT_EQ(games.size(), 1u);
            const std::string folder =
                "Microsoft/Windows/GameExplorer/" + *games.begin() + "/PlayTasks/0";
            // On the host the file carries the UTF-8 name, not the printed one. It must be alone
            // in the folder, so a leftover temporary file would fail here.
            EXPECT_EQ(EntriesBelow(programData / folder), (std::set<std::string>{c.name + ".lnk"}));
        } else {
            EXPECT_EQ(run.standardOutput, kBanner + "done.\n");
            EXPECT_EQ(run.standardError, "task " + c.printed + " not added.\n");
            // Nothing below the task folder that a new machine has.
            EXPECT_EQ(EntriesBelow(programData),
                      (std::set<std::string>{"Microsoft", "Microsoft/Windows",
                                             "Microsoft/Windows/GameExplorer"}));
        }
    }
}

} // namespace
