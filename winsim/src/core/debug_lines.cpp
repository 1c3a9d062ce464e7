#include "core/debug_lines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace winsim::core {

namespace {

bool DebugLinesWanted() {
    static const bool wanted = [] {
        const char* setting = std::getenv("WINSIM_DEBUG");
        return setting != nullptr && *setting != '\0' && std::strcmp(setting, "0") != 0;
    }();
    return wanted;
}

} // namespace

void WriteDebugLine(std::string_view text) {
    if (!DebugLinesWanted()) {
        return;
    }
    // One write a line, so lines of processes that share the stream do not interleave.
    std::string line = "winsim: ";
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace winsim::core
