// Tarquent's front end as a process: banner, usage text, the command words that need no
// firewall and the removal of a program that is not listed, byte for byte, and the same from
// the Windows build under Wine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end_case.h"
#include "program_texts.h"

namespace {

const std::string& kBanner = kTarquentBanner;
const std::string& kUsage = kTarquentUsage;

std::vector<FrontEndCase> FrontEndCases() {
    return {
        {"NoArgument", {}, kBanner + kUsage, "", 1},
        {"CommandWithoutPath", {"-add"}, kBanner + kUsage, "", 1},
        {"HelpAlone", {"/?"}, kBanner + kUsage, "", 1},
        {"HelpWithMore", {"/?", "x"}, kBanner + kUsage, "", 1},
        {"BackslashHelpWithMore", {"\\?", "x", "y"}, kBanner + kUsage, "", 1},
        // A command word that is no command is a wrong command line: the word on standard
        // error, the usage text, exit code 1, nothing done.
        {"UnknownWord",
         {"-x", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-x is not a command.\n",
         1},
        {"WordWithoutDash",
         {"add", "C:\\Games\\Game.exe", "Name"},
         kBanner + kUsage,
         "add is not a command.\n",
         1},
        {"MistypedAdd",
         {"-ad", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-ad is not a command.\n",
         1},
        {"EmptyCommandWord",
         {"", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         " is not a command.\n",
         1},
        // -strict is a leading option: the command line's own places follow it, and a wrong
        // command line stays exit code 1 with it.
        {"StrictAlone", {"-strict"}, kBanner + kUsage, "", 1},
        {"StrictWithoutPath", {"-strict", "-add"}, kBanner + kUsage, "", 1},
        {"StrictHelpWithMore", {"-strict", "/?", "x"}, kBanner + kUsage, "", 1},
        {"StrictWithMistypedDel",
         {"-STRICT", "-dell", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-dell is not a command.\n",
         1},
        // With -strict, a run that wrote a failure line on standard error ends with exit code
        // 2; one that wrote none with 0. The answer "cannot be launched." is such a line.
        {"CannotBeLaunched",
         {"-can", "C:\\Games\\Absent.exe"},
         kBanner + "done.\n",
         "C:\\Games\\Absent.exe cannot be launched.\n",
         0},
        {"StrictCannotBeLaunched",
         {"-strict", "-can", "C:\\Games\\Absent.exe"},
         kBanner + "done.\n",
         "C:\\Games\\Absent.exe cannot be launched.\n",
         2},
        {"StrictDelOfAnUnlistedProgram",
         {"-Strict", "-del", "C:\\Games\\Absent.exe", "ignored"},
         kBanner + "C:\\Games\\Absent.exe removed.\ndone.\n",
         "",
         0},
        {"StrictAddUnderItsName",
         {"-strict", "-add", "C:\\Games\\Strict.exe", "Strict Game"},
         kBanner + "Strict Game added.\ndone.\n",
         "",
         0},
        // -profiles: is a leading option too: a list that names no profile, a word that is
        // none, a word twice or the option twice is a wrong command line, even before a
        // command word that would do.
        {"ProfilesUnknownWord",
         {"-profiles:home", "-add", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-profiles:home is not a list of profiles.\n",
         1},
        {"ProfilesEmptyList",
         {"-profiles:", "-add", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-profiles: is not a list of profiles.\n",
         1},
        {"ProfilesEmptyWord",
         {"-strict", "-profiles:public,", "-del", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-profiles:public, is not a list of profiles.\n",
         1},
        {"ProfilesRepeatedWord",
         {"-profiles:Public,PUBLIC", "-can", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-profiles:Public,PUBLIC is not a list of profiles.\n",
         1},
        {"ProfilesAllBesideAnother",
         {"-profiles:all,domain", "-add", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-profiles:all,domain is not a list of profiles.\n",
         1},
        {"ProfilesTwice",
         {"-profiles:public", "-strict", "-profiles:private", "-add", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-profiles:private is a second list of profiles.\n",
         1},
        {"ProfilesWithoutCommand", {"-profiles:all", "-add"}, kBanner + kUsage, "", 1},
        {"ProfilesWrongWithoutCommand",
         {"-profiles:x"},
         kBanner + kUsage,
         "-profiles:x is not a list of profiles.\n",
         1},
        {"ProfilesWithoutColon",
         {"-profiles", "-add", "C:\\Games\\Game.exe"},
         kBanner + kUsage,
         "-profiles is not a command.\n",
         1},
        // The answer for a program no rule names is the same from either interface, and from
        // Wine, whose rule interface keeps no rules.
        {"ProfilesCannotBeLaunched",
         {"-profiles:all", "-strict", "-can", "C:\\Games\\Absent.exe"},
         kBanner + "done.\n",
         "C:\\Games\\Absent.exe cannot be launched.\n",
         2},
        // Removing a program that is not listed has no effect and succeeds.
        {"DelOfAnUnlistedProgram",
         {"-del", "C:\\Games\\Absent.exe"},
         kBanner + "C:\\Games\\Absent.exe removed.\ndone.\n",
         "",
         0},
    };
}

class TarquentFrontEndTest : public ::testing::TestWithParam<FrontEndCase> {};

TEST_P(TarquentFrontEndTest, PrintsExactlyWhatTheDriverSays) {
    ExpectLinuxRun(TARQUENT_PATH, GetParam());
}

TEST_P(TarquentFrontEndTest, WindowsBuildUnderWinePrintsTheSame) {
    ExpectWindowsRun("firewall_exceptions/Tarquent.exe", GetParam());
}

INSTANTIATE_TEST_SUITE_P(CommandLines, TarquentFrontEndTest, ::testing::ValuesIn(FrontEndCases()),
                         FrontEndCaseName);

} // namespace
