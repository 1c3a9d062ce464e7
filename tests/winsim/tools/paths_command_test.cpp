// winsim path: the host path of a Windows path, for people setting up a machine.

#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"
#include "temporary_machine.h"

namespace fs = std::filesystem;

namespace {

// Checks that the path subcommand prints the host path as a single line, or refuses with exit code
// 1, an empty standard output and a message naming the problem. Each test keeps a TemporaryMachine
// alive, and the expected drive C paths are built from its directory. The helper puts the program
// and subcommand before the caller's arguments, which may be none, one or two.
ProcessResult WinsimPath(const std::vector<std::string>& args) {
    std::vector<std::string> command = {WINSIM_COMMAND_PATH, "path"};
    command.insert(command.end(), args.begin(), args.end());
    return RunProcess(command);
}

TEST(WinsimPathCommandTest, PrintsTheHostPathOfAWindowsPath) {
    TemporaryMachine machine;
    fs::create_directories(machine.Directory() / "drive_c" / "Games");
    struct Case {
        std::string path;
        std::string printed;
    };
    // The first path need not exist to be translated. In the second, the surplus .. stops at the
    // root of the drive, and games takes the spelling of the Games folder made above.
    const Case cases[] = {
        {"C:\\Games\\G\\g.exe", (machine.Directory() / "drive_c/Games/G/g.exe").string()},
        {"c:\\GAMES\\..\\..\\games", (machine.Directory() / "drive_c/Games").string()},
        {"Z:\\tmp\\x", "/tmp/x"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = WinsimPath({c.path});
        EXPECT_EQ(result.exitCode, 0) << c.path << result.standardError;
        EXPECT_EQ(result.standardOutput, c.printed + "\n") << c.path;
    }
}

TEST(WinsimPathCommandTest, RefusedPathsNameTheProblem) {
    TemporaryMachine machine;
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"C:\\Games\\nul.txt"}, "ERROR: C:\\Games\\nul.txt holds a name Windows does not allow."},
        {{"Q:\\x"}, "ERROR: drive Q: does not exist"},
        {{"\\\\server\\share"}, "is on no drive of the machine"},
        {{}, "ERROR: winsim path needs a Windows path."},
        {{"C:\\a", "C:\\b"}, "ERROR: winsim path takes one Windows path."},
    };
    for (const Case& c : cases) {
        const ProcessResult result = WinsimPath(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.error;
        EXPECT_EQ(result.standardOutput, "") << c.error;
        EXPECT_NE(result.standardError.find(c.error), std::string::npos) << result.standardError;
    }
}

} // namespace
