#pragma once
// Holders for the registry keys and RPC strings an operation obtains, so that each is given
// back exactly once on every path (see unique_handle.h for the rules they share). The
// registry key's holder is the one the simulated machine uses too.

#include "platform.h"
#include "registry_key.h"
#include "unique_handle.h"

struct RpcStringTraits {
    using Handle = RPC_CSTR;
    // Not looked at: freeing fails only for a null string, which is never handed here.
    static void Release(RPC_CSTR text) { RpcStringFreeA(&text); }
};

// A string the RPC runtime wrote through an out parameter (UuidToStringA): freed once.
using RpcString = UniqueHandle<RpcStringTraits>;
