#include "services/network/network_location.h"

#include <ctime>
#include <cwchar>

#include "core/guid_key_form.h"
#include "core/windows_codes.h"
#include "registry/registry_names.h"
#include "registry_key.h"
#include "winsim/com.h"
#include "winsim/registry.h"

namespace winsim::services {
namespace {

using core::Result;

// The time now as a SYSTEMTIME (eight little-endian WORDs), in UTC.
std::vector<BYTE> SystemTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const unsigned words[] = {
        static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
        static_cast<unsigned>(utc.tm_wday),        static_cast<unsigned>(utc.tm_mday),
        static_cast<unsigned>(utc.tm_hour),        static_cast<unsigned>(utc.tm_min),
        static_cast<unsigned>(utc.tm_sec),         0};
    std::vector<BYTE> data;
    for (unsigned word : words) {
        data.push_back(static_cast<BYTE>(word));
        data.push_back(static_cast<BYTE>(word >> 8));
    }
    return data;
}

// A REG_DWORD or REG_SZ value of an open key: whether it is there and of that type.
bool ReadDword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0;
    DWORD size = sizeof value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
}

bool InDomain() {
    RegistryKey parameters;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpipParametersKey, 0, KEY_READ, parameters.Receive()) !=
        ERROR_SUCCESS) {
        return false;
    }
    wchar_t domain[256] = {};
    DWORD type = 0;
    DWORD size = sizeof domain - sizeof(wchar_t);
    const LONG status = RegQueryValueExW(parameters.Get(), L"Domain", nullptr, &type,
                                         reinterpret_cast<BYTE*>(domain), &size);
    // A name too long for the buffer is a name all the same.
    return (status == ERROR_MORE_DATA && registry::IsStringType(type)) ||
           (status == ERROR_SUCCESS && registry::IsStringType(type) && domain[0] != L'\0');
}

// The machine's network: the first key under Profiles, opened with access; false when there
// is none.
bool OpenNetwork(REGSAM access, RegistryKey& network) {
    RegistryKey profiles;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkProfilesKey, 0, KEY_READ, profiles.Receive()) !=
        ERROR_SUCCESS) {
        return false;
    }
    wchar_t name[256];
    DWORD length = 256;
    return RegEnumKeyExW(profiles.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS &&
           RegOpenKeyExW(profiles.Get(), name, 0, access, network.Receive()) == ERROR_SUCCESS;
}

Result SetValue(HKEY key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    return core::FromWin32Code(
        RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())));
}

} // namespace

NetworkCategory CurrentNetworkCategory() {
    if (InDomain()) {
        return NetworkCategory::DomainAuthenticated;
    }
    RegistryKey network;
    DWORD category = 0;
    if (!OpenNetwork(KEY_READ, network) || !ReadDword(network.Get(), L"Category", category) ||
        category > 2) {
        return NetworkCategory::Public;
    }
    return static_cast<NetworkCategory>(category);
}

const wchar_t* CategoryName(NetworkCategory category) {
    switch (category) {
    case NetworkCategory::Private:
        return L"private";
    case NetworkCategory::DomainAuthenticated:
        return L"domain";
    case NetworkCategory::Public:
        break;
    }
    return L"public";
}

bool CategoryFromName(const std::wstring& name, NetworkCategory& category) {
    for (const NetworkCategory known : {NetworkCategory::Public, NetworkCategory::Private,
                                        NetworkCategory::DomainAuthenticated}) {
        if (name == CategoryName(known)) {
            category = known;
            return true;
        }
    }
    return false;
}

std::wstring NewNetworkKeyName() {
    GUID id = GUID_NULL;
    CoCreateGuid(&id);
    return core::KeyForm(id);
}

std::vector<NetworkValue> NewNetworkValues(NetworkCategory category) {
    const std::vector<BYTE> now = SystemTimeNow();
    return {{L"ProfileName", REG_SZ, registry::StringValueData(L"Network")},
            {L"Description", REG_SZ, registry::StringValueData(L"Network")},
            {L"Managed", REG_DWORD, registry::DwordValueData(0)},
            {L"Category", REG_DWORD, registry::DwordValueData(static_cast<DWORD>(category))},
            {L"DateCreated", REG_BINARY, now},
            {L"NameType", REG_DWORD, registry::DwordValueData(6)},
            {L"DateLastConnected", REG_BINARY, now}};
}

Result MoveToNetwork(NetworkCategory category) {
    RegistryKey network;
    if (!OpenNetwork(KEY_READ | KEY_WRITE, network)) {
        const std::wstring path = std::wstring(kNetworkProfilesKey) + L"\\" + NewNetworkKeyName();
        if (const Result made = core::FromWin32Code(RegCreateKeyExW(
                HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                KEY_READ | KEY_WRITE, nullptr, network.Receive(), nullptr));
            !made) {
            return made;
        }
        for (const NetworkValue& value : NewNetworkValues(category)) {
            if (const Result set = SetValue(network.Get(), value.name, value.type, value.data);
                !set) {
                return set;
            }
        }
    } else if (const Result set = SetValue(network.Get(), L"Category", REG_DWORD,
                                           registry::DwordValueData(static_cast<DWORD>(category)));
               !set) {
        return set;
    }
    RegistryKey parameters;
    if (category == NetworkCategory::DomainAuthenticated) {
        if (InDomain()) {
            return Result::Success();
        }
        const Result opened = core::FromWin32Code(RegCreateKeyExW(
            HKEY_LOCAL_MACHINE, kTcpipParametersKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_READ | KEY_WRITE, nullptr, parameters.Receive(), nullptr));
        return opened ? SetValue(parameters.Get(), L"Domain", REG_SZ,
                                 registry::StringValueData(kSimulatedDomain))
                      : opened;
    }
    // Out of the domain; a machine that never was in one keeps no key for it.
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpipParametersKey, 0,
                                      KEY_READ | KEY_WRITE, parameters.Receive());
    if (opened == ERROR_FILE_NOT_FOUND) {
        return Result::Success();
    }
    if (opened != ERROR_SUCCESS) {
        return core::FromWin32Code(opened);
    }
    const LONG deleted = RegDeleteValueW(parameters.Get(), L"Domain");
    return deleted == ERROR_FILE_NOT_FOUND ? Result::Success() : core::FromWin32Code(deleted);
}

} // namespace winsim::services
