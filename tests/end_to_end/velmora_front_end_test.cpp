// Velmora's front end as a process: banner, usage, the -guid: option and command words, and
// adding games on a Windows 7 and a Windows 11 machine, byte for byte, and the same from the
// Windows build under Wine where that build exists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_end_case.h"
#include "program_texts.h"

namespace {

const std::string& kBanner = kVelmoraBanner;
const std::string& kUsage = kVelmoraUsage;
const std::string kGuid = "{9A5EA990-3034-4D6F-9128-01F3C61022BC}";

std::vector<FrontEndCase> FrontEndCases() {
    return {
        {"NoArgument", {}, kBanner + kUsage, "", 1},
        {"OneArgument", {"-add"}, kBanner + kUsage, "", 1},
        {"UpperCaseAddAlone", {"-ADD"}, kBanner + kUsage, "", 1},
        {"GuidAlone", {"-guid:" + kGuid}, kBanner + kUsage, "", 1},
        // A command word that is no command is a wrong command line, whatever comes before
        // it: the word on standard error, the usage text, exit code 1, nothing done.
        {"ValidGuid",
         {"-guid:" + kGuid, "-none", "x"},
         kBanner + "GUID " + kGuid + " obtained\n" + kUsage,
         "-none is not a command.\n",
         1},
        {"LowerCaseGuidShownAsTyped",
         {"-guid:{9a5ea990-3034-4d6f-9128-01f3c61022bc}", "x", "y"},
         kBanner + "GUID {9a5ea990-3034-4d6f-9128-01f3c61022bc} obtained\n" + kUsage,
         "x is not a command.\n",
         1},
        // A -guid: whose text is no braced identifier is named on standard error; the run goes
        // on without it.
        {"GuidWithoutBraces",
         {"-guid:9A5EA990-3034-4D6F-9128-01F3C61022BC", "x", "y"},
         kBanner + kUsage,
         "-guid:9A5EA990-3034-4D6F-9128-01F3C61022BC is not a game identifier.\n"
         "x is not a command.\n",
         1},
        {"EmptyGuid",
         {"-guid:", "x", "y"},
         kBanner + kUsage,
         "-guid: is not a game identifier.\nx is not a command.\n",
         1},
        {"UpperCasePrefix",
         {"-GUID:" + kGuid, "x", "y"},
         kBanner + kUsage,
         "-GUID:" + kGuid + " is not a command.\n",
         1},
        {"WordWithoutDash",
         {"add", "all", "C:\\g.exe"},
         kBanner + kUsage,
         "add is not a command.\n",
         1},
        {"LongerWord",
         {"-addx", "all", "C:\\g.exe"},
         kBanner + kUsage,
         "-addx is not a command.\n",
         1},
        {"UnknownWord", {"-x", "C:\\g.exe"}, kBanner + kUsage, "-x is not a command.\n", 1},
        // The -add count check comes after the -guid: option is read.
        {"ScopeWordOnly", {"-add", "all"}, kBanner + kUsage, "", 1},
        {"ScopeWordOnlyAfterGuid",
         {"-guid:" + kGuid, "-add", "current"},
         kBanner + "GUID " + kGuid + " obtained\n" + kUsage,
         "",
         1},
        {"UpperCaseCommand", {"-ADD", "ALL"}, kBanner + kUsage, "", 1},
        {"RejectedGuidStillCounts",
         {"-guid:x", "-add", "all"},
         kBanner + kUsage,
         "-guid:x is not a game identifier.\n",
         1},
        // A path of non-ASCII characters comes back in the machine's code page, 1252: its own
        // letters and signs as their bytes, a best fit (Ā as A), and question marks for what it
        // cannot hold, two for a character beyond the Basic Multilingual Plane.
        {"NonAsciiPathInCodePage1252",
         {"-del", "C:\\G\u00e4mes\\\u0100\u20ac\u4e2d\U0001F600.exe"},
         kBanner + "done.\n",
         "C:\\G\xE4mes\\A\x80???.exe not removed. Cannot retrieve information\n",
         0},
        // On Windows 7 the Game Explorer reads the GDF from the game binary: the sample game
        // registers, a binary without a GDF or no binary at all is not added, and no task is
        // made for it. Names print in code page 1252.
        {"SampleGameRegistersOnSeven",
         {"-guid:{6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C01}", "-add", "all",
          "C:\\Games\\Seven\\Lanternfall.exe", "Play;C:\\Games\\Seven\\Lanternfall.exe;play"},
         kBanner + "GUID {6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C01} obtained\ntask Play added at 0\n"
                   "done.\n",
         "",
         0,
         WindowsVersion::Seven,
         {{"C:\\Games\\Seven\\Lanternfall.exe", GameFile::SampleGame}}},
        {"NonAsciiTaskOfTheSampleGameOnSeven",
         {"-add", "current", "C:\\Games\\\u00c9t\u00e9\\Lanternfall.exe",
          "F\u00eate;C:\\Games\\\u00c9t\u00e9\\Lanternfall.exe;play"},
         kBanner + "task F\xEA"
                   "te added at 0\ndone.\n",
         "",
         0,
         WindowsVersion::Seven,
         {{"C:\\Games\\\u00c9t\u00e9\\Lanternfall.exe", GameFile::SampleGame}}},
        // Task lines that give no task are reported on standard error, in both builds: too few
        // fields (an apostrophe opens a quote that never closes), an empty name, an empty target
        // (also a quoted path field, which shifts the fields after it). The path in double
        // quotes right after the name carries the apostrophe; its index is the first free one.
        {"TaskLinesThatGiveNoTaskAreReportedOnSeven",
         {"-add", "all", "C:\\Games\\L'\u00c9diteur\\Lanternfall.exe",
          "Play;C:\\Games\\L'\u00c9diteur\\Lanternfall.exe;play", ";x.exe;play", "Play;;play",
          "Play;\"C:\\Games\\L'\u00c9diteur\\Lanternfall.exe\";play", "Name;x.exe",
          "Play\"C:\\Games\\L'\u00c9diteur\\Lanternfall.exe\"play"},
         kBanner + "Task name is empty\ntask Play added at 0\ndone.\n",
         "task line Play;C:\\Games\\L'\xC9"
         "diteur\\Lanternfall.exe;play not added. Too few parameters\n"
         "task line ;x.exe;play not added. Task name is empty\n"
         "task Play not added.\n"
         "task Play not added.\n"
         "task line Name;x.exe not added. Too few parameters\n",
         0,
         WindowsVersion::Seven,
         {{"C:\\Games\\L'\u00c9diteur\\Lanternfall.exe", GameFile::SampleGame}}},
        {"BinaryWithoutGdfIsNotAddedOnSeven",
         {"-add", "all", "C:\\Games\\NoGdf\\game.exe", "Play;C:\\Games\\NoGdf\\game.exe;play"},
         kBanner + "done.\n",
         "C:\\Games\\NoGdf\\game.exe not added.\n",
         0,
         WindowsVersion::Seven,
         {{"C:\\Games\\NoGdf\\game.exe", GameFile::PeWithoutGdf}}},
        {"TextFileIsNotAddedOnSeven",
         {"-add", "all", "C:\\Games\\Text\\game.exe"},
         kBanner + "done.\n",
         "C:\\Games\\Text\\game.exe not added.\n",
         0,
         WindowsVersion::Seven,
         {{"C:\\Games\\Text\\game.exe", GameFile::NotPe}}},
        {"MissingBinaryIsNotAddedOnSeven",
         {"-add", "all", "C:\\Games\\Caf\u00e9\\game.exe",
          "Play;C:\\Games\\Caf\u00e9\\game.exe;play"},
         kBanner + "done.\n",
         "C:\\Games\\Caf\xE9"
         "\\game.exe not added.\n",
         0,
         WindowsVersion::Seven},
        // On Windows 11 (no Game Explorer) the game goes to the upgrade list, binary or not, and
        // -del without -guid: cannot find it.
        {"SampleGameGoesToTheUpgradeListOnEleven",
         {"-guid:{6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C02}", "-add", "all",
          "C:\\Games\\Eleven\\Lanternfall.exe", "Play;C:\\Games\\Eleven\\Lanternfall.exe;play"},
         kBanner + "GUID {6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C02} obtained\ntask Play added at 0\n"
                   "done.\n",
         "",
         0,
         WindowsVersion::Eleven,
         {{"C:\\Games\\Eleven\\Lanternfall.exe", GameFile::SampleGame}}},
        {"MissingBinaryGoesToTheUpgradeListOnEleven",
         {"-guid:{6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C03}", "-add", "current",
          "C:\\Games\\Caf\u00e9\\game.exe"},
         kBanner + "GUID {6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C03} obtained\ndone.\n",
         "",
         0,
         WindowsVersion::Eleven},
        {"DelWithoutGuidCannotFindTheGameOnEleven",
         {"-del", "C:\\Games\\Eleven\\Lanternfall.exe"},
         kBanner + "done.\n",
         "C:\\Games\\Eleven\\Lanternfall.exe not removed. Cannot retrieve information\n",
         0,
         WindowsVersion::Eleven,
         {{"C:\\Games\\Eleven\\Lanternfall.exe", GameFile::SampleGame}}},
        // Mistyped and malformed command lines: each is refused as a whole, with the word on
        // standard error and the usage text, and the game on the machine is left alone.
        {"MistypedDelAfterGuidOnSeven",
         {"-guid:" + kGuid, "-dell", "C:\\Games\\Typo\\Lanternfall.exe"},
         kBanner + "GUID " + kGuid + " obtained\n" + kUsage,
         "-dell is not a command.\n",
         1,
         WindowsVersion::Seven,
         {{"C:\\Games\\Typo\\Lanternfall.exe", GameFile::SampleGame}}},
        {"SlashAddOnSeven",
         {"/add", "all", "C:\\Games\\Typo\\Lanternfall.exe",
          "Play;C:\\Games\\Typo\\Lanternfall.exe;play"},
         kBanner + kUsage,
         "/add is not a command.\n",
         1,
         WindowsVersion::Seven,
         {{"C:\\Games\\Typo\\Lanternfall.exe", GameFile::SampleGame}}},
        {"HelpWordWithMore", {"/?", "x"}, kBanner + kUsage, "/? is not a command.\n", 1},
        {"EmptyCommandWord", {"", "all", "C:\\g.exe"}, kBanner + kUsage, " is not a command.\n", 1},
        // The option is taken once, from the leading entries only.
        {"SecondGuidOption",
         {"-guid:" + kGuid, "-guid:" + kGuid, "-del", "C:\\g.exe"},
         kBanner + "GUID " + kGuid + " obtained\n" + kUsage,
         "-guid:" + kGuid + " is not a command.\n",
         1},
        // -strict is a leading option: it takes no place of the command line's own, and a
        // wrong command line stays exit code 1 with it.
        {"StrictAlone", {"-strict"}, kBanner + kUsage, "", 1},
        {"StrictAndGuidAlone", {"-strict", "-guid:" + kGuid}, kBanner + kUsage, "", 1},
        {"StrictWithoutCommand",
         {"-strict", "-guid:" + kGuid, "x"},
         kBanner + "GUID " + kGuid + " obtained\n" + kUsage,
         "x is not a command.\n",
         1},
        {"StrictWithMistypedAdd",
         {"-strict", "-ad", "all", "C:\\g.exe"},
         kBanner + kUsage,
         "-ad is not a command.\n",
         1},
        {"StrictAfterGuidWithScopeWordOnly",
         {"-guid:" + kGuid, "-STRICT", "-add", "all"},
         kBanner + "GUID " + kGuid + " obtained\n" + kUsage,
         "",
         1},
        // With -strict, a run that wrote a failure line on standard error ends with exit
        // code 2; one that wrote none with 0.
        {"StrictBinaryWithoutGdfIsNotAddedOnSeven",
         {"-strict", "-add", "all", "C:\\Games\\StrictNoGdf\\game.exe"},
         kBanner + "done.\n",
         "C:\\Games\\StrictNoGdf\\game.exe not added.\n",
         2,
         WindowsVersion::Seven,
         {{"C:\\Games\\StrictNoGdf\\game.exe", GameFile::PeWithoutGdf}}},
        {"StrictTaskWithoutTargetOnEleven",
         {"-strict", "-add", "all", "C:\\Games\\Strict\\g.exe", "Play;;play"},
         kBanner + "done.\n",
         "task Play not added.\n",
         2},
        {"StrictTaskLineWithTooFewFieldsOnEleven",
         {"-Strict", "-add", "all", "C:\\Games\\Strict\\g.exe", "Name;x.exe"},
         kBanner + "done.\n",
         "task line Name;x.exe not added. Too few parameters\n",
         2},
        {"StrictTaskLineWithoutNameOnEleven",
         {"-strict", "-add", "all", "C:\\Games\\Strict\\g.exe", ";x.exe;play"},
         kBanner + "Task name is empty\ndone.\n",
         "task line ;x.exe;play not added. Task name is empty\n",
         2},
        {"StrictDelWithoutGuidCannotFindTheGameOnEleven",
         {"-strict", "-del", "C:\\Games\\Strict\\g.exe"},
         kBanner + "done.\n",
         "C:\\Games\\Strict\\g.exe not removed. Cannot retrieve information\n",
         2},
        {"StrictRejectedGuidOnEleven",
         {"-strict", "-guid:6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C04", "-add", "all",
          "C:\\Games\\Strict\\g.exe"},
         kBanner + "done.\n",
         "-guid:6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C04 is not a game identifier.\n",
         2},
        // Without -strict the same run adds the game under a new identifier and ends with 0.
        {"RejectedGuidOnEleven",
         {"-guid:6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C04", "-add", "all", "C:\\Games\\Strict\\g.exe"},
         kBanner + "done.\n",
         "-guid:6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C04 is not a game identifier.\n",
         0},
        {"StrictSampleGameRegistersOnSeven",
         {"-strict", "-guid:{6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C05}", "-add", "all",
          "C:\\Games\\StrictSeven\\Lanternfall.exe",
          "Play;C:\\Games\\StrictSeven\\Lanternfall.exe;play"},
         kBanner + "GUID {6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C05} obtained\ntask Play added at 0\n"
                   "done.\n",
         "",
         0,
         WindowsVersion::Seven,
         {{"C:\\Games\\StrictSeven\\Lanternfall.exe", GameFile::SampleGame}}},
        {"StrictAfterGuidGoesToTheUpgradeListOnEleven",
         {"-guid:{6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C06}", "-strict", "-add", "current",
          "C:\\Games\\Strict\\g.exe"},
         kBanner + "GUID {6F0C2B1A-7D3E-4A5B-8C9D-0E1F2A3B4C06} obtained\ndone.\n",
         "",
         0},
    };
}

class VelmoraFrontEndTest : public ::testing::TestWithParam<FrontEndCase> {};

TEST_P(VelmoraFrontEndTest, PrintsExactlyWhatTheDriverSays) {
    ExpectLinuxRun(VELMORA_PATH, GetParam());
}

TEST_P(VelmoraFrontEndTest, WindowsBuildUnderWinePrintsTheSame) {
    ExpectWindowsRun("game_registration/Velmora.exe", GetParam());
}

INSTANTIATE_TEST_SUITE_P(CommandLines, VelmoraFrontEndTest, ::testing::ValuesIn(FrontEndCases()),
                         FrontEndCaseName);

} // namespace
