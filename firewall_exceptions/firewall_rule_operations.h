#pragma once
// The operations of Tarquent's -profiles: option, on the firewall's rule interface of Vista and
// later (INetFwPolicy2, INetFwRules, INetFwRule). Each one initialises COM for its own
// duration, prints nothing and keeps nothing.
//
// The rules they make are recognised by their Grouping, kTarquentRuleGroup, with the program
// as ApplicationName (compared without regard to case) and inbound allow: -add makes two, TCP
// and UDP, named by the friendly name, for the profiles asked for.

#include "platform.h"

inline constexpr wchar_t kTarquentRuleGroup[] = L"Tarquent";

// profiles: NET_FW_PROFILE_TYPE2 bits, or NET_FW_PROFILE2_ALL.

// Takes those profiles out of the rules this option made for the program, then adds its two
// rules for them: S_OK, or the first failure.
HRESULT FirewallAddForProfiles(const wchar_t* path, const wchar_t* name, long profiles);

// Takes those profiles out of the rules this option made for the program: a rule that applies
// to none of the others is removed, one that applies to others too keeps them. None is no
// error.
HRESULT FirewallRemoveForProfiles(const wchar_t* path, long profiles);

// True exactly when, in every profile in force now (get_CurrentProfileTypes), inbound traffic
// is not all blocked and an enabled inbound allow rule names the program.
bool FirewallCanLaunchInCurrentProfiles(const wchar_t* path);
