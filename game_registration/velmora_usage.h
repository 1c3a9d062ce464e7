#pragma once

// Writes the usage text on standard output and ends the process with exit code 1. It ends the
// process itself, rather than returning, because the command line contract says a wrong
// command line stops at once: nothing that follows the call may run.
[[noreturn]] void PrintUsage();
