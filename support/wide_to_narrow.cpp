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
    // One buffer serves every conversion of the process; it only ever grows.
    static std::vector<char> conversionBuffer;
    if (static_cast<long long>(conversionBuffer.size()) < static_cast<long long>(needed) + 1) {
        conversionBuffer.resize(static_cast<std::size_t>(needed) + 1);
    }
    conversionBuffer[static_cast<std::size_t>(needed)] = '\0';
    WideCharToMultiByte(codePage, 0, text.data(), length, conversionBuffer.data(), needed, nullptr,
                        nullptr);
    return std::string(conversionBuffer.data());
}
