#pragma once
// Reading the host's side of a machine directory: a file's bytes and the names below a folder.

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file and folder below a folder, relative to it with forward slashes; none when it is
// missing.
inline std::set<std::string> EntriesBelow(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::set<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        entries.insert(it->path().lexically_relative(folder).generic_string());
    }
    return entries;
}

// The names in a folder, none when it is missing.
inline std::set<std::string> NamesIn(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::set<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    return names;
}
