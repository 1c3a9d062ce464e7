#pragma once
// The firewall policy of the simulated machine, kept where the platform keeps it:
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\SharedAccess\Parameters\FirewallPolicy
// \StandardProfile (or \DomainProfile on a machine in a domain), with the REG_DWORD values
// EnableFirewall and DoNotAllowExceptions and one REG_SZ value per authorized application
// under AuthorizedApplications\List, named by its image path, whose data is
// <image path>:<remote addresses>:<Enabled|Disabled>:<friendly name>.
//
// A machine belongs to a domain while the REG_SZ value Domain of
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters is not empty.
//
// The functions return Win32 error codes; every change needs an administrator.

#include <string>
#include <string_view>

#include "winsim/netfw.h"

namespace winsim::firewall {

struct Entry {
    std::wstring path;
    std::wstring name;
    std::wstring remoteAddresses = L"*";
    bool enabled = true;
};

// The data of an entry's value, and back. Parsing takes the path from the value name: the
// data must begin with it (compared as the registry compares names) and a colon; the name is
// everything after the third colon that follows the path, so it may hold anything.
std::wstring FormatEntryData(const Entry& entry);
bool ParseEntryData(std::wstring_view path, std::wstring_view data, Entry& entry);

// Remote addresses an entry may carry: not empty and no colon, so that the stored form keeps
// its fields apart.
bool ValidRemoteAddresses(std::wstring_view addresses);

// The profile in force: the domain profile on a machine in a domain, the standard one
// otherwise (also when the registry cannot be read).
NET_FW_PROFILE_TYPE CurrentProfileType();

// A REG_DWORD flag of the profile (EnableFirewall, DoNotAllowExceptions, ...): missing means
// fallback; a value that is not a REG_DWORD is ERROR_INVALID_DATA.
LONG ReadProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool fallback,
                     bool& value);
LONG WriteProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool value);

LONG CountEntries(NET_FW_PROFILE_TYPE profile, long& count);

// The entry listed for path, compared without regard to case: ERROR_FILE_NOT_FOUND when none
// is. A value whose data does not parse is listed, but reads as a disabled entry with no
// name, so that it never lets a program through.
LONG FindEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path, Entry& entry);

// Lists entry, replacing the entry of replacedPath and any entry of entry.path.
LONG StoreEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view replacedPath, const Entry& entry);

// ERROR_FILE_NOT_FOUND when path is not listed.
LONG RemoveEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path);

} // namespace winsim::firewall
