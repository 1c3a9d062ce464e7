#include "firewall_operations.h"

namespace {

// Whether a VARIANT_BOOL read from the firewall says yes.
bool IsTrue(VARIANT_BOOL value) {
    return value != VARIANT_FALSE;
}

// The authorized applications of the current profile: E_FAIL without a profile, the
// profile's own failure, or E_POINTER for a list that came back empty-handed. The caller
// holds both, so they are let go newest first.
HRESULT CurrentAuthorizedApplications(ComPtr<INetFwProfile>& profile,
                                      ComPtr<INetFwAuthorizedApplications>& applications) {
    profile = FirewallCurrentProfile();
    if (!profile) {
        return E_FAIL;
    }
    const HRESULT hr = profile->get_AuthorizedApplications(applications.Receive());
    if (FAILED(hr)) {
        return hr;
    }
    return applications ? S_OK : E_POINTER;
}

} // namespace

ComPtr<INetFwProfile> FirewallCurrentProfile() {
    ComPtr<INetFwProfile> profile;
    ComPtr<INetFwMgr> manager;
    ComPtr<INetFwPolicy> policy;
    if (SUCCEEDED(CoCreateInstance(kClsidNetFwMgr, nullptr, CLSCTX_INPROC_SERVER, kIidINetFwMgr,
                                   manager.ReceiveVoid())) &&
        manager && SUCCEEDED(manager->get_LocalPolicy(policy.Receive())) && policy) {
        // Its result is not looked at: the profile stays null when the call fails.
        policy->get_CurrentProfile(profile.Receive());
    }
    // The holders let go of the policy, then the manager.
    return profile;
}

HRESULT FirewallAdd(const wchar_t* path, const wchar_t* name) {
    if (path == nullptr || name == nullptr) {
        return E_INVALIDARG;
    }
    // Holders go out of scope in reverse: interfaces newest first, then COM is left, then the
    // BSTRs are freed.
    Bstr pathText(path);
    Bstr nameText(name);
    if (!pathText || !nameText) {
        return E_OUTOFMEMORY;
    }
    ComApartment apartment;
    ComPtr<INetFwProfile> profile;
    ComPtr<INetFwAuthorizedApplications> applications;
    HRESULT hr = CurrentAuthorizedApplications(profile, applications);
    if (FAILED(hr)) {
        return hr;
    }
    ComPtr<INetFwAuthorizedApplication> application;
    hr = CoCreateInstance(kClsidNetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                          kIidINetFwAuthorizedApplication, application.ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    if (!application) {
        return E_POINTER;
    }
    hr = application->put_ProcessImageFileName(pathText.Get());
    if (FAILED(hr)) {
        return hr;
    }
    hr = application->put_Name(nameText.Get());
    if (FAILED(hr)) {
        return hr;
    }
    return applications->Add(application.Get());
}

HRESULT FirewallRemove(const wchar_t* path) {
    if (path == nullptr) {
        return E_INVALIDARG;
    }
    Bstr pathText(path);
    if (!pathText) {
        return E_OUTOFMEMORY;
    }
    ComApartment apartment;
    ComPtr<INetFwProfile> profile;
    ComPtr<INetFwAuthorizedApplications> applications;
    const HRESULT hr = CurrentAuthorizedApplications(profile, applications);
    if (FAILED(hr)) {
        return hr;
    }
    return applications->Remove(pathText.Get());
}

bool FirewallCanLaunch(const wchar_t* path) {
    if (path == nullptr) {
        return false;
    }
    Bstr pathText(path);
    if (!pathText) {
        return false;
    }
    ComApartment apartment;
    ComPtr<INetFwProfile> profile;
    profile = FirewallCurrentProfile();
    if (!profile) {
        return false;
    }
    // A failed read counts as exceptions allowed: the list still decides.
    VARIANT_BOOL notAllowed = VARIANT_FALSE;
    if (SUCCEEDED(profile->get_ExceptionsNotAllowed(&notAllowed)) && IsTrue(notAllowed)) {
        return false;
    }
    ComPtr<INetFwAuthorizedApplications> applications;
    if (FAILED(profile->get_AuthorizedApplications(applications.Receive())) || !applications) {
        return false;
    }
    ComPtr<INetFwAuthorizedApplication> application;
    if (FAILED(applications->Item(pathText.Get(), application.Receive())) || !application) {
        return false;
    }
    VARIANT_BOOL enabled = VARIANT_FALSE;
    return SUCCEEDED(application->get_Enabled(&enabled)) && IsTrue(enabled);
}
