/*
 * Checks the bounded wide formatter and the parser that turns the braced text form of an
 * identifier into a GUID. The formatter tests fill a buffer with '#' first, so that both the text
 * and the untouched rest can be compared. The parser tests start from an identifier of sevens,
 * which shows that the result was really written, on success and on failure alike. The last test
 * joins the two: it formats identifiers as text and expects the parser to give the same ones back.
 */
#include "guid_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

TEST(FormatWideTest, RejectsZeroAndHugeCapacitiesWithoutWriting) {
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(FormatWide(buffer, 0, L"%s", L"x"), E_INVALIDARG);
    // This is 2^31, one more than the largest int. The buffer has only four elements, so the
    // capacity must be refused before it is relied on.
    EXPECT_EQ(FormatWide(buffer, 0x80000000u, L"%s", L"x"), E_INVALIDARG);
    EXPECT_EQ(buffer[0], L'#');
}

TEST(FormatWideTest, FitsOrIsCutAtCapacityMinusOne) {
    struct Case {
        std::size_t capacity;
        const wchar_t* value;
        HRESULT result;
        std::wstring text;
    };
    // The capacity counts the NUL: at 1 there is room for nothing else, so "a" gives an empty
    // text, and at 4 "abcd" is cut to "abc". A cut text is still terminated.
    const Case cases[] = {
        {1, L"", S_OK, L""},
        {1, L"a", kTextDidNotFit, L""},
        {4, L"abc", S_OK, L"abc"}, // exactly capacity - 1
        {4, L"abcd", kTextDidNotFit, L"abc"},
        {8, L"ab", S_OK, L"ab"},
    };
    for (const auto& c : cases) {
        // Larger than the largest capacity tried, so the element behind the NUL can be read in
        // each case.
        wchar_t buffer[16];
        std::wmemset(buffer, L'#', 16);
        EXPECT_EQ(FormatWide(buffer, c.capacity, L"%s", c.value), c.result) << c.value;
        EXPECT_EQ(std::wstring(buffer), c.text) << c.value;
        // Nothing is written behind the NUL.
        EXPECT_EQ(buffer[c.text.size() + 1], L'#') << c.value;
    }
}

TEST(FormatWideTest, WideStringsAndIntegers) {
    wchar_t buffer[64];
    // Here %s takes a wide string, as in the Windows wide formats; standard C would read a narrow
    // one.
    EXPECT_EQ(FormatWide(buffer, 64, L"%s\\%s\\%d", L"C:\\Base", L"PlayTasks", -3), S_OK);
    EXPECT_EQ(std::wstring(buffer), L"C:\\Base\\PlayTasks\\-3");
}

// Builds an identifier from plain numbers. At most eight values may be given for d4, as Data4 has
// eight elements; elements not given stay zero.
GUID Make(unsigned d1, unsigned d2, unsigned d3, std::initializer_list<unsigned> d4) {
    GUID g{};
    g.Data1 = d1;
    g.Data2 = static_cast<std::uint16_t>(d2);
    g.Data3 = static_cast<std::uint16_t>(d3);
    int i = 0;
    for (unsigned b : d4) {
        g.Data4[i++] = static_cast<std::uint8_t>(b);
    }
    return g;
}

TEST(ParseGuidTextTest, AcceptsTheInputForm) {
    const GUID expected =
        Make(0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC});
    struct Case {
        const wchar_t* text;
        GUID id;
    };
    // The first three numbers need no leading zeros, while the last two groups are read as pairs
    // of hex digits: 0405-060708090A0B gives the bytes 4 to 11.
    const Case cases[] = {
        {L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}", expected},
        {L"{9a5ea990-3034-4d6f-9128-01f3c61022bc}", expected},
        {L"{9A5EA990-3034-4D6F-9128-01F3C61022BC", expected},          // no closing brace
        {L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}trailing", expected}, // ignored
        {L"{1-2-3-0405-060708090A0B}", Make(1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11})},
        {L"{00000000-0000-0000-0000-000000000000}", GUID_NULL},
    };
    for (const auto& c : cases) {
        // Without this start value the all-zero case would pass even if the parser wrote nothing.
        GUID id = Make(7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7});
        EXPECT_EQ(ParseGuidText(c.text, &id), S_OK) << c.text;
        EXPECT_TRUE(id == c.id) << c.text;
    }
}

TEST(ParseGuidTextTest, RejectsOtherTextsAndZeroesTheIdentifier) {
    // Eleven numbers are needed: the first three and eight byte pairs. The text marked as ten
    // lacks only its last pair.
    const wchar_t* const texts[] = {
        L"",
        L"9A5EA990-3034-4D6F-9128-01F3C61022BC",
        L"{9A5EA990-3034-4D6F-9128}",
        L"{9A5EA990-3034-4D6F-9128-01F3C61022}", // ten numbers
        L"{9A5EA990+3034-4D6F-9128-01F3C61022BC}",
        L"{G-0-0-0000-000000000000}",
    };
    for (const wchar_t* text : texts) {
        // Texts that fail halfway have some valid numbers in front; none of them may remain in the
        // result.
        GUID id = Make(7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7});
        EXPECT_EQ(ParseGuidText(text, &id), E_FAIL) << text;
        EXPECT_TRUE(id == GUID_NULL) << text;
    }
}

TEST(ParseGuidTextTest, KeyFormParsesBackToTheSameIdentifier) {
    // The third identifier has a different value in each byte, so swapped or misplaced bytes would
    // show.
    const GUID ids[] = {
        Make(0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}),
        Make(0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}),
        Make(0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}),
    };
    for (const GUID& id : ids) {
        wchar_t key[64];
        // The key has 38 characters, well within the 64. Zero padding matters for the bytes, which
        // are read back in pairs.
        ASSERT_EQ(FormatWide(key, 64, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                             id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                             id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]),
                  S_OK);
        GUID parsed{};
        EXPECT_EQ(ParseGuidText(key, &parsed), S_OK) << key;
        EXPECT_TRUE(parsed == id) << key;
    }
}

} // namespace
