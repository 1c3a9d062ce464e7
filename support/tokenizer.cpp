/*
 * Cuts a wide text into tokens in one pass, copying the pieces into a list that Tokenize empties
 * first. The scan keeps the start of the current piece and the quote character that is open, if
 * there is one. At a delimiter or quote it hands the piece to AddToken, which applies the rules
 * for empty tokens and trimming and returns where the next piece starts.
 */
#include "tokenizer.h"

#include <cwchar>

namespace {
constexpr wchar_t kTrimSet[] = L" ";
constexpr std::size_t kReservedTokens = 10;

bool Contains(const std::wstring& set, wchar_t c) {
    return c != L'\0' && set.find(c) != std::wstring::npos;
}
} // namespace

Tokenizer::Tokenizer(const wchar_t* delimiters, bool keepEmpty, const wchar_t* quotes)
    : delimiters_(delimiters != nullptr ? delimiters : L","),
      quotes_(quotes != nullptr ? quotes : L""), keepEmpty_(keepEmpty) {
    tokens_.reserve(kReservedTokens);
}

void Tokenizer::Tokenize(const wchar_t* text, std::size_t length) {
    tokens_.clear();
    if (text == nullptr || text[0] == L'\0') {
        return;
    }
    const wchar_t* start = text;
    wchar_t openQuote = L'\0';
    for (const wchar_t* p = text; p < text + length; ++p) {
        const wchar_t c = *p;
        if (openQuote != L'\0') {
            // Inside a quoted span only the opening character means anything.
            if (c == openQuote) {
                // Forced, so that a pair of quotes with nothing between them gives an empty token
                // even when keepEmpty is off.
                start = AddToken(start, p, true);
                openQuote = L'\0';
            }
        } else if (Contains(quotes_, c)) {
            start = AddToken(start, p, false);
            openQuote = c;
        } else if (Contains(delimiters_, c)) {
            start = AddToken(start, p, false);
        }
    }
    // The piece after the last separator. For "a," start is already at the terminator, so no
    // second token is added, even with keepEmpty.
    if (openQuote == L'\0' && *start != L'\0') {
        AddToken(start, text + length, false);
    }
}

const wchar_t* Tokenizer::AddToken(const wchar_t* begin, const wchar_t* end, bool force) {
    if (begin > end) {
        return end + 1;
    }
    if (begin == end) {
        if (force || keepEmpty_) {
            tokens_.emplace_back();
        }
    } else if (!trim) {
        tokens_.emplace_back(begin, end);
    } else if (keepEmpty_) {
        // A token of spaces alone stays in the list, empty.
        tokens_.emplace_back(begin, end);
        TrimChars(tokens_.back(), kTrimSet);
    } else {
        std::wstring token(begin, end);
        TrimChars(token, kTrimSet);
        if (!token.empty()) {
            tokens_.push_back(std::move(token));
        }
    }
    return end + 1;
}

void TrimChars(std::wstring& text, const wchar_t* set) {
    if (text.empty()) {
        return;
    }
    // wcschr finds the terminator when asked for NUL, so without the first test a NUL in the text
    // would count as part of the set.
    const auto inSet = [set](wchar_t c) { return c != L'\0' && std::wcschr(set, c) != nullptr; };
    std::size_t first = 0;
    while (first < text.size() && inSet(text[first])) {
        ++first;
    }
    std::size_t last = text.size() - 1;
    while (last > 0 && inSet(text[last])) {
        --last;
    }
    // Nothing but characters of the set: for two spaces first stops at 2 and last at 0.
    if (first > last) {
        text.clear();
    } else {
        text = text.substr(first, last - first + 1);
    }
}
