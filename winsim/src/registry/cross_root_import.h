#pragma once
// Keys for both roots that land together or not at all. Each root is its own database with
// its own transactions, so the two commits cannot be one: before the first (the current
// user's), the import leaves beside the databases a note, registry/import-undo, of how to put
// back what it changes there, naming the machine and the root, on the disk before that commit
// relies on it; both transactions keep a token. When the second commit fails, the note is
// applied at once; when the process ends between the two, the next process to use the
// registry finds the note before its first transaction of a root and applies it when the
// current user's database holds the token and the machine's does not. A process that finds
// the note while the import is still running waits for it (the note is locked until it is
// removed), so no command sees one root changed and the other not.

#include <string>
#include <vector>

#include "core/result.h"
#include "registry/registry_import_export.h"
#include "registry/registry_text.h"
#include "winsim/base_types.h"

namespace winsim::registry {

// Applies machineKeys to HKEY_LOCAL_MACHINE and userKeys to HKEY_CURRENT_USER, each in their
// order, all or nothing (keys for one root only take one transaction and no note). On a
// failure, failedRoot is the root whose call failed.
core::Result ImportAllOrNothing(const std::vector<TextKey>& machineKeys,
                                const std::vector<TextKey>& userKeys, Importer importer,
                                HiveRoot& failedRoot);

// Puts back an import that ended between its two commits, if a note of one is there; waits
// for an import that is running. The store calls it before a root's first transaction in a
// process. A note that cannot be used (not a regular file, unreadable, not this machine's, of
// another root, or not parsing) is never applied: refusal then says so, naming the note, what
// is wrong with it and what to do, and the store refuses writes.
core::Result FinishInterruptedImport(std::string& refusal);

} // namespace winsim::registry
