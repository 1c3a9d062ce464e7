#pragma once
// The braced upper-case form of an identifier, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, by which
// the registry names classes and games.

#include <string>
#include <string_view>

#include "winsim/base_types.h"

namespace winsim::core {

std::wstring KeyForm(REFGUID id);

// Reads the key form, its hex digits in either case, and nothing more or less: false for any
// other text.
bool ParseKeyForm(std::wstring_view text, GUID& id);

} // namespace winsim::core
