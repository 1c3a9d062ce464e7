#pragma once
// Splits a wide text into tokens at delimiter characters, honouring quoted spans; can keep
// empty tokens and strip spaces from both ends of every token.

#include <cstddef>
#include <string>
#include <vector>

class Tokenizer {
public:
    // Null delimiters mean ","; null quotes mean no quoting.
    Tokenizer(const wchar_t* delimiters, bool keepEmpty, const wchar_t* quotes);

    // Replaces the tokens with those of the length characters at text (NUL-terminated at
    // text[length]). An unclosed quote drops the text after it.
    void Tokenize(const wchar_t* text, std::size_t length);

    std::size_t TokenCount() const { return tokens_.size(); }
    const std::wstring& Token(std::size_t index) const { return tokens_.at(index); }

    // Appends the token for [begin, end); force adds it even when empty. Returns end + 1.
    const wchar_t* AddToken(const wchar_t* begin, const wchar_t* end, bool force);

private:
    std::wstring delimiters_;
    std::wstring quotes_;
    std::vector<std::wstring> tokens_;
    bool keepEmpty_;

public:
    // Strip spaces (U+0020 only) from both ends of every token; set before Tokenize. A public
    // field rather than a setter because that is the tokenizer's published shape: callers
    // write it directly between construction and Tokenize.
    bool trim = false;
};

// Removes the characters of set from both ends of text.
void TrimChars(std::wstring& text, const wchar_t* set);
