// GUIDs: new random identifiers and their braced key form (written by the core); and proxy
// security, which has nothing to do here because every object is in process.

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "core/guid_key_form.h"
#include "winsim/com.h"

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
    const std::wstring text = winsim::core::KeyForm(guid);
    const int length = static_cast<int>(text.size()) + 1; // {8-4-4-4-12} and the NUL
    if (buffer == nullptr || capacity < length) {
        return 0;
    }
    std::copy(text.c_str(), text.c_str() + length, buffer);
    return length;
}

HRESULT CoSetProxyBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
    return S_OK;
}
