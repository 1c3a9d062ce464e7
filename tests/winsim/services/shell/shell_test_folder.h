#pragma once
// A fresh folder for a test of the shell functions, named by its Windows path: on the
// simulated machine a folder on drive C: of the test's own machine, under Windows a folder in
// the host's temporary folder. The host path lets a test look at what really exists.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform.h"
#include "temporary_machine.h"

class ShellTestFolder {
public:
    ShellTestFolder() {
#if defined(_WIN32)
        std::random_device random;
        do {
            host_ =
                std::filesystem::temp_directory_path() / ("shell-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(host_));
        path_ = host_.wstring();
#else
        host_ = machine_.Directory() / "drive_c" / "ShellTest";
        std::filesystem::create_directories(host_);
        path_ = L"C:\\ShellTest";
#endif
    }
    ~ShellTestFolder() {
#if defined(_WIN32)
        std::error_code ignored;
        std::filesystem::remove_all(host_, ignored);
#endif
    }
    ShellTestFolder(const ShellTestFolder&) = delete;
    ShellTestFolder& operator=(const ShellTestFolder&) = delete;

    // The folder's Windows path, without a trailing backslash.
    const std::wstring& Path() const {
        return path_;
    }
    // The Windows path of a name (or names joined by backslashes) below the folder.
    std::wstring Below(const std::wstring& names) const {
        return path_ + L"\\" + names;
    }
    // Where that lives on the host.
    std::filesystem::path HostPath(std::wstring names) const {
#if !defined(_WIN32)
        for (wchar_t& c : names) {
            c = c == L'\\' ? L'/' : c;
        }
#endif
        return host_ / std::filesystem::path(names);
    }
    bool Exists(const std::wstring& names) const {
        std::error_code ignored;
        return std::filesystem::exists(HostPath(names), ignored);
    }
    const TemporaryMachine& Machine() const {
        return machine_;
    }

private:
    TemporaryMachine machine_;
    std::filesystem::path host_;
    std::wstring path_;
};
