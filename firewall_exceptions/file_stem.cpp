/*
 * Scans the path once from its end, so the first full stop met is the last one in the name, and
 * the first separator met ends the search.
 */
#include "file_stem.h"

std::wstring FileStem(const std::wstring& path) {
    if (path.empty()) {
        return std::wstring();
    }
    const auto last = static_cast<long long>(path.size()) - 1;
    // Equal to last until a full stop is met; later ones are then ignored, so "a.b.exe" gives
    // "a.b".
    long long stemEnd = last;
    for (long long i = last; i >= 0; --i) {
        const wchar_t c = path[static_cast<std::size_t>(i)];
        if (c == L'.' && stemEnd == last) {
            if (i == 0) {
                return std::wstring();
            }
            stemEnd = i - 1;
        } else if (c == L'\\' || c == L'/') {
            if (i == last || stemEnd - i < 1) {
                return std::wstring();
            }
            return path.substr(static_cast<std::size_t>(i + 1),
                               static_cast<std::size_t>(stemEnd - i));
        }
    }
    return stemEnd == last ? path : path.substr(0, static_cast<std::size_t>(stemEnd + 1));
}
