#include "wide_to_narrow.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform.h"

namespace {

TEST(WideToNarrowTest, ConvertsInTheThreadCodePage) {
    std::setlocale(LC_CTYPE, "C");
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToNarrow(c.text, CP_THREAD_ACP), c.expected);
    }
}

TEST(WideToNarrowTest, ShorterConversionAfterALongerOneIsNotPolluted) {
    EXPECT_EQ(WideToNarrow(L"a much longer text", CP_THREAD_ACP), "a much longer text");
    EXPECT_EQ(WideToNarrow(L"short", CP_THREAD_ACP), "short");
}

} // namespace
