#pragma once
// The classes of the simulated firewall's rule interface (Vista and later), which the
// machine's class table lists: the policy with its rules, and a rule.

#include "winsim/com.h"

namespace winsim::services {

// A new object; the interface asked for, or E_NOINTERFACE and a null pointer.
HRESULT CreateNetFwPolicy2(REFIID riid, void** object);
HRESULT CreateNetFwRule(REFIID riid, void** object);

} // namespace winsim::services
