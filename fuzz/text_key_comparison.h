#pragma once
// Comparing lists of keys in the registry's text form, for the registry fuzz targets.

#include <string>
#include <vector>

#include "registry/registry_text.h"

namespace fuzz {

// Empty when the lists are the same; otherwise where they first differ.
std::string DifferenceOf(const std::vector<winsim::registry::TextKey>& expected,
                         const std::vector<winsim::registry::TextKey>& actual);

} // namespace fuzz
