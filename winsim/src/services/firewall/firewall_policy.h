#pragma once
// The firewall policy of the simulated machine, kept where the platform keeps it since Vista,
// under HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\SharedAccess\Parameters
// \FirewallPolicy: each profile's REG_DWORD values EnableFirewall and DoNotAllowExceptions in
// DomainProfile, StandardProfile (the private profile) and PublicProfile, and the rules as
// REG_SZ values of FirewallRules (firewall_rule.h).
//
// The legacy interface's authorized applications are a view of the rules: a profile's
// authorized application is a program (a rule's App, environment variables expanded,
// compared without regard to case) with inbound allow rules that apply to the profile. It is
// enabled while one of them is active. Adding one writes two rules, TCP and UDP, named by
// new braced GUIDs; rules written by hand count the same, and a value that does not parse
// counts as no rule.
//
// The profile in force follows the category of the machine's network (network_location.h):
// public, private, or domain on a machine in a domain.
//
// The functions return a core::Result; every change needs an administrator.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "registry/firewall_rule.h"
#include "winsim/netfw.h"

namespace winsim::services {

// Below HKEY_LOCAL_MACHINE.
inline constexpr const wchar_t* kFirewallPolicyKey =
    L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";

// An authorized application as the legacy interface sees it.
struct Entry {
    std::wstring path;
    std::wstring name;
    std::wstring remoteAddresses = L"*";
    bool enabled = true;
};

// Remote addresses an entry may carry: "*" (any), "LocalSubNet" or a list of IPv4 addresses
// and ranges separated by commas; not empty and no colon or '|'.
bool ValidRemoteAddresses(std::wstring_view addresses);

// The public profile, which the legacy enumeration has no value for: the legacy interface's
// current profile on a public network, whose type it reports as this value.
inline constexpr NET_FW_PROFILE_TYPE kPublicProfileType = NET_FW_PROFILE_TYPE_MAX;

// The profile in force, by the network's category: the domain profile, the standard (private)
// one, or kPublicProfileType.
NET_FW_PROFILE_TYPE CurrentProfileType();

// The profile's bit of the rules' Profile fields (registry::ProfileBits).
unsigned ProfileBitOf(NET_FW_PROFILE_TYPE profile);

// A REG_DWORD flag of the profile (EnableFirewall, DoNotAllowExceptions, ...): missing means
// fallback; a value that is not a REG_DWORD is InvalidData.
core::Result ReadProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool fallback,
                             bool& value);
core::Result WriteProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool value);

// The number of programs authorized in the profile.
core::Result CountEntries(NET_FW_PROFILE_TYPE profile, long& count);

// The program's entry in the profile, from its first rule there (path as that rule writes
// it): NotFound when none is listed.
core::Result FindEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path, Entry& entry);

// Authorizes the program in the profile: its rules there are replaced by two new ones.
core::Result AddEntry(NET_FW_PROFILE_TYPE profile, const Entry& entry);

// Changes the listed program's rules in the profile from what was to what is now: only the
// fields that differ are written. A program renamed to one that is listed too replaces it.
core::Result ChangeEntry(NET_FW_PROFILE_TYPE profile, const Entry& was, const Entry& now);

// Takes the program out of the profile: a rule of it that applies to that profile alone is
// deleted, one that applies to others too keeps those. A program that is not listed is no
// error, and nothing changes.
core::Result RemoveEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path);

// The version token a rule's data starts with, as each Windows writes it: v2.10, the grammar's
// documented example, up to Windows 8.1; v2.30 on Windows 10 and 11, the lowest token their
// exports show (the token of each build is not documented). By the build number the machine
// reports (CurrentBuildNumber), v2.10 when it reports none.
inline constexpr const wchar_t* kRuleVersionBeforeWindows10 = L"v2.10";
inline constexpr const wchar_t* kRuleVersionWindows10 = L"v2.30";
const wchar_t* RuleVersionForBuild(unsigned long build);
const wchar_t* MachineRuleVersion();

// The two inbound allow rules, TCP and UDP, that an entry becomes in the profile.
std::vector<registry::FirewallRule> RulesForEntry(const Entry& entry, NET_FW_PROFILE_TYPE profile);

// Writes a rule under a new braced GUID; inside the caller's write transaction of
// HKEY_LOCAL_MACHINE, whoever the user is.
core::Result AddRule(const registry::FirewallRule& rule);

// The rule interface's view: every value of FirewallRules that parses, by its value name.
struct NamedRule {
    std::wstring id;
    registry::FirewallRule rule;
};

// Every rule, in the store's order.
core::Result ListRules(std::vector<NamedRule>& rules);

// The rule of that id: NotFound when it is gone or no longer parses.
core::Result ReadRuleById(const std::wstring& id, registry::FirewallRule& rule);

// Adds a rule under a new braced GUID, in one transaction; needs an administrator.
core::Result AddNewRule(const registry::FirewallRule& rule);

// Writes the rule of that id again; NotFound when it is gone. Needs an administrator.
core::Result RewriteRule(const std::wstring& id, const registry::FirewallRule& rule);

// Deletes the first rule (in the store's order) whose Name is name, exactly; none is no error.
// Needs an administrator.
core::Result RemoveRuleNamed(const std::wstring& name);

} // namespace winsim::services
