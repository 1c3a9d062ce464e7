#pragma once
// The registry store of the machine directory: one SQLite database per root,
// registry/HKLM.db and registry/HKCU.db, shared by every process that uses the machine.
//
// Keys and values are rows indexed by their parent and their case-folded name, so finding,
// setting, deleting and enumerating cost O(log n) and a process reads only what it touches.
// The database runs in WAL mode with a busy timeout: every call is one transaction, readers
// see one consistent state and never wait for writers.
//
// The machine layer opens the store of the machine it opened (OpenStore), or makes a new
// machine's databases (MakeStore); the store itself never makes a database on use. A missing,
// empty or damaged database and a registry folder that is a symbolic link are reported
// (RegistryCorrupt, RegistryIoFailed) and left as they are.
//
// The functions below work on keys by id; each must run inside a RegistryTransaction of its
// root (a write one for changes) and returns a core::Result.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "registry/registry_names.h"
#include "registry/registry_text.h"

namespace winsim::registry {

// Uses the databases in folder (HKLM.db and HKCU.db) from now on: the machine layer hands
// over its opened machine's registry folder. Until then every call fails.
void OpenStore(const std::filesystem::path& folder);

// Fails every call from now on with cause: the folder is not a machine this store may use.
void RefuseStore(const std::string& cause);

// Makes both roots' new databases in folder, each filled in one transaction with its keys
// (each path starting with the root's name). This process's store is closed before and
// after, and then uses what it used before.
core::Result MakeStore(const std::filesystem::path& folder,
                       const std::vector<TextKey>& localMachineKeys,
                       const std::vector<TextKey>& currentUserKeys);

// The database file of root in the store's folder.
const std::filesystem::path& DatabasePath(HiveRoot root);

// Makes every registry call of this thread on root, and every store function, one
// transaction until Commit: a reader sees one state, a writer's changes land together or
// not at all. Transactions nest: an inner one joins the outer one. A read transaction must
// not contain changes.
class RegistryTransaction {
public:
    enum class Kind { Read, Write };
    RegistryTransaction(HiveRoot root, Kind kind);
    ~RegistryTransaction(); // rolls back unless committed
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    // Why the transaction could not begin (the store's error), or success.
    const core::Result& Status() const { return status_; }
    // Ends the transaction keeping its changes; the store's error when they cannot be kept.
    core::Result Commit();

private:
    std::unique_lock<std::recursive_mutex> lock_;
    HiveRoot root_;
    bool write_;
    core::Result status_;
    bool open_ = false;
};

using KeyId = std::int64_t;
inline constexpr KeyId kRootKey = 1;

struct StoredValue {
    std::wstring name; // empty for the default value
    DWORD type = 0;
    std::vector<BYTE> data; // as stored: strings are UTF-16LE
};

// NotFound when a key of the path is missing.
core::Result FindKey(HiveRoot root, const KeyPath& path, KeyId& id);
core::Result FindSubkey(HiveRoot root, KeyId parent, std::wstring_view name, KeyId& id);
// Finds or adds the subkey; created is set when it was added.
core::Result AddSubkey(HiveRoot root, KeyId parent, std::wstring_view name, KeyId& id,
                       bool& created);
// Finds or adds every key of path below parent, in turn; id is the last one's.
core::Result AddKeyPath(HiveRoot root, KeyId parent, const KeyPath& path, KeyId& id);
// Deletes the key with everything below it (never the root).
core::Result DeleteKeyTree(HiveRoot root, KeyId id);
core::Result HasSubkeys(HiveRoot root, KeyId id, bool& any);

struct KeyCounts {
    DWORD subkeys = 0;
    DWORD longestSubkeyName = 0; // in UTF-16 code units
    DWORD values = 0;
    DWORD longestValueName = 0;
    DWORD largestValueData = 0; // in bytes as the caller sees them, at most
};
core::Result DescribeKey(HiveRoot root, KeyId id, KeyCounts& counts);

// Subkeys enumerate in the order of their folded names, values in the order in which they
// were first set; NoMoreItems past the end. Walking the indexes one by one costs
// O(log n) a step.
core::Result SubkeyAt(HiveRoot root, KeyId id, DWORD index, std::wstring& name);
core::Result ValueAt(HiveRoot root, KeyId id, DWORD index, StoredValue& value);
// The first subkey in that order, its name and id, without an enumeration's cursor.
core::Result FirstSubkey(HiveRoot root, KeyId id, std::wstring& name, KeyId& subkey);

core::Result FindValue(HiveRoot root, KeyId id, std::wstring_view name, StoredValue& value);
// The value of the key at keyPath (below the root, names separated by backslashes), read in a
// read transaction of its own: what a service reads of one setting. NotFound when the key or
// the value is missing.
core::Result ReadValueAt(HiveRoot root, std::wstring_view keyPath, std::wstring_view name,
                         StoredValue& value);
core::Result SetValue(HiveRoot root, KeyId id, std::wstring_view name, DWORD type,
                      const std::vector<BYTE>& data);
// NotFound when there is no such value.
core::Result DeleteValue(HiveRoot root, KeyId id, std::wstring_view name);

// The names of the subkeys of parent whose REG_SZ value valueName holds text (compared
// without regard to case), found through an index rather than by reading every subkey.
core::Result FindSubkeysByString(HiveRoot root, KeyId parent, std::wstring_view valueName,
                                 std::wstring_view text, std::vector<std::wstring>& names);

// The values of the key whose string data is a firewall rule naming program in its App field
// (compared without regard to case), and those whose App field holds an environment variable
// ('%'), for the caller to compare once expanded; in the order they were first set. Found
// through an index: the cost does not grow with the key's other values.
core::Result FindValuesNamingProgram(HiveRoot root, KeyId id, std::wstring_view program,
                                     std::vector<StoredValue>& values);

// Every key of the root, then every value, each handed over as its row lies in the store: two
// scans rather than a lookup a key, for tools that read a whole root, such as a snapshot.
// Keys come in the order of their ids, with their parent's (the root key's is 0); values in
// the order of the store, in which the values of a key mostly lie together. Names and data
// come as stored (UTF-16LE), valid only during the call.
core::Result
ScanKeys(HiveRoot root,
         const std::function<void(KeyId id, KeyId parent, std::string_view name)>& key);
core::Result ScanValues(HiveRoot root,
                        const std::function<void(KeyId key, std::string_view name, DWORD type,
                                                 std::string_view data)>& value);

// A token that a write transaction of root keeps with its changes, so that another process
// can tell later whether those changes were committed (an import across both roots); the
// database keeps the latest one only. Inside a write transaction of root.
core::Result RecordCommitToken(HiveRoot root, const std::string& token);
// Whether the token is the one root keeps; inside a transaction of root.
core::Result HasCommitToken(HiveRoot root, const std::string& token, bool& found);

// Checks every page of the root's database, inside a transaction of root: RegistryCorrupt,
// the damage recorded as the store records what its statements meet, when one is damaged. For
// tools that read a whole root, which must refuse a database that the store would refuse
// wherever it touched it.
core::Result CheckWholeRoot(HiveRoot root);

// Closes this process's connections to both databases, outside any transaction; the
// next call opens them again, as a program that starts afresh would.
void CloseStore();

// Why the root's store cannot be used, naming the file, or an empty text when it can.
std::string DescribeStoreProblem(HiveRoot root);

} // namespace winsim::registry
