#pragma once
// The creation functions of the classes the simulated machine provides. Each makes a new
// object and returns the interface asked for (E_NOINTERFACE and a null pointer when it has
// none). CoCreateInstance finds them through the one class table (simulated_classes.h).

#include "winsim/com.h"

namespace winsim {

HRESULT CreateShellLink(REFIID riid, void** object);
HRESULT CreateGameExplorer(REFIID riid, void** object);
HRESULT CreateWbemLocator(REFIID riid, void** object);
HRESULT CreateNetFwMgr(REFIID riid, void** object);
HRESULT CreateNetFwAuthorizedApplication(REFIID riid, void** object);

using CreateFunction = HRESULT (*)(REFIID riid, void** object);

// The creation function of a built-in class, or null when there is none.
CreateFunction FindBuiltInClass(REFCLSID clsid);

// Whether the machine has the class: HKLM\Software\Classes\CLSID\{clsid}\InprocServer32
// exists. Deleting that key makes a machine without the service.
bool ClassIsRegistered(REFCLSID clsid);

} // namespace winsim
