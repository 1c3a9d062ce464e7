#pragma once
// The classes of the simulated firewall, which the machine's class table lists.

#include "winsim/com.h"

namespace winsim::services {

// A new object; the interface asked for, or E_NOINTERFACE and a null pointer.
HRESULT CreateNetFwMgr(REFIID riid, void** object);
HRESULT CreateNetFwAuthorizedApplication(REFIID riid, void** object);

} // namespace winsim::services
