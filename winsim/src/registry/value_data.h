#pragma once
// Value data in its two forms: as the store keeps it (strings as UTF-16LE) and as the registry
// functions take and give it (strings as wide characters). Other types are the same bytes in
// both. A partial last character, in either form, has no character and is dropped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/base_types.h"

namespace winsim::registry {

std::vector<BYTE> StoredData(DWORD type, const BYTE* data, std::size_t size);
std::vector<BYTE> PresentedData(DWORD type, const BYTE* data, std::size_t size);

// Wide text as the bytes the registry functions take, and such bytes as text.
std::vector<BYTE> WideBytes(std::wstring_view text);
std::wstring WideText(const BYTE* data, std::size_t size);

} // namespace winsim::registry
