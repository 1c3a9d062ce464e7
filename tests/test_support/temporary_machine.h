#pragma once
// Every test runs on a machine directory of its own: this makes one in the host's temporary
// folder, points WINSIM_DIR at it for the test's lifetime and removes it afterwards. On the
// Linux build the test's own process opens the machine, as a program does when it starts.

#include <filesystem>
#include <string>

// The Windows versions a test can ask for (on the Linux build): Seven has the Game Explorer,
// Eleven has none. A machine made without one is laid out on first use, as an Eleven.
enum class WindowsVersion { Seven, Eleven };

class TemporaryMachine {
public:
    // An empty folder that nothing has opened yet: a program run on it lays it out.
    struct Unopened {};
    explicit TemporaryMachine(Unopened);
    // A machine laid out on first use, opened by this process.
    TemporaryMachine();
    // Lays out a machine of that version at once (the Windows build's tests run on the host's
    // own Windows, whatever version it is).
    explicit TemporaryMachine(WindowsVersion version);
    ~TemporaryMachine();
    TemporaryMachine(const TemporaryMachine&) = delete;
    TemporaryMachine& operator=(const TemporaryMachine&) = delete;

    const std::filesystem::path& Directory() const { return directory_; }

    // Opens the machine again in this process, after the test changed its folder (a refused
    // folder makes every registry call of this process fail).
    void Reopen();

private:
    std::filesystem::path directory_;
    std::string previous_;
    bool hadPrevious_ = false;
};
