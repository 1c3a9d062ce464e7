// An install and uninstall through both programs against winsim diff, on a new Windows 7
// machine (with the Game Explorer) and a new Windows 11 machine (without), with the sample game
// installed and no other game before it: each command's diff lines, a second run of each, and
// nothing left once the uninstall has run.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_binaries.h"
#include "host_tree_reading.h"
#include "process.h"
#include "program_texts.h"
#include "temporary_machine.h"

namespace {

// The constants from here on are built from one another, and those of one source file are
// initialised in the order they stand in. One that uses another has to stay below it, down to
// kMachines, whose steps use nearly all of them.
const std::string kId = "{8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}";
const std::string kGame = "C:\\Games\\Velmora Quest\\quest.exe";
const std::string kManual = "Manual;C:\\Games\\Velmora Quest\\manual.txt;support";

struct Command {
    std::string program;
    std::vector<std::string> arguments;
};

// The two tasks are expected as Play.lnk under PlayTasks and Manual.lnk under SupportTasks. Only
// the game itself is placed on the machine; manual.txt is not.
const Command kVelmoraAdd{
    VELMORA_PATH, {"-guid:" + kId, "-add", "all", kGame, "Play;" + kGame + ";play", kManual}};
const Command kTarquentAdd{TARQUENT_PATH, {"-add", kGame, "Velmora Quest"}};
const Command kVelmoraDel{VELMORA_PATH, {"-guid:" + kId, "-del", kGame}};
const Command kTarquentDel{TARQUENT_PATH, {"-del", kGame}};

// Firewall rules are named by new GUIDs: the diff's rule lines name them {RULE}, and each run
// of them is sorted.
std::string WithRulesNamed(const std::string& diff) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < diff.size()) {
        const std::size_t end = diff.find('\n', start);
        lines.push_back(diff.substr(start, end - start + 1));
        start = end == std::string::npos ? diff.size() : end + 1;
    }
    const auto isRule = [](const std::string& line) {
        return line.size() > 44 && line.compare(1, 6, "     {") == 0 &&
               line.compare(44, 17, "    REG_SZ    v2.") == 0;
    };
    for (std::string& line : lines) {
        if (isRule(line)) {
            line.replace(6, 38, "{RULE}");
        }
    }
    std::string named;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t j = i;
        while (j < lines.size() && lines[j].size() > 12 && lines[j].compare(6, 6, "{RULE}") == 0) {
            ++j;
        }
        if (j == i) {
            named += lines[i++];
            continue;
        }
        std::sort(lines.begin() + static_cast<std::ptrdiff_t>(i),
                  lines.begin() + static_cast<std::ptrdiff_t>(j));
        for (; i < j; ++i) {
            named += lines[i];
        }
    }
    return named;
}

const std::string kTasks = "C:\\ProgramData\\Microsoft\\Windows\\GameExplorer\\" + kId;
// In the order the diff prints them, each folder before what it holds. A folder's path ends in a
// backslash, a shortcut's does not.
const std::string kTaskFolders[] = {kTasks + "\\",
                                    kTasks + "\\PlayTasks\\",
                                    kTasks + "\\PlayTasks\\0\\",
                                    kTasks + "\\PlayTasks\\0\\Play.lnk",
                                    kTasks + "\\SupportTasks\\",
                                    kTasks + "\\SupportTasks\\0\\",
                                    kTasks + "\\SupportTasks\\0\\Manual.lnk"};

std::string TaskLines(const std::string& sign) {
    std::string lines;
    for (const std::string& path : kTaskFolders) {
        lines += sign + " " + path + "\n";
    }
    return lines;
}

// The rules' key is there before and after each command, so it is marked as changed, and the added
// or removed rules follow below it.
const std::string kRules =
    "~ HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
    "FirewallPolicy\\FirewallRules\n";

// A new Windows 7 is on a private network, a new Windows 11 on a public one: the legacy
// interface's rules are in that profile, with the version token of that Windows.
std::string RuleLines(const std::string& sign, const std::string& profile) {
    const std::string version = profile == "Private" ? "v2.10" : "v2.30";
    std::string lines;
    for (const char* protocol : {"17", "6"}) {
        lines += sign + "     {RULE}    REG_SZ    " + version +
                 "|Action=Allow|Active=TRUE|Dir=In|Protocol=" + protocol + "|Profile=" + profile +
                 "|App=" + kGame + "|Name=Velmora Quest|\n";
    }
    return lines;
}

// The registry lines of the game's entry, the same for adding and removing but for the sign.
// Without the Game Explorer the entry is in the upgrade list and holds two paths only; with it, it
// also has an application id, a title and a description.
std::string GameLines(const std::string& sign, bool gameExplorer) {
    if (!gameExplorer) {
        return sign +
               " HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
               "GamesToFindOnWindowsUpgrade\\" +
               kId + "\n" + sign + "     GameInstallPath    REG_SZ    C:\\Games\\Velmora Quest\n" +
               sign + "     GDFBinaryPath    REG_SZ    " + kGame + "\n";
    }
    return sign +
           " HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\" +
           kId + "\n" + sign +
           "     ApplicationId    REG_SZ    {6B1F3A52-9D4C-4E8A-B7F0-2C5D8E1A4F93}\n" + sign +
           "     ConfigApplicationPath    REG_SZ    C:\\Games\\Velmora Quest\n" + sign +
           "     ConfigGDFBinaryPath    REG_SZ    " + kGame + "\n" + sign +
           "     Description    REG_SZ    The sample game of the game registration helpers.\n" +
           sign + "     Title    REG_SZ    Lanternfall\n";
}

// The command is pointed to, not copied, so it has to outlive the step; the ones used are
// constants of this file. An empty standardError means that the command must print nothing there.
struct Step {
    const Command* command;
    std::string standardError;
    std::string diff; // since the step before
};

struct MachineCase {
    const char* name;
    WindowsVersion windows;
    std::vector<Step> steps;
};

// GoogleTest finds this by its name and argument types and prints the case's name with it, instead
// of the bytes of the structure.
void PrintTo(const MachineCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<Step> Steps(bool gameExplorer) {
    const std::string profile = gameExplorer ? "Private" : "Public";
    const std::string rewritten = "~ " + kTasks +
                                  "\\PlayTasks\\0\\Play.lnk    (last-write time)\n~ " + kTasks +
                                  "\\SupportTasks\\0\\Manual.lnk    (last-write time)\n";
    return {
        {&kVelmoraAdd, "", GameLines("+", gameExplorer) + TaskLines("+")},
        {&kTarquentAdd, "", kRules + RuleLines("+", profile)},
        // Again: the game's entry is written as it was, the shortcuts are saved anew, and the
        // program's two rules are replaced by two new ones.
        {&kVelmoraAdd, "", rewritten},
        {&kTarquentAdd, "", kRules + RuleLines("+", profile) + RuleLines("-", profile)},
        {&kVelmoraDel, "", GameLines("-", gameExplorer) + TaskLines("-")},
        {&kTarquentDel, "", kRules + RuleLines("-", profile)},
        // Again: the Game Explorer reports a game it does not have; the upgrade list and the
        // firewall remove what is not there without a fault.
        {&kVelmoraDel, gameExplorer ? kGame + " not removed. Cannot remove\n" : "", ""},
        {&kTarquentDel, "", ""},
    };
}

const MachineCase kMachines[] = {
    {"WithGameExplorer", WindowsVersion::Seven, Steps(true)},
    {"WithoutGameExplorer", WindowsVersion::Eleven, Steps(false)},
};

class SnapshotRoundTripTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(SnapshotRoundTripTest, EachCommandsDiffAndNothingLeftOnANewMachine) {
    TemporaryMachine machine(GetParam().windows);
    // Placed before the first snapshot, so the game's own file is in none of the diffs.
    PlaceFile(machine.Directory(), kGame, ReadFile(SAMPLE_GAME_PATH));
    ASSERT_EQ(RunProgram(WINSIM_COMMAND_PATH, {"snapshot", "before"}).exitCode, 0);

    int number = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++number));
        // The snapshot named step is replaced before each command, so the diff shows that
        // command's changes alone. The one named before is left as it is for the comparison at the
        // end. Without a snapshot the diff would mean nothing, hence ASSERT here and EXPECT for
        // the results.
        ASSERT_EQ(RunProgram(WINSIM_COMMAND_PATH, {"snapshot", "step", "/f"}).exitCode, 0);
        const ProcessResult run = RunProgram(step.command->program, step.command->arguments);
        EXPECT_EQ(run.standardError, step.standardError);
        const ProcessResult diff = RunProgram(WINSIM_COMMAND_PATH, {"diff", "step"});
        EXPECT_EQ(WithRulesNamed(diff.standardOutput), step.diff);
        // winsim diff exits with 0 when nothing differs and 1 when something does.
        EXPECT_EQ(diff.exitCode, step.diff.empty() ? 0 : 1) << diff.standardError;
    }
    // Against the first snapshot, this also catches small leftovers that the single steps would
    // each have to account for. No rule may remain, so the output is compared without renaming.
    const ProcessResult uninstalled = RunProgram(WINSIM_COMMAND_PATH, {"diff", "before"});
    EXPECT_EQ(uninstalled.standardOutput, "");
    EXPECT_EQ(uninstalled.exitCode, 0);
}

// A game for the current user goes to the user's own places, which a new machine has too.
TEST_P(SnapshotRoundTripTest, CurrentUserInstallAndUninstallLeaveNothing) {
    TemporaryMachine machine(GetParam().windows);
    PlaceFile(machine.Directory(), kGame, ReadFile(SAMPLE_GAME_PATH));
    ASSERT_EQ(RunProgram(WINSIM_COMMAND_PATH, {"snapshot", "before"}).exitCode, 0);
    // Only the add says that the game is for the current user. The removal is the same command as
    // for all users, so it has to find the entry and the shortcut in the user's places by the GUID
    // and the path.
    for (const Command& command :
         {Command{VELMORA_PATH,
                  {"-guid:" + kId, "-add", "current", kGame, "Play;" + kGame + ";play"}},
          kTarquentAdd, kVelmoraDel, kTarquentDel}) {
        EXPECT_EQ(RunProgram(command.program, command.arguments).standardError, "");
    }
    const ProcessResult uninstalled = RunProgram(WINSIM_COMMAND_PATH, {"diff", "before"});
    EXPECT_EQ(uninstalled.standardOutput, "");
    EXPECT_EQ(uninstalled.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Machines, SnapshotRoundTripTest, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<MachineCase>& info) {
                             // The case's name ends the test's name, as in "/WithGameExplorer".
                             // GoogleTest takes only letters, digits and underscores here, and
                             // each name must be used once.
                             return std::string(info.param.name);
                         });

} // namespace
