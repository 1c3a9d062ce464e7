/*
 * Converts between the forms in which the registry code handles names and data: key paths as text
 * or as lists of names, and strings as wide characters or as UTF-16LE bytes. Wide characters here
 * may hold a whole code point, so lengths and conversions allow for surrogate pairs. The functions
 * share no state, and the two decoders differ only in how many units they pass to a common helper.
 */
#include "registry/registry_names.h"

#include "core/utf.h"

namespace winsim::registry {

std::wstring_view RootName(HiveRoot root) {
    return root == HiveRoot::LocalMachine ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER";
}

bool SplitKeyPath(std::wstring_view text, KeyPath& path) {
    path.clear();
    if (text.empty()) {
        // Empty text is valid and gives an empty list, which stands for the root itself.
        return true;
    }
    if (text.front() == L'\\') {
        return false;
    }
    if (text.back() == L'\\') {
        // Just one trailing backslash is forgiven: "A\B\" gives A and B, while "A\\" still ends in
        // an empty name and fails.
        text.remove_suffix(1);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(L'\\', start);
        const std::wstring_view name = text.substr(
            start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        if (name.empty()) {
            // Names split off before the empty one stay in path, so its content counts only when
            // the result is true.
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
    // Starting at from lets a caller leave out leading names, such as a root's name. A start at or
    // past the end gives an empty string.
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
        // A character above 0xFFFF takes a surrogate pair: U+1F600 counts as 2.
        length += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    }
    return length;
}

std::vector<BYTE> EncodeUtf16Le(std::wstring_view text) {
    const std::u16string units = core::ToUtf16(text);
    std::vector<BYTE> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // Low byte first, whatever the host's own order: 0x20AC becomes AC 20.
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

std::wstring_view UpToNul(std::wstring_view text) {
    // Without a NUL, find returns npos and the whole text is kept. The result is a view into the
    // caller's characters and must not outlive them.
    return text.substr(0, text.find(L'\0'));
}

namespace {

// The text of the first units UTF-16LE units of bytes: a pair of surrogates makes one
// character, any other unit (a lone surrogate too) one of its own.
std::wstring DecodeUnits(const std::vector<BYTE>& bytes, std::size_t units) {
    // The caller must ensure that units is at most half the byte count, as nothing is checked
    // here.
    const BYTE* in = bytes.data();
    const auto unit = [in](std::size_t k) {
        return static_cast<char16_t>(in[2 * k] | (in[2 * k + 1] << 8));
    };
    // One character per unit is the most that can result, so the buffer is sized for that and cut
    // down at the end.
    std::wstring text(units, L'\0');
    wchar_t* out = text.data();
    std::size_t length = 0;
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        if (u < 0xD800 || u > 0xDBFF || k + 1 == units || unit(k + 1) < 0xDC00 ||
            unit(k + 1) > 0xDFFF) {
            out[length++] = static_cast<wchar_t>(u);
            continue;
        }
        // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of k then
        // passes over the low surrogate already used.
        out[length++] =
            static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
        ++k;
    }
    text.resize(length);
    return text;
}

} // namespace

std::wstring TextUpToNul(const std::vector<BYTE>& bytes) {
    std::size_t units = 0;
    // Both bytes of a unit must be zero to end the text, since a unit such as 0x0100 has one zero
    // byte. Halving the size leaves out an odd last byte.
    while (units < bytes.size() / 2 && (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0)) {
        ++units;
    }
    return DecodeUnits(bytes, units);
}

std::wstring DecodeUtf16Le(const std::vector<BYTE>& bytes) {
    return DecodeUnits(bytes, bytes.size() / 2);
}

std::vector<BYTE> StringValueData(std::wstring_view text) {
    std::wstring withNul(text);
    // The terminating NUL is part of the stored data: "A" becomes 41 00 00 00, and empty text
    // still gives two bytes.
    withNul.push_back(L'\0');
    return EncodeUtf16Le(withNul);
}

std::vector<BYTE> DwordValueData(DWORD value) {
    // Little-endian by shifting, so 0x12345678 becomes 78 56 34 12.
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

} // namespace winsim::registry
