#pragma once
// The RPC runtime's display form of a UUID.

#include "winsim/base_types.h"

using RPC_STATUS = LONG;
using RPC_CSTR = unsigned char*;
using UUID = GUID;
constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;

// Writes a new string of the unbraced lower-case form (36 characters); free it with
// RpcStringFreeA.
RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text);
RPC_STATUS RpcStringFreeA(RPC_CSTR* text);
