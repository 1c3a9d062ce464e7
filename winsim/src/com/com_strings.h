#pragma once
// The count of BSTRs allocated and not yet freed, which tests watch.

#include <atomic>

namespace winsim::com {

std::atomic<long>& LiveStrings();

} // namespace winsim::com
