/*
 * Converts string data between UTF-16LE and wide characters by way of a wide string in both
 * directions, and copies the data of other types unchanged.
 */
#include "registry/value_data.h"

#include <cstring>

#include "registry/registry_names.h"

namespace winsim::registry {

std::vector<BYTE> StoredData(DWORD type, const BYTE* data, std::size_t size) {
    if (!IsStringType(type)) {
        return std::vector<BYTE>(data, data + size);
    }
    return EncodeUtf16Le(WideText(data, size));
}

std::vector<BYTE> PresentedData(DWORD type, const BYTE* data, std::size_t size) {
    if (!IsStringType(type)) {
        return std::vector<BYTE>(data, data + size);
    }
    return WideBytes(DecodeUtf16Le(std::vector<BYTE>(data, data + size)));
}

std::vector<BYTE> WideBytes(std::wstring_view text) {
    // An empty text has no bytes, and an empty vector no buffer to copy into.
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(wchar_t));
}

std::wstring WideText(const BYTE* data, std::size_t size) {
    // The division drops a partial last character: with a four-byte wchar_t, 10 bytes give 2
    // characters.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!text.empty()) {
        // Copied rather than read through a cast pointer, as data need not be aligned for wchar_t.
        std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    }
    return text;
}

} // namespace winsim::registry
