// Wide text to the thread's code page, which follows the LC_CTYPE locale.

#include "winsim/text_conversion.h"

#include <langinfo.h>

#include <clocale>
#include <string>
#include <strings.h>

#include "winsim_internal/utf.h"

namespace {

constexpr UINT kUsAscii = 20127;
constexpr UINT kLatin1 = 28591;
constexpr UINT kWindows1252 = 1252;

// Windows-1252 characters 0x80 to 0x9F; 0 marks the five unused positions.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte for c in a single-byte code page, or -1 when the code page has none.
int SingleByte(UINT codePage, wchar_t c) {
    // wchar_t can be signed; as an unsigned value, a negative character becomes a large number and
    // ends at -1 instead of passing the test for values below 0x80.
    const auto value = static_cast<char32_t>(c);
    if (value < 0x80) {
        return static_cast<int>(value);
    }
    if (codePage == kLatin1 && value <= 0xFF) {
        return static_cast<int>(value);
    }
    if (codePage == kWindows1252) {
        if (value >= 0xA0 && value <= 0xFF) {
            return static_cast<int>(value);
        }
        // The table's index is the byte's distance from 0x80: U+2122 stands at index 25 and so
        // becomes 0x99.
        for (int i = 0; i < 32; ++i) {
            if (kWindows1252High[i] != 0 && kWindows1252High[i] == value) {
                return 0x80 + i;
            }
        }
    }
    return -1;
}

} // namespace

// Yields only code pages that WideCharToMultiByte can convert to; a codeset not named here, or
// none, counts as US-ASCII.
UINT GetACP() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr) {
        return kUsAscii;
    }
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0) {
        return CP_UTF8;
    }
    if (strcasecmp(codeset, "ISO-8859-1") == 0) {
        return kLatin1;
    }
    if (strcasecmp(codeset, "CP1252") == 0) {
        return kWindows1252;
    }
    return kUsAscii;
}

// Converts the whole text into a temporary string first, so the size query and the real call agree
// on the length. Returns the number of bytes, or 0 on failure.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength,
                        LPSTR narrowText, int narrowSize, LPCSTR defaultChar,
                        BOOL* usedDefaultChar) {
    if (wideText == nullptr || wideLength == 0 || narrowSize < 0 ||
        (narrowText == nullptr && narrowSize != 0)) {
        return 0;
    }
    // The aliases must be resolved before the branches below, which compare against concrete code
    // pages.
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) {
        codePage = GetACP();
    }
    // A negative length means NUL-terminated text, and the + 1 converts the terminator too: "AB"
    // with -1 gives 3 bytes in a single-byte code page. With an explicit length of 2 it gives 2
    // bytes and no NUL is added.
    const std::wstring_view text(wideText, wideLength < 0 ? std::wcslen(wideText) + 1
                                                          : static_cast<std::size_t>(wideLength));
    std::string converted;
    if (codePage == CP_UTF8) {
        if (defaultChar != nullptr || usedDefaultChar != nullptr || flags != 0) {
            return 0;
        }
        converted = winsim::EncodeUtf8(text);
    } else if (codePage == kUsAscii || codePage == kLatin1 || codePage == kWindows1252) {
        // Just the first byte of defaultChar is used, so one wide character always becomes one
        // byte in this branch.
        const char fallback = defaultChar != nullptr ? defaultChar[0] : '?';
        bool usedFallback = false;
        for (wchar_t c : text) {
            const int byte = SingleByte(codePage, c);
            usedFallback = usedFallback || byte < 0;
            converted.push_back(byte < 0 ? fallback : static_cast<char>(byte));
        }
        if (usedDefaultChar != nullptr) {
            *usedDefaultChar = usedFallback ? TRUE : FALSE;
        }
    } else {
        return 0;
    }
    const int needed = static_cast<int>(converted.size());
    // A size of 0 asks for the space needed. It must be tested before the check for a short
    // buffer, which would turn the query into a failure.
    if (narrowSize == 0) {
        return needed;
    }
    // A short buffer gets nothing at all, not a truncated text.
    if (narrowSize < needed) {
        return 0;
    }
    converted.copy(narrowText, converted.size());
    return needed;
}
