#pragma once
// How the registry store keeps names and values in its rows: names as UTF-16LE bytes, exactly
// as given, beside their folded form, which orders and finds them without regard to case; and
// the folded texts by which string values are indexed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/base_types.h"

namespace winsim::registry {

// The name's UTF-16LE bytes: kept exactly as given.
std::string StoredName(std::wstring_view name);
// A stored name's bytes as a name (a null pointer for none).
std::wstring NameOf(const unsigned char* bytes, std::size_t size);

// The folded name in UTF-8's form, extended to every 32-bit unit (a lone surrogate too): its
// byte order is the order of the folded names, and an ASCII name takes a byte a letter.
std::string FoldedName(std::wstring_view name);

// The folded program key of a firewall rule's App field, a program named with an environment
// variable kept behind a '%' of its own.
std::string FoldedAppKey(std::wstring_view app, bool withVariable);

// The folded text of string data up to its first NUL.
std::string FoldedTextOf(const std::vector<BYTE>& data);

// The key by which a short REG_SZ value is found by its name and text: a 64-bit hash of both,
// folded. A hash, not the text, since the data is kept once; a look-up compares the data of
// what it finds, so two texts of one hash are never confused.
std::int64_t StringLookupKey(std::string_view foldedName, std::string_view foldedText);

// The indexed columns of a value, from one reading of its text: short REG_SZ data by the key
// of its name and folded text (lookupKey), and string data that is a firewall rule by the folded
// program of its App field (app).
struct ValueIndexes {
    std::optional<std::int64_t> lookupKey;
    std::optional<std::string> app;
};
ValueIndexes IndexesOf(std::string_view foldedName, DWORD type, const std::vector<BYTE>& data);

} // namespace winsim::registry
