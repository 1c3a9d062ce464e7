#pragma once
// The machine's user account as the registry lists it: its SID is the ProfileList entry
// (HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\<SID>) whose
// ProfileImagePath is the user's profile folder.

#include <string>

#include "core/result.h"

namespace winsim::services {

// The user's SID. UnknownAccount when the list names no profile of the user (a host user
// other than the one the machine was laid out for); the registry's failure when it cannot be
// read.
core::Result UserSid(std::wstring& sid);

} // namespace winsim::services
