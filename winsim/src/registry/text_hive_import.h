#pragma once
// The registry of a machine made when it was kept as text: registry/HKLM.reg and HKCU.reg,
// which the store imports into a new database of the root and then sets aside.

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "registry/registry_names.h"
#include "registry/registry_text.h"

namespace winsim::registry {

// Reads the root's text hive, if there is one (found), into keys. A hive that cannot be read
// or does not parse fails with RegistryCorrupt, its cause naming the file (and the line).
core::Result ReadTextHive(HiveRoot root, std::vector<TextKey>& keys, bool& found);

// Renames an imported text hive to *.reg.imported: kept beside the database, so nothing of the
// old machine is lost.
void SetTextHiveAside(HiveRoot root);

} // namespace winsim::registry
