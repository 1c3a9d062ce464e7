/*
 * Keeps the debug lines handed to the sink in one process-wide list, in order of arrival, for
 * tests to read.
 */
#include "recording_line_sink.h"

#include <ostream>

#include "debug_output.h"

std::vector<DebugLine>& RecordedDebugLines() {
    static std::vector<DebugLine> lines;
    return lines;
}

void DebugLineSink(std::int32_t channel, const char* line) {
    RecordedDebugLines().push_back({channel, line});
}

void PrintTo(const DebugLine& line, std::ostream* out) {
    *out << "{" << line.channel << ", \"" << line.text << "\"}";
}
