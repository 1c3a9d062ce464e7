#pragma once
// What this process's registry store keeps for each root: its connection, where its
// transactions stand, the enumeration cursors and the failures to report. Shared by the
// store's operations (registry_store.cpp) and its connection guards (store_connection.cpp);
// used under StoreMutex only.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "registry/registry_names.h"
#include "registry/registry_store.h"
#include "registry/registry_text.h"
#include "registry/sqlite_database.h"

namespace winsim::registry {

// Where the last enumeration of a key stopped, so that the next index continues from there.
struct Cursor {
    KeyId key = 0;
    DWORD index = 0;
    std::string position; // the folded name or the sequence number reached
    std::int64_t version = -1;
    std::int64_t changes = -1;
};

struct RootState {
    std::unique_ptr<Database> database;
    FailureRecord failures; // failures.path: the database file the connection is to
    dev_t device = 0;
    ino_t inode = 0;
    int depth = 0;
    bool writing = false;            // the outermost transaction is a write
    std::int64_t changes = 0;        // changes made through this connection
    std::int64_t changesAtBegin = 0; // changes when the outermost transaction began
    Cursor subkeys;
    Cursor values;
};

// Where the store keeps its databases, as the machine layer handed it over.
struct StoreLocation {
    std::filesystem::path folder; // empty until the store is opened
    std::string refusal;          // why every call fails, when it does
    std::string refusedNote;      // why every write fails: an interrupted import's note is unusable
    // While MakeStore runs: the keys a new database of each root is filled with.
    const std::vector<TextKey>* seed[2] = {nullptr, nullptr};
    // The database of each root in folder, put together once: every transaction looks at it.
    std::filesystem::path databases[2];
};

std::recursive_mutex& StoreMutex();
StoreLocation& Location();
// The seed keys of root while MakeStore makes its database, or null.
const std::vector<TextKey>* SeedOf(HiveRoot root);
RootState& State(HiveRoot root);

} // namespace winsim::registry
