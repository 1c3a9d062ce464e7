#pragma once
// The machine's user account as the registry lists it: its SID is the ProfileList entry
// (HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\<SID>) whose
// ProfileImagePath is the user's profile folder.

#include <string>

namespace winsim::services {

// The user's SID. A machine laid out before the list was kept (or a host user it does not
// list) gets one made from the user's name, the same on every call.
std::wstring UserSid();

} // namespace winsim::services
