#pragma once
// The registry's keys to and from their text form (registry_text.h): a list of text keys
// applied to a root, and a key tree read as text keys. Serves winsim reg import and export,
// the filling of a new database with the new machine's keys, and the fuzz targets.

#include <vector>

#include "core/result.h"
#include "registry/registry_names.h"
#include "registry/registry_text.h"
#include "winsim/base_types.h"

namespace winsim::registry {

// Whose keys are applied. The machine's own (a new database's seed keys) are applied as they
// are. A user's (winsim reg import) are applied as the registry
// functions would apply them for that user: HKEY_LOCAL_MACHINE changes only for an
// administrator, a root is never deleted, and string data is kept in whole UTF-16 units.
enum class Importer { Machine, User };

// Applies one key to root inside the caller's write transaction of it; the root name that
// starts the key's path is not read. A [-key] deletes the key with everything below it
// (nothing when it is not there); any other key is made with the keys above it, and then its
// values are set, or deleted for "name"=- (nothing when it is not there). Stops at the first
// failure and returns its error.
core::Result ImportKey(HiveRoot root, const TextKey& key, Importer importer);
// Applies keys one by one in their order.
core::Result ImportKeys(HiveRoot root, const std::vector<TextKey>& keys, Importer importer);

// Appends the key at path below root and every key below it, each before its subkeys and the
// subkeys in the order they enumerate, read in one transaction of the root. Each path starts
// with the root's name, then the names of path as given, then the stored names below it;
// values come in the order they enumerate, string data in whole UTF-16 units.
// NotFound when the key is not there.
core::Result ExportTree(HiveRoot root, const KeyPath& path, std::vector<TextKey>& keys);

} // namespace winsim::registry
