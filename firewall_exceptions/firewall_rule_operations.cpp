#include "firewall_rule_operations.h"

#include <string>
#include <vector>

#include "com_ptr.h"
#include "missing_windows_declarations.h"

namespace {

constexpr long kProfileBits =
    NET_FW_PROFILE2_DOMAIN | NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;

// The profile bits of a mask (NET_FW_PROFILE2_ALL has them all).
long BitsOf(long profiles) {
    return profiles & kProfileBits;
}

bool SameText(const Bstr& text, const wchar_t* expected) {
    return _wcsicmp(text ? text.Get() : L"", expected) == 0;
}

using RuleList = std::vector<ComPtr<INetFwRule>>;

// The policy and its rules: the policy's own failure, or E_POINTER for one that came back
// empty-handed. The caller holds both, so they are let go newest first.
HRESULT PolicyRules(ComPtr<INetFwPolicy2>& policy, ComPtr<INetFwRules>& rules) {
    HRESULT hr = CoCreateInstance(kClsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER,
                                  kIidINetFwPolicy2, policy.ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    if (!policy) {
        return E_POINTER;
    }
    hr = policy->get_Rules(rules.Receive());
    if (FAILED(hr)) {
        return hr;
    }
    return rules ? S_OK : E_POINTER;
}

// Every rule of the collection, in its order.
HRESULT EveryRule(INetFwRules* rules, RuleList& all) {
    ComPtr<IUnknown> unknown;
    HRESULT hr = rules->get__NewEnum(unknown.Receive());
    if (FAILED(hr)) {
        return hr;
    }
    if (!unknown) {
        return E_POINTER;
    }
    ComPtr<IEnumVARIANT> enumeration;
    hr = unknown->QueryInterface(kIidIEnumVARIANT, enumeration.ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    if (!enumeration) {
        return E_POINTER;
    }
    while (true) {
        Variant item;
        ULONG fetched = 0;
        hr = enumeration->Next(1, item.Receive(), &fetched);
        if (FAILED(hr)) {
            return hr;
        }
        if (hr != S_OK || fetched == 0) {
            return S_OK;
        }
        const VARIANT& value = item.Get();
        if ((value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal != nullptr) {
            ComPtr<INetFwRule> rule;
            if (SUCCEEDED(value.punkVal->QueryInterface(kIidINetFwRule, rule.ReceiveVoid())) &&
                rule) {
                all.push_back(std::move(rule));
            }
        }
    }
}

// An enabled inbound allow rule of the program: its profile bits, or 0 for any other rule (or
// one whose properties cannot be read). With group, only a rule of that Grouping counts, and
// whether it is enabled does not matter.
long ProgramRuleProfiles(INetFwRule* rule, const wchar_t* path, const wchar_t* group) {
    Bstr application;
    Bstr grouping;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    long profiles = 0;
    if (FAILED(rule->get_ApplicationName(application.Receive())) || !SameText(application, path) ||
        FAILED(rule->get_Direction(&direction)) || direction != NET_FW_RULE_DIR_IN ||
        FAILED(rule->get_Action(&action)) || action != NET_FW_ACTION_ALLOW ||
        FAILED(rule->get_Profiles(&profiles))) {
        return 0;
    }
    if (group != nullptr) {
        return SUCCEEDED(rule->get_Grouping(grouping.Receive())) && SameText(grouping, group)
                   ? BitsOf(profiles)
                   : 0;
    }
    return SUCCEEDED(rule->get_Enabled(&enabled)) && enabled != VARIANT_FALSE ? BitsOf(profiles)
                                                                              : 0;
}

// Takes the profiles out of the option's rules of the program (see FirewallRemoveForProfiles).
HRESULT TakeProfilesOut(INetFwRules* rules, const wchar_t* path, long profiles) {
    RuleList all;
    HRESULT hr = EveryRule(rules, all);
    if (FAILED(hr)) {
        return hr;
    }
    const long asked = BitsOf(profiles);
    for (const ComPtr<INetFwRule>& rule : all) {
        const long bits = ProgramRuleProfiles(rule.Get(), path, kTarquentRuleGroup);
        if ((bits & asked) == 0) {
            continue;
        }
        if ((bits & ~asked) != 0) {
            hr = rule->put_Profiles(bits & ~asked);
            if (FAILED(hr)) {
                return hr;
            }
            continue;
        }
        // Rule names need not be unique, and Remove takes a name: the rule gets a name of its
        // own first, so that no other rule of the friendly name goes.
        GUID id = GUID_NULL;
        wchar_t text[64] = {};
        if (FAILED(CoCreateGuid(&id)) || StringFromGUID2(id, text, 64) == 0) {
            return E_FAIL;
        }
        const Bstr unique((std::wstring(kTarquentRuleGroup) + L" " + text).c_str());
        if (!unique) {
            return E_OUTOFMEMORY;
        }
        hr = rule->put_Name(unique.Get());
        if (SUCCEEDED(hr)) {
            hr = rules->Remove(unique.Get());
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// A new inbound allow rule of the program for the profiles, in the option's group.
HRESULT NewRule(const Bstr& path, const Bstr& name, const Bstr& group, long protocol, long profiles,
                ComPtr<INetFwRule>& rule) {
    HRESULT hr = CoCreateInstance(kClsidNetFwRule, nullptr, CLSCTX_INPROC_SERVER, kIidINetFwRule,
                                  rule.ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    if (!rule) {
        return E_POINTER;
    }
    hr = rule->put_Name(name.Get());
    hr = SUCCEEDED(hr) ? rule->put_ApplicationName(path.Get()) : hr;
    hr = SUCCEEDED(hr) ? rule->put_Protocol(protocol) : hr;
    hr = SUCCEEDED(hr) ? rule->put_Direction(NET_FW_RULE_DIR_IN) : hr;
    hr = SUCCEEDED(hr) ? rule->put_Action(NET_FW_ACTION_ALLOW) : hr;
    hr = SUCCEEDED(hr) ? rule->put_Enabled(VARIANT_TRUE) : hr;
    hr = SUCCEEDED(hr) ? rule->put_Profiles(profiles) : hr;
    return SUCCEEDED(hr) ? rule->put_Grouping(group.Get()) : hr;
}

} // namespace

HRESULT FirewallAddForProfiles(const wchar_t* path, const wchar_t* name, long profiles) {
    // An empty program would make rules for every program.
    if (path == nullptr || name == nullptr || path[0] == L'\0' || BitsOf(profiles) == 0) {
        return E_INVALIDARG;
    }
    Bstr pathText(path);
    Bstr nameText(name);
    Bstr group(kTarquentRuleGroup);
    if (!pathText || !nameText || !group) {
        return E_OUTOFMEMORY;
    }
    ComApartment apartment;
    ComPtr<INetFwPolicy2> policy;
    ComPtr<INetFwRules> rules;
    HRESULT hr = PolicyRules(policy, rules);
    if (SUCCEEDED(hr)) {
        hr = TakeProfilesOut(rules.Get(), path, profiles);
    }
    for (const long protocol : {long{NET_FW_IP_PROTOCOL_TCP}, long{NET_FW_IP_PROTOCOL_UDP}}) {
        ComPtr<INetFwRule> rule;
        if (SUCCEEDED(hr)) {
            hr = NewRule(pathText, nameText, group, protocol, profiles, rule);
        }
        if (SUCCEEDED(hr)) {
            hr = rules->Add(rule.Get());
        }
    }
    return hr;
}

HRESULT FirewallRemoveForProfiles(const wchar_t* path, long profiles) {
    if (path == nullptr || path[0] == L'\0' || BitsOf(profiles) == 0) {
        return E_INVALIDARG;
    }
    ComApartment apartment;
    ComPtr<INetFwPolicy2> policy;
    ComPtr<INetFwRules> rules;
    const HRESULT hr = PolicyRules(policy, rules);
    return FAILED(hr) ? hr : TakeProfilesOut(rules.Get(), path, profiles);
}

bool FirewallCanLaunchInCurrentProfiles(const wchar_t* path) {
    if (path == nullptr) {
        return false;
    }
    ComApartment apartment;
    ComPtr<INetFwPolicy2> policy;
    ComPtr<INetFwRules> rules;
    long current = 0;
    if (FAILED(PolicyRules(policy, rules)) || FAILED(policy->get_CurrentProfileTypes(&current)) ||
        BitsOf(current) == 0) {
        return false;
    }
    const long inForce = BitsOf(current);
    for (const long bit : {long{NET_FW_PROFILE2_DOMAIN}, long{NET_FW_PROFILE2_PRIVATE},
                           long{NET_FW_PROFILE2_PUBLIC}}) {
        // A failed read counts as traffic not all blocked: the rules still decide.
        VARIANT_BOOL blocked = VARIANT_FALSE;
        if ((inForce & bit) != 0 &&
            SUCCEEDED(policy->get_BlockAllInboundTraffic(static_cast<NET_FW_PROFILE_TYPE2>(bit),
                                                         &blocked)) &&
            blocked != VARIANT_FALSE) {
            return false;
        }
    }
    RuleList all;
    if (FAILED(EveryRule(rules.Get(), all))) {
        return false;
    }
    long allowed = 0;
    for (const ComPtr<INetFwRule>& rule : all) {
        allowed |= ProgramRuleProfiles(rule.Get(), path, nullptr);
    }
    return (allowed & inForce) == inForce;
}
