#pragma once
// Opening a root's database safely, and what a connection does before it closes: the store
// must have been opened (or refused) by the machine layer, a symbolic link or a second name (a
// hard link) of a store file is refused, a machine's database must be there, whole and of the
// current layout, and the database runs in WAL mode with a short log; a new database is filled
// with its seed keys, all before the first transaction of the connection.

#include "core/result.h"
#include "registry/registry_names.h"
#include "registry/store_state.h"
#include "winsim/base_types.h"

namespace winsim::registry {

// Opens the root's database, or keeps the connection while it is still the file at the path.
// On a failure, state.failures names the cause, kept for the report even when a later open
// works.
core::Result OpenRoot(HiveRoot root, RootState& state);

// After a committed write: the connection copies its log into the database when it closes.
void MarkWritten(Database& database);

} // namespace winsim::registry
