#pragma once
// Opening a root's database safely, and what a connection does before it closes: the machine
// must be laid out and its record must match what is found, a symbolic link or a second name
// (a hard link) of a store file is refused, the database runs in WAL mode with a short log, a
// new database is filled (the seed keys or an older machine's text hive) and an old layout is
// upgraded, all before the first transaction of the connection.

#include "core/result.h"
#include "registry/registry_names.h"
#include "registry/store_state.h"
#include "winsim/base_types.h"

namespace winsim::registry {

// Opens the root's database, or keeps the connection while it is still the file at the path.
// On a failure, state.failures names the cause, kept for the report even when a later open
// works (a machine that another command was laying out meanwhile).
core::Result OpenRoot(HiveRoot root, RootState& state);

// After a committed write: the connection copies its log into the database when it closes.
void MarkWritten(Database& database);

} // namespace winsim::registry
