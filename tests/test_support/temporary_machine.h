#pragma once
// Every test runs on a machine directory of its own: this makes one in the host's temporary
// folder, points WINSIM_DIR at it for the test's lifetime and removes it afterwards.

#include <filesystem>
#include <string>

class TemporaryMachine {
public:
    TemporaryMachine();
    ~TemporaryMachine();
    TemporaryMachine(const TemporaryMachine&) = delete;
    TemporaryMachine& operator=(const TemporaryMachine&) = delete;

    const std::filesystem::path& Directory() const { return directory_; }

private:
    std::filesystem::path directory_;
    std::string previous_;
    bool hadPrevious_ = false;
};
