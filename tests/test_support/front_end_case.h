#pragma once
// A command line and everything a program must print for it, run against the Linux build and,
// where it exists beside it, the Windows build under Wine.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

struct FrontEndCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string standardOutput;
    std::string standardError;
    int exitCode;
};

inline void PrintTo(const FrontEndCase& c, std::ostream* out) {
    *out << c.name;
}

// Instantiated cases take the case's own name.
inline std::string FrontEndCaseName(const ::testing::TestParamInfo<FrontEndCase>& info) {
    return info.param.name;
}

// Runs the Linux program on a temporary machine and checks the case.
void ExpectLinuxRun(const std::string& program, const FrontEndCase& c);

// Runs the Windows executable (a path below the Windows build folder) under Wine and checks
// the case with line ends normalised; skips the test where there is no Windows build.
void ExpectWindowsRun(const std::string& executableInWindowsBuild, const FrontEndCase& c);
