// The firewall's COM classes: the manager with its policy and profiles, the authorized
// applications of a profile, and authorized-application entries. Every call reads or changes
// the policy in the machine's registry (firewall_policy.h: the authorized applications are a
// view of the firewall's rules), so separate processes and objects see one list.

#include <string>

#include "com/com_object.h"
#include "core/case_rule.h"
#include "core/windows_codes.h"
#include "missing_windows_declarations.h"
#include "services/firewall/com_values.h"
#include "services/firewall/firewall_objects.h"
#include "services/firewall/firewall_policy.h"
#include "winsim/netfw.h"

// The simulated objects' interfaces, as COM's object template knows them.
namespace winsim::com {

// These COM objects form a chain: the manager gives a policy, the policy a profile, the profile
// its list of authorized applications, and the list single entries. Each getter makes a new object
// that carries at most a profile type and, for an entry, a copy of its data. A caller adds a
// program by creating a loose entry, filling it through its setters and passing it to Add; Item
// hands back an entry tied to the list. Results of the policy functions are turned into HRESULTs
// before they leave a method.
template <> inline constexpr const IID& InterfaceId<INetFwMgr> = kIidINetFwMgr;
template <> inline constexpr const IID& InterfaceId<INetFwPolicy> = IID_INetFwPolicy;
template <> inline constexpr const IID& InterfaceId<INetFwProfile> = IID_INetFwProfile;
template <>
inline constexpr const IID& InterfaceId<INetFwAuthorizedApplications> =
    IID_INetFwAuthorizedApplications;
template <>
inline constexpr const IID& InterfaceId<INetFwAuthorizedApplication> =
    kIidINetFwAuthorizedApplication;

} // namespace winsim::com

namespace winsim::services {
namespace {

// The longest value name the registry takes, and so the longest image path.
constexpr std::size_t kMaxPathLength = 16383;

// The address text for the local-subnet scope. put_Scope writes it and get_Scope recognises it in
// any case, so both must use this one constant.
constexpr const wchar_t* kLocalSubnet = L"LocalSubNet";

// VARIANT_TRUE is -1, not 1, so a C++ bool has to be translated rather than assigned.
HRESULT GiveBool(bool value, VARIANT_BOOL* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Clears the out pointer, so a caller that releases it without checking the result doesn't use a
// stale value. A null out pointer is tolerated because the answer is E_NOTIMPL either way.
template <class Interface> HRESULT NotImplemented(Interface** out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return E_NOTIMPL;
}

// An entry: on its own when made with CoCreateInstance, or one of a profile's list when
// handed out by Item, in which case every change is written to the list at once.
class AuthorizedApplication final : public com::ComObject<INetFwAuthorizedApplication> {
public:
    AuthorizedApplication() = default;
    // The entry is a snapshot. The getters answer from it and don't read the list again, so a
    // change made through another object isn't seen here.
    AuthorizedApplication(NET_FW_PROFILE_TYPE profile, Entry entry)
        : entry_(std::move(entry)), listed_(true), profile_(profile) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        return GiveString(entry_.name, name);
    }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override {
        // Like the other setters, this changes a copy and gives it to Apply, which needs the old
        // and the new state side by side. A null name is stored as empty text.
        Entry changed = entry_;
        changed.name = TextOf(name);
        return Apply(changed);
    }
    HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* imageFileName) override {
        return GiveString(entry_.path, imageFileName);
    }
    HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR imageFileName) override {
        const std::wstring path = TextOf(imageFileName);
        // The limit is inclusive: 16383 characters pass and 16384 are refused. This also holds for
        // a loose entry, before it reaches any list.
        if (path.empty() || path.size() > kMaxPathLength) {
            return E_INVALIDARG;
        }
        Entry changed = entry_;
        changed.path = path;
        return Apply(changed);
    }
    // No version is stored. The fixed answer is the only value put_IpVersion accepts, so the pair
    // stays consistent.
    HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION* ipVersion) override {
        if (ipVersion == nullptr) {
            return E_POINTER;
        }
        *ipVersion = NET_FW_IP_VERSION_ANY;
        return S_OK;
    }
    // Authorized applications hold for every IP version.
    HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION ipVersion) override {
        return ipVersion == NET_FW_IP_VERSION_ANY ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE* scope) override {
        if (scope == nullptr) {
            return E_POINTER;
        }
        if (entry_.remoteAddresses == L"*") {
            *scope = NET_FW_SCOPE_ALL;
        } else if (core::NamesEqualIgnoringCase(entry_.remoteAddresses, kLocalSubnet)) {
            *scope = NET_FW_SCOPE_LOCAL_SUBNET;
        } else {
            *scope = NET_FW_SCOPE_CUSTOM;
        }
        return S_OK;
    }
    // A custom scope comes from setting the remote addresses.
    HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE scope) override {
        Entry changed = entry_;
        if (scope == NET_FW_SCOPE_ALL) {
            changed.remoteAddresses = L"*";
        } else if (scope == NET_FW_SCOPE_LOCAL_SUBNET) {
            changed.remoteAddresses = kLocalSubnet;
        } else {
            return E_INVALIDARG;
        }
        return Apply(changed);
    }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) override {
        return GiveString(entry_.remoteAddresses, remoteAddrs);
    }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) override {
        const std::wstring addresses = TextOf(remoteAddrs);
        // Accepted text is kept exactly as given. It also decides the scope: setting "*" here
        // makes get_Scope report NET_FW_SCOPE_ALL.
        if (!ValidRemoteAddresses(addresses)) {
            return E_INVALIDARG;
        }
        Entry changed = entry_;
        changed.remoteAddresses = addresses;
        return Apply(changed);
    }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override {
        return GiveBool(entry_.enabled, enabled);
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override {
        Entry changed = entry_;
        // Any nonzero value counts as true, so a caller passing 1 instead of VARIANT_TRUE still
        // enables the entry.
        changed.enabled = enabled != VARIANT_FALSE;
        return Apply(changed);
    }

private:
    // Takes the change; a listed entry keeps its old state when the list refuses it.
    HRESULT Apply(const Entry& changed) {
        if (listed_) {
            // entry_ must still hold the old state here, because it tells ChangeEntry which entry
            // is being replaced. This matters most when the path itself changes.
            const core::Result stored = ChangeEntry(profile_, entry_, changed);
            if (!stored) {
                return core::HresultOf(stored);
            }
        }
        // Reached for a loose entry, or once the list has taken the change. The next setter passes
        // this state as the old one, so it has to match what the list holds.
        entry_ = changed;
        return S_OK;
    }

    // A new loose entry is enabled and open to every remote address, so get_Scope reports
    // NET_FW_SCOPE_ALL before any setter is called.
    Entry entry_{L"", L"", L"*", true};
    bool listed_ = false;
    // Read only by Apply when listed_ is true; for a loose entry the value has no effect.
    NET_FW_PROFILE_TYPE profile_ = NET_FW_PROFILE_STANDARD;
};

// Holds no entries itself: each call goes to the policy for its profile. A count can therefore be
// out of date by the time Item is called, if another object or process changes the list in
// between.
class AuthorizedApplications final : public com::ComObject<INetFwAuthorizedApplications> {
public:
    explicit AuthorizedApplications(NET_FW_PROFILE_TYPE profile) : profile_(profile) {}

    HRESULT STDMETHODCALLTYPE get_Count(long* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        return core::HresultOf(CountEntries(profile_, *count));
    }

    // The entry is read through its interface, so any implementation of it can be added.
    HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) override {
        // app is an input here, so null is E_INVALIDARG; null out pointers elsewhere give
        // E_POINTER.
        if (app == nullptr) {
            return E_INVALIDARG;
        }
        // Only these values are copied into the list; app is neither kept nor tied to it. Later
        // setters on a loose entry that was added change that object alone, and Item must be
        // called to get one that writes through. The scope needs no reading because it follows
        // from the remote addresses.
        Entry entry;
        // The reads run in sequence and stop at the first failure, whose code is returned
        // unchanged. Nothing has been written to the policy by then.
        HRESULT hr =
            ReadString(app, &INetFwAuthorizedApplication::get_ProcessImageFileName, entry.path);
        if (SUCCEEDED(hr)) {
            hr = ReadString(app, &INetFwAuthorizedApplication::get_Name, entry.name);
        }
        if (SUCCEEDED(hr)) {
            hr = ReadString(app, &INetFwAuthorizedApplication::get_RemoteAddresses,
                            entry.remoteAddresses);
        }
        VARIANT_BOOL enabled = VARIANT_FALSE;
        if (SUCCEEDED(hr)) {
            hr = app->get_Enabled(&enabled);
        }
        if (FAILED(hr)) {
            return hr;
        }
        entry.enabled = enabled != VARIANT_FALSE;
        // Repeats the check of put_ProcessImageFileName, since another implementation of the
        // interface need not have made it.
        if (entry.path.empty() || entry.path.size() > kMaxPathLength) {
            return E_INVALIDARG;
        }
        return core::HresultOf(AddEntry(profile_, entry));
    }

    // A program that is not listed is no error: nothing changes.
    HRESULT STDMETHODCALLTYPE Remove(BSTR imageFileName) override {
        const std::wstring path = TextOf(imageFileName);
        if (path.empty()) {
            return E_INVALIDARG;
        }
        return core::HresultOf(RemoveEntry(profile_, path));
    }

    HRESULT STDMETHODCALLTYPE Item(BSTR imageFileName, INetFwAuthorizedApplication** app) override {
        if (app == nullptr) {
            return E_POINTER;
        }
        *app = nullptr;
        // *app is already null at this point, so an empty name or a program that isn't found
        // leaves the caller with no stale pointer.
        const std::wstring path = TextOf(imageFileName);
        if (path.empty()) {
            return E_INVALIDARG;
        }
        Entry entry;
        const core::Result found = FindEntry(profile_, path, entry);
        if (!found) {
            return core::HresultOf(found);
        }
        // The arguments after the out pointer go to the constructor. Passing the profile and the
        // entry picks the one that sets listed_, which makes later setters write to the list.
        return com::CreateObject<AuthorizedApplication>(kIidINetFwAuthorizedApplication,
                                                        reinterpret_cast<void**>(app), profile_,
                                                        std::move(entry));
    }

    // The list can't be enumerated: a caller can get the count, but reaches an entry only through
    // Item with its path.
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) override {
        return NotImplemented(newEnum);
    }

private:
    // Takes the getter as a member pointer so that one helper serves all three strings. text is
    // changed only on success.
    static HRESULT
    ReadString(INetFwAuthorizedApplication* app,
               HRESULT (STDMETHODCALLTYPE INetFwAuthorizedApplication::*getter)(BSTR*),
               std::wstring& text) {
        BSTR value = nullptr;
        const HRESULT hr = (app->*getter)(&value);
        if (SUCCEEDED(hr)) {
            text = TextOf(value);
        }
        // The getter's string belongs to this caller and is freed on both outcomes; SysFreeString
        // accepts null, so a getter that gave nothing is no special case.
        SysFreeString(value);
        return hr;
    }

    NET_FW_PROFILE_TYPE profile_;
};

// Keeps only its type. The switches are read and written by value name on each call, so two
// objects for the same profile agree. A getter and its setter must use the same value name.
class Profile final : public com::ComObject<INetFwProfile> {
public:
    explicit Profile(NET_FW_PROFILE_TYPE type) : type_(type) {}

    HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE* type) override {
        if (type == nullptr) {
            return E_POINTER;
        }
        *type = type_;
        return S_OK;
    }
    // A profile without the value has the firewall on, as a new machine does.
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* enabled) override {
        return GetFlag(L"EnableFirewall", true, enabled);
    }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL enabled) override {
        return PutFlag(L"EnableFirewall", enabled);
    }
    // The stored switch is negative: true means exceptions are blocked. The fallback of false
    // therefore allows them.
    HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL* notAllowed) override {
        return GetFlag(L"DoNotAllowExceptions", false, notAllowed);
    }
    HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL notAllowed) override {
        return PutFlag(L"DoNotAllowExceptions", notAllowed);
    }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL* disabled) override {
        return GetFlag(L"DisableNotifications", false, disabled);
    }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL disabled) override {
        return PutFlag(L"DisableNotifications", disabled);
    }
    HRESULT STDMETHODCALLTYPE
    get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL* disabled) override {
        return GetFlag(L"DisableUnicastResponsesToMulticastBroadcast", false, disabled);
    }
    HRESULT STDMETHODCALLTYPE
    put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL disabled) override {
        return PutFlag(L"DisableUnicastResponsesToMulticastBroadcast", disabled);
    }
    // The other exception lists are not kept on this machine.
    HRESULT STDMETHODCALLTYPE
    get_RemoteAdminSettings(INetFwRemoteAdminSettings** remoteAdminSettings) override {
        return NotImplemented(remoteAdminSettings);
    }
    HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings** icmpSettings) override {
        return NotImplemented(icmpSettings);
    }
    HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts** openPorts) override {
        return NotImplemented(openPorts);
    }
    HRESULT STDMETHODCALLTYPE get_Services(INetFwServices** services) override {
        return NotImplemented(services);
    }
    HRESULT STDMETHODCALLTYPE
    get_AuthorizedApplications(INetFwAuthorizedApplications** apps) override {
        if (apps == nullptr) {
            return E_POINTER;
        }
        return com::CreateObject<AuthorizedApplications>(IID_INetFwAuthorizedApplications,
                                                         reinterpret_cast<void**>(apps), type_);
    }

private:
    // The fallback covers a value that is absent, not a read that fails. With no EnableFirewall
    // value the caller gets VARIANT_TRUE; on a failed read it gets the error, and *out is left
    // untouched.
    HRESULT GetFlag(const wchar_t* name, bool fallback, VARIANT_BOOL* out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        bool value = fallback;
        const core::Result read = ReadProfileFlag(type_, name, fallback, value);
        if (!read) {
            return core::HresultOf(read);
        }
        return GiveBool(value, out);
    }
    HRESULT PutFlag(const wchar_t* name, VARIANT_BOOL value) {
        return core::HresultOf(WriteProfileFlag(type_, name, value != VARIANT_FALSE));
    }

    NET_FW_PROFILE_TYPE type_;
};

HRESULT GiveProfile(NET_FW_PROFILE_TYPE type, INetFwProfile** profile) {
    if (profile == nullptr) {
        return E_POINTER;
    }
    return com::CreateObject<Profile>(IID_INetFwProfile, reinterpret_cast<void**>(profile), type);
}

class Policy final : public com::ComObject<INetFwPolicy> {
public:
    HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) override {
        // The current type is looked up at the time of the call and then fixed in the returned
        // profile. If the current profile changes later, that object still refers to the earlier
        // one.
        return GiveProfile(CurrentProfileType(), profile);
    }
    HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE profileType,
                                               INetFwProfile** profile) override {
        // NET_FW_PROFILE_CURRENT is a request, not a stored profile, so it is resolved first; the
        // check below would refuse it.
        if (profileType == NET_FW_PROFILE_CURRENT) {
            return get_CurrentProfile(profile);
        }
        if (profileType != NET_FW_PROFILE_DOMAIN && profileType != NET_FW_PROFILE_STANDARD) {
            if (profile != nullptr) {
                *profile = nullptr;
            }
            return E_INVALIDARG;
        }
        return GiveProfile(profileType, profile);
    }
};

class Manager final : public com::ComObject<INetFwMgr> {
public:
    HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** localPolicy) override {
        if (localPolicy == nullptr) {
            return E_POINTER;
        }
        return com::CreateObject<Policy>(IID_INetFwPolicy, reinterpret_cast<void**>(localPolicy));
    }
    // Asks the same function as the policy's get_CurrentProfile, so the two answers agree as long
    // as the current profile doesn't change between the calls.
    HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE* profileType) override {
        if (profileType == nullptr) {
            return E_POINTER;
        }
        *profileType = CurrentProfileType();
        return S_OK;
    }
    // Resetting the policy and answering for ports and ICMP are not simulated.
    HRESULT STDMETHODCALLTYPE RestoreDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL,
                                            VARIANT* allowed, VARIANT* restricted) override {
        ClearAnswers(allowed, restricted);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT* allowed,
                                                VARIANT* restricted) override {
        ClearAnswers(allowed, restricted);
        return E_NOTIMPL;
    }

private:
    // Makes both results VT_EMPTY, so a caller can pass them to VariantClear even after E_NOTIMPL.
    // VariantInit doesn't free earlier contents; it treats the variants as uninitialised output.
    static void ClearAnswers(VARIANT* allowed, VARIANT* restricted) {
        if (allowed != nullptr) {
            VariantInit(allowed);
        }
        if (restricted != nullptr) {
            VariantInit(restricted);
        }
    }
};

} // namespace

HRESULT CreateNetFwMgr(REFIID riid, void** object) {
    return com::CreateObject<Manager>(riid, object);
}

// Uses the default constructor, so the entry belongs to no list and its setters change only the
// object.
HRESULT CreateNetFwAuthorizedApplication(REFIID riid, void** object) {
    return com::CreateObject<AuthorizedApplication>(riid, object);
}

} // namespace winsim::services
