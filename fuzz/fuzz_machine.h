#pragma once
// The machine directory of a fuzz target that uses the simulated machine: one for the whole
// process, in the host's temporary folder, removed when the process exits normally.

#include <filesystem>

namespace fuzz {

// Makes the machine directory on the first call and points WINSIM_DIR at it.
const std::filesystem::path& TemporaryMachine();

} // namespace fuzz
