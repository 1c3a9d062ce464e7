#pragma once
// A folder of the host's own, outside any machine directory, for what a test must find
// untouched (or a link must lead to); made empty and removed afterwards.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

class OutsideFolder {
public:
    OutsideFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("winsim-outside-" + std::to_string(getpid()) + "-" + std::to_string(Next()))) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_);
    }
    ~OutsideFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    OutsideFolder(const OutsideFolder&) = delete;
    OutsideFolder& operator=(const OutsideFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    static int Next() {
        static std::atomic<int> count{0};
        return count++;
    }

    std::filesystem::path path_;
};
