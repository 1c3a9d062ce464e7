#pragma once
// Tests link this sink in place of the programs' empty one and read what reached it.

#include <cstdint>
#include <string>
#include <vector>

struct DebugLine {
    std::int32_t channel;
    std::string text; // as handed to the sink, CR LF included

    bool operator==(const DebugLine& other) const {
        return channel == other.channel && text == other.text;
    }
};

std::vector<DebugLine>& RecordedDebugLines();
