/*
 * Turns a type name and a text into a registry type number and the bytes to store. EncodeValueData
 * picks a branch by the exact, case-sensitive type name. Number and binary data both go through
 * ParseNumber, which bounds the value by a limit the branch passes in. Text that does not fit
 * comes back as an InvalidData result with a message for the user, and the outputs are then not to
 * be used.
 */
#include "reg_value_data.h"

#include <cstdint>

#include "commands.h"
#include "registry/value_data.h"

namespace winsim::tools {
namespace {

// Takes the whole text or fails; a sign, a space or a stray letter makes it false. A prefix needs
// a digit after it: "0x" alone is read as decimal and fails at the x. The limit must be at least
// 15, or the subtraction below would wrap.
bool ParseNumber(const std::wstring& text, std::uint64_t limit, std::uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    const std::wstring digits = hex ? text.substr(2) : text;
    if (digits.empty()) {
        return false;
    }
    value = 0;
    for (wchar_t c : digits) {
        int digit;
        if (c >= L'0' && c <= L'9') {
            digit = c - L'0';
        } else if (hex && c >= L'a' && c <= L'f') {
            digit = c - L'a' + 10;
        } else if (hex && c >= L'A' && c <= L'F') {
            digit = c - L'A' + 10;
        } else {
            return false;
        }
        const unsigned base = hex ? 16 : 10;
        // Tests before multiplying, so value never passes the limit or wraps. With limit
        // 4294967295 and value 429496729, a next digit 5 gives (4294967295 - 5) / 10 = 429496729
        // and is taken; a 6 gives 429496728 and is refused.
        if (value > (limit - static_cast<unsigned>(digit)) / base) {
            return false;
        }
        value = value * base + static_cast<unsigned>(digit);
    }
    return true;
}

} // namespace

core::Result EncodeValueData(const std::wstring& typeName, const std::wstring& text,
                             const std::wstring& separator, DWORD& type, std::vector<BYTE>& bytes) {
    const auto refuse = [](std::string why) {
        return core::Result::Failure(core::Fault::InvalidData, std::move(why));
    };
    if (typeName == L"REG_SZ" || typeName == L"REG_EXPAND_SZ") {
        type = typeName == L"REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        bytes = registry::WideBytes(text + L'\0');
    } else if (typeName == L"REG_MULTI_SZ") {
        type = REG_MULTI_SZ;
        std::wstring joined;
        std::size_t start = 0;
        // Empty text skips the loop and gives an empty list, just the closing NUL. With the
        // separator \0, the text a\0b becomes a, NUL, b, NUL and the closing NUL.
        while (!text.empty()) {
            const std::size_t end = text.find(separator, start);
            const std::wstring part =
                text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            // An empty string would end the list early for a reader, so two separators in a row,
            // or one at the start or end, are refused.
            if (part.empty()) {
                return refuse("REG_MULTI_SZ data cannot hold an empty string.");
            }
            joined += part + L'\0';
            if (end == std::wstring::npos) {
                break;
            }
            start = end + separator.size();
        }
        bytes = registry::WideBytes(joined + L'\0');
    } else if (typeName == L"REG_DWORD" || typeName == L"REG_QWORD") {
        const bool dword = typeName == L"REG_DWORD";
        type = dword ? REG_DWORD : REG_QWORD;
        std::uint64_t value = 0;
        if (!ParseNumber(text.empty() ? L"0" : text, dword ? 0xFFFFFFFFull : ~0ull, value)) {
            return refuse("Invalid " + Utf8(typeName) + " data '" + Utf8(text) +
                          "': give a decimal number or 0x and hex digits" +
                          (dword ? " up to 0xffffffff." : "."));
        }
        // Lowest byte first: 258 is 0x102 and gives 02 01 00 00 as a REG_DWORD.
        for (int i = 0; i < (dword ? 4 : 8); ++i) {
            bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
        }
    } else if (typeName == L"REG_BINARY" || typeName == L"REG_NONE") {
        type = typeName == L"REG_BINARY" ? REG_BINARY : REG_NONE;
        std::uint64_t value = 0;
        if (text.size() % 2 != 0) {
            return refuse("Invalid " + Utf8(typeName) + " data '" + Utf8(text) +
                          "': give an even number of hex digits.");
        }
        for (std::size_t i = 0; i < text.size(); i += 2) {
            // The added 0x makes ParseNumber read the pair as hex. A prefix in the data itself
            // fails, since its x is no digit.
            if (!ParseNumber(L"0x" + text.substr(i, 2), 0xFF, value)) {
                return refuse("Invalid " + Utf8(typeName) + " data '" + Utf8(text) +
                              "': give an even number of hex digits.");
            }
            bytes.push_back(static_cast<BYTE>(value));
        }
    } else {
        return refuse("Unknown value type '" + Utf8(typeName) + "'.");
    }
    return core::Result::Success();
}

} // namespace winsim::tools
