/*
 * Applies text keys to the registry store and reads a key tree back as text keys. Import walks
 * each path from the root by key id, skipping the first element because it is the root's name, and
 * then deletes the tree or writes the values; who imports decides about rights and about trimming
 * string data. Export walks the tree depth first with its own stack, inside a read transaction it
 * opens itself. Import opens none and relies on the caller's.
 */
#include "registry/registry_import_export.h"

#include <utility>

#include "core/machine.h"
#include "registry/registry_store.h"
#include "winsim/registry.h"

namespace winsim::registry {

using core::Fault;
using core::Result;
namespace {

// Whether string data is as the registry functions keep it, in whole UTF-16 units, so that it
// can go as it is (a long string is not copied again).
bool InWholeUnits(DWORD type, const std::vector<BYTE>& data) {
    // Only string types are held to an even byte count; other types may have any length.
    return !IsStringType(type) || data.size() % 2 == 0;
}

// The data without its odd last byte, which is no unit.
std::vector<BYTE> WholeUnits(const std::vector<BYTE>& data) {
    // Must be called only with non-empty data, since it steps back from the end. An odd size, as
    // InWholeUnits finds it, guarantees that: 5 bytes become 4.
    return std::vector<BYTE>(data.begin(), data.end() - 1);
}

Result DeleteTextKey(HiveRoot root, const TextKey& key, Importer importer) {
    if (importer == Importer::User && key.path.size() == 1) {
        return Fault::AccessDenied; // a root is never deleted
    }
    KeyId id = kRootKey;
    Result status = Result::Success();
    // Element 0 is the root's name, so the walk starts at 1 and stops at the first name that
    // cannot be found.
    for (std::size_t i = 1; i < key.path.size() && status.Succeeded(); ++i) {
        status = FindSubkey(root, id, key.path[i], id);
    }
    // A missing key counts as already deleted. If the path held just the root's name, id is still
    // kRootKey and nothing is deleted; only a machine import gets here that way.
    if (status == Fault::NotFound || (status.Succeeded() && id == kRootKey)) {
        return Result::Success();
    }
    // Checked after the lookup, so a user without administrator rights gets AccessDenied only for
    // a key that exists; deleting a missing one still succeeds.
    if (status.Succeeded() && importer == Importer::User && root == HiveRoot::LocalMachine &&
        !core::UserIsAdministrator()) {
        return Fault::AccessDenied;
    }
    return status.Succeeded() ? DeleteKeyTree(root, id) : status;
}

} // namespace

Result ImportKey(HiveRoot root, const TextKey& key, Importer importer) {
    if (key.remove) {
        return DeleteTextKey(root, key, importer);
    }
    const bool mayWrite = importer == Importer::Machine || root != HiveRoot::LocalMachine ||
                          core::UserIsAdministrator();
    KeyId id = kRootKey;
    for (std::size_t i = 1; i < key.path.size(); ++i) {
        bool created = false;
        // Without write access the walk only looks keys up and creates none. A missing key then
        // becomes AccessDenied, as it would have had to be created, while other errors pass
        // through unchanged.
        const Result status = mayWrite ? AddSubkey(root, id, key.path[i], id, created)
                                       : FindSubkey(root, id, key.path[i], id);
        if (!status) {
            return status == Fault::NotFound && !mayWrite ? Fault::AccessDenied : status;
        }
    }
    // Reached when the whole path exists; the import is still refused, even for a key without
    // values.
    if (!mayWrite) {
        return Fault::AccessDenied;
    }
    for (const TextValue& value : key.values) {
        const Result status =
            value.remove ? DeleteValue(root, id, value.name)
            : importer == Importer::User && !InWholeUnits(value.type, value.data)
                ? SetValue(root, id, value.name, value.type, WholeUnits(value.data))
                : SetValue(root, id, value.name, value.type, value.data);
        // NotFound is passed over so that deleting a value that is not there does not stop the
        // import.
        if (!status && status != Fault::NotFound) {
            return status;
        }
    }
    return Result::Success();
}

Result ImportKeys(HiveRoot root, const std::vector<TextKey>& keys, Importer importer) {
    for (const TextKey& key : keys) {
        const Result status = ImportKey(root, key, importer);
        if (!status) {
            // Keys applied before the failure are not undone here; that is up to the caller's
            // transaction.
            return status;
        }
    }
    return Result::Success();
}

Result ExportTree(HiveRoot root, const KeyPath& path, std::vector<TextKey>& keys) {
    RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
    if (!transaction.Status()) {
        return transaction.Status();
    }
    KeyId start = kRootKey;
    if (const Result found = FindKey(root, path, start); !found) {
        return found;
    }
    TextKey first;
    first.path.emplace_back(RootName(root));
    first.path.insert(first.path.end(), path.begin(), path.end());
    // A stack of its own rather than recursion, whatever the depth.
    std::vector<std::pair<KeyId, TextKey>> pending;
    pending.emplace_back(start, std::move(first));
    while (!pending.empty()) {
        // The entry is moved out before pop_back destroys it.
        auto [id, key] = std::move(pending.back());
        pending.pop_back();
        Result status = Result::Success();
        StoredValue value;
        // The loop ends on any failure, and only NoMoreItems means that all values were read. The
        // test after it returns every other error, leaving the keys gathered so far in the output.
        for (DWORD index = 0; (status = ValueAt(root, id, index, value)); ++index) {
            if (!InWholeUnits(value.type, value.data)) {
                value.data.pop_back();
            }
            key.values.push_back({std::move(value.name), false, value.type, std::move(value.data)});
        }
        if (status != Fault::NoMoreItems) {
            return status;
        }
        std::vector<std::wstring> subkeys;
        std::wstring name;
        for (DWORD index = 0; (status = SubkeyAt(root, id, index, name)); ++index) {
            subkeys.push_back(std::move(name));
        }
        if (status != Fault::NoMoreItems) {
            return status;
        }
        // Pushed in reverse because the stack hands back the last entry first: for subkeys A and
        // B, B is pushed before A, so A and everything below it come out before B.
        for (auto subkey = subkeys.rbegin(); subkey != subkeys.rend(); ++subkey) {
            KeyId child = 0;
            if (const Result found = FindSubkey(root, id, *subkey, child); !found) {
                return found;
            }
            TextKey text;
            text.path = key.path;
            text.path.push_back(*subkey);
            pending.emplace_back(child, std::move(text));
        }
        // Must follow the loop above, which copies key.path for each child.
        keys.push_back(std::move(key));
    }
    return Result::Success();
}

} // namespace winsim::registry
