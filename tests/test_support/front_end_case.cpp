#include "front_end_case.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"
#include "temporary_machine.h"

void ExpectLinuxRun(const std::string& program, const FrontEndCase& c) {
    TemporaryMachine machine;
    const ProcessResult result = RunProgram(program, c.arguments);
    EXPECT_EQ(result.standardOutput, c.standardOutput);
    EXPECT_EQ(result.standardError, c.standardError);
    EXPECT_EQ(result.exitCode, c.exitCode);
}

void ExpectWindowsRun(const std::string& executableInWindowsBuild, const FrontEndCase& c) {
    const std::filesystem::path windowsBuild = WINDOWS_BUILD_DIR;
    const auto executable = windowsBuild / executableInWindowsBuild;
    const auto wine = windowsBuild / "run-under-wine.sh";
    if (!std::filesystem::exists(executable) || !std::filesystem::exists(wine)) {
        GTEST_SKIP() << "no Windows build at " << windowsBuild;
    }
    std::vector<std::string> command = {wine.string(), executable.string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    // Wine decodes the arguments in the host's locale: a UTF-8 one passes every name through.
    // The program's ANSI code page is Wine's English default, 1252, whatever the host's.
    const ProcessResult result = RunProcess(command, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(WithoutCarriageReturns(result.standardOutput), c.standardOutput);
    EXPECT_EQ(WithoutCarriageReturns(result.standardError), c.standardError);
    EXPECT_EQ(result.exitCode, c.exitCode);
}
