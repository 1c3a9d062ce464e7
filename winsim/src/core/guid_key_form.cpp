/*
 * Builds the text in one string, front to back, so the order of the appends is the layout. Data4
 * is written byte by byte, with a hyphen after its second byte.
 */
#include "core/guid_key_form.h"

namespace winsim::core {

namespace {

void PutHex(std::wstring& out, unsigned long value, int digits) {
    static const wchar_t hex[] = L"0123456789ABCDEF";
    // Starting from the highest digit keeps leading zeros: 0x1F with four digits gives 001F.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += hex[(value >> shift) & 0xF];
    }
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

} // namespace winsim::core
