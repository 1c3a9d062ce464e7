#pragma once
// The network the simulated machine is on, kept where the platform keeps the networks it has
// met: one key per network under HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT
// \CurrentVersion\NetworkList\Profiles\{GUID}, whose REG_DWORD Category says how far it is
// trusted (0 public, 1 private, 2 domain-authenticated). A machine is on one network: the
// first key there, in the order the registry lists them.
//
// The firewall profile in force follows the category. A machine in a domain (the REG_SZ value
// Domain of HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters not empty)
// is on its domain's network, which its domain controller authenticates: the domain profile
// is in force there whatever Category says.

#include <string>
#include <vector>

#include "core/result.h"
#include "winsim/base_types.h"

namespace winsim::services {

// Below HKEY_LOCAL_MACHINE.
inline constexpr const wchar_t* kNetworkProfilesKey =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkList\\Profiles";
inline constexpr const wchar_t* kTcpipParametersKey =
    L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
// The domain a machine laid out in one (or moved to its network) belongs to.
inline constexpr const wchar_t* kSimulatedDomain = L"corp.example";

// The values of NLM_NETWORK_CATEGORY, as Category keeps them.
enum class NetworkCategory : unsigned long { Public = 0, Private = 1, DomainAuthenticated = 2 };

// The category in force: DomainAuthenticated on a machine in a domain, else the Category of
// the machine's network; Public when there is no network, no Category or one of another
// value, as the platform makes a network it knows nothing about.
NetworkCategory CurrentNetworkCategory();

// The name of a category as winsim's command takes it: public, private, domain.
const wchar_t* CategoryName(NetworkCategory category);
bool CategoryFromName(const std::wstring& name, NetworkCategory& category);

// A value of a network's key, with its data as the registry stores it.
struct NetworkValue {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

// The key name (a new braced GUID) and values of a network met now: ProfileName and
// Description "Network", Category, NameType 6 (wired), Managed 0, and DateCreated and
// DateLastConnected the time now (a SYSTEMTIME, in UTC).
std::wstring NewNetworkKeyName();
std::vector<NetworkValue> NewNetworkValues(NetworkCategory category);

// Moves the machine to a network of that category: its network's Category is set (a machine
// without one gets a new network key); a domain network also makes the machine a member of
// kSimulatedDomain unless it is in a domain already, and any other takes it out of its
// domain. Needs an administrator.
core::Result MoveToNetwork(NetworkCategory category);

} // namespace winsim::services
