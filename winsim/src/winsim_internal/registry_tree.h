#pragma once
// A hive in memory: keys and values with case-insensitive names that keep their case.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/base_types.h"

namespace winsim::registry {

// The form in which names are compared: upper case, as the platform compares them.
std::wstring FoldName(std::wstring_view name);
bool NamesEqual(std::wstring_view a, std::wstring_view b);

struct Value {
    std::wstring name; // empty for the default value
    DWORD type = 0;
    std::vector<BYTE> data; // as stored: strings are UTF-16LE
};

struct Key {
    std::wstring name;
    // Values keep the order in which they were first set.
    std::vector<Value> values;
    // Subkeys by folded name, so they enumerate in the platform's sorted order.
    std::map<std::wstring, std::unique_ptr<Key>> subkeys;

    Key* FindSubkey(std::wstring_view subkeyName) const;
    // Finds or adds the subkey; created is set when it was added.
    Key& AddSubkey(std::wstring_view subkeyName, bool& created);
    bool RemoveSubkey(std::wstring_view subkeyName);

    const Value* FindValue(std::wstring_view valueName) const;
    void SetValue(std::wstring_view valueName, DWORD type, std::vector<BYTE> data);
    bool RemoveValue(std::wstring_view valueName);
};

// A key path relative to a root, split into its names.
using KeyPath = std::vector<std::wstring>;

// Splits "a\b\c"; one trailing backslash is allowed. Returns false for a leading backslash
// or an empty name inside the path.
bool SplitKeyPath(std::wstring_view text, KeyPath& path);

Key* FindKey(const Key& root, const KeyPath& path);

} // namespace winsim::registry

namespace winsim::registry {

// String data as stored (UTF-16LE bytes) and as the caller sees it (wide characters). An odd
// last byte of stored data has no character and is dropped.
std::vector<BYTE> EncodeUtf16Le(std::wstring_view text);
std::wstring DecodeUtf16Le(const std::vector<BYTE>& bytes);

inline bool IsStringType(DWORD type) {
    return type == 1 || type == 2 || type == 7; // REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ
}

} // namespace winsim::registry
