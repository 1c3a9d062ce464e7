/*
 * Turns the legacy view of authorized programs per profile into operations on rules kept as
 * registry values, and back. Reads parse the rules key into StoredRule lists, filter them with
 * Authorizes or AuthorizesProgram, and fold what is left into a count or an entry. Changes run as
 * a lambda inside ChangePolicy, which checks for an administrator, opens the write transaction and
 * commits when the lambda succeeds. ReadRules, RemoveProgram and AddRule open no transaction of
 * their own, so their caller must hold one. Rules are not cached between calls: an operation that
 * needs them reads the store again.
 */
#include "services/firewall/firewall_policy.h"

#include <algorithm>
#include <cwchar>
#include <set>

#include "core/case_rule.h"
#include "core/guid_key_form.h"
#include "core/machine.h"
#include "core/windows_codes.h"
#include "registry/registry_store.h"
#include "services/network/network_location.h"
#include "winsim/com.h"

// The profiles' flags and the rules are read and written through the registry store, each
// operation in one transaction.

namespace winsim::services {

using core::Fault;
using core::Result;
using registry::AppPathExpander;
using registry::FirewallRule;
using registry::FormatFirewallRule;
using registry::kAllProfiles;
using registry::kDomainProfile;
using registry::kPrivateProfile;
using registry::kPublicProfile;
using registry::ParseFirewallRule;
using registry::SameProgram;
using registry::ValidFieldValue;
namespace {

using registry::HiveRoot;
using registry::KeyId;
using registry::RegistryTransaction;

// Must stay above kRulesPath, which is built from it: objects of one source file are initialized
// in the order they are defined.
const std::wstring kPolicyPath = kFirewallPolicyKey;
const std::wstring kRulesPath = kPolicyPath + L"\\FirewallRules";

// The spelling written into rules. It is compared without regard to case, and RemoteAddressesOf
// reports it to the legacy side as LocalSubNet.
constexpr const wchar_t* kLocalSubnet = L"LocalSubnet";

// A value that is neither the domain nor the public profile falls to StandardProfile. ProfileBitOf
// makes the same choice with the private bit, so flags and rules agree on the profile; change the
// two together.
std::wstring ProfilePath(NET_FW_PROFILE_TYPE profile) {
    return kPolicyPath + L"\\" +
           (profile == NET_FW_PROFILE_DOMAIN ? L"DomainProfile"
            : profile == kPublicProfileType  ? L"PublicProfile"
                                             : L"StandardProfile");
}

// String data, as stored, up to its first NUL.
std::wstring StoredText(const std::vector<BYTE>& data) {
    return registry::TextUpToNul(data);
}

// Runs change in one write transaction of HKEY_LOCAL_MACHINE, for an administrator only.
template <typename Change> Result ChangePolicy(Change change) {
    // Tested before the transaction is opened, so a refused caller never starts a write.
    if (!core::UserIsAdministrator()) {
        return Fault::AccessDenied;
    }
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Write);
    if (!transaction.Status()) {
        return transaction.Status();
    }
    const Result status = change();
    // A failed change returns without Commit, so writes made before the failure are not committed.
    // This is what lets the lambdas below stop halfway through several rules.
    return status.Succeeded() ? transaction.Commit() : status;
}

// A parsed rule with the name of the registry value it came from; the name is needed to write back
// or delete that same value.
struct StoredRule {
    std::wstring id;
    FirewallRule rule;
};

// The FirewallRules key, made when asked to.
Result RulesKey(bool create, KeyId& key) {
    registry::KeyPath path;
    registry::SplitKeyPath(kRulesPath, path);
    // Without create, a missing key comes back as NotFound, which ReadRules turns into an empty
    // list.
    if (!create) {
        return registry::FindKey(HiveRoot::LocalMachine, path, key);
    }
    return registry::AddKeyPath(HiveRoot::LocalMachine, registry::kRootKey, path, key);
}

// Every rule that parses, in the store's order; inside the caller's transaction. With a
// program, only the rules that can be about it: those whose App names it, or names a program
// with an environment variable, found through the store's index without reading the others.
// program is expanded (AppPathExpander).
// The FirewallRules key's id goes to found, 0 when there is none.
Result ReadRules(std::vector<StoredRule>& rules, const std::wstring_view* program = nullptr,
                 KeyId* found = nullptr) {
    KeyId key = 0;
    Result status = RulesKey(false, key);
    // Set before NotFound becomes success below. A missing key and a key without rules both give
    // success and an empty list, and this id is how the caller tells them apart.
    if (found != nullptr) {
        *found = status.Succeeded() ? key : 0;
    }
    if (status == Fault::NotFound) {
        return Result::Success();
    }
    std::vector<registry::StoredValue> values;
    if (status.Succeeded() && program != nullptr) {
        status = registry::FindValuesNamingProgram(HiveRoot::LocalMachine, key, *program, values);
    }
    // Runs when no program was given: it asks for values by rising index until ValueAt fails,
    // normally with NoMoreItems past the last one. A failure to find the key skips both this loop
    // and the lookup above.
    for (DWORD index = 0; status.Succeeded() && program == nullptr; ++index) {
        registry::StoredValue value;
        status = registry::ValueAt(HiveRoot::LocalMachine, key, index, value);
        if (status.Succeeded()) {
            values.push_back(std::move(value));
        }
    }
    // NoMoreItems is the normal end of the enumeration. Any other failure returns before a rule is
    // added, so rules gets no partial list.
    if (!status && status != Fault::NoMoreItems) {
        return status;
    }
    for (registry::StoredValue& value : values) {
        StoredRule stored;
        // A value of another type, or one that does not parse, is passed over without an error, so
        // one bad value does not hide the rest.
        if (value.type == REG_SZ && ParseFirewallRule(StoredText(value.data), stored.rule)) {
            stored.id = std::move(value.name);
            rules.push_back(std::move(stored));
        }
    }
    return Result::Success();
}

// A rule that authorizes its App in the profile.
bool Authorizes(const FirewallRule& rule, unsigned profileBit) {
    // Callers dereference Field(L"App") once this returns true, so the null test here is part of
    // its contract. The profile test is a bit mask: a rule for domain and private does not
    // authorize for the public bit.
    return rule.IsInboundAllow() && (rule.Profiles() & profileBit) != 0 &&
           rule.Field(L"App") != nullptr && !rule.Field(L"App")->empty();
}

// Whether the rule authorizes the program whose expanded path is given; every rule's App is
// expanded with the operation's one expander.
bool AuthorizesProgram(const FirewallRule& rule, unsigned profileBit,
                       std::wstring_view expandedPath, AppPathExpander& expander) {
    // Authorizes has to come first, as it proves that App exists before it is dereferenced.
    return Authorizes(rule, profileBit) && expander.Names(*rule.Field(L"App"), expandedPath);
}

// Formats the whole rule again and stores it as REG_SZ, the one type ReadRules accepts. Under an
// id already in the key it replaces that value; under a new id it adds one.
Result WriteRule(KeyId key, const std::wstring& id, const FirewallRule& rule) {
    return registry::SetValue(HiveRoot::LocalMachine, key, id, REG_SZ,
                              registry::StringValueData(FormatFirewallRule(rule)));
}

// The entry's remote addresses as the rule's RA4 and RA6 fields, and back. The fields take
// the place of the old ones, or stand before App.
void SetRemoteAddresses(FirewallRule& rule, const std::wstring& addresses) {
    auto& fields = rule.fields;
    auto at = std::find_if(fields.begin(), fields.end(), [](const auto& field) {
        return field.first == L"RA4" || field.first == L"RA6";
    });
    // With no address fields to replace, the place is that of App. With no App either, at stays at
    // the end and the addresses are appended.
    if (at == fields.end()) {
        at = std::find_if(fields.begin(), fields.end(),
                          [](const auto& field) { return field.first == L"App"; });
    }
    // Kept as a number, because removing fields below can invalidate the iterator. For Action,
    // Dir, RA4, RA6, App the first address field is at 2, two other fields precede it, and the new
    // ones go in at 2, before App.
    const auto position = std::count_if(fields.begin(), at, [](const auto& field) {
        return field.first != L"RA4" && field.first != L"RA6";
    });
    rule.RemoveFields(L"RA4");
    rule.RemoveFields(L"RA6");
    std::vector<std::pair<std::wstring, std::wstring>> remote;
    // The local subnet is written for both address families, while the parts of a list become RA4
    // fields. For "*" no field is written, and RemoteAddressesOf reads that absence back as "*".
    if (core::NamesEqualIgnoringCase(addresses, kLocalSubnet)) {
        remote = {{L"RA4", kLocalSubnet}, {L"RA6", kLocalSubnet}};
    } else if (addresses != L"*") {
        std::size_t start = 0;
        // Each pass takes the text before a comma, and the rest is added after the loop: for "a,b"
        // the comma is at 1, a is added, start becomes 2, and b follows. Text without a comma
        // gives one field.
        for (std::size_t comma; (comma = addresses.find(L',', start)) != std::wstring::npos;
             start = comma + 1) {
            remote.emplace_back(L"RA4", addresses.substr(start, comma - start));
        }
        remote.emplace_back(L"RA4", addresses.substr(start));
    }
    fields.insert(fields.begin() + position, remote.begin(), remote.end());
}

// Joins the address fields with commas, so RA4 a and RA4 b give "a,b". A local subnet field
// decides the whole answer at once, and addresses gathered before it are dropped.
std::wstring RemoteAddressesOf(const FirewallRule& rule) {
    std::wstring addresses;
    for (const auto& [name, value] : rule.fields) {
        if (name == L"RA4" || name == L"RA6") {
            if (core::NamesEqualIgnoringCase(value, kLocalSubnet)) {
                return L"LocalSubNet";
            }
            addresses += (addresses.empty() ? L"" : L",") + value;
        }
    }
    return addresses.empty() ? L"*" : addresses;
}

// Takes the program out of the profile (see RemoveEntry); inside a write transaction.
Result RemoveProgram(unsigned profileBit, std::wstring_view path) {
    std::vector<StoredRule> rules;
    KeyId key = 0;
    AppPathExpander expander;
    const std::wstring expanded = expander.Expand(path);
    // A view of expanded, which must outlive it; ReadRules takes a pointer to a view so that null
    // can mean all rules.
    const std::wstring_view program = expanded;
    Result status = ReadRules(rules, &program, &key);
    // A missing rules key is first made NotFound and then success below: the program is not
    // listed, so there is nothing to take out.
    if (status.Succeeded() && key == 0) {
        status = Fault::NotFound;
    }
    if (!status) {
        return status == Fault::NotFound ? Result::Success() : status;
    }
    for (StoredRule& stored : rules) {
        if (!AuthorizesProgram(stored.rule, profileBit, expanded, expander)) {
            continue;
        }
        // Clears just this profile. A rule for domain and private, taken out of private, is
        // rewritten for domain; a rule for private alone leaves 0 and is deleted.
        const unsigned remaining = stored.rule.Profiles() & ~profileBit;
        if (remaining == 0) {
            status = registry::DeleteValue(HiveRoot::LocalMachine, key, stored.id);
        } else {
            stored.rule.SetProfiles(remaining);
            status = WriteRule(key, stored.id, stored.rule);
        }
        // The first failure ends the loop. It reaches ChangePolicy, which then does not commit the
        // rules already changed.
        if (!status) {
            return status;
        }
    }
    return Result::Success();
}

// Checked before a change starts, since these texts become fields of a rule. An empty path is
// refused because Authorizes ignores a rule with an empty App, and the entry could never be
// listed.
bool ValidEntry(const Entry& entry) {
    return !entry.path.empty() && ValidFieldValue(entry.path) && ValidFieldValue(entry.name) &&
           ValidRemoteAddresses(entry.remoteAddresses);
}

} // namespace

// The colon test keeps out IPv6 addresses, as SetRemoteAddresses writes the parts of a list as RA4
// fields.
bool ValidRemoteAddresses(std::wstring_view addresses) {
    return !addresses.empty() && addresses.find(L':') == std::wstring_view::npos &&
           ValidFieldValue(addresses);
}

// The public case leaves the switch for the final return, which also serves a category not named
// here: the unknown is treated as public.
NET_FW_PROFILE_TYPE CurrentProfileType() {
    switch (CurrentNetworkCategory()) {
    case NetworkCategory::DomainAuthenticated:
        return NET_FW_PROFILE_DOMAIN;
    case NetworkCategory::Private:
        return NET_FW_PROFILE_STANDARD;
    case NetworkCategory::Public:
        break;
    }
    return kPublicProfileType;
}

// Follows the same order of cases as ProfilePath, with private as the default.
unsigned ProfileBitOf(NET_FW_PROFILE_TYPE profile) {
    return profile == NET_FW_PROFILE_DOMAIN ? kDomainProfile
           : profile == kPublicProfileType  ? kPublicProfile
                                            : kPrivateProfile;
}

Result ReadProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool fallback,
                       bool& value) {
    registry::StoredValue stored;
    const Result status =
        registry::ReadValueAt(HiveRoot::LocalMachine, ProfilePath(profile), valueName, stored);
    // The fallback stands in for a missing value alone. On any other failure, and on InvalidData,
    // value is left as the caller set it.
    if (status == Fault::NotFound) {
        value = fallback;
        return Result::Success();
    }
    if (!status) {
        return status;
    }
    const std::vector<BYTE>& data = stored.data;
    if (stored.type != REG_DWORD || data.size() != 4) {
        return Fault::InvalidData;
    }
    // Any nonzero byte makes the flag true, so byte order does not matter: bytes 0, 1, 0, 0 count
    // as true. The size test above must come first, as four bytes are indexed here.
    value = (data[0] | data[1] | data[2] | data[3]) != 0;
    return Result::Success();
}

// Makes the profile's key when it is missing, in the same transaction as the value, so a failed
// write does not commit an empty key.
Result WriteProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool value) {
    return ChangePolicy([&]() -> Result {
        registry::KeyPath path;
        registry::SplitKeyPath(ProfilePath(profile), path);
        KeyId key = 0;
        const Result status =
            registry::AddKeyPath(HiveRoot::LocalMachine, registry::kRootKey, path, key);
        return status.Succeeded() ? registry::SetValue(HiveRoot::LocalMachine, key, valueName,
                                                       REG_DWORD, registry::DwordValueData(value))
                                  : status;
    });
}

Result CountEntries(NET_FW_PROFILE_TYPE profile, long& count) {
    count = 0;
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Read);
    std::vector<StoredRule> rules;
    const Result status = !transaction.Status() ? transaction.Status() : ReadRules(rules);
    // A set of expanded, upper-cased paths, so a program counts once however many rules it has:
    // the TCP and UDP rules of one AddEntry give 1. When the read fails the list is empty and
    // count is 0.
    std::set<std::wstring> programs;
    AppPathExpander expander;
    for (const StoredRule& stored : rules) {
        if (Authorizes(stored.rule, ProfileBitOf(profile))) {
            programs.insert(core::UpperCaseName(expander.Expand(*stored.rule.Field(L"App"))));
        }
    }
    count = static_cast<long>(programs.size());
    return status;
}

// Folds the program's rules into one entry: path, name and addresses come from the first match,
// while enabled is true if any match is active. An inactive TCP rule and an active UDP rule give
// an enabled entry. When nothing matches, entry is left untouched.
Result FindEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path, Entry& entry) {
    if (path.empty()) {
        return Fault::NotFound;
    }
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Read);
    std::vector<StoredRule> rules;
    AppPathExpander expander;
    const std::wstring expanded = expander.Expand(path);
    const std::wstring_view program = expanded;
    const Result status = !transaction.Status() ? transaction.Status() : ReadRules(rules, &program);
    if (!status) {
        return status;
    }
    bool found = false;
    for (const StoredRule& stored : rules) {
        if (!AuthorizesProgram(stored.rule, ProfileBitOf(profile), expanded, expander)) {
            continue;
        }
        if (!found) {
            const std::wstring* name = stored.rule.Field(L"Name");
            // Starts with enabled false, overriding the default of Entry, so that the line after
            // this block decides it from the rules.
            entry = Entry{*stored.rule.Field(L"App"), name != nullptr ? *name : L"",
                          RemoteAddressesOf(stored.rule), false};
            found = true;
        }
        entry.enabled = entry.enabled || stored.rule.IsActive();
    }
    return found ? Result::Success() : Fault::NotFound;
}

// Build 9600 gives v2.10; 10240 and 19045 give v2.30.
const wchar_t* RuleVersionForBuild(unsigned long build) {
    // Windows 10's first build.
    return build >= 10240 ? kRuleVersionWindows10 : kRuleVersionBeforeWindows10;
}

const wchar_t* MachineRuleVersion() {
    // The build as the registry functions would give it into a buffer of 31 characters.
    constexpr std::size_t kLongestBuild = 31;
    // A missing value, a wrong type or an overlong text ends in the older token instead of an
    // error, so a rule can still be written.
    registry::StoredValue value;
    if (!registry::ReadValueAt(HiveRoot::LocalMachine,
                               L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                               L"CurrentBuildNumber", value) ||
        value.type != REG_SZ) {
        return kRuleVersionBeforeWindows10;
    }
    const std::wstring build = registry::DecodeUtf16Le(value.data);
    if (build.size() > kLongestBuild) {
        return kRuleVersionBeforeWindows10;
    }
    // The conversion stops at the first character that is not a digit, and text without leading
    // digits gives 0, which again selects the older token.
    return RuleVersionForBuild(std::wcstoul(build.c_str(), nullptr, 10));
}

std::vector<FirewallRule> RulesForEntry(const Entry& entry, NET_FW_PROFILE_TYPE profile) {
    std::vector<FirewallRule> rules;
    // Read once, before the loop, so both rules of an entry carry the same token.
    const wchar_t* const version = MachineRuleVersion();
    for (const wchar_t* protocol : {L"6", L"17"}) {
        FirewallRule rule;
        rule.version = version;
        rule.fields = {{L"Action", L"Allow"},
                       {L"Active", entry.enabled ? L"TRUE" : L"FALSE"},
                       {L"Dir", L"In"},
                       {L"Protocol", protocol},
                       {L"Profile", profile == NET_FW_PROFILE_DOMAIN ? L"Domain"
                                    : profile == kPublicProfileType  ? L"Public"
                                                                     : L"Private"}};
        // App is not there yet, so the addresses are appended after Profile, and App and Name
        // follow. That is the same place SetRemoteAddresses uses when it later changes a finished
        // rule.
        SetRemoteAddresses(rule, entry.remoteAddresses);
        rule.fields.emplace_back(L"App", entry.path);
        rule.fields.emplace_back(L"Name", entry.name);
        rules.push_back(std::move(rule));
    }
    return rules;
}

// Adds the rule under a new identifier to the FirewallRules key.
Result AddRuleTo(KeyId key, const FirewallRule& rule) {
    // A fresh GUID is the value name, so adding a rule does not overwrite an existing one. A
    // failure to make one is reported as NotEnoughMemory.
    GUID id = GUID_NULL;
    if (FAILED(CoCreateGuid(&id))) {
        return Fault::NotEnoughMemory;
    }
    return WriteRule(key, core::KeyForm(id), rule);
}

// Makes the rules key if needed, but neither checks the user nor opens a transaction; AddNewRule
// wraps it in ChangePolicy for both.
Result AddRule(const FirewallRule& rule) {
    KeyId key = 0;
    const Result status = RulesKey(true, key);
    return status.Succeeded() ? AddRuleTo(key, rule) : status;
}

Result AddEntry(NET_FW_PROFILE_TYPE profile, const Entry& entry) {
    if (!ValidEntry(entry)) {
        return Fault::InvalidParameter;
    }
    return ChangePolicy([&]() -> Result {
        // The old rules go first, in the same transaction, so the program does not end up with
        // both sets, and a failure while adding does not commit the removal.
        Result status = RemoveProgram(ProfileBitOf(profile), entry.path);
        KeyId key = 0;
        for (const FirewallRule& rule : RulesForEntry(entry, profile)) {
            // The key is made once, on the first pass, and only after the removal succeeded. After
            // a failure the remaining passes do nothing and status keeps the first error.
            if (status.Succeeded() && key == 0) {
                status = RulesKey(true, key);
            }
            if (status.Succeeded()) {
                status = AddRuleTo(key, rule);
            }
        }
        return status;
    });
}

Result ChangeEntry(NET_FW_PROFILE_TYPE profile, const Entry& was, const Entry& now) {
    if (!ValidEntry(now)) {
        return Fault::InvalidParameter;
    }
    const unsigned profileBit = ProfileBitOf(profile);
    return ChangePolicy([&]() -> Result {
        const bool renamed = !SameProgram(was.path, now.path);
        // Must run before the rules are read: it clears the target's own rules from this profile,
        // which would otherwise merge with the renamed ones into a single entry.
        Result status = renamed ? RemoveProgram(profileBit, now.path) : Result::Success();
        std::vector<StoredRule> rules;
        KeyId key = 0;
        AppPathExpander expander;
        const std::wstring expanded = expander.Expand(was.path);
        const std::wstring_view program = expanded;
        if (status.Succeeded()) {
            status = ReadRules(rules, &program, &key);
        }
        // Unlike RemoveProgram, a missing key is an error here, because there is no listed program
        // to change.
        if (status.Succeeded() && key == 0) {
            status = Fault::NotFound;
        }
        bool found = false;
        for (StoredRule& stored : rules) {
            // Once a write has failed, status makes the remaining rules be skipped and the error
            // survives to the return.
            if (!status || !AuthorizesProgram(stored.rule, profileBit, expanded, expander)) {
                continue;
            }
            found = true;
            FirewallRule& rule = stored.rule;
            if (renamed) {
                rule.SetField(L"App", now.path);
            }
            // Fields are compared between was and now, not with the rule itself, so differences
            // between the program's rules survive. If TCP is active and UDP is not, a change of
            // name alone leaves both Active fields as they were.
            if (now.name != was.name) {
                rule.SetField(L"Name", now.name);
            }
            if (now.enabled != was.enabled) {
                rule.SetField(L"Active", now.enabled ? L"TRUE" : L"FALSE");
            }
            if (now.remoteAddresses != was.remoteAddresses) {
                SetRemoteAddresses(rule, now.remoteAddresses);
            }
            status = WriteRule(key, stored.id, rule);
        }
        // Finding no rule gives NotFound, so ChangePolicy does not commit, and the removal of the
        // new path's rules above does not take effect either.
        return status.Succeeded() && !found ? Fault::NotFound : status;
    });
}

// An empty path is InvalidParameter here, while FindEntry answers NotFound for it.
Result RemoveEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path) {
    if (path.empty()) {
        return Fault::InvalidParameter;
    }
    return ChangePolicy([&]() -> Result { return RemoveProgram(ProfileBitOf(profile), path); });
}

// Clears the caller's list first; ReadRules adds nothing on failure, so the list is then empty and
// not stale.
Result ListRules(std::vector<NamedRule>& rules) {
    rules.clear();
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Read);
    std::vector<StoredRule> stored;
    const Result status = !transaction.Status() ? transaction.Status() : ReadRules(stored);
    for (StoredRule& rule : stored) {
        rules.push_back({std::move(rule.id), std::move(rule.rule)});
    }
    return status;
}

// Goes through the parsed list, so a value that exists under this id but does not parse is
// NotFound. Ids are compared without regard to case, and rule is assigned only on a match.
Result ReadRuleById(const std::wstring& id, FirewallRule& rule) {
    std::vector<NamedRule> rules;
    if (const Result listed = ListRules(rules); !listed) {
        return listed;
    }
    for (NamedRule& named : rules) {
        if (core::NamesEqualIgnoringCase(named.id, id)) {
            rule = std::move(named.rule);
            return Result::Success();
        }
    }
    return Fault::NotFound;
}

Result AddNewRule(const FirewallRule& rule) {
    return ChangePolicy([&]() -> Result { return AddRule(rule); });
}

Result RewriteRule(const std::wstring& id, const FirewallRule& rule) {
    return ChangePolicy([&]() -> Result {
        KeyId key = 0;
        registry::StoredValue value;
        Result status = RulesKey(false, key);
        if (status.Succeeded()) {
            // The value must be found first, since setting a value that does not exist would add
            // it. Writing under value.name, the name the lookup gave, keeps the stored spelling
            // when id differs from it in case.
            status = registry::FindValue(HiveRoot::LocalMachine, key, id, value);
        }
        return status.Succeeded() ? WriteRule(key, value.name, rule) : status;
    });
}

Result RemoveRuleNamed(const std::wstring& name) {
    return ChangePolicy([&]() -> Result {
        std::vector<StoredRule> rules;
        KeyId key = 0;
        // A null program reads all rules, as the lookup by program is of no use for a search by
        // Name.
        Result status = ReadRules(rules, nullptr, &key);
        if (status.Succeeded() && key == 0) {
            status = Fault::NotFound;
        }
        if (!status) {
            return status == Fault::NotFound ? Result::Success() : status;
        }
        for (const StoredRule& stored : rules) {
            const std::wstring* ruleName = stored.rule.Field(L"Name");
            // The comparison is exact, case included, and a rule without a Name field never
            // matches, not even an empty name. The return inside the loop limits the deletion to
            // the first match, so rules sharing the name take one call each.
            if (ruleName != nullptr && *ruleName == name) {
                return registry::DeleteValue(HiveRoot::LocalMachine, key, stored.id);
            }
        }
        return Result::Success();
    });
}

} // namespace winsim::services
