#pragma once
// A registry root as a snapshot records it: every key with its path and values, read from the
// store's rows in two scans.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "registry/registry_names.h"
#include "winsim/registry.h"

namespace winsim::snapshot {

// A value's name (empty for the default value), type and data as stored (strings as
// UTF-16LE, in whole code units).
struct RegistryValueRecord {
    std::string name;
    DWORD type = 0;
    std::string data;
};

// A key's path (HKEY_LOCAL_MACHINE\... or HKEY_CURRENT_USER\..., as the key names are) and
// values. Paths and names are UTF-8 that keeps unpaired surrogates (core/utf.h).
struct RegistryKeyRecord {
    std::string path;
    std::vector<RegistryValueRecord> values;
};

// Appends every key of the root, each path starting with prefix (the root's own path is
// prefix); keys come in no particular order, values in the order of the store. Must run inside
// a read transaction of the root. The store's failure, or InvalidData, its cause naming the
// file, when the rows do not form a tree.
core::Result ReadRegistryRecords(registry::HiveRoot root, std::string_view prefix,
                                 std::vector<RegistryKeyRecord>& keys);

} // namespace winsim::snapshot
