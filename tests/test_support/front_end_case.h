#pragma once
// A command line and everything a program must print for it, on a machine of a Windows
// version, run against the Linux build and, where it exists beside it, the Windows build
// under Wine (in a Wine prefix that matches the version).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "temporary_machine.h"

// A file the case puts on the machine before the run, the same on both sides except for the
// sample game, which each build makes for itself.
enum class GameFile {
    SampleGame,   // the build's sample game, which carries its GDF
    PeWithoutGdf, // a PE file with no resources
    NotPe,        // a text file
};

struct PlacedFile {
    std::string windowsPath;
    GameFile kind;
};

struct FrontEndCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string standardOutput;
    std::string standardError;
    int exitCode;
    WindowsVersion windows = WindowsVersion::Eleven;
    std::vector<PlacedFile> files = {};
};

inline void PrintTo(const FrontEndCase& c, std::ostream* out) {
    *out << c.name;
}

// Instantiated cases take the case's own name.
inline std::string FrontEndCaseName(const ::testing::TestParamInfo<FrontEndCase>& info) {
    return info.param.name;
}

// Runs the Linux program on a temporary machine of the case's version and checks the case; a
// case that ends with exit code 1 (a wrong command line) must leave the machine unchanged
// (winsim diff against a snapshot taken before the run).
void ExpectLinuxRun(const std::string& program, const FrontEndCase& c);

// Runs the Windows executable (a path below the Windows build folder) under Wine, in the
// prefix of the case's version, and checks the case with line ends normalised; skips the test
// where there is no Windows build or the prefixes were not made (ctest makes them first).
void ExpectWindowsRun(const std::string& executableInWindowsBuild, const FrontEndCase& c);
