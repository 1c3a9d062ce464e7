/*
 * Streams text through a DebugStreamBuf and checks the lines that come out at the sink, which
 * RecordedDebugLines() exposes as channel and text pairs. That list is shared by the tests, so the
 * fixture empties it before each one.
 */
#include "debug_output.h"

#include <gtest/gtest.h>

#include <string>

#include "recording_line_sink.h"

namespace {

class DebugOutputTest : public ::testing::Test {
protected:
    void SetUp() override { RecordedDebugLines().clear(); }
};

TEST_F(DebugOutputTest, FinishedLineReachesTheSinkWithCrLfAndItsChannel) {
    DebugStreamBuf buffer(0);
    std::ostream stream(&buffer);
    stream << "abc" << std::endl;
    EXPECT_EQ(RecordedDebugLines(), (std::vector<DebugLine>{{0, "abc\r\n"}}));
    EXPECT_EQ(buffer.LineLength(), 0);
}

TEST_F(DebugOutputTest, CrAndLfEachFinishALine) {
    DebugStreamBuf buffer(1);
    std::ostream stream(&buffer);
    // CR finishes "text" and the LF right after it finishes an empty line, so this one write
    // records two entries; the lone LF below adds the third.
    stream << "text\r\n" << std::flush;
    stream << "\n";
    EXPECT_EQ(RecordedDebugLines(),
              (std::vector<DebugLine>{{1, "text\r\n"}, {1, "\r\n"}, {1, "\r\n"}}));
}

TEST_F(DebugOutputTest, LineBufferDoublesOnlyWhenTheEndOfLineWouldNotFit) {
    DebugStreamBuf buffer(0);
    std::ostream stream(&buffer);
    // Room for the line end is reserved while the line is still open: 1020 characters leave the
    // buffer at 1024, and the 1021st doubles it to 2048.
    stream << std::string(1020, 'x') << std::flush;
    EXPECT_EQ(buffer.BufferLength(), 1024u);
    stream << 'y' << std::flush;
    EXPECT_EQ(buffer.BufferLength(), 2048u);
    stream << std::endl;
    ASSERT_EQ(RecordedDebugLines().size(), 1u);
    EXPECT_EQ(RecordedDebugLines()[0].text, std::string(1020, 'x') + "y\r\n");
    // The buffer keeps its size for the next line.
    EXPECT_EQ(buffer.BufferLength(), 2048u);
}

TEST_F(DebugOutputTest, UnfinishedTextNeverReachesTheSink) {
    {
        // The inner scope destroys the buffer before the check, so neither the flush nor the
        // destructor may pass "partial" on.
        DebugStreamBuf buffer(0);
        std::ostream stream(&buffer);
        stream << "partial" << std::flush;
    }
    EXPECT_TRUE(RecordedDebugLines().empty());
}

TEST_F(DebugOutputTest, AccessorsUseTheirOwnChannelAndStayTheSameStream) {
    DebugOut() << "out" << std::endl;
    DebugErr() << "err " << 42 << std::endl;
    EXPECT_EQ(&DebugOut(), &DebugOut());
    EXPECT_EQ(RecordedDebugLines(), (std::vector<DebugLine>{{0, "out\r\n"}, {1, "err 42\r\n"}}));
    EXPECT_TRUE(DebugOut().good());
}

} // namespace
