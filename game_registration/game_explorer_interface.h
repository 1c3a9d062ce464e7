#pragma once
// The Game Explorer's interface. No Windows header for it comes with our toolchain, so the
// program declares it for both builds; the simulated machine implements this same
// declaration.

#include "platform.h"

// The platform gives the enumeration the size of an int: a caller may pass any int through it,
// and the Game Explorer refuses what is not a scope. A fixed underlying type makes every such
// value valid to hold and compare.
enum GAME_INSTALL_SCOPE : int {
    GIS_NOT_INSTALLED = 1,
    GIS_CURRENT_USER = 2,
    GIS_ALL_USERS = 3,
};

// {9A5EA990-3034-4D6F-9128-01F3C61022BC}
inline constexpr CLSID CLSID_GameExplorer = {
    0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}};
// {E7B2FB72-D728-49B3-A5F2-18EBF5F1349E}
inline constexpr IID IID_IGameExplorer = {
    0xE7B2FB72, 0xD728, 0x49B3, {0xA5, 0xF2, 0x18, 0xEB, 0xF5, 0xF1, 0x34, 0x9E}};

// The methods in the platform's vtable order.
struct IGameExplorer : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddGame(BSTR gdfBinaryPath, BSTR installDirectory,
                                              GAME_INSTALL_SCOPE installScope,
                                              GUID* instanceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGame(GUID instanceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateGame(GUID instanceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE VerifyAccess(BSTR gdfBinaryPath, BOOL* hasAccess) = 0;

protected:
    ~IGameExplorer() = default;
};
