#pragma once
// The data of winsim reg add as the registry takes it: /t names the type, /d gives the data as
// text, /s separates the strings of REG_MULTI_SZ data.

#include <string>
#include <vector>

#include "core/result.h"
#include "winsim/registry.h"

namespace winsim::tools {

// The type and the bytes RegSetValueExW takes for the data text: strings as wide characters
// with their NUL, numbers (decimal, or 0x and hex digits) little-endian, binary data from
// pairs of hex digits. Fails with InvalidData, the cause saying why, when the text does not
// fit the type.
core::Result EncodeValueData(const std::wstring& typeName, const std::wstring& text,
                             const std::wstring& separator, DWORD& type, std::vector<BYTE>& bytes);

} // namespace winsim::tools
