#include "temporary_machine.h"

#include <cstdlib>
#include <random>
#include <system_error>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include "winsim/testing.h"
#endif

namespace {

void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void UnsetEnvironment(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

} // namespace

TemporaryMachine::TemporaryMachine() : TemporaryMachine(Unopened{}) {
#if !defined(_WIN32)
    // As a program does when it starts: the empty folder is laid out as a Windows 11.
    EXPECT_TRUE(winsim::OpenTheMachine()) << directory_;
#endif
}

TemporaryMachine::TemporaryMachine(Unopened) {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    do {
        directory_ = base / ("winsim-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(directory_));
    if (const char* previous = std::getenv("WINSIM_DIR")) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    SetEnvironment("WINSIM_DIR", directory_.string());
}

TemporaryMachine::TemporaryMachine(WindowsVersion version) : TemporaryMachine(Unopened{}) {
#if defined(_WIN32)
    (void)version;
#else
    EXPECT_TRUE(winsim::LayOutMachineOfVersion(version == WindowsVersion::Seven ? 7 : 11))
        << directory_;
    EXPECT_TRUE(winsim::OpenTheMachine()) << directory_;
#endif
}

void TemporaryMachine::Reopen() {
#if !defined(_WIN32)
    winsim::OpenTheMachine();
#endif
}

TemporaryMachine::~TemporaryMachine() {
    if (hadPrevious_) {
        SetEnvironment("WINSIM_DIR", previous_);
    } else {
        UnsetEnvironment("WINSIM_DIR");
    }
    // With an error_code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}
