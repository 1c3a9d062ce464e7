#pragma once
// What every part of the registry shares: the roots, key paths split into names, the limits
// on names, and string data as stored (UTF-16LE).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/base_types.h"
#include "winsim/registry.h"

namespace winsim::registry {

enum class HiveRoot { LocalMachine, CurrentUser };

// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
std::wstring_view RootName(HiveRoot root);

// The platform's limits, counted in UTF-16 code units and in levels below the root.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

// A key path relative to a root, split into its names.
using KeyPath = std::vector<std::wstring>;

// Splits "a\b\c"; one trailing backslash is allowed. Returns false for a leading backslash
// or an empty name inside the path.
bool SplitKeyPath(std::wstring_view text, KeyPath& path);

// The names of path from the index from on, joined with backslashes ("a\b\c").
std::wstring JoinKeyPath(const KeyPath& path, std::size_t from = 0);

// The length of a name as the platform counts it: UTF-16 code units.
std::size_t Utf16Length(std::wstring_view name);

// String data as stored (UTF-16LE bytes) and as the caller sees it (wide characters). An odd
// last byte of stored data has no character and is dropped.
std::vector<BYTE> EncodeUtf16Le(std::wstring_view text);
std::wstring DecodeUtf16Le(const std::vector<BYTE>& bytes);

// The stored data of a string value (UTF-16LE with its NUL) and of a REG_DWORD (little-endian),
// as a new machine's values and the services write them.
std::vector<BYTE> StringValueData(std::wstring_view text);
std::vector<BYTE> DwordValueData(DWORD value);

// The types whose data is text: the one rule the store, the API and the tools follow.
inline bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A string value's text: up to its first NUL (all of it without one); the second reads string
// data as stored.
std::wstring_view UpToNul(std::wstring_view text);
std::wstring TextUpToNul(const std::vector<BYTE>& bytes);

} // namespace winsim::registry
