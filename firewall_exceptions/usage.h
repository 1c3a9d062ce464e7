#pragma once

// Writes the usage text on standard output and ends the process with exit code 1.
[[noreturn]] void PrintUsage();
