#pragma once
// The hive files of the machine directory, shared by every process that uses the machine.
//
// A change is made under an exclusive lock on the hive file, on the hive as it is on disk at
// that moment, and replaces the file atomically (temporary file, fsync, rename), so readers
// need no lock: they see the old hive or the new one. A process keeps the parsed hive while
// the file is unchanged.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "winsim/base_types.h"
#include "winsim_internal/registry_tree.h"

namespace winsim::registry {

enum class HiveRoot { LocalMachine, CurrentUser };

// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
std::wstring_view RootName(HiveRoot root);
std::filesystem::path HivePath(HiveRoot root);

// Calls read on the current hive. Fails with ERROR_REGISTRY_CORRUPT when the file does not
// parse, ERROR_REGISTRY_IO_FAILED when it cannot be read; otherwise returns read's result.
LONG ReadHive(HiveRoot root, const std::function<LONG(const Key&)>& read);

// Calls change on the hive as it is on disk under the lock; when change sets changed and
// succeeds, the new hive replaces the file. A failed change must leave the tree as it was.
LONG ChangeHive(HiveRoot root, const std::function<LONG(Key&, bool& changed)>& change);

// Why the hive cannot be used, naming the file and the line ("<file>, line 3: ..."), or an
// empty text when it can.
std::string DescribeHiveProblem(HiveRoot root);

// Test hook: when this environment variable names a file, a writer creates that file after
// its temporary hive is written and flushed, and then waits to be killed before the rename.
inline constexpr const char* kPauseBeforeRenameVariable = "WINSIM_TEST_PAUSE_BEFORE_RENAME";

} // namespace winsim::registry
