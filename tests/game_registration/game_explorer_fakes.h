#pragma once
// A stand-in Game Explorer that answers as a test tells it and records how it was called,
// registered for the calling thread with CoRegisterClassObject. Written against the platform
// interface only, so the same tests run on Windows. It counts its references in plain fields:
// the test's own reference is the one left when an operation released everything.

#include <string>

#include "fake_class_factory.h"
#include "missing_windows_declarations.h"
#include "platform.h"

class FakeGameExplorer : public FakeUnknown<IGameExplorer> {
public:
    FakeGameExplorer() : FakeUnknown({IID_IGameExplorer}) {}

    HRESULT STDMETHODCALLTYPE AddGame(BSTR gdfBinaryPath, BSTR installDirectory,
                                      GAME_INSTALL_SCOPE installScope, GUID* instanceId) override {
        ++addCalls;
        addedBinaryPath = gdfBinaryPath == nullptr ? L"" : gdfBinaryPath;
        addedInstallDirectory = installDirectory == nullptr ? L"" : installDirectory;
        addedScope = static_cast<int>(installScope);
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
    int verifyCalls = 0;
    int addCalls = 0;
    int removeCalls = 0;
    std::wstring verifiedPath;
    std::wstring addedBinaryPath;
    std::wstring addedInstallDirectory;
    int addedScope = 0;
    GUID removedId = {};
};

// The fake stands in for the Game Explorer while this lives. The calling thread must be in an
// apartment for as long.
class FakeGameExplorerRegistration {
public:
    explicit FakeGameExplorerRegistration(FakeGameExplorer& fake)
        : factory_(fake), registration_(CLSID_GameExplorer, factory_) {}

    HRESULT Result() const { return registration_.Result(); }

private:
    FakeClassFactory factory_;
    ClassObjectRegistration registration_;
};
