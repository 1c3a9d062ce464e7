#pragma once
// Every test runs on a machine directory of its own: this makes one in the host's temporary
// folder, points WINSIM_DIR at it for the test's lifetime and removes it afterwards.

#include <filesystem>
#include <string>

// The Windows versions a test can ask for (on the Linux build): Seven has the Game Explorer,
// Eleven has none. A machine made without one is laid out on first use, as an Eleven.
enum class WindowsVersion { Seven, Eleven };

class TemporaryMachine {
public:
    TemporaryMachine();
    // Lays out a machine of that version at once (the Windows build's tests run on the host's
    // own Windows, whatever version it is).
    explicit TemporaryMachine(WindowsVersion version);
    ~TemporaryMachine();
    TemporaryMachine(const TemporaryMachine&) = delete;
    TemporaryMachine& operator=(const TemporaryMachine&) = delete;

    const std::filesystem::path& Directory() const { return directory_; }

private:
    std::filesystem::path directory_;
    std::string previous_;
    bool hadPrevious_ = false;
};
