#pragma once
// Runs a program as a process of its own and collects what it printed and its exit code.

#include <map>
#include <string>
#include <vector>

struct ProcessResult {
    std::string standardOutput;
    std::string standardError;
    int exitCode = -1;
};

// command[0] is the program; environment entries are added to (or replace) the test's own.
ProcessResult RunProcess(const std::vector<std::string>& command,
                         const std::map<std::string, std::string>& environment = {});

// Runs a program with these arguments.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment = {});

// Expects a run that printed exactly these and exited with 0.
void ExpectRun(const ProcessResult& run, const std::string& standardOutput,
               const std::string& standardError);

// Windows consoles end lines with CR LF; comparisons with the Linux build use LF.
std::string WithoutCarriageReturns(std::string text);
