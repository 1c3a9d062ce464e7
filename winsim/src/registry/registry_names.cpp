#include "registry/registry_names.h"

#include "core/utf.h"

namespace winsim::registry {

std::wstring_view RootName(HiveRoot root) {
    return root == HiveRoot::LocalMachine ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER";
}

bool SplitKeyPath(std::wstring_view text, KeyPath& path) {
    path.clear();
    if (text.empty()) {
        return true;
    }
    if (text.front() == L'\\') {
        return false;
    }
    if (text.back() == L'\\') {
        text.remove_suffix(1);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(L'\\', start);
        const std::wstring_view name = text.substr(
            start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        if (name.empty()) {
            return false;
        }
        path.emplace_back(name);
        if (end == std::wstring_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

std::wstring JoinKeyPath(const KeyPath& path, std::size_t from) {
    std::wstring joined;
    for (std::size_t i = from; i < path.size(); ++i) {
        if (!joined.empty()) {
            joined.push_back(L'\\');
        }
        joined += path[i];
    }
    return joined;
}

std::size_t Utf16Length(std::wstring_view name) {
    std::size_t length = 0;
    for (wchar_t c : name) {
        length += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    }
    return length;
}

std::vector<BYTE> EncodeUtf16Le(std::wstring_view text) {
    const std::u16string units = core::ToUtf16(text);
    std::vector<BYTE> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

std::wstring_view UpToNul(std::wstring_view text) {
    return text.substr(0, text.find(L'\0'));
}

std::wstring TextUpToNul(const std::vector<BYTE>& bytes) {
    // Cut in place: the store's writes index every string value's text this way.
    std::wstring text = DecodeUtf16Le(bytes);
    text.resize(UpToNul(text).size());
    return text;
}

std::wstring DecodeUtf16Le(const std::vector<BYTE>& bytes) {
    // Through a small buffer of units, so that long data is not held a second time as units;
    // a buffer never ends between the two units of a pair.
    constexpr std::size_t kBufferUnits = 4096;
    std::wstring text;
    text.reserve(bytes.size() / 2);
    std::u16string units;
    units.reserve(kBufferUnits + 1);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        if (units.size() >= kBufferUnits && (units.back() < 0xD800 || units.back() > 0xDBFF)) {
            text += core::FromUtf16(units);
            units.clear();
        }
    }
    text += core::FromUtf16(units);
    return text;
}

std::vector<BYTE> StringValueData(std::wstring_view text) {
    std::wstring withNul(text);
    withNul.push_back(L'\0');
    return EncodeUtf16Le(withNul);
}

std::vector<BYTE> DwordValueData(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

} // namespace winsim::registry
