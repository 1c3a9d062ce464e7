// The firewall's rule interface: the policy of Vista and later (the profiles in force, each
// profile's flags, the rules), the collection of rules and a rule. The rules are the values of
// the same FirewallRules store that the legacy interface's authorized applications are a view
// of (firewall_policy.h), so a rule made through either interface is seen through both.
//
// A rule's properties are its fields: Name, Desc (Description), App (ApplicationName), Svc
// (serviceName), Protocol (absent: any, 256), LPort and RPort (LocalPorts and RemotePorts, one
// field per item of the list, none for "*"), LA4 and RA4 (LocalAddresses and RemoteAddresses,
// the same way), Dir (Direction), Active (Enabled), EmbedCtxt (Grouping), Profile (Profiles:
// one field per bit, none for all) and Action. A rule handed out by the collection writes each
// change to the store at once; one made with CoCreateInstance is written by Add.

#include <string>
#include <vector>

#include "com/com_object.h"
#include "core/windows_codes.h"
#include "missing_windows_declarations.h"
#include "registry/firewall_rule.h"
#include "services/firewall/com_values.h"
#include "services/firewall/firewall_policy.h"
#include "services/firewall/rule_objects.h"
#include "winsim/netfw.h"

namespace winsim::com {

// An explicit specialization has to be declared before the first use of InterfaceId for its type,
// so these four stand above the classes that implement the interfaces.
template <> inline constexpr const IID& InterfaceId<INetFwPolicy2> = kIidINetFwPolicy2;
template <> inline constexpr const IID& InterfaceId<INetFwRules> = kIidINetFwRules;
template <> inline constexpr const IID& InterfaceId<INetFwRule> = kIidINetFwRule;
template <> inline constexpr const IID& InterfaceId<IEnumVARIANT> = kIidIEnumVARIANT;

} // namespace winsim::com

namespace winsim::services {
namespace {

using registry::FirewallRule;

// On the interface, 256 means any protocol. Neither Build nor put_Protocol writes it as a field:
// they leave Protocol out, and get_Protocol turns the absence back into 256.
constexpr long kAnyProtocol = NET_FW_IP_PROTOCOL_ANY;
// The same bits as a long, the type of the interface's masks, so that ProfileBitsOf can test a
// mask without mixing types.
constexpr long kAllProfileBits = registry::kAllProfiles;

// An absent field matches no word, so get_Direction and get_Action fall back to In and Allow for a
// rule that lacks Dir or Action.
bool Is(const std::wstring* value, const wchar_t* word) {
    return value != nullptr && registry::ValidFieldValue(*value) && *value == word;
}

// A list property ("*" or items separated by commas) as the fields it becomes, and back.
std::vector<std::wstring> ListItems(const std::wstring& list) {
    std::vector<std::wstring> items;
    // An empty list and "*" both become no fields, which ListOf reads back as "*".
    if (list.empty() || list == L"*") {
        return items;
    }
    std::size_t start = 0;
    // For "80,443" the first comma is at 2, so "80" is taken and start moves to 3; no further
    // comma is found and the rest, "443", is added after the loop. Items are kept as written, with
    // no trimming of spaces.
    for (std::size_t comma; (comma = list.find(L',', start)) != std::wstring::npos;
         start = comma + 1) {
        items.push_back(list.substr(start, comma - start));
    }
    items.push_back(list.substr(start));
    return items;
}

// Joins the fields of this name in the order the rule holds them: LPort=80 and LPort=443 give
// "80,443", and no such field gives "*".
std::wstring ListOf(const FirewallRule& rule, const wchar_t* field) {
    std::wstring list;
    for (const auto& [name, value] : rule.fields) {
        if (name == field) {
            list += (list.empty() ? L"" : L",") + value;
        }
    }
    return list.empty() ? L"*" : list;
}

// The profile bits a Profiles mask names: all of them for NET_FW_PROFILE2_ALL; false for a
// mask that names none or bits of no profile.
bool ProfileBitsOf(long mask, unsigned& bits) {
    // NET_FW_PROFILE2_ALL is 0x7FFFFFFF and has bits that belong to no profile, so it must be
    // recognised before the test below, which would refuse it.
    if (mask == NET_FW_PROFILE2_ALL) {
        bits = registry::kAllProfiles;
        return true;
    }
    // A mask of 6 passes as private (2) and public (4); 0, a negative number or a mask with a bit
    // outside the known profiles is refused, and bits is left alone.
    if (mask <= 0 || (mask & ~kAllProfileBits) != 0) {
        return false;
    }
    bits = static_cast<unsigned>(mask);
    return true;
}

// The legacy profile of one rule-interface profile bit.
bool LegacyProfileOf(NET_FW_PROFILE_TYPE2 profile, NET_FW_PROFILE_TYPE& type) {
    // Takes exactly one profile. A combination such as domain and private (3), or
    // NET_FW_PROFILE2_ALL, reaches the default and is refused, because a flag is read or written
    // for a single profile.
    switch (profile) {
    case NET_FW_PROFILE2_DOMAIN:
        type = NET_FW_PROFILE_DOMAIN;
        return true;
    case NET_FW_PROFILE2_PRIVATE:
        type = NET_FW_PROFILE_STANDARD;
        return true;
    case NET_FW_PROFILE2_PUBLIC:
        // The legacy enumeration has no member for the public profile, so a constant of winsim's
        // own stands in for it.
        type = kPublicProfileType;
        return true;
    default:
        return false;
    }
}

// The fields of a rule as Windows orders them, from the properties read through any
// implementation of the interface.
class RuleBuilder {
public:
    // The pointer is borrowed without AddRef, so the builder must not outlive the caller's
    // reference; Rules::Add uses it only within its own call.
    explicit RuleBuilder(INetFwRule* source) : source_(source) {}

    // Reads the numeric properties first and checks them together, then adds the fields in order.
    // Each step runs only while hr is a success, so the first getter that fails ends the reading
    // and its code is returned. After a failure the rule may be half filled and must be dropped,
    // as Add does.
    HRESULT Build(FirewallRule& rule) {
        NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
        VARIANT_BOOL enabled = VARIANT_FALSE;
        NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_IN;
        long protocol = kAnyProtocol;
        long profiles = NET_FW_PROFILE2_ALL;
        HRESULT hr = source_->get_Action(&action);
        hr = SUCCEEDED(hr) ? source_->get_Enabled(&enabled) : hr;
        hr = SUCCEEDED(hr) ? source_->get_Direction(&direction) : hr;
        hr = SUCCEEDED(hr) ? source_->get_Protocol(&protocol) : hr;
        hr = SUCCEEDED(hr) ? source_->get_Profiles(&profiles) : hr;
        if (FAILED(hr)) {
            return hr;
        }
        unsigned bits = 0;
        // Another implementation of the interface can return anything, so the values are checked
        // before they become fields. Protocol 6 or 256 passes, 257 does not; ProfileBitsOf also
        // fills bits for use below.
        if ((action != NET_FW_ACTION_ALLOW && action != NET_FW_ACTION_BLOCK) ||
            (direction != NET_FW_RULE_DIR_IN && direction != NET_FW_RULE_DIR_OUT) || protocol < 0 ||
            protocol > kAnyProtocol || !ProfileBitsOf(profiles, bits)) {
            return E_INVALIDARG;
        }
        // The interface has no property for the version, so it comes from the machine and not from
        // the source rule.
        rule.version = MachineRuleVersion();
        // The assignment discards any fields the rule held. Later fields are appended, so the
        // order of the statements from here on is the order of the stored fields.
        rule.fields = {{L"Action", action == NET_FW_ACTION_ALLOW ? L"Allow" : L"Block"},
                       {L"Active", enabled != VARIANT_FALSE ? L"TRUE" : L"FALSE"},
                       {L"Dir", direction == NET_FW_RULE_DIR_IN ? L"In" : L"Out"}};
        if (protocol != kAnyProtocol) {
            rule.fields.emplace_back(L"Protocol", std::to_wstring(protocol));
        }
        rule.fields.emplace_back(L"Profile", L"Domain"); // a place for SetProfiles
        rule.SetProfiles(bits);
        // The lists and texts come after the profile fields. An empty text adds no field, so a
        // rule without a service or a description simply has no Svc or Desc.
        hr = List(&INetFwRule::get_LocalPorts, L"LPort", rule);
        hr = SUCCEEDED(hr) ? List(&INetFwRule::get_RemotePorts, L"RPort", rule) : hr;
        hr = SUCCEEDED(hr) ? List(&INetFwRule::get_LocalAddresses, L"LA4", rule) : hr;
        hr = SUCCEEDED(hr) ? List(&INetFwRule::get_RemoteAddresses, L"RA4", rule) : hr;
        hr = SUCCEEDED(hr) ? Text(&INetFwRule::get_ApplicationName, L"App", rule) : hr;
        hr = SUCCEEDED(hr) ? Text(&INetFwRule::get_serviceName, L"Svc", rule) : hr;
        hr = SUCCEEDED(hr) ? Text(&INetFwRule::get_Name, L"Name", rule) : hr;
        hr = SUCCEEDED(hr) ? Text(&INetFwRule::get_Description, L"Desc", rule) : hr;
        return SUCCEEDED(hr) ? Text(&INetFwRule::get_Grouping, L"EmbedCtxt", rule) : hr;
    }

private:
    using Getter = HRESULT (STDMETHODCALLTYPE INetFwRule::*)(BSTR*);

    // The getter hands over a BSTR that the caller must free. Its text is copied into a wstring
    // first; value starts as null, so freeing it is harmless when the getter fails without setting
    // it.
    HRESULT Read(Getter getter, std::wstring& text) {
        BSTR value = nullptr;
        const HRESULT hr = (source_->*getter)(&value);
        text = TextOf(value);
        SysFreeString(value);
        if (SUCCEEDED(hr) && !registry::ValidFieldValue(text)) {
            return E_INVALIDARG; // the grammar cannot hold a bar
        }
        return hr;
    }
    HRESULT Text(Getter getter, const wchar_t* field, FirewallRule& rule) {
        std::wstring text;
        const HRESULT hr = Read(getter, text);
        if (SUCCEEDED(hr) && !text.empty()) {
            rule.fields.emplace_back(field, text);
        }
        return hr;
    }
    // Adds one field per item, all under the same name. "*" adds none, and so does the empty text
    // left by a getter that failed without giving a string.
    HRESULT List(Getter getter, const wchar_t* field, FirewallRule& rule) {
        std::wstring text;
        const HRESULT hr = Read(getter, text);
        for (std::wstring& item : ListItems(text)) {
            rule.fields.emplace_back(field, std::move(item));
        }
        return hr;
    }

    INetFwRule* source_;
};

// A rule: on its own when made with CoCreateInstance, or one of the store's when handed out
// by the collection, in which case every change is written to it at once.
class Rule final : public com::ComObject<INetFwRule> {
public:
    // A new rule allows inbound traffic but is not active until put_Enabled or a later change says
    // so. It has no Protocol or list fields, so it reads as protocol 256 and "*" for its ports and
    // addresses.
    Rule() { rule_.fields = {{L"Action", L"Allow"}, {L"Active", L"FALSE"}, {L"Dir", L"In"}}; }
    // The id ties the object to its entry in the store: while it is not empty, Apply writes each
    // change there.
    Rule(std::wstring id, FirewallRule rule) : rule_(std::move(rule)), id_(std::move(id)) {}

    // This getter and those below answer from rule_, the object's own copy, and do not read the
    // store again.
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return GetText(L"Name", name); }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override { return PutText(L"Name", name); }
    HRESULT STDMETHODCALLTYPE get_Description(BSTR* desc) override {
        return GetText(L"Desc", desc);
    }
    HRESULT STDMETHODCALLTYPE put_Description(BSTR desc) override { return PutText(L"Desc", desc); }
    HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR* imageFileName) override {
        return GetText(L"App", imageFileName);
    }
    HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR imageFileName) override {
        return PutText(L"App", imageFileName);
    }
    HRESULT STDMETHODCALLTYPE get_serviceName(BSTR* serviceName) override {
        return GetText(L"Svc", serviceName);
    }
    HRESULT STDMETHODCALLTYPE put_serviceName(BSTR serviceName) override {
        return PutText(L"Svc", serviceName);
    }
    HRESULT STDMETHODCALLTYPE get_Protocol(long* protocol) override {
        const std::wstring* field = rule_.Field(L"Protocol");
        return Give(field == nullptr ? kAnyProtocol : std::stol(*field), protocol);
    }
    HRESULT STDMETHODCALLTYPE put_Protocol(long protocol) override {
        if (protocol < 0 || protocol > kAnyProtocol) {
            return E_INVALIDARG;
        }
        // Each setter edits a copy and passes it to Apply, so rule_ still holds the old state when
        // the store refuses the change.
        FirewallRule changed = rule_;
        if (protocol == kAnyProtocol) {
            // Any protocol is stored as no field at all, so an earlier number has to be removed
            // and not overwritten with 256.
            changed.RemoveFields(L"Protocol");
        } else {
            changed.SetField(L"Protocol", std::to_wstring(protocol));
        }
        return Apply(changed);
    }
    HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR* ports) override {
        return GiveString(ListOf(rule_, L"LPort"), ports);
    }
    HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR ports) override {
        return PutList(L"LPort", ports);
    }
    HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR* ports) override {
        return GiveString(ListOf(rule_, L"RPort"), ports);
    }
    HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR ports) override {
        return PutList(L"RPort", ports);
    }
    HRESULT STDMETHODCALLTYPE get_LocalAddresses(BSTR* addresses) override {
        return GiveString(ListOf(rule_, L"LA4"), addresses);
    }
    HRESULT STDMETHODCALLTYPE put_LocalAddresses(BSTR addresses) override {
        return PutList(L"LA4", addresses);
    }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* addresses) override {
        return GiveString(ListOf(rule_, L"RA4"), addresses);
    }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR addresses) override {
        return PutList(L"RA4", addresses);
    }
    // ICMP types, interfaces and edge traversal are not simulated.
    HRESULT STDMETHODCALLTYPE get_IcmpTypesAndCodes(BSTR* codes) override {
        return NotImplemented(codes);
    }
    HRESULT STDMETHODCALLTYPE put_IcmpTypesAndCodes(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* direction) override {
        // Only the exact word Out makes a rule outbound; a missing Dir or another value reads as
        // inbound.
        return Give(Is(rule_.Field(L"Dir"), L"Out") ? NET_FW_RULE_DIR_OUT : NET_FW_RULE_DIR_IN,
                    direction);
    }
    HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION direction) override {
        if (direction != NET_FW_RULE_DIR_IN && direction != NET_FW_RULE_DIR_OUT) {
            return E_INVALIDARG;
        }
        FirewallRule changed = rule_;
        changed.SetField(L"Dir", direction == NET_FW_RULE_DIR_IN ? L"In" : L"Out");
        return Apply(changed);
    }
    HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT* interfaces) override {
        if (interfaces != nullptr) {
            VariantInit(interfaces);
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_InterfaceTypes(BSTR* types) override {
        // Interface types are not kept in the rule, so each rule reports that it applies to all of
        // them, and the setter refuses even that value.
        return GiveString(L"All", types);
    }
    HRESULT STDMETHODCALLTYPE put_InterfaceTypes(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override {
        return Give(rule_.IsActive() ? VARIANT_TRUE : VARIANT_FALSE, enabled);
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override {
        FirewallRule changed = rule_;
        changed.SetField(L"Active", enabled != VARIANT_FALSE ? L"TRUE" : L"FALSE");
        return Apply(changed);
    }
    HRESULT STDMETHODCALLTYPE get_Grouping(BSTR* context) override {
        return GetText(L"EmbedCtxt", context);
    }
    HRESULT STDMETHODCALLTYPE put_Grouping(BSTR context) override {
        return PutText(L"EmbedCtxt", context);
    }
    HRESULT STDMETHODCALLTYPE get_Profiles(long* mask) override {
        const unsigned profiles = rule_.Profiles();
        // A rule in force in every profile is reported as NET_FW_PROFILE2_ALL and not as the sum
        // of the bits, so a caller who set each profile bit one by one reads back a different
        // number with the same meaning.
        return Give(profiles == registry::kAllProfiles ? long{NET_FW_PROFILE2_ALL}
                                                       : static_cast<long>(profiles),
                    mask);
    }
    HRESULT STDMETHODCALLTYPE put_Profiles(long mask) override {
        unsigned bits = 0;
        if (!ProfileBitsOf(mask, bits)) {
            return E_INVALIDARG;
        }
        FirewallRule changed = rule_;
        // A rule for all profiles has no Profile field, so SetProfiles would have no place to put
        // its fields. A placeholder is inserted first, as Build does, and SetProfiles then
        // replaces it with the fields that bits calls for.
        if (changed.Field(L"Profile") == nullptr) {
            // Where Windows writes them: after the protocol, or the direction.
            auto at = changed.fields.begin();
            for (auto field = changed.fields.begin(); field != changed.fields.end(); ++field) {
                if (field->first == L"Dir" || field->first == L"Protocol") {
                    // The last match wins. With Action, Active, Dir, Protocol, LPort the position
                    // moves to 3 after Dir and to 4 after Protocol, so Profile lands just before
                    // LPort. With neither field present it goes to the front.
                    at = field + 1;
                }
            }
            changed.fields.insert(at, {L"Profile", L"Domain"});
        }
        changed.SetProfiles(bits);
        return Apply(changed);
    }
    HRESULT STDMETHODCALLTYPE get_EdgeTraversal(VARIANT_BOOL* enabled) override {
        return Give(VARIANT_FALSE, enabled);
    }
    HRESULT STDMETHODCALLTYPE put_EdgeTraversal(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* action) override {
        // As with the direction, only the exact word Block blocks; a rule without an Action reads
        // as Allow.
        return Give(Is(rule_.Field(L"Action"), L"Block") ? NET_FW_ACTION_BLOCK
                                                         : NET_FW_ACTION_ALLOW,
                    action);
    }
    HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION action) override {
        if (action != NET_FW_ACTION_ALLOW && action != NET_FW_ACTION_BLOCK) {
            return E_INVALIDARG;
        }
        FirewallRule changed = rule_;
        changed.SetField(L"Action", action == NET_FW_ACTION_ALLOW ? L"Allow" : L"Block");
        return Apply(changed);
    }

private:
    static HRESULT NotImplemented(BSTR* out) {
        if (out != nullptr) {
            *out = nullptr;
        }
        return E_NOTIMPL;
    }

    // An absent field reads as an empty string, the counterpart of PutText, which removes the
    // field when given one.
    HRESULT GetText(const wchar_t* field, BSTR* out) {
        const std::wstring* value = rule_.Field(field);
        return GiveString(value != nullptr ? *value : L"", out);
    }
    // An empty text removes the field; a bar cannot be held.
    HRESULT PutText(const wchar_t* field, BSTR text) {
        const std::wstring value = TextOf(text);
        if (!registry::ValidFieldValue(value)) {
            return E_INVALIDARG;
        }
        FirewallRule changed = rule_;
        if (value.empty()) {
            changed.RemoveFields(field);
        } else {
            changed.SetField(field, value);
        }
        return Apply(changed);
    }
    // Replaces the whole list. The old fields are removed first, or "443" put over "80" would read
    // back as "80,443"; the new items go to the end of the rule's fields. "*" or an empty text
    // adds nothing, which leaves the list unrestricted.
    HRESULT PutList(const wchar_t* field, BSTR text) {
        const std::wstring list = TextOf(text);
        // One check of the whole text is enough, since splitting it at the commas cannot bring a
        // bar into an item.
        if (!registry::ValidFieldValue(list)) {
            return E_INVALIDARG;
        }
        FirewallRule changed = rule_;
        changed.RemoveFields(field);
        for (std::wstring& item : ListItems(list)) {
            changed.fields.emplace_back(field, std::move(item));
        }
        return Apply(changed);
    }
    // Takes the change; a rule of the store keeps its old state when the store refuses it.
    HRESULT Apply(const FirewallRule& changed) {
        // The store is written before rule_ changes, so the object never shows a state that the
        // store refused. A rule of its own has no id and skips the store.
        if (!id_.empty()) {
            if (const core::Result stored = RewriteRule(id_, changed); !stored) {
                return core::HresultOf(stored);
            }
        }
        rule_ = changed;
        return S_OK;
    }

    // Replaced as a whole by Apply, and by nothing else once the object is made.
    FirewallRule rule_;
    std::wstring id_; // empty for a rule of its own
};

// Passes the id along with the fields, so that changes to the new object go to the store. The
// caller owns the reference placed in out.
HRESULT GiveRule(const NamedRule& named, REFIID riid, void** out) {
    return com::CreateObject<Rule>(riid, out, named.id, named.rule);
}

// The rules as they were when the enumeration was made, each handed out as a rule of the
// store.
class RuleEnumeration final : public com::ComObject<IEnumVARIANT> {
public:
    // Clone passes next so that the copy goes on from the same place; a new enumeration starts at
    // 0.
    explicit RuleEnumeration(std::vector<NamedRule> rules, std::size_t next = 0)
        : rules_(std::move(rules)), next_(next) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* values, ULONG* fetched) override {
        // As the COM contract for enumerators has it, fetched may be null only when a single item
        // is asked for, since the return code then tells whether there was one.
        if (values == nullptr || (fetched == nullptr && count != 1)) {
            return E_POINTER;
        }
        ULONG given = 0;
        // With 5 rules, next_ at 3 and a count of 4, two rules are given, next_ ends at 5, fetched
        // is 2 and the result is S_FALSE.
        for (; given < count && next_ < rules_.size(); ++given, ++next_) {
            VariantInit(&values[given]);
            void* rule = nullptr;
            // When a rule cannot be made, those already placed in the array are released here,
            // because a caller who gets an error does not expect to own anything in it.
            if (const HRESULT hr = GiveRule(rules_[next_], IID_IDispatch, &rule); FAILED(hr)) {
                for (ULONG i = 0; i < given; ++i) {
                    VariantClear(&values[i]);
                }
                return hr;
            }
            // The reference made by GiveRule now belongs to the VARIANT, and the caller's
            // VariantClear releases it. The cast from void is right only because IID_IDispatch was
            // the interface asked for.
            values[given].vt = VT_DISPATCH;
            values[given].pdispVal = static_cast<IDispatch*>(rule);
        }
        if (fetched != nullptr) {
            *fetched = given;
        }
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // next_ never passes the size, so the subtraction cannot wrap. With 2 rules left, Skip(4)
        // moves to the end and returns S_FALSE, while Skip(2) also reaches the end but returns
        // S_OK.
        const std::size_t left = rules_.size() - next_;
        next_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        // Goes back to the start of the same snapshot; rules added to the store since then do not
        // appear.
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override {
        if (copy == nullptr) {
            return E_POINTER;
        }
        // The copy gets its own list and position, so moving one enumeration does not move the
        // other.
        return com::CreateObject<RuleEnumeration>(kIidIEnumVARIANT, reinterpret_cast<void**>(copy),
                                                  rules_, next_);
    }

private:
    std::vector<NamedRule> rules_;
    // The index of the next rule to hand out, from 0 to rules_.size(), where the latter means that
    // none is left.
    std::size_t next_;
};

// Holds no state: each method goes to the store again, so any two collections show the same rules,
// and a rule added through one is counted by the other at once.
class Rules final : public com::ComObject<INetFwRules> {
public:
    HRESULT STDMETHODCALLTYPE get_Count(long* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        std::vector<NamedRule> rules;
        const core::Result listed = ListRules(rules);
        *count = static_cast<long>(rules.size());
        return core::HresultOf(listed);
    }
    // The rule is read through its interface, so any implementation of it can be added.
    HRESULT STDMETHODCALLTYPE Add(INetFwRule* rule) override {
        if (rule == nullptr) {
            return E_INVALIDARG;
        }
        // The rule is built in full before the store is touched, so a bad property adds nothing.
        // The caller's object is only read and gets no id: changing it after Add does not change
        // the stored rule, which has to be fetched with Item for that.
        FirewallRule built;
        const HRESULT hr = RuleBuilder(rule).Build(built);
        return FAILED(hr) ? hr : core::HresultOf(AddNewRule(built));
    }
    // A name that no rule has is no error: nothing changes.
    HRESULT STDMETHODCALLTYPE Remove(BSTR name) override {
        if (name == nullptr) {
            return E_INVALIDARG;
        }
        return core::HresultOf(RemoveRuleNamed(name));
    }
    // Finds a rule by its Name field, compared exactly and with regard to case. Names need not be
    // unique here: the first match in the order of ListRules is given. A null name matches nothing
    // and ends as not found, as does a rule without a Name.
    HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** rule) override {
        if (rule == nullptr) {
            return E_POINTER;
        }
        *rule = nullptr;
        std::vector<NamedRule> rules;
        if (const core::Result listed = ListRules(rules); !listed) {
            return core::HresultOf(listed);
        }
        for (const NamedRule& named : rules) {
            const std::wstring* ruleName = named.rule.Field(L"Name");
            if (name != nullptr && ruleName != nullptr && *ruleName == name) {
                // The object is tied to the store by the rule's id and not by its name, so it can
                // be renamed through put_Name and still write to the same entry.
                return GiveRule(named, kIidINetFwRule, reinterpret_cast<void**>(rule));
            }
        }
        return core::HresultOf(core::Fault::NotFound);
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) override {
        if (newEnum == nullptr) {
            return E_POINTER;
        }
        *newEnum = nullptr;
        std::vector<NamedRule> rules;
        if (const core::Result listed = ListRules(rules); !listed) {
            return core::HresultOf(listed);
        }
        // The list moves into the enumeration as a snapshot, so a caller can remove or add rules
        // while walking it without disturbing the walk.
        return com::CreateObject<RuleEnumeration>(IID_IUnknown, reinterpret_cast<void**>(newEnum),
                                                  std::move(rules));
    }
};

// Keeps no state of its own. Every profile flag goes through GetFlag or PutFlag, which turn the
// profile bit into the legacy profile under which the flag is kept.
class Policy2 final : public com::ComObject<INetFwPolicy2> {
public:
    // One network, so one profile.
    HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(long* mask) override {
        // The current profile is known by its legacy type, so it is turned into the bit that this
        // interface uses.
        return Give(static_cast<long>(ProfileBitOf(CurrentProfileType())), mask);
    }
    // A profile without the value has the firewall on, as a new machine does.
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profile,
                                                  VARIANT_BOOL* enabled) override {
        return GetFlag(profile, L"EnableFirewall", true, enabled);
    }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2 profile,
                                                  VARIANT_BOOL enabled) override {
        return PutFlag(profile, L"EnableFirewall", enabled);
    }
    HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2,
                                                     VARIANT* interfaces) override {
        if (interfaces != nullptr) {
            VariantInit(interfaces);
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT) override {
        return E_NOTIMPL;
    }
    // Blocking all inbound traffic is the profile's DoNotAllowExceptions.
    HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profile,
                                                         VARIANT_BOOL* block) override {
        // The fallback is false here and for the two flags below, unlike EnableFirewall: a profile
        // without the value restricts nothing beyond its rules.
        return GetFlag(profile, L"DoNotAllowExceptions", false, block);
    }
    HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profile,
                                                         VARIANT_BOOL block) override {
        return PutFlag(profile, L"DoNotAllowExceptions", block);
    }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profile,
                                                        VARIANT_BOOL* disabled) override {
        return GetFlag(profile, L"DisableNotifications", false, disabled);
    }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profile,
                                                        VARIANT_BOOL disabled) override {
        return PutFlag(profile, L"DisableNotifications", disabled);
    }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(
        NET_FW_PROFILE_TYPE2 profile, VARIANT_BOOL* disabled) override {
        return GetFlag(profile, L"DisableUnicastResponsesToMulticastBroadcast", false, disabled);
    }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(
        NET_FW_PROFILE_TYPE2 profile, VARIANT_BOOL disabled) override {
        return PutFlag(profile, L"DisableUnicastResponsesToMulticastBroadcast", disabled);
    }
    HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) override {
        if (rules == nullptr) {
            return E_POINTER;
        }
        // A new collection for each call will do, because all of them read the same store.
        return com::CreateObject<Rules>(kIidINetFwRules, reinterpret_cast<void**>(rules));
    }
    // Service restrictions, rule groups, defaults and default actions are not simulated.
    HRESULT STDMETHODCALLTYPE
    get_ServiceRestriction(INetFwServiceRestriction** restriction) override {
        if (restriction != nullptr) {
            *restriction = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnableRuleGroup(long, BSTR, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(long, BSTR, VARIANT_BOOL* enabled) override {
        return Unknown(enabled);
    }
    HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2,
                                                       NET_FW_ACTION* action) override {
        return Unknown(action);
    }
    HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2,
                                                       NET_FW_ACTION) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2,
                                                        NET_FW_ACTION* action) override {
        return Unknown(action);
    }
    HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2,
                                                        NET_FW_ACTION) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR,
                                                              VARIANT_BOOL* enabled) override {
        return Unknown(enabled);
    }
    HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE* state) override {
        // Tells callers who ask before they change the policy that their changes take effect.
        return Give(NET_FW_MODIFY_STATE_OK, state);
    }

private:
    // Clears the output so that the caller does not read an uninitialized value. The zero is no
    // answer: for a NET_FW_ACTION it equals NET_FW_ACTION_BLOCK, so callers must go by E_NOTIMPL.
    template <class Out> static HRESULT Unknown(Out* out) {
        if (out != nullptr) {
            *out = Out{};
        }
        return E_NOTIMPL;
    }
    // Checks the pointer, then the profile, then reads the flag; out is written only when all of
    // this succeeds. The fallback is the answer for a profile that lacks the value.
    static HRESULT GetFlag(NET_FW_PROFILE_TYPE2 profile, const wchar_t* name, bool fallback,
                           VARIANT_BOOL* out) {
        NET_FW_PROFILE_TYPE type = NET_FW_PROFILE_STANDARD;
        if (out == nullptr) {
            return E_POINTER;
        }
        if (!LegacyProfileOf(profile, type)) {
            return E_INVALIDARG;
        }
        bool value = fallback;
        if (const core::Result read = ReadProfileFlag(type, name, fallback, value); !read) {
            return core::HresultOf(read);
        }
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    static HRESULT PutFlag(NET_FW_PROFILE_TYPE2 profile, const wchar_t* name, VARIANT_BOOL value) {
        NET_FW_PROFILE_TYPE type = NET_FW_PROFILE_STANDARD;
        if (!LegacyProfileOf(profile, type)) {
            return E_INVALIDARG;
        }
        // Any value but VARIANT_FALSE counts as true, so a caller who passes 1 gets the same
        // result as with VARIANT_TRUE, which is -1.
        return core::HresultOf(WriteProfileFlag(type, name, value != VARIANT_FALSE));
    }
};

} // namespace

HRESULT CreateNetFwPolicy2(REFIID riid, void** object) {
    return com::CreateObject<Policy2>(riid, object);
}

HRESULT CreateNetFwRule(REFIID riid, void** object) {
    // Made by the default constructor, so the rule has no id and its setters change only the
    // object until Rules::Add copies it into the store.
    return com::CreateObject<Rule>(riid, object);
}

} // namespace winsim::services
