/*
 * Keeps registry keys and values in memory, where names match without regard to case but keep the
 * spelling they were first given. Subkeys are found through a map under their folded names, while
 * values stay in a list that is searched from the front. A path's text is split into names first,
 * and the walk down from a root then looks up one name per level.
 */
#include "winsim_internal/registry_tree.h"

#include <algorithm>

#include "core/case_rule.h"

namespace winsim::registry {
std::wstring FoldName(std::wstring_view name) {
    return core::UpperCaseName(name);
}

bool NamesEqual(std::wstring_view a, std::wstring_view b) {
    return core::NamesEqualIgnoringCase(a, b);
}

Key* Key::FindSubkey(std::wstring_view subkeyName) const {
    const auto found = subkeys.find(FoldName(subkeyName));
    return found == subkeys.end() ? nullptr : found->second.get();
}

Key& Key::AddSubkey(std::wstring_view subkeyName, bool& created) {
    // Indexing makes a null slot for a new name, so null means the key did not exist. Adding
    // SOFTWARE after Software returns the first key, still spelled Software.
    auto& slot = subkeys[FoldName(subkeyName)];
    created = slot == nullptr;
    if (created) {
        slot = std::make_unique<Key>();
        slot->name = std::wstring(subkeyName);
    }
    return *slot;
}

bool Key::RemoveSubkey(std::wstring_view subkeyName) {
    // The map owns its keys: erasing one destroys everything below it too, and pointers into that
    // part dangle.
    return subkeys.erase(FoldName(subkeyName)) != 0;
}

const Value* Key::FindValue(std::wstring_view valueName) const {
    for (const Value& value : values) {
        if (NamesEqual(value.name, valueName)) {
            return &value;
        }
    }
    return nullptr;
}

// Replacing a value keeps its place and its first spelling; a new one goes last.
void Key::SetValue(std::wstring_view valueName, DWORD type, std::vector<BYTE> data) {
    for (Value& value : values) {
        if (NamesEqual(value.name, valueName)) {
            value.type = type;
            value.data = std::move(data);
            return;
        }
    }
    values.push_back(Value{std::wstring(valueName), type, std::move(data)});
}

bool Key::RemoveValue(std::wstring_view valueName) {
    const auto found = std::find_if(values.begin(), values.end(), [&](const Value& value) {
        return NamesEqual(value.name, valueName);
    });
    if (found == values.end()) {
        return false;
    }
    values.erase(found);
    return true;
}

bool SplitKeyPath(std::wstring_view text, KeyPath& path) {
    path.clear();
    if (text.empty()) {
        return true;
    }
    if (text.front() == L'\\') {
        return false;
    }
    if (text.back() == L'\\') {
        text.remove_suffix(1);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(L'\\', start);
        const std::wstring_view name = text.substr(
            start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
        if (name.empty()) {
            return false;
        }
        path.emplace_back(name);
        if (end == std::wstring_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

// An empty path gives the root itself.
Key* FindKey(const Key& root, const KeyPath& path) {
    const Key* key = &root;
    for (const std::wstring& name : path) {
        key = key->FindSubkey(name);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return const_cast<Key*>(key);
}

} // namespace winsim::registry

#include "winsim_internal/utf.h"

namespace winsim::registry {

std::vector<BYTE> EncodeUtf16Le(std::wstring_view text) {
    const std::u16string units = ToUtf16(text);
    std::vector<BYTE> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

std::wstring DecodeUtf16Le(const std::vector<BYTE>& bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Comparing i + 1 drops an odd last byte: 41 00 42 decodes to A alone.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return FromUtf16(units);
}

} // namespace winsim::registry
