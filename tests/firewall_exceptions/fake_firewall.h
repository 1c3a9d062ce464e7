/*
 * Lets a test script and watch the path by which the firewall operations reach an application's
 * entry: from the manager through policy and profile to the list, and from there to the entry. A
 * Result field is what its call returns, a Value field is what it writes out, and the vectors and
 * counters record what was asked. Interface methods here that have no Result field answer
 * E_NOTIMPL. A test makes a FakeFirewall inside an apartment, changes the fields, runs an
 * operation and then reads the records and NothingHeld.
 */
#pragma once
// A stand-in Windows Firewall for the operations' tests: the manager, policy, profile, list
// and entry, each answering as the test sets it up and counting its references in a plain
// field. The two creatable classes are handed out by class objects that the test registers
// with CoRegisterClassObject, so the same tests run against the platform's own COM runtime.

#include <string>
#include <vector>

#include "fake_class_factory.h"
#include "platform.h"

// A stand-in for one interface that also answers for IDispatch, whose late-bound calls are
// not implemented.
template <class Interface> class FakeObject : public FakeUnknown<Interface> {
public:
    explicit FakeObject(const IID& iid) : FakeUnknown<Interface>({IID_IDispatch, iid}) {}
    virtual ~FakeObject() = default;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // Hands this object out through an out parameter, with a reference for the caller.
    template <class Wanted> HRESULT GiveTo(HRESULT result, Wanted** out) {
        *out = nullptr;
        // A failure leaves the null stored above and takes no reference, so the caller has nothing
        // to release. S_FALSE counts as success and still hands the object out.
        if (SUCCEEDED(result)) {
            *out = static_cast<Interface*>(this);
            // The base class depends on the template parameter, so AddRef is found only through
            // this->.
            this->AddRef();
        }
        return result;
    }
};

class FakeEntry : public FakeObject<INetFwAuthorizedApplication> {
public:
    FakeEntry();

    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override {
        // Constructing a wstring from a null pointer is undefined, so null is recorded as a
        // marker, which also keeps it apart from an empty name. The call is recorded even when
        // putNameResult makes it fail.
        namesPut.push_back(name == nullptr ? L"<null>" : name);
        return putNameResult;
    }
    HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR path) override {
        pathsPut.push_back(path == nullptr ? L"<null>" : path);
        return putPathResult;
    }
    HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
    // The value is written even when the result is a failure. With getEnabledResult failing and
    // enabledValue still VARIANT_TRUE, an operation that ignored the result would wrongly see an
    // enabled entry.
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override {
        *enabled = enabledValue;
        return getEnabledResult;
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }

    std::vector<std::wstring> pathsPut;
    std::vector<std::wstring> namesPut;
    HRESULT putPathResult = S_OK;
    HRESULT putNameResult = S_OK;
    HRESULT getEnabledResult = S_OK;
    // The defaults throughout describe the success path, an enabled entry in a profile that allows
    // exceptions, so a test changes only the step it is about.
    VARIANT_BOOL enabledValue = VARIANT_TRUE;
};

class FakeList : public FakeObject<INetFwAuthorizedApplications> {
public:
    explicit FakeList(FakeEntry& entry);

    HRESULT STDMETHODCALLTYPE get_Count(long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) override {
        // Keeps the bare pointer without AddRef, so the reference counts show only what the
        // operation holds. It serves for comparing identity.
        added.push_back(app);
        return addResult;
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR path) override {
        removed.push_back(path == nullptr ? L"<null>" : path);
        return removeResult;
    }
    HRESULT STDMETHODCALLTYPE Item(BSTR path, INetFwAuthorizedApplication** app) override {
        asked.push_back(path == nullptr ? L"<null>" : path);
        // The path is recorded but not looked up: whatever is asked for gives the one entry, and a
        // test plays an unlisted path by setting itemResult to a failure.
        return entry_.GiveTo(itemResult, app);
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) override {
        *newEnum = nullptr;
        return E_NOTIMPL;
    }

    std::vector<INetFwAuthorizedApplication*> added;
    std::vector<std::wstring> removed;
    std::vector<std::wstring> asked;
    HRESULT addResult = S_OK;
    HRESULT removeResult = S_OK;
    HRESULT itemResult = S_OK;

private:
    // A plain C++ reference that is not counted, so the entry must outlive the list.
    FakeEntry& entry_;
};

class FakeProfile : public FakeObject<INetFwProfile> {
public:
    explicit FakeProfile(FakeList& list);

    HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL*) override {
        // Counted so that a test can show that an operation did not consult this setting.
        ++firewallEnabledAsked;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    // Result and value are independent here too: a failure together with VARIANT_TRUE shows
    // whether the caller wrongly uses a value it could not read. Values such as 1 can also be set,
    // to catch a comparison with VARIANT_TRUE, which is -1.
    HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL* notAllowed) override {
        *notAllowed = exceptionsNotAllowedValue;
        return exceptionsNotAllowedResult;
    }
    HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Services(INetFwServices**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    get_AuthorizedApplications(INetFwAuthorizedApplications** apps) override {
        return list_.GiveTo(listResult, apps);
    }

    int firewallEnabledAsked = 0;
    HRESULT exceptionsNotAllowedResult = S_OK;
    VARIANT_BOOL exceptionsNotAllowedValue = VARIANT_FALSE;
    HRESULT listResult = S_OK;

private:
    FakeList& list_;
};

class FakePolicy : public FakeObject<INetFwPolicy> {
public:
    explicit FakePolicy(FakeProfile& profile);

    HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) override {
        return profile_.GiveTo(profileResult, profile);
    }
    HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE, INetFwProfile**) override {
        // Stays 0 as long as the operations take the profile from get_CurrentProfile.
        ++profileByTypeAsked;
        return E_NOTIMPL;
    }

    HRESULT profileResult = S_OK;
    int profileByTypeAsked = 0;

private:
    FakeProfile& profile_;
};

class FakeManager : public FakeObject<INetFwMgr> {
public:
    explicit FakeManager(FakePolicy& policy);

    HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** policy) override {
        return policy_.GiveTo(policyResult, policy);
    }
    HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RestoreDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL,
                                            VARIANT*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*,
                                                VARIANT*) override {
        return E_NOTIMPL;
    }

    HRESULT policyResult = S_OK;

private:
    FakePolicy& policy_;
};

// The whole stand-in firewall, its class objects registered on the calling thread while it
// lives (the thread must have entered an apartment).
class FakeFirewall {
public:
    FakeFirewall();
    // A copied list, profile or policy would still refer to the original's fakes, so copying is
    // ruled out.
    FakeFirewall(const FakeFirewall&) = delete;
    FakeFirewall& operator=(const FakeFirewall&) = delete;

    // Whether every fake is back at the test's own reference.
    bool NothingHeld() const;

    // Members are constructed in the order of declaration, and each fake takes a reference to the
    // one before it, so this order must stay.
    FakeEntry entry;
    FakeList list{entry};
    FakeProfile profile{list};
    FakePolicy policy{profile};
    FakeManager manager{policy};
    FakeClassFactory managerFactory{manager};
    // Hands out the same entry that the list's Item returns, so a test can compare the pointer
    // passed to Add with this one object.
    FakeClassFactory entryFactory{entry};

private:
    // Declared last so that the registrations are destroyed first, while the factories and fakes
    // behind them still exist.
    ClassObjectRegistration managerRegistration_;
    ClassObjectRegistration entryRegistration_;
};
