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
        {"UnknownWord", {"-x", "C:\\Games\\Game.exe"}, kBanner + "done.\n", "", 0},
        {"WordWithoutDash", {"add", "C:\\Games\\Game.exe", "Name"}, kBanner + "done.\n", "", 0},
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
