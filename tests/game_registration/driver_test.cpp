// The driver in process: what it writes on standard output and on the debug channels for
// runs that reach dispatch. (The usage paths end the process; the end-to-end tests run them.)

#include <gtest/gtest.h>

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

// The same identifier appears in two forms: standard output echoes the typed text with its mixed
// case and braces, while the debug line shows it in lower case without braces.
TEST(VelmoraDriverTest, ValidGuidOptionIsShownAsTypedAndInDisplayForm) {
    TemporaryMachine machine;
    const RunResult run =
        RunVelmora({L"-guid:{9a5eA990-3034-4D6F-9128-01F3C61022BC}", L"-none", L"x"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput,
              kBanner + Lines({"GUID {9a5eA990-3034-4D6F-9128-01F3C61022BC} obtained", "done."}));
    EXPECT_EQ(run.debugLines, (std::vector<DebugLine>{
                                  {0, "GUID: 9a5ea990-3034-4d6f-9128-01f3c61022bc\r\n"},
                                  {0, "Command: -none\r\n"},
                                  {0, "done.\r\n"},
                              }));
}

// Without braces the text is refused, yet the argument is still consumed as the option, so "-none"
// remains the command. No "obtained" line is written and the run goes on.
TEST(VelmoraDriverTest, RejectedGuidTextKeepsTheZeroIdentifierAndTheCommandPosition) {
    TemporaryMachine machine;
    const RunResult run =
        RunVelmora({L"-guid:9a5ea990-3034-4d6f-9128-01f3c61022bc", L"-none", L"x"});
    EXPECT_EQ(run.standardOutput, kBanner + Lines({"done."}));
    EXPECT_EQ(run.debugLines, (std::vector<DebugLine>{
                                  {0, "GUID: 00000000-0000-0000-0000-000000000000\r\n"},
                                  {0, "Command: -none\r\n"},
                                  {0, "done.\r\n"},
                              }));
}

// The prefix is matched with regard to case. "-GUID:..." is therefore taken as the command itself,
// and the "-add" after it is not carried out.
TEST(VelmoraDriverTest, UpperCasePrefixIsTheCommandWord) {
    TemporaryMachine machine;
    const RunResult run =
        RunVelmora({L"-GUID:{9a5ea990-3034-4d6f-9128-01f3c61022bc}", L"-add", L"x"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, kBanner + Lines({"done."}));
    // Fatal, so that the index below stays within the list.
    ASSERT_EQ(run.debugLines.size(), 3u);
    EXPECT_EQ(run.debugLines[1].text, "Command: -GUID:{9a5ea990-3034-4d6f-9128-01f3c61022bc}\r\n");
}

} // namespace
