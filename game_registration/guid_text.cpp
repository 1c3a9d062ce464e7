/*
 * Turns game identifiers into text and back, and formats wide text within a given buffer.
 * FormatWide reports a cut text as a failure, so callers can stop before using it; the two GUID
 * conversions stand on their own.
 */
#include "guid_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <cwchar>

HRESULT FormatWide(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) {
    if (capacity > 0x7FFFFFFFu || capacity == 0) {
        return E_INVALIDARG;
    }
    va_list args;
    va_start(args, format);
    // The count leaves the last slot free for the NUL; a longer text makes the call return a
    // negative value.
    const int written = _vsnwprintf(buffer, capacity - 1, format, args);
    va_end(args);
    if (written >= 0 && static_cast<std::size_t>(written) <= capacity - 1) {
        // An output of exactly capacity - 1 characters comes back without its NUL.
        buffer[written] = L'\0';
        return S_OK;
    }
    buffer[capacity - 1] = L'\0';
    return kTextDidNotFit;
}

GuidKeyForm::GuidKeyForm(const GUID& id) {
    // Not looked at: the buffer holds exactly the 38 characters and the NUL, so it cannot fail.
    StringFromGUID2(id, text_, 39);
}

HRESULT ParseGuidText(const wchar_t* text, GUID* id) {
    unsigned int numbers[10] = {};
    unsigned int data1 = 0;
    // %X stores a whole unsigned int, so the narrower fields are read into numbers and narrowed
    // below.
    const int converted = swscanf(text, L"{%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X}", &data1,
                                  &numbers[0], &numbers[1], &numbers[2], &numbers[3], &numbers[4],
                                  &numbers[5], &numbers[6], &numbers[7], &numbers[8], &numbers[9]);
    if (converted != 11) {
        std::memset(id, 0, sizeof(GUID));
        return E_FAIL;
    }
    id->Data1 = data1;
    id->Data2 = static_cast<std::uint16_t>(numbers[0] & 0xFFFF);
    id->Data3 = static_cast<std::uint16_t>(numbers[1] & 0xFFFF);
    for (int i = 0; i < 8; ++i) {
        id->Data4[i] = static_cast<std::uint8_t>(numbers[2 + i] & 0xFF);
    }
    return S_OK;
}
