// GUIDs: new random identifiers and their braced key form; and proxy security, which has
// nothing to do here because every object is in process.

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "winsim/com.h"
#include "winsim_internal/guid_key_form.h"

namespace {

bool FillRandom(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void PutHex(wchar_t*& out, unsigned long value, int digits) {
    static const wchar_t hex[] = L"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        *out++ = hex[(value >> shift) & 0xF];
    }
}

} // namespace

HRESULT CoCreateGuid(GUID* guid) {
    if (guid == nullptr) {
        return E_INVALIDARG;
    }
    GUID fresh;
    if (!FillRandom(&fresh, sizeof(fresh))) {
        return E_FAIL;
    }
    // A version-4 identifier of the standard variant (RFC 4122).
    fresh.Data3 = static_cast<std::uint16_t>((fresh.Data3 & 0x0FFF) | 0x4000);
    fresh.Data4[0] = static_cast<std::uint8_t>((fresh.Data4[0] & 0x3F) | 0x80);
    *guid = fresh;
    return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
    constexpr int keyFormLength = 39; // {8-4-4-4-12} and the NUL
    if (buffer == nullptr || capacity < keyFormLength) {
        return 0;
    }
    wchar_t* out = buffer;
    *out++ = L'{';
    PutHex(out, guid.Data1, 8);
    *out++ = L'-';
    PutHex(out, guid.Data2, 4);
    *out++ = L'-';
    PutHex(out, guid.Data3, 4);
    *out++ = L'-';
    PutHex(out, guid.Data4[0], 2);
    PutHex(out, guid.Data4[1], 2);
    *out++ = L'-';
    for (int i = 2; i < 8; ++i) {
        PutHex(out, guid.Data4[i], 2);
    }
    *out++ = L'}';
    *out = L'\0';
    return keyFormLength;
}

HRESULT CoSetProxyBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
    return S_OK;
}

namespace winsim {

std::wstring KeyForm(REFGUID id) {
    wchar_t text[39] = {};
    // Not looked at: 39 characters always hold the form.
    StringFromGUID2(id, text, 39);
    return text;
}

} // namespace winsim
