// The driver in process: what it writes on standard output and on the debug channels for
// runs that reach dispatch. (The usage paths end the process: the end-to-end tests run them,
// and one runs here as a death test.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform.h"
#include "recording_line_sink.h"
#include "temporary_machine.h"

// The program's entry point, linked into this test.
int wmain(int argc, wchar_t** argv);

namespace {

// Standard error is not captured here, since the runs below are checked by their standard output,
// debug lines and exit code.
struct RunResult {
    std::string standardOutput;
    std::vector<DebugLine> debugLines;
    int exitCode;
};

// Takes the arguments by value because argv points into these strings, which must stay alive and
// writable while wmain runs.
RunResult RunVelmora(std::vector<std::wstring> args) {
    // Done before any pointer is taken: inserting at the front moves the strings, which would
    // leave earlier pointers dangling.
    args.insert(args.begin(), L"Velmora.exe");
    std::vector<wchar_t*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    // The closing null that argv has by convention. It is not counted in argc, which comes from
    // args.
    argv.push_back(nullptr);
    RecordedDebugLines().clear();
    ::testing::internal::CaptureStdout();
    const int exitCode = wmain(static_cast<int>(args.size()), argv.data());
    return {::testing::internal::GetCapturedStdout(), RecordedDebugLines(), exitCode};
}

const std::string kBanner =
    "\nVelmora v 1.0.\nGame registration helper by the Velmora developers.\n";

std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\n";
    }
    return text;
}

// The debug lines up to the command word; those of the command itself are the flows' tests'.
std::vector<DebugLine> FirstLines(const std::vector<DebugLine>& lines, std::size_t count) {
    return std::vector<DebugLine>(
        lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
}

TEST(VelmoraDriverTest, ValidGuidOptionIsShownAsTypedAndInDisplayForm) {
    TemporaryMachine machine;
    const RunResult run =
        RunVelmora({L"-guid:{9a5eA990-3034-4D6F-9128-01F3C61022BC}", L"-del", L"C:\\x.exe"});
    EXPECT_EQ(run.standardOutput.rfind(
                  kBanner + Lines({"GUID {9a5eA990-3034-4D6F-9128-01F3C61022BC} obtained"}), 0),
              0u)
        << run.standardOutput;
    EXPECT_EQ(FirstLines(run.debugLines, 2),
              (std::vector<DebugLine>{
                  {0, "GUID: 9a5ea990-3034-4d6f-9128-01f3c61022bc\r\n"},
                  {0, "Command: -del\r\n"},
              }));
}

// The rejected text is named on the error channel, and the run goes on with the zero
// identifier: the remove flow looks the game up by path.
TEST(VelmoraDriverTest, RejectedGuidTextKeepsTheZeroIdentifierAndTheCommandPosition) {
    TemporaryMachine machine;
    const RunResult run =
        RunVelmora({L"-guid:9a5ea990-3034-4d6f-9128-01f3c61022bc", L"-del", L"C:\\x.exe"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, kBanner + Lines({"done."}));
    EXPECT_EQ(FirstLines(run.debugLines, 4),
              (std::vector<DebugLine>{
                  {1, "-guid:9a5ea990-3034-4d6f-9128-01f3c61022bc is not a game identifier.\r\n"},
                  {0, "GUID: 00000000-0000-0000-0000-000000000000\r\n"},
                  {0, "Command: -del\r\n"},
                  {0, "Bin path: C:\\x.exe\r\n"},
              }));
}

// The upper-case prefix is no option: the entry is the command word, which is no command.
TEST(VelmoraDriverTest, UpperCasePrefixIsTheCommandWord) {
    TemporaryMachine machine;
    EXPECT_EXIT(RunVelmora({L"-GUID:{9a5ea990-3034-4d6f-9128-01f3c61022bc}", L"-add", L"x"}),
                ::testing::ExitedWithCode(1), "-GUID:.* is not a command\\.");
}

// With -strict, before or after -guid:, a run that reported a failure returns 2; without it,
// 0. (Runs that report none return 0 with it: the front-end tables show it on both builds.)
TEST(VelmoraDriverTest, StrictReturnsTwoAfterAFailureLine) {
    TemporaryMachine machine;
    EXPECT_EQ(RunVelmora({L"-guid:x", L"-del", L"C:\\x.exe"}).exitCode, 0);
    EXPECT_EQ(RunVelmora({L"-strict", L"-guid:x", L"-del", L"C:\\x.exe"}).exitCode, 2);
    EXPECT_EQ(RunVelmora({L"-guid:x", L"-STRICT", L"-del", L"C:\\x.exe"}).exitCode, 2);
}

} // namespace
