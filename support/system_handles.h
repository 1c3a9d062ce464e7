#pragma once
// Holders for the registry keys and RPC strings an operation obtains, so that each is given
// back exactly once on every path (see unique_handle.h for the rules they share).

#include "platform.h"
#include "unique_handle.h"

struct RegistryKeyTraits {
    using Handle = HKEY;
    // Not looked at: a key that fails to close has nothing left to do for the caller.
    static void Release(HKEY key) { RegCloseKey(key); }
};

// A key opened or created through an out parameter (never a predefined root such as
// HKEY_CURRENT_USER): closed once.
using RegistryKey = UniqueHandle<RegistryKeyTraits>;

struct RpcStringTraits {
    using Handle = RPC_CSTR;
    // Not looked at: freeing fails only for a null string, which is never handed here.
    static void Release(RPC_CSTR text) { RpcStringFreeA(&text); }
};

// A string the RPC runtime wrote through an out parameter (UuidToStringA): freed once.
using RpcString = UniqueHandle<RpcStringTraits>;
