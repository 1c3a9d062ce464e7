#include "core/guid_key_form.h"

#include <cstdint>

namespace winsim::core {

namespace {

void PutHex(std::wstring& out, unsigned long value, int digits) {
    static const wchar_t hex[] = L"0123456789ABCDEF";
    // Starting from the highest digit keeps leading zeros: 0x1F with four digits gives 001F.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += hex[(value >> shift) & 0xF];
    }
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    return -1;
}

} // namespace

std::wstring KeyForm(REFGUID id) {
    std::wstring text;
    text.reserve(38);
    text += L'{';
    PutHex(text, id.Data1, 8);
    text += L'-';
    PutHex(text, id.Data2, 4);
    text += L'-';
    PutHex(text, id.Data3, 4);
    text += L'-';
    PutHex(text, id.Data4[0], 2);
    PutHex(text, id.Data4[1], 2);
    text += L'-';
    for (int i = 2; i < 8; ++i) {
        PutHex(text, id.Data4[i], 2);
    }
    text += L'}';
    return text;
}

bool ParseKeyForm(std::wstring_view text, GUID& id) {
    static constexpr std::wstring_view kPattern = L"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != kPattern.size()) {
        return false;
    }
    unsigned char bytes[16] = {};
    int nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kPattern[i] != L'x') {
            if (text[i] != kPattern[i]) {
                return false;
            }
            continue;
        }
        const int digit = HexDigit(text[i]);
        if (digit < 0) {
            return false;
        }
        bytes[nibble / 2] = static_cast<unsigned char>(bytes[nibble / 2] << 4 | digit);
        ++nibble;
    }
    id.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
               static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    id.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) {
        id.Data4[i] = bytes[8 + i];
    }
    return true;
}

} // namespace winsim::core
