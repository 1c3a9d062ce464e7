#pragma once
// The two debug channels: narrow streams whose buffer gathers complete lines and hands each
// one to DebugLineSink.

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <vector>

class DebugStreamBuf : public std::streambuf {
public:
    explicit DebugStreamBuf(std::int32_t channel);
    ~DebugStreamBuf() override;

    DebugStreamBuf(const DebugStreamBuf&) = delete;
    DebugStreamBuf& operator=(const DebugStreamBuf&) = delete;

    // For tests: the room of the line buffer and the characters of the current line.
    std::size_t BufferLength() const { return lineBuffer_.size(); }
    std::int32_t LineLength() const { return lineLength_; }

protected:
    // There is no put area, so every character written arrives here.
    int_type overflow(int_type c) override;

private:
    std::vector<char> lineBuffer_;
    std::int32_t lineLength_;
    std::int32_t channel_;
};

// Channel 0: informational lines.
std::ostream& DebugOut();
// Channel 1: error lines.
std::ostream& DebugErr();

// Receives every finished line, NUL-terminated and ending in CR LF. The programs link a sink
// that drops it; tests link one that records it.
void DebugLineSink(std::int32_t channel, const char* line);
