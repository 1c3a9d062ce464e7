#include "registry/registry_import_export.h"

#include <utility>

#include "core/machine.h"
#include "registry/registry_store.h"
#include "winsim/registry.h"

namespace winsim::registry {
namespace {

// String data as the registry functions keep it: in whole UTF-16 units.
std::vector<BYTE> InWholeUnits(DWORD type, const std::vector<BYTE>& data) {
    return IsStringType(type) ? EncodeUtf16Le(DecodeUtf16Le(data)) : data;
}

LONG DeleteTextKey(HiveRoot root, const TextKey& key, Importer importer) {
    if (importer == Importer::User && key.path.size() == 1) {
        return ERROR_ACCESS_DENIED; // a root is never deleted
    }
    KeyId id = kRootKey;
    LONG status = ERROR_SUCCESS;
    for (std::size_t i = 1; i < key.path.size() && status == ERROR_SUCCESS; ++i) {
        status = FindSubkey(root, id, key.path[i], id);
    }
    if (status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && id == kRootKey)) {
        return ERROR_SUCCESS;
    }
    if (status == ERROR_SUCCESS && importer == Importer::User && root == HiveRoot::LocalMachine &&
        !core::UserIsAdministrator()) {
        return ERROR_ACCESS_DENIED;
    }
    return status == ERROR_SUCCESS ? DeleteKeyTree(root, id) : status;
}

} // namespace

LONG ImportKey(HiveRoot root, const TextKey& key, Importer importer) {
    if (key.remove) {
        return DeleteTextKey(root, key, importer);
    }
    const bool mayWrite = importer == Importer::Machine || root != HiveRoot::LocalMachine ||
                          core::UserIsAdministrator();
    KeyId id = kRootKey;
    for (std::size_t i = 1; i < key.path.size(); ++i) {
        bool created = false;
        const LONG status = mayWrite ? AddSubkey(root, id, key.path[i], id, created)
                                     : FindSubkey(root, id, key.path[i], id);
        if (status != ERROR_SUCCESS) {
            return status == ERROR_FILE_NOT_FOUND && !mayWrite ? ERROR_ACCESS_DENIED : status;
        }
    }
    if (!mayWrite) {
        return ERROR_ACCESS_DENIED;
    }
    for (const TextValue& value : key.values) {
        const LONG status =
            value.remove ? DeleteValue(root, id, value.name)
            : importer == Importer::User
                ? SetValue(root, id, value.name, value.type, InWholeUnits(value.type, value.data))
                : SetValue(root, id, value.name, value.type, value.data);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

LONG ImportKeys(HiveRoot root, const std::vector<TextKey>& keys, Importer importer) {
    for (const TextKey& key : keys) {
        const LONG status = ImportKey(root, key, importer);
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

LONG ExportTree(HiveRoot root, const KeyPath& path, std::vector<TextKey>& keys) {
    RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
    if (transaction.Status() != ERROR_SUCCESS) {
        return transaction.Status();
    }
    KeyId start = kRootKey;
    if (const LONG found = FindKey(root, path, start); found != ERROR_SUCCESS) {
        return found;
    }
    TextKey first;
    first.path.emplace_back(RootName(root));
    first.path.insert(first.path.end(), path.begin(), path.end());
    // A stack of its own rather than recursion, whatever the depth.
    std::vector<std::pair<KeyId, TextKey>> pending;
    pending.emplace_back(start, std::move(first));
    while (!pending.empty()) {
        auto [id, key] = std::move(pending.back());
        pending.pop_back();
        LONG status = ERROR_SUCCESS;
        StoredValue value;
        for (DWORD index = 0; (status = ValueAt(root, id, index, value)) == ERROR_SUCCESS;
             ++index) {
            key.values.push_back(
                {std::move(value.name), false, value.type, InWholeUnits(value.type, value.data)});
        }
        if (status != ERROR_NO_MORE_ITEMS) {
            return status;
        }
        std::vector<std::wstring> subkeys;
        std::wstring name;
        for (DWORD index = 0; (status = SubkeyAt(root, id, index, name)) == ERROR_SUCCESS;
             ++index) {
            subkeys.push_back(std::move(name));
        }
        if (status != ERROR_NO_MORE_ITEMS) {
            return status;
        }
        for (auto subkey = subkeys.rbegin(); subkey != subkeys.rend(); ++subkey) {
            KeyId child = 0;
            if (const LONG found = FindSubkey(root, id, *subkey, child); found != ERROR_SUCCESS) {
                return found;
            }
            TextKey text;
            text.path = key.path;
            text.path.push_back(*subkey);
            pending.emplace_back(child, std::move(text));
        }
        keys.push_back(std::move(key));
    }
    return ERROR_SUCCESS;
}

} // namespace winsim::registry
