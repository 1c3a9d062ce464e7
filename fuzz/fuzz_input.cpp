/*
 * Turns input bytes into text and broken checks into an abort: ExpectEqualText compares the raw
 * text and, only on a difference, escapes both sides through Printable and hands the message to
 * Fail.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

#include "core/utf.h"

namespace fuzz {

std::wstring Utf8Text(const std::uint8_t* data, std::size_t size) {
    return winsim::core::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}

std::string Printable(std::wstring_view text) {
    std::string out;
    for (const wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code >= 0x20 && code < 0x7F && c != L'\\') {
            out.push_back(static_cast<char>(c));
        } else {
            // The longest escape has 8 hexadecimal digits, 13 characters with the NUL.
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%X}", code);
            out += escaped;
        }
    }
    return out;
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "\nFUZZ CHECK FAILED: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

void ExpectEqualText(std::wstring_view expected, std::wstring_view actual,
                     const std::string& what) {
    if (expected != actual) {
        Fail(what + ": expected \"" + Printable(expected) + "\", got \"" + Printable(actual) +
             "\"");
    }
}

} // namespace fuzz
