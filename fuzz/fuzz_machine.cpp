#include "fuzz_machine.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "fuzz_input.h"
#include "winsim/testing.h"

namespace fuzz {
namespace {

std::filesystem::path& Directory() {
    static std::filesystem::path directory;
    return directory;
}

void RemoveMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(Directory(), ignored);
}

} // namespace

const std::filesystem::path& TemporaryMachine() {
    std::filesystem::path& directory = Directory();
    if (directory.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "winsim-fuzz-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            Fail("cannot make a machine directory in " + pattern);
        }
        directory = pattern;
        setenv("WINSIM_DIR", pattern.c_str(), 1);
        winsim::OpenTheMachine();
        std::atexit(RemoveMachine);
    }
    return directory;
}

} // namespace fuzz
