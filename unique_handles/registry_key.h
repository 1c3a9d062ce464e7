#pragma once
// The holder of a registry key, for the programs and the simulated machine alike (see
// unique_handle.h for the rules every holder follows).

#if defined(_WIN32)
#include <windows.h>
#else
#include "winsim/registry.h"
#endif

#include "unique_handle.h"

struct RegistryKeyTraits {
    using Handle = HKEY;
    // Not looked at: a key that fails to close has nothing left to do for the caller.
    static void Release(HKEY key) { RegCloseKey(key); }
};

// A key opened or created through an out parameter (never a predefined root such as
// HKEY_CURRENT_USER): closed once.
using RegistryKey = UniqueHandle<RegistryKeyTraits>;
