#pragma once
// A stand-in Game Explorer that answers as a test tells it and records how it was called,
// registered for the calling thread with CoRegisterClassObject. Written against the platform
// interface only, so the same tests run on Windows. It counts its references in plain fields:
// the test's own reference is the one left when an operation released everything.

#include <string>

#include "game_explorer_interface.h"
#include "platform.h"

class FakeGameExplorer : public IGameExplorer {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IGameExplorer)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IGameExplorer*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE AddGame(BSTR gdfBinaryPath, BSTR installDirectory,
                                      GAME_INSTALL_SCOPE installScope, GUID* instanceId) override {
        ++addCalls;
        addedBinaryPath = gdfBinaryPath == nullptr ? L"" : gdfBinaryPath;
        addedInstallDirectory = installDirectory == nullptr ? L"" : installDirectory;
        addedScope = installScope;
        if (SUCCEEDED(addResult)) {
            *instanceId = assignedId;
        }
        return addResult;
    }
    HRESULT STDMETHODCALLTYPE RemoveGame(GUID instanceId) override {
        ++removeCalls;
        removedId = instanceId;
        return removeResult;
    }
    HRESULT STDMETHODCALLTYPE UpdateGame(GUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VerifyAccess(BSTR gdfBinaryPath, BOOL* hasAccess) override {
        ++verifyCalls;
        verifiedPath = gdfBinaryPath == nullptr ? L"" : gdfBinaryPath;
        *hasAccess = grantAccess;
        return verifyResult;
    }

    // How it answers.
    HRESULT verifyResult = S_OK;
    BOOL grantAccess = TRUE;
    HRESULT addResult = S_OK;
    GUID assignedId = {
        0x1C0FFEE1, 0x2B3C, 0x4D5E, {0x8F, 0x70, 0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6}};
    HRESULT removeResult = S_OK;

    // What it saw.
    ULONG references = 1;
    int verifyCalls = 0;
    int addCalls = 0;
    int removeCalls = 0;
    std::wstring verifiedPath;
    std::wstring addedBinaryPath;
    std::wstring addedInstallDirectory;
    int addedScope = 0;
    GUID removedId = {};
};

class FakeGameExplorerFactory : public IClassFactory {
public:
    explicit FakeGameExplorerFactory(FakeGameExplorer& product) : product_(product) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer != nullptr) {
            *object = nullptr;
            return CLASS_E_NOAGGREGATION;
        }
        return product_.QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    ULONG references = 1;

private:
    FakeGameExplorer& product_;
};

// The fake stands in for the Game Explorer while this lives. The calling thread must be in an
// apartment for as long.
class FakeGameExplorerRegistration {
public:
    explicit FakeGameExplorerRegistration(FakeGameExplorer& fake) : factory_(fake) {
        result_ = CoRegisterClassObject(CLSID_GameExplorer, &factory_, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie_);
    }
    ~FakeGameExplorerRegistration() {
        if (SUCCEEDED(result_)) {
            CoRevokeClassObject(cookie_);
        }
    }
    FakeGameExplorerRegistration(const FakeGameExplorerRegistration&) = delete;
    FakeGameExplorerRegistration& operator=(const FakeGameExplorerRegistration&) = delete;

    HRESULT Result() const { return result_; }

private:
    FakeGameExplorerFactory factory_;
    DWORD cookie_ = 0;
    HRESULT result_ = E_FAIL;
};
