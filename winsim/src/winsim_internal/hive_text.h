#pragma once
// Hive files in the registry export text format, UTF-8: readable and diffable by people.

#include <cstddef>
#include <string>
#include <string_view>

#include "winsim_internal/registry_tree.h"

namespace winsim::registry {

struct HiveParseError {
    std::size_t line = 0; // 1-based line of the file
    std::string message;
};

// Reads text whose keys all lie under rootName (e.g. HKEY_CURRENT_USER) into root, which
// must be empty. Returns false with the first fault found.
bool ParseHiveText(std::string_view text, std::wstring_view rootName, Key& root,
                   HiveParseError& error);

std::string FormatHiveText(const Key& root, std::wstring_view rootName);

} // namespace winsim::registry
