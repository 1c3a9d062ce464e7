// The game identifier's text: ParseGuidText either reads an identifier whose key form parses
// back to the same identifier, or gives E_FAIL and the zero identifier. FormatWide writes the
// text whole or cut to its capacity, always NUL-terminated, and nothing behind the NUL.
//
// Input: one byte, the formatter's capacity; then the text in UTF-8.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "guid_text.h"

namespace {

constexpr wchar_t kUntouched = L'#';

std::string Describe(const GUID& id) {
    wchar_t text[39];
    StringFromGUID2(id, text, 39);
    return fuzz::Printable(text);
}

void CheckParse(const std::wstring& text) {
    GUID id;
    std::memset(&id, 0xAB, sizeof id);
    const HRESULT parsed = ParseGuidText(text.c_str(), &id);
    if (parsed != S_OK) {
        fuzz::ExpectEqual<long>(E_FAIL, parsed, "ParseGuidText's result");
        const GUID zero{};
        if (std::memcmp(&id, &zero, sizeof id) != 0) {
            fuzz::Fail("a text that does not parse leaves " + Describe(id));
        }
        return;
    }
    // The key form, as the programs write it, reads back as the same identifier.
    wchar_t keyForm[39];
    fuzz::ExpectEqual(39, StringFromGUID2(id, keyForm, 39), "StringFromGUID2's count");
    GUID again{};
    fuzz::ExpectEqual<long>(S_OK, ParseGuidText(keyForm, &again), "parsing the key form");
    if (std::memcmp(&id, &again, sizeof id) != 0) {
        fuzz::Fail("the key form " + fuzz::Printable(keyForm) + " reads back as " +
                   Describe(again));
    }
}

void CheckFormat(std::size_t capacity, const std::wstring& text) {
    // %s stops at the first NUL.
    const std::wstring written = text.substr(0, text.find(L'\0'));
    std::vector<wchar_t> buffer(capacity + 8, kUntouched);
    const HRESULT result = FormatWide(buffer.data(), capacity, L"%s", text.c_str());
    std::size_t kept = 0;
    if (capacity == 0) {
        fuzz::ExpectEqual<long>(E_INVALIDARG, result, "FormatWide with capacity 0");
    } else if (written.size() <= capacity - 1) {
        fuzz::ExpectEqual<long>(S_OK, result, "FormatWide of a text that fits");
        kept = written.size();
    } else {
        fuzz::ExpectEqual<long>(kTextDidNotFit, result, "FormatWide of a text that is too long");
        kept = capacity - 1;
    }
    if (capacity == 0) {
        kept = 0;
    } else {
        fuzz::ExpectEqualText(std::wstring_view(written).substr(0, kept),
                              std::wstring_view(buffer.data(), kept), "FormatWide's text");
        fuzz::ExpectEqual<unsigned>(0, buffer[kept], "FormatWide's NUL");
        ++kept;
    }
    for (std::size_t i = kept; i < buffer.size(); ++i) {
        if (buffer[i] != kUntouched) {
            fuzz::Fail("FormatWide wrote behind its NUL, at " + std::to_string(i));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::wstring text = fuzz::Utf8Text(data + 1, size - 1);
    CheckParse(text);
    CheckFormat(data[0], text);
    return 0;
}
