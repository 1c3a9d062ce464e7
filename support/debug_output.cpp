#include "debug_output.h"

namespace {
constexpr std::size_t kInitialLineBufferLength = 1024;
// CR, LF and NUL must always fit behind the stored characters.
constexpr std::int32_t kEndOfLineRoom = 4;
} // namespace

DebugStreamBuf::DebugStreamBuf(std::int32_t channel)
    : lineBuffer_(kInitialLineBufferLength, '\0'), lineLength_(0), channel_(channel) {}

// A line that was never finished is dropped with the buffer.
DebugStreamBuf::~DebugStreamBuf() = default;

DebugStreamBuf::int_type DebugStreamBuf::overflow(int_type c) {
    const char byte = static_cast<char>(c & 0xFF);
    if (byte == '\r' || byte == '\n') {
        const auto end = static_cast<std::size_t>(lineLength_);
        lineBuffer_[end] = '\r';
        lineBuffer_[end + 1] = '\n';
        lineBuffer_[end + 2] = '\0';
        DebugLineSink(channel_, lineBuffer_.data());
        lineLength_ = 0;
        return c;
    }
    if (lineLength_ >= static_cast<std::int32_t>(lineBuffer_.size()) - kEndOfLineRoom) {
        lineBuffer_.resize(lineBuffer_.size() * 2, '\0');
    }
    lineBuffer_[static_cast<std::size_t>(lineLength_)] = byte;
    ++lineLength_;
    return c;
}

// Function-local statics: each buffer is built on first use and destroyed at exit after its
// stream; a construction that throws is retried on the next call.
std::ostream& DebugOut() {
    static DebugStreamBuf buffer(0);
    static std::ostream stream(&buffer);
    return stream;
}

std::ostream& DebugErr() {
    static DebugStreamBuf buffer(1);
    static std::ostream stream(&buffer);
    return stream;
}
