// The task-line tokenizer against a plain reading of its rules, written apart from it: the
// same tokens for every text and every setting.
//
// Input: one byte of settings, then the text in UTF-8. Settings: bit 0 keep empty, bit 1
// trim, bits 2-3 the delimiters, bits 4-5 the quotes.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "tokenizer.h"

namespace {

const wchar_t* const kDelimiters[] = {nullptr, L";", L";,", L" "};
const wchar_t* const kQuotes[] = {nullptr, L"\"'", L"\"", L";'"};

bool InSet(const std::wstring& set, wchar_t c) {
    return c != L'\0' && set.find(c) != std::wstring::npos;
}

// Spaces off both ends; the first character is never looked at from the back.
std::wstring Trimmed(const std::wstring& text) {
    if (text.empty()) {
        return text;
    }
    std::size_t first = 0;
    while (first < text.size() && text[first] == L' ') {
        ++first;
    }
    std::size_t last = text.size() - 1;
    while (last > 0 && text[last] == L' ') {
        --last;
    }
    return first > last ? std::wstring() : text.substr(first, last - first + 1);
}

std::vector<std::wstring> ModelTokens(const std::wstring& text, const std::wstring& delimiters,
                                      const std::wstring& quotes, bool keepEmpty, bool trim) {
    std::vector<std::wstring> tokens;
    if (text.empty() || text[0] == L'\0') {
        return tokens;
    }
    const auto add = [&](std::size_t begin, std::size_t end, bool force) {
        if (begin > end) {
            return;
        }
        const std::wstring span = text.substr(begin, end - begin);
        if (span.empty()) {
            if (force || keepEmpty) {
                tokens.emplace_back();
            }
        } else if (!trim) {
            tokens.push_back(span);
        } else if (keepEmpty) {
            tokens.push_back(Trimmed(span));
        } else if (!Trimmed(span).empty()) {
            tokens.push_back(Trimmed(span));
        }
    };
    std::size_t start = 0;
    wchar_t open = L'\0';
    for (std::size_t p = 0; p < text.size(); ++p) {
        const wchar_t c = text[p];
        if (open != L'\0') {
            if (c == open) {
                add(start, p, true);
                open = L'\0';
                start = p + 1;
            }
        } else if (InSet(quotes, c)) {
            add(start, p, false);
            open = c;
            start = p + 1;
        } else if (InSet(delimiters, c)) {
            add(start, p, false);
            start = p + 1;
        }
    }
    // The text is NUL-terminated at its length: start may stand on that NUL.
    if (open == L'\0' && start < text.size() && text[start] != L'\0') {
        add(start, text.size(), false);
    }
    return tokens;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t settings = data[0];
    const bool keepEmpty = (settings & 1) != 0;
    const bool trim = (settings & 2) != 0;
    const wchar_t* delimiters = kDelimiters[(settings >> 2) & 3];
    const wchar_t* quotes = kQuotes[(settings >> 4) & 3];
    const std::wstring text = fuzz::Utf8Text(data + 1, size - 1);

    Tokenizer tokenizer(delimiters, keepEmpty, quotes);
    tokenizer.trim = trim;
    tokenizer.Tokenize(text.c_str(), text.size());
    const std::vector<std::wstring> expected =
        ModelTokens(text, delimiters != nullptr ? delimiters : L",",
                    quotes != nullptr ? quotes : L"", keepEmpty, trim);

    fuzz::ExpectEqual(expected.size(), tokenizer.TokenCount(), "token count");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        fuzz::ExpectEqualText(expected[i], tokenizer.Token(i), "token " + std::to_string(i));
    }
    // A second text replaces the tokens of the first.
    tokenizer.Tokenize(L"", 0);
    fuzz::ExpectEqual<std::size_t>(0, tokenizer.TokenCount(), "tokens after an empty text");
    return 0;
}
