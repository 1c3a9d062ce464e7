#pragma once
// The pieces of the platform's C runtime that the programs call beyond the C library.

#include <cstdarg>
#include <cwchar>

#include "winsim/base_types.h"

// Compares two wide strings without regard to case: each character in lower case by the
// machine's case table (see core/case_rule.h), ordered by those lower-case values.
int _wcsicmp(const wchar_t* a, const wchar_t* b);

// Formats with the platform's rules: in a wide format %s and %c take wide arguments (%hs and
// %hc narrow ones). Writes at most count characters; returns the length when it fits (with a
// NUL when there is room for one), count when it fits exactly (no NUL), and -1 when the
// output is longer than count (count characters written, no NUL).
int _vsnwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args);
int _snwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, ...);

// The program's wide entry point: the simulated C runtime's main() decodes the host's
// arguments as UTF-8 and calls it.
int wmain(int argc, wchar_t** argv);
