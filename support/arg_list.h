#pragma once
// The command line as wide strings: entry 0 is the program's path, then the arguments.
// Reading past the end with at() throws, as an index error should.

#include <string>
#include <vector>

using ArgList = std::vector<std::wstring>;

ArgList BuildArgList(int argc, wchar_t** argv);
