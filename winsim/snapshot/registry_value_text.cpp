/*
 * Turns a registry value's type into its name and its data into text, choosing the form by type
 * first and then, for numbers, by length. Data whose length does not fit its number type falls
 * through to plain hex.
 */
#include "registry_value_text.h"

#include <cstdint>
#include <cstdio>

#include "core/utf.h"
#include "registry/registry_names.h"
#include "registry/value_data.h"

namespace winsim::snapshot {

const char* RegistryTypeName(DWORD type) {
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "REG_UNKNOWN";
    }
}

std::string RegistryDataText(DWORD type, const std::vector<BYTE>& data) {
    if (registry::IsStringType(type)) {
        std::wstring text = registry::WideText(data.data(), data.size());
        if (type != REG_MULTI_SZ) {
            return core::EncodeUtf8(registry::UpToNul(text));
        }
        // Drops the closing NULs, so the strings a and b, held as a NUL b NUL NUL, print as a\0b.
        // Empty strings at the end go with them.
        while (!text.empty() && text.back() == L'\0') {
            text.pop_back();
        }
        std::string joined;
        for (wchar_t c : text) {
            joined += c == L'\0' ? std::string("\\0") : core::EncodeUtf8(std::wstring(1, c));
        }
        return joined;
    }
    char number[24];
    // A REG_DWORD of another length is no number: the three bytes 01 02 03 print as 010203.
    if (type == REG_DWORD && data.size() == 4) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            // The lowest byte is stored first, so the loop runs from the last: 01 02 00 00 becomes
            // 0x201.
            value = (value << 8) | data[static_cast<std::size_t>(i)];
        }
        std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(value));
        return number;
    }
    if (type == REG_QWORD && data.size() == 8) {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i) {
            value = (value << 8) | data[static_cast<std::size_t>(i)];
        }
        std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(value));
        return number;
    }
    std::string hex;
    for (BYTE byte : data) {
        std::snprintf(number, sizeof number, "%02X", byte);
        hex += number;
    }
    return hex;
}

} // namespace winsim::snapshot
