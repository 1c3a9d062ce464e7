/*
 * Pins down how Tokenizer splits text, using tables of inputs and expected tokens that run through
 * the Tokens helper. The tables cover empty tokens kept and dropped, and a separate test turns
 * trimming off. The remaining tests use Tokenizer directly for null arguments and reuse, and check
 * TrimChars by itself.
 */
#include "tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tokenizes as the add flow does: ";" delimits, both quote characters quote, trim on.
std::vector<std::wstring> Tokens(const std::wstring& text, bool keepEmpty = true,
                                 bool trim = true) {
    Tokenizer tokenizer(L";", keepEmpty, L"\"'");
    tokenizer.trim = trim;
    tokenizer.Tokenize(text.c_str(), text.size());
    std::vector<std::wstring> tokens;
    for (std::size_t i = 0; i < tokenizer.TokenCount(); ++i) {
        tokens.push_back(tokenizer.Token(i));
    }
    return tokens;
}

struct TokenCase {
    std::wstring text;
    std::vector<std::wstring> tokens;
};

// A quote character ends the token before it even when that is empty, and the delimiter after a
// closing quote ends another, so 'My Game';game.exe gives "", "My Game", "", "game.exe". Inside
// quotes the delimiter and the other quote character are plain text. A final delimiter adds no
// token, but a space after it does, trimmed to "". Text after an unclosed quote is not returned:
// a;'bc gives "a" and "".
TEST(TokenizerTest, KeepingEmptyTokens) {
    const TokenCase cases[] = {
        {L"Play;game.exe;play", {L"Play", L"game.exe", L"play"}},
        {L"Play;;play", {L"Play", L"", L"play"}},
        {L"Play;game.exe;", {L"Play", L"game.exe"}},
        {L"Play;game.exe; ", {L"Play", L"game.exe", L""}},
        {L";game.exe", {L"", L"game.exe"}},
        {L";;;", {L"", L"", L""}},
        {L"'My Game';game.exe;play", {L"", L"My Game", L"", L"game.exe", L"play"}},
        {L"\"My Game\";game.exe", {L"", L"My Game", L"", L"game.exe"}},
        {L"a'b;c'd", {L"a", L"b;c", L"d"}},
        {L"a;'bc", {L"a", L""}},
        {L"''", {L"", L""}},
        {L"'a;\"b'", {L"", L"a;\"b"}},
        {L" Play ; game.exe", {L"Play", L"game.exe"}},
        {L"Play;  ;x", {L"Play", L"", L"x"}},
        {L"\tPlay\t;x", {L"\tPlay\t", L"x"}},
        {L"' in quotes ';x", {L"", L"in quotes", L"", L"x"}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tokens(c.text), c.tokens) << std::string(c.text.begin(), c.text.end());
    }
}

// Emptiness is judged after trimming, so the blank middle of "a;  ;b" is dropped like that of
// "a;;b".
TEST(TokenizerTest, DroppingEmptyTokens) {
    const TokenCase cases[] = {
        {L"'My Game';game.exe", {L"My Game", L"game.exe"}},
        {L"a;;b", {L"a", L"b"}},
        {L"a;  ;b", {L"a", L"b"}},
        {L"''", {L""}}, // a closing quote forces its token in
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tokens(c.text, false), c.tokens) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(TokenizerTest, WithoutTrimSpacesStay) {
    EXPECT_EQ(Tokens(L" Play ; game.exe", true, false),
              (std::vector<std::wstring>{L" Play ", L" game.exe"}));
}

TEST(TokenizerTest, NullOrEmptyTextAndRepeatedUse) {
    // With null delimiters the comma still splits, so "a,b" gives two tokens. Each later Tokenize
    // call replaces the earlier tokens instead of adding to them.
    Tokenizer tokenizer(nullptr, false, nullptr);
    tokenizer.Tokenize(L"a,b", 3);
    EXPECT_EQ(tokenizer.TokenCount(), 2u);
    tokenizer.Tokenize(L"c", 1);
    ASSERT_EQ(tokenizer.TokenCount(), 1u);
    EXPECT_EQ(tokenizer.Token(0), L"c");
    tokenizer.Tokenize(nullptr, 0);
    EXPECT_EQ(tokenizer.TokenCount(), 0u);
    EXPECT_THROW(tokenizer.Token(0), std::out_of_range);
}

TEST(TrimCharsTest, StripsBothEnds) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L""}, {L" ", L""}, {L"a  ", L"a"}, {L"  a b  ", L"a b"}, {L"\ta", L"\ta"},
    };
    for (const auto& [text, expected] : cases) {
        std::wstring trimmed = text;
        // TrimChars edits its argument in place, hence the copy of the const case. Only the
        // characters passed are stripped, so the tab in "\ta" stays.
        TrimChars(trimmed, L" ");
        EXPECT_EQ(trimmed, expected);
    }
}

} // namespace
