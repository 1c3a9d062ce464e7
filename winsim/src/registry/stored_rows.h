#pragma once
// How the registry store keeps names and values in its rows: names as UTF-16LE bytes, exactly
// as given, beside their folded form, which orders and finds them without regard to case; and
// the folded texts by which string values are indexed.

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

// The folded name as big-endian 32-bit units, so that the database's byte order is the order
// of the folded names.
std::string FoldedName(std::wstring_view name);

// The folded program key of a firewall rule's App field, a program named with an environment
// variable kept behind a '%' of its own.
std::string FoldedAppKey(std::wstring_view app, bool withVariable);

// The indexed columns of a value, from one reading of its text: short REG_SZ and
// REG_EXPAND_SZ data by its folded text (text), and string data that is a firewall rule by
// the folded program of its App field (app).
struct ValueIndexes {
    std::optional<std::string> text;
    std::optional<std::string> app;
};
ValueIndexes IndexesOf(DWORD type, const std::vector<BYTE>& data);

} // namespace winsim::registry
