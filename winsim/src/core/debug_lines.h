#pragma once
// winsim's debug channel: why a call failed, for the user who asks. A program reports a failed
// operation with its usual line and no cause, as on Windows; with WINSIM_DEBUG set to anything
// but empty or 0, winsim also writes the cause (the file and what the host or the store said)
// on standard error, one line each, starting "winsim: ". Unset, nothing is written.

#include <string_view>

namespace winsim::core {

void WriteDebugLine(std::string_view text);

} // namespace winsim::core
