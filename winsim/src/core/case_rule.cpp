/*
 * Maps UTF-16 code units to upper case by arithmetic on character ranges, independent of the
 * host's locale. Comparison folds both names one unit at a time without building copies, and
 * equality rests on it, so the two cannot disagree.
 */
#include "core/case_rule.h"

#include <algorithm>

namespace winsim::core {

wchar_t UpperCaseCharacter(wchar_t c) {
    if (c >= L'a' && c <= L'z') {
        return static_cast<wchar_t>(c - 0x20);
    }
    if (c < 0x80) {
        return c;
    }
    // 0xE9 becomes 0xC9. The exceptions are the division sign 0xF7 and final sigma 0x3C2, which
    // would otherwise land on unrelated code points.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F)) {
        return static_cast<wchar_t>(c - 0x20);
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return static_cast<wchar_t>(c - 0x50);
    }
    // Latin Extended-A and Cyrillic supplements alternate upper and lower case.
    if ((c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
         c != 0x17F) ||
        (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF)) {
        // In these two stretches capitals have odd codes, so 0x13A becomes 0x139; elsewhere they
        // are even, so 0x101 becomes 0x100.
        const bool lowerIsOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        const bool isLower = lowerIsOdd ? (c % 2 == 0) : (c % 2 == 1);
        return isLower ? static_cast<wchar_t>(c - 1) : c;
    }
    return c;
}

std::wstring UpperCaseName(std::wstring_view name) {
    std::wstring upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperCaseCharacter);
    return upper;
}

bool NamesEqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
    // Folding never changes a name's length, so names of different sizes differ without a scan.
    return a.size() == b.size() && CompareNamesIgnoringCase(a, b) == 0;
}

int CompareNamesIgnoringCase(std::wstring_view a, std::wstring_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const wchar_t x = UpperCaseCharacter(a[i]);
        const wchar_t y = UpperCaseCharacter(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // With the common part equal, the shorter name sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace winsim::core
