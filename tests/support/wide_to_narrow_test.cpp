#include "wide_to_narrow.h"

#include <gtest/gtest.h>

#include "platform.h"
#include "temporary_machine.h"

namespace {

// The thread's code page is the machine's ANSI code page: 1252 on a new simulated machine and
// in the English Windows that the Windows build's tests run on, so both builds write the same
// bytes.
TEST(WideToNarrowTest, ConvertsInTheThreadCodePage) {
    TemporaryMachine machine;
    struct Case {
        std::wstring text;
        std::string expected;
    };
    const Case cases[] = {
        {L"", ""},
        {L"C:\\Games\\Game.exe", "C:\\Games\\Game.exe"},
        // A wide NUL ends the text.
        {std::wstring(L"ab\0cd", 5), "ab"},
        // A character the code page cannot hold becomes its default character.
        {L"a\x4E2D"
         L"b",
         "a?b"},
        // Code page 1252: its own letters and signs, best fits (Ā and ł), and two question
        // marks for a character beyond the Basic Multilingual Plane (two UTF-16 code units).
        {L"C:\\Jeux\\\xC9t\xE9\\\x20AC\x152", "C:\\Jeux\\\xC9t\xE9\\\x80\x8C"},
        {L"\x100\x142", "Al"},
        {L"x\U0001F600y", "x??y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToNarrow(c.text, CP_THREAD_ACP), c.expected);
    }
}

TEST(WideToNarrowTest, ShorterConversionAfterALongerOneIsNotPolluted) {
    TemporaryMachine machine;
    EXPECT_EQ(WideToNarrow(L"a much longer text", CP_THREAD_ACP), "a much longer text");
    EXPECT_EQ(WideToNarrow(L"short", CP_THREAD_ACP), "short");
}

} // namespace
