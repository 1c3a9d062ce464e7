#include "registry_records.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/utf.h"
#include "registry/registry_store.h"

namespace winsim::snapshot {

namespace {

using registry::KeyId;

struct KeyRow {
    KeyId id;
    KeyId parent;
    std::string name;
    std::size_t index; // in keys, once its path is known
};

const unsigned char* Bytes(std::string_view stored) {
    return reinterpret_cast<const unsigned char*>(stored.data());
}

// The row of the key with this id among rows in the order of their ids; null for none.
KeyRow* FindRow(std::vector<KeyRow>& rows, KeyId id) {
    const auto at = std::lower_bound(rows.begin(), rows.end(), id,
                                     [](const KeyRow& row, KeyId value) { return row.id < value; });
    return at != rows.end() && at->id == id ? &*at : nullptr;
}

// Appends a record for each row to keys, with its path: its parent's and its name, under
// prefix. Parents are resolved first, without recursion; a key without one (or a loop of
// parents) makes the database damaged.
core::Result AppendKeyPaths(registry::HiveRoot root, std::string_view prefix,
                            std::vector<KeyRow>& rows, std::vector<RegistryKeyRecord>& keys) {
    std::vector<KeyRow*> pending;
    for (KeyRow& row : rows) {
        pending.push_back(&row);
        while (!pending.empty()) {
            KeyRow& current = *pending.back();
            if (current.index != SIZE_MAX) {
                pending.pop_back();
                continue;
            }
            std::string path;
            if (current.id == registry::kRootKey) {
                path = prefix;
            } else {
                KeyRow* parent = FindRow(rows, current.parent);
                if (parent == nullptr || pending.size() > rows.size()) {
                    return core::Result::Failure(core::Fault::InvalidData,
                                                 registry::DatabasePath(root).string() +
                                                     ": a key has no parent");
                }
                if (parent->index == SIZE_MAX) {
                    pending.push_back(parent);
                    continue;
                }
                const std::string& above = keys[parent->index].path;
                path.reserve(above.size() + 1 + current.name.size());
                path = above;
                if (!path.empty()) {
                    path += '\\';
                }
                path += current.name;
            }
            current.index = keys.size();
            keys.push_back(RegistryKeyRecord{std::move(path), {}});
            pending.pop_back();
        }
    }
    return core::Result::Success();
}

// Gives each key of rows its values, in the order the store keeps them; each run of a key's
// values is given to its key at once, in a vector of its size.
core::Result AppendValues(registry::HiveRoot root, std::vector<KeyRow>& rows,
                          std::vector<RegistryKeyRecord>& keys) {
    const KeyRow* owner = nullptr;
    std::vector<RegistryValueRecord> run;
    const auto giveRun = [&] {
        if (owner != nullptr && !run.empty()) {
            std::vector<RegistryValueRecord>& values = keys[owner->index].values;
            values.insert(values.end(), std::make_move_iterator(run.begin()),
                          std::make_move_iterator(run.end()));
        }
        run.clear();
    };
    const core::Result status = registry::ScanValues(
        root, [&](KeyId key, std::string_view name, DWORD type, std::string_view data) {
            if (owner == nullptr || owner->id != key) {
                giveRun();
                owner = FindRow(rows, key);
            }
            if (owner == nullptr) {
                return; // cannot be: values go with their key
            }
            RegistryValueRecord& value = run.emplace_back();
            core::AppendUtf16LeAsUtf8(value.name, Bytes(name), name.size());
            value.type = type;
            // The registry functions present string data in whole UTF-16 units.
            if (registry::IsStringType(type) && data.size() % 2 != 0) {
                data.remove_suffix(1);
            }
            value.data.assign(data);
        });
    giveRun();
    return status;
}

} // namespace

core::Result ReadRegistryRecords(registry::HiveRoot root, std::string_view prefix,
                                 std::vector<RegistryKeyRecord>& keys) {
    // In the order of their ids, so a key is found by its id in a binary search; names are
    // decoded once, straight from the row.
    std::vector<KeyRow> rows;
    core::Result status =
        registry::ScanKeys(root, [&rows](KeyId id, KeyId parent, std::string_view name) {
            KeyRow& row = rows.emplace_back(KeyRow{id, parent, {}, SIZE_MAX});
            core::AppendUtf16LeAsUtf8(row.name, Bytes(name), name.size());
        });
    if (!status) {
        return status;
    }
    const std::size_t first = keys.size();
    keys.reserve(first + rows.size());
    status = AppendKeyPaths(root, prefix, rows, keys);
    if (status) {
        status = AppendValues(root, rows, keys);
    }
    if (!status) {
        keys.resize(first);
    }
    return status;
}

} // namespace winsim::snapshot
