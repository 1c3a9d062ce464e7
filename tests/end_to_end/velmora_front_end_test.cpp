// Velmora's front end as a process: banner, usage, the -guid: option and command words, byte
// for byte, and the same from the Windows build under Wine where that build exists.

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
        {"ValidGuid",
         {"-guid:" + kGuid, "-none", "x"},
         kBanner + "GUID " + kGuid + " obtained\ndone.\n",
         "",
         0},
        {"LowerCaseGuidShownAsTyped",
         {"-guid:{9a5ea990-3034-4d6f-9128-01f3c61022bc}", "x", "y"},
         kBanner + "GUID {9a5ea990-3034-4d6f-9128-01f3c61022bc} obtained\ndone.\n",
         "",
         0},
        {"GuidWithoutBraces",
         {"-guid:9A5EA990-3034-4D6F-9128-01F3C61022BC", "x", "y"},
         kBanner + "done.\n",
         "",
         0},
        {"EmptyGuid", {"-guid:", "x", "y"}, kBanner + "done.\n", "", 0},
        {"UpperCasePrefix", {"-GUID:" + kGuid, "x", "y"}, kBanner + "done.\n", "", 0},
        {"WordWithoutDash", {"add", "all", "C:\\g.exe"}, kBanner + "done.\n", "", 0},
        {"LongerWord", {"-addx", "all", "C:\\g.exe"}, kBanner + "done.\n", "", 0},
        {"UnknownWord", {"-x", "C:\\g.exe"}, kBanner + "done.\n", "", 0},
        // The -add count check comes after the -guid: option is read.
        {"ScopeWordOnly", {"-add", "all"}, kBanner + kUsage, "", 1},
        {"ScopeWordOnlyAfterGuid",
         {"-guid:" + kGuid, "-add", "current"},
         kBanner + "GUID " + kGuid + " obtained\n" + kUsage,
         "",
         1},
        {"UpperCaseCommand", {"-ADD", "ALL"}, kBanner + kUsage, "", 1},
        {"RejectedGuidStillCounts", {"-guid:x", "-add", "all"}, kBanner + kUsage, "", 1},
        // A path of non-ASCII characters comes back in the machine's code page, 1252: its own
        // letters and signs as their bytes, a best fit (Ā as A), and question marks for what it
        // cannot hold, two for a character beyond the Basic Multilingual Plane.
        {"NonAsciiPathInCodePage1252",
         {"-del", "C:\\G\u00e4mes\\\u0100\u20ac\u4e2d\U0001F600.exe"},
         kBanner + "done.\n",
         "C:\\G\xE4mes\\A\x80???.exe not removed. Cannot retrieve information\n",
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
