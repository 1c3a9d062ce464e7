#pragma once
// Tarquent's leading option -profiles:LIST, before the command word as -strict is: the list is
// all, or profile words (domain, private, public) separated by commas, each at most once, in
// any letter case. With it the commands use the firewall's rule interface for those profiles
// (firewall_rule_operations.h) instead of the legacy interface's current profile.

#include <string>

// The option's word, with its colon; in any letter case.
constexpr wchar_t kProfilesOptionPrefix[] = L"-profiles:";

// Whether the entry is the option, whatever its list says.
bool IsProfilesOption(const std::wstring& entry);

// The profiles the option's list names, as NET_FW_PROFILE_TYPE2 bits (all:
// NET_FW_PROFILE2_ALL); false for a list that is empty or holds an empty word, a word that is no
// profile, a word twice, or all beside another word.
bool ReadProfilesOption(const std::wstring& entry, long& profiles);
