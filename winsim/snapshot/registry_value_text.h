#pragma once
// A registry value's type and data as reg query prints them: shared by winsim reg and
// winsim diff.

#include <string>
#include <vector>

#include "winsim/registry.h"

namespace winsim::snapshot {

// REG_SZ, REG_DWORD, ...; REG_UNKNOWN for a type reg query has no name for.
const char* RegistryTypeName(DWORD type);

// The data as reg query prints it, UTF-8; data as the registry functions present it
// (strings as wide characters). REG_MULTI_SZ strings are joined by \0, numbers are 0x and
// hex, everything else is hex bytes.
std::string RegistryDataText(DWORD type, const std::vector<BYTE>& data);

} // namespace winsim::snapshot
