#pragma once
// The operations on the authorized applications of the firewall's current profile. Each one
// initialises COM for its own duration, prints nothing and keeps nothing.

#include "com_ptr.h"
#include "missing_windows_declarations.h"
#include "platform.h"

// The current profile, or an empty holder; COM must be initialised.
ComPtr<INetFwProfile> FirewallCurrentProfile();

// Adds path under the friendly name: the list's own result, or a failure.
HRESULT FirewallAdd(const wchar_t* path, const wchar_t* name);

// Removes path from the list: the list's own result, or a failure.
HRESULT FirewallRemove(const wchar_t* path);

// True exactly when exceptions are allowed and path is listed with its entry enabled.
bool FirewallCanLaunch(const wchar_t* path);
