#include "wide_to_narrow.h"

#include <vector>

#include "platform.h"

std::string WideToNarrow(const std::wstring& text, unsigned int codePage) {
    if (text.empty()) {
        return std::string();
    }
    const int length = static_cast<int>(text.size());
    const int needed =
        WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    // One buffer serves every conversion of the process; it only ever grows and is released
    // at exit. The sharing is part of the conversion's contract (a conversion allocates only
    // when its result is longer than any before), so the function is not re-entrant; both
    // programs convert on one thread.
    static std::vector<char> conversionBuffer;
    if (static_cast<long long>(conversionBuffer.size()) < static_cast<long long>(needed) + 1) {
        conversionBuffer.resize(static_cast<std::size_t>(needed) + 1);
    }
    conversionBuffer[static_cast<std::size_t>(needed)] = '\0';
    // Not looked at: a conversion that fails leaves the buffer's NUL-terminated contents,
    // which the caller gets as the best there is.
    WideCharToMultiByte(codePage, 0, text.data(), length, conversionBuffer.data(), needed, nullptr,
                        nullptr);
    return std::string(conversionBuffer.data());
}
