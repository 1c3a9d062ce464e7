// The RPC runtime's UUID display form.

#include "winsim/rpc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "com/com_strings.h"

std::atomic<long>& winsim::com::LiveRpcStrings() {
    static std::atomic<long> count{0};
    return count;
}

RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text) {
    if (uuid == nullptr || text == nullptr) {
        return RPC_S_INVALID_ARG;
    }
    auto* buffer = static_cast<char*>(std::malloc(37));
    if (buffer == nullptr) {
        return RPC_S_OUT_OF_MEMORY;
    }
    std::snprintf(buffer, 37, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid->Data1,
                  uuid->Data2, uuid->Data3, uuid->Data4[0], uuid->Data4[1], uuid->Data4[2],
                  uuid->Data4[3], uuid->Data4[4], uuid->Data4[5], uuid->Data4[6], uuid->Data4[7]);
    *text = reinterpret_cast<RPC_CSTR>(buffer);
    ++winsim::com::LiveRpcStrings();
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeA(RPC_CSTR* text) {
    if (text != nullptr) {
        if (*text != nullptr) {
            --winsim::com::LiveRpcStrings();
        }
        std::free(*text);
        *text = nullptr;
    }
    return RPC_S_OK;
}
