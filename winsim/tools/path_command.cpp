// Placeholder until the simulated file system's path mapping is available.

#include <iostream>

#include "commands.h"

int RunPathCommand(const std::vector<std::wstring>&) {
    std::cerr << "ERROR: winsim path is not available in this build." << std::endl;
    return 1;
}
