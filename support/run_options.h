#pragma once
// What both programs share of their command line beyond their commands: the leading option
// that asks for a failure exit code, and the exit codes themselves.

#include <cstddef>
#include <string>

#include "platform.h"

// Before the command word, in any letter case: a run whose operation wrote a failure line on
// standard error ends with kFailureReportedExitCode instead of 0.
constexpr wchar_t kStrictOption[] = L"-strict";

constexpr int kSuccessExitCode = 0;
// A wrong command line: the usage text was printed and nothing was done.
constexpr int kUsageExitCode = 1;
constexpr int kFailureReportedExitCode = 2;

// Leading option words are matched as the command words are: whole, without regard to case.
inline bool IsOptionWord(const std::wstring& entry, const wchar_t* word) {
    return _wcsicmp(entry.c_str(), word) == 0;
}

// The exit code of a run that reached its end.
inline int RunExitCode(bool strict, std::size_t errorLines) {
    return strict && errorLines > 0 ? kFailureReportedExitCode : kSuccessExitCode;
}
