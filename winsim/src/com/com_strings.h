#pragma once
// The counts of BSTRs and of RPC strings allocated and not yet freed, which tests watch.

#include <atomic>

namespace winsim::com {

std::atomic<long>& LiveStrings();

std::atomic<long>& LiveRpcStrings();

} // namespace winsim::com
