#include "profiles_option.h"

#include "platform.h"

namespace {

constexpr std::size_t kPrefixLength = sizeof kProfilesOptionPrefix / sizeof(wchar_t) - 1;

bool IsWord(const std::wstring& text, const wchar_t* word) {
    return _wcsicmp(text.c_str(), word) == 0;
}

} // namespace

bool IsProfilesOption(const std::wstring& entry) {
    return entry.size() >= kPrefixLength &&
           _wcsicmp(entry.substr(0, kPrefixLength).c_str(), kProfilesOptionPrefix) == 0;
}

bool ReadProfilesOption(const std::wstring& entry, long& profiles) {
    if (!IsProfilesOption(entry)) {
        return false;
    }
    const std::wstring list = entry.substr(kPrefixLength);
    if (IsWord(list, L"all")) {
        profiles = NET_FW_PROFILE2_ALL;
        return true;
    }
    static const struct {
        const wchar_t* word;
        long bit;
    } kProfiles[] = {{L"domain", NET_FW_PROFILE2_DOMAIN},
                     {L"private", NET_FW_PROFILE2_PRIVATE},
                     {L"public", NET_FW_PROFILE2_PUBLIC}};
    long named = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(L',', start);
        const std::wstring word = list.substr(start, comma - start);
        long bit = 0;
        for (const auto& profile : kProfiles) {
            if (IsWord(word, profile.word)) {
                bit = profile.bit;
            }
        }
        if (bit == 0 || (named & bit) != 0) {
            return false;
        }
        named |= bit;
        if (comma == std::wstring::npos) {
            break;
        }
        start = comma + 1;
    }
    profiles = named;
    return true;
}
