#pragma once
// What the fuzz targets share: the input as text, and how a target reports a broken rule.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// The input bytes read as UTF-8 (bytes that are not UTF-8 become U+FFFD), so that seed files
// are plain text.
std::wstring Utf8Text(const std::uint8_t* data, std::size_t size);

// Text for a report: UTF-8, with control characters and non-ASCII escaped.
std::string Printable(std::wstring_view text);

// Reports a rule that the input broke, then aborts so that libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& message);

// Fails with what and both numbers when they differ.
template <typename T> void ExpectEqual(T expected, T actual, const std::string& what) {
    if (expected != actual) {
        Fail(what + ": expected " + std::to_string(expected) + ", got " + std::to_string(actual));
    }
}

void ExpectEqualText(std::wstring_view expected, std::wstring_view actual, const std::string& what);

} // namespace fuzz
