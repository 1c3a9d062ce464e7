/*
 * Converts text between UTF-8, UTF-16 and wide strings that hold one code point per element, and
 * rewrites UTF-8 for display. Decoding to wide strings and validation go through one strict
 * sequence check, and encoding wide strings turns whatever is not a scalar value into U+FFFD. The
 * direct routes between UTF-16LE bytes and UTF-8 are lenient instead: an unpaired surrogate
 * becomes a three-byte sequence that the strict check refuses but the lenient reader turns back
 * into the same unit. No state is kept between calls, and the appending functions leave what the
 * output already holds in place.
 */
#include "core/utf.h"

namespace winsim::core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Length of the valid sequence starting at bytes[i], or 0 when it is not one.
std::size_t ValidSequenceLength(std::string_view bytes, std::size_t i, char32_t& value) {
    // Bytes are read as unsigned because a signed char would break the lead-byte comparisons. The
    // caller keeps i below bytes.size(), and must ignore value when 0 is returned, since it may
    // hold a partly built character.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end when the text stops inside
    // a sequence.
    if (i + length > bytes.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80. E2 82 AC passes: 0x02,
    // then 0x82, then 0x20AC, which is at least 0x800.
    if (value < minimum || !IsScalarValue(value)) {
        return 0;
    }
    return length;
}

} // namespace

// Encodes by size alone, without checking c: a surrogate such as 0xD800 comes out as ED A0 80.
// AppendUtf16LeAsUtf8 relies on this, while AppendUtf8 filters its characters first.
void AppendUtf8Character(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | (c >> 6)),
                              static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 2);
    } else if (c < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)),
                              static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {
            static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 4);
    }
}

std::wstring DecodeUtf8(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t value = 0;
        const std::size_t length = ValidSequenceLength(bytes, i, value);
        if (length == 0) {
            // Only one byte is skipped, so decoding resumes at the next possible lead byte; a text
            // ending in the cut-off sequence E2 82 yields two replacements.
            text.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
        } else {
            text.push_back(static_cast<wchar_t>(value));
            i += length;
        }
    }
    return text;
}

void AppendUtf8(std::string& bytes, std::wstring_view text) {
    // Most names are ASCII: written in place while they are, a character at a time after.
    const std::size_t start = bytes.size();
    bytes.resize(start + text.size());
    std::size_t ascii = 0;
    for (; ascii < text.size() && static_cast<char32_t>(text[ascii]) < 0x80; ++ascii) {
        bytes[start + ascii] = static_cast<char>(text[ascii]);
    }
    // Drops the unused tail, so that the push_backs below continue right after the ASCII prefix.
    bytes.resize(start + ascii);
    for (const wchar_t w : text.substr(ascii)) {
        const auto c = static_cast<char32_t>(w);
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
            continue;
        }
        AppendUtf8Character(bytes, IsScalarValue(c) ? c : kReplacement);
    }
}

std::string EncodeUtf8(std::wstring_view text) {
    std::string bytes;
    AppendUtf8(bytes, text);
    return bytes;
}

// Characters above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving D83D and
// DE00. A lone surrogate value passes through unchanged; only values beyond 0x10FFFF are replaced.
std::u16string ToUtf16(std::wstring_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c > 0x10FFFF ? kReplacement : c));
        }
    }
    return units;
}

// Joins a high surrogate with the low one right after it, and keeps an unpaired surrogate as its
// own element, so ToUtf16 gives the same units back.
std::wstring FromUtf16(std::u16string_view units) {
    std::wstring text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            text.push_back(
                static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else {
            text.push_back(static_cast<wchar_t>(u));
        }
    }
    return text;
}

void AppendUtf16LeAsUtf8(std::string& out, const unsigned char* bytes, std::size_t size) {
    // An odd last byte is ignored.
    const std::size_t units = size / 2;
    const auto unit = [&](std::size_t k) {
        return static_cast<char32_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    };
    // Mostly ASCII: written in place while it is, a character at a time after.
    const std::size_t start = out.size();
    out.resize(start + units);
    char* at = out.data() + start;
    std::size_t k = 0;
    for (; k < units && bytes[2 * k + 1] == 0 && bytes[2 * k] < 0x80; ++k) {
        at[k] = static_cast<char>(bytes[2 * k]);
    }
    out.resize(start + k);
    for (; k < units; ++k) {
        const char32_t u = unit(k);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 &&
                   unit(k + 1) <= 0xDFFF) {
            AppendUtf8Character(out, 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
            ++k;
        } else {
            // Also reached by an unpaired surrogate, which is kept in its three-byte form rather
            // than replaced.
            AppendUtf8Character(out, u);
        }
    }
}

// Reads one character at i, which must be below text.size(), and moves i past it. Overlong forms
// and surrogates are accepted. A malformed or cut-off sequence consumes one byte and returns that
// byte's value: for E2 41 the result is 0xE2, and 41 is read by the next call.
char32_t NextUtf8Character(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t value = lead;
    if (lead >= 0xC0 && lead < 0xF8) {
        length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        value = lead & (0x7F >> length);
        if (i + length > text.size()) {
            length = 1;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                length = 1;
                break;
            }
            value = (value << 6) | (next & 0x3F);
        }
        // Discards the bits gathered before the bad byte was met.
        if (length == 1) {
            value = lead;
        }
    }
    i += length;
    return value;
}

void AppendUtf8AsUtf16Le(std::string& out, std::string_view text) {
    // At most two bytes a byte of text; written in place, then cut to size.
    const std::size_t start = out.size();
    // ASCII reaches this bound exactly; a four-byte character needs only four of its eight bytes.
    // The lambda writes through a raw pointer, so out must not be resized until the loop ends, and
    // text must not view out's own storage.
    out.resize(start + 2 * text.size());
    char* at = out.data() + start;
    const auto unit = [&at](char32_t u) {
        *at++ = static_cast<char>(u & 0xFF);
        *at++ = static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            unit(static_cast<unsigned char>(text[i++]));
            continue;
        }
        const char32_t c = NextUtf8Character(text, i);
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

// Empty text is valid. An encoded surrogate is not, so output of AppendUtf16LeAsUtf8 can fail
// here.
bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t value = 0;
        const std::size_t length = ValidSequenceLength(bytes, i, value);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Replaces each encoded surrogate with U+FFFD and copies other bytes as they are. Both forms take
// three bytes, so the length stays the same.
std::string PrintableUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // In valid UTF-8, ED is followed by 80 to 9F; A0 and above marks a surrogate. The bound
    // guarantees three bytes to replace.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xED &&
            static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
            out.append(text.substr(start, i - start));
            out.append("\xEF\xBF\xBD");
            i += 2;
            start = i + 1;
        }
    }
    out.append(text.substr(start));
    return out;
}

// Newline becomes \x0a, while tab and bytes from 0x80 up pass through, which keeps multi-byte
// characters whole.
std::string WithControlCharactersEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace winsim::core
