// The platform's C runtime pieces that differ from the host's C library.

#include "winsim/crt.h"

#include "core/case_rule.h"

#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// Rewrites a format with the platform's wide-printf conventions into the C library's:
// %s and %c take wide arguments unless marked narrow with h (or written %S / %C).
std::wstring ToHostFormat(const wchar_t* format) {
    std::wstring host;
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        host.push_back(*p);
        if (*p != L'%') {
            continue;
        }
        ++p;
        if (*p == L'%') {
            host.push_back(*p);
            continue;
        }
        // Flags, width, precision.
        while (*p != L'\0' && std::wcschr(L"-+ #0123456789.*", *p) != nullptr) {
            host.push_back(*p++);
        }
        bool narrow = false;
        bool wide = false;
        std::wstring length;
        while (*p != L'\0' && std::wcschr(L"hlLqjztI", *p) != nullptr) {
            if (*p == L'I') { // I64, I32, I: the platform's integer sizes.
                if (p[1] == L'6' && p[2] == L'4') {
                    length += L"ll";
                    p += 3;
                } else if (p[1] == L'3' && p[2] == L'2') {
                    p += 3;
                } else {
                    length += L"z";
                    ++p;
                }
                continue;
            }
            if (*p == L'h') {
                narrow = true;
            }
            if (*p == L'l' || *p == L'w') {
                wide = true;
            }
            length.push_back(*p++);
        }
        if (*p == L'\0') {
            host += length;
            break;
        }
        const wchar_t conversion = *p;
        if (conversion == L's' || conversion == L'c') {
            host += (narrow ? L"" : L"l");
            host.push_back(conversion);
        } else if (conversion == L'S' || conversion == L'C') {
            host += (wide ? L"l" : L"");
            host.push_back(static_cast<wchar_t>(std::towlower(conversion)));
        } else {
            host += length;
            host.push_back(conversion);
        }
    }
    return host;
}

} // namespace

// The runtime folds each character to lower case before comparing, as the programs see it
// after setlocale(LC_CTYPE, ""): the machine's one case table read backwards, so "Σ" and "σ"
// are equal but "ς" is not (its upper case is not its own), and "_" sorts before letters.
int _wcsicmp(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        const auto ca = static_cast<std::uint32_t>(winsim::core::LowerCaseCharacter(*a));
        const auto cb = static_cast<std::uint32_t>(winsim::core::LowerCaseCharacter(*b));
        if (ca != cb || ca == 0) {
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
    }
}

int _vsnwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, va_list args) {
    const std::wstring hostFormat = ToHostFormat(format);
    // The C library reports an output that does not fit like an error, so format into a
    // buffer that grows until the whole output fits.
    std::vector<wchar_t> output(256);
    int length = -1;
    while (output.size() <= (1u << 26)) {
        va_list copy;
        va_copy(copy, args);
        length = std::vswprintf(output.data(), output.size(), hostFormat.c_str(), copy);
        va_end(copy);
        if (length >= 0) {
            break;
        }
        output.resize(output.size() * 2);
    }
    if (length < 0) {
        return -1;
    }
    const auto written = static_cast<std::size_t>(length);
    if (written < count) {
        std::wmemcpy(buffer, output.data(), written + 1);
        return length;
    }
    std::wmemcpy(buffer, output.data(), count);
    return written == count ? length : -1;
}

int _snwprintf(wchar_t* buffer, std::size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return result;
}
