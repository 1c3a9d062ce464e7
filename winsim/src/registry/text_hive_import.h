#pragma once
// The registry of a machine made when it was kept as text: registry/HKLM.reg and HKCU.reg,
// which the store imports into a new database of the root and then sets aside.

#include <filesystem>
#include <string>
#include <vector>

#include "registry/registry_names.h"
#include "registry/registry_text.h"

namespace winsim::registry {

enum class TextHive { Missing, Parsed, Broken };

// Reads the root's text hive, if there is one: Parsed with its keys, Missing, or Broken with
// the problem, naming the file (and the line that does not parse).
TextHive ReadTextHive(HiveRoot root, std::vector<TextKey>& keys, std::string& problem);

// Renames an imported text hive to *.reg.imported: kept beside the database, so nothing of the
// old machine is lost.
void SetTextHiveAside(HiveRoot root);

} // namespace winsim::registry
