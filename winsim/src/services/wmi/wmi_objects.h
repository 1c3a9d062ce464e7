#pragma once
// The class of the simulated WMI: its locator, which the machine's class table lists.

#include "winsim/com.h"

namespace winsim::services {

// A new object; the interface asked for, or E_NOINTERFACE and a null pointer.
HRESULT CreateWbemLocator(REFIID riid, void** object);

} // namespace winsim::services
