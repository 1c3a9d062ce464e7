#include "front_end_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "game_binaries.h"
#include "gdf_binary_writer.h"
#include "host_tree_reading.h"
#include "process.h"
#include "temporary_machine.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(GameFile kind, const fs::path& sampleGame) {
    switch (kind) {
    case GameFile::SampleGame:
        return ReadFile(sampleGame);
    case GameFile::PeWithoutGdf:
        return PeWithoutResources();
    case GameFile::NotPe:
        break;
    }
    return "not a program\n";
}

void PlaceFiles(const fs::path& machine, const FrontEndCase& c, const fs::path& sampleGame) {
    if (!c.files.empty()) {
        ASSERT_TRUE(fs::is_regular_file(sampleGame)) << sampleGame;
    }
    for (const PlacedFile& file : c.files) {
        PlaceFile(machine, file.windowsPath, Bytes(file.kind, sampleGame));
    }
}

} // namespace

void ExpectLinuxRun(const std::string& program, const FrontEndCase& c) {
    // The machine's code page decides the output, whatever the host's locale.
    for (const char* hostLocale : {"C.UTF-8", "C"}) {
        TemporaryMachine machine(c.windows);
        PlaceFiles(machine.Directory(), c, SAMPLE_GAME_PATH);
        // A wrong command line does nothing: the machine must be as it was before the run.
        const bool changesNothing = c.exitCode == 1;
        if (changesNothing) {
            ASSERT_EQ(RunProgram(WINSIM_COMMAND_PATH, {"snapshot", "before"}).exitCode, 0);
        }
        const ProcessResult result = RunProgram(program, c.arguments, {{"LC_ALL", hostLocale}});
        EXPECT_EQ(result.standardOutput, c.standardOutput) << hostLocale;
        EXPECT_EQ(result.standardError, c.standardError) << hostLocale;
        EXPECT_EQ(result.exitCode, c.exitCode) << hostLocale;
        if (changesNothing) {
            const ProcessResult diff = RunProgram(WINSIM_COMMAND_PATH, {"diff", "before"});
            EXPECT_EQ(diff.standardOutput, "") << hostLocale;
            EXPECT_EQ(diff.exitCode, 0) << hostLocale << ": " << diff.standardError;
        }
    }
}

void ExpectWindowsRun(const std::string& executableInWindowsBuild, const FrontEndCase& c) {
    const fs::path windowsBuild = WINDOWS_BUILD_DIR;
    const auto executable = windowsBuild / executableInWindowsBuild;
    const auto wine = windowsBuild / "run-under-wine.sh";
    if (!fs::exists(executable) || !fs::exists(wine)) {
        GTEST_SKIP() << "no Windows build at " << windowsBuild;
    }
    const fs::path prefix = fs::path(WINE_MACHINES_DIR) /
                            (c.windows == WindowsVersion::Seven ? "windows-7" : "windows-11");
    if (!fs::is_directory(prefix)) {
        GTEST_SKIP() << "no Wine prefix at " << prefix << " (ctest makes it)";
    }
    PlaceFiles(prefix, c, windowsBuild / "sample_game" / "SampleGame.exe");
    std::vector<std::string> command = {wine.string(), executable.string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    // Wine decodes the arguments in the host's locale: a UTF-8 one passes every name through.
    // The program's ANSI code page is Wine's English default, 1252, whatever the host's.
    const std::map<std::string, std::string> environment = {
        {"LC_ALL", "C.UTF-8"}, {"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}};
    // The programs print their banner first, so a run without output never reached them:
    // Wine itself failed to start (seen once in a few thousand runs on a busy host). Such a
    // run is tried again, twice at most; what Wine said is kept for the report.
    ProcessResult result = RunProcess(command, environment);
    std::string wineFailures;
    for (int retry = 0; retry < 2 && result.standardOutput.empty(); ++retry) {
        wineFailures += "exit code " + std::to_string(result.exitCode) + ", standard error \"" +
                        result.standardError + "\"; ";
        result = RunProcess(command, environment);
    }
    if (!wineFailures.empty()) {
        std::cerr << "Wine did not start the program at first: " << wineFailures << "\n";
    }
    EXPECT_EQ(WithoutCarriageReturns(result.standardOutput), c.standardOutput)
        << "standard error: " << result.standardError << "exit code: " << result.exitCode;
    EXPECT_EQ(WithoutCarriageReturns(result.standardError), c.standardError);
    EXPECT_EQ(result.exitCode, c.exitCode);
}
