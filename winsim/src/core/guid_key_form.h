#pragma once
// The braced upper-case form of an identifier, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, by which
// the registry names classes and games.

#include <string>

#include "winsim/base_types.h"

namespace winsim::core {

std::wstring KeyForm(REFGUID id);

} // namespace winsim::core
