#include "services/firewall/firewall_policy.h"

#include <cwchar>
#include <vector>

#include "core/case_rule.h"
#include "core/machine.h"
#include "registry/registry_store.h"
#include "winsim/registry.h"

// The policy is reached through the public registry functions only; a change that takes
// several calls runs in one registry transaction.

namespace winsim::firewall {
namespace {

using registry::HiveRoot;
using registry::RegistryTransaction;

std::wstring ProfilePath(NET_FW_PROFILE_TYPE profile) {
    return std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                        L"FirewallPolicy\\") +
           (profile == NET_FW_PROFILE_DOMAIN ? L"DomainProfile" : L"StandardProfile");
}

std::wstring ListPath(NET_FW_PROFILE_TYPE profile) {
    return ProfilePath(profile) + L"\\AuthorizedApplications\\List";
}

// A registry key closed when it goes out of scope.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY Get() const { return key_; }
    PHKEY Out() { return &key_; }

private:
    HKEY key_ = nullptr;
};

LONG OpenForReading(const std::wstring& path, OpenKey& key) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out());
}

LONG MakeKey(const std::wstring& path, OpenKey& key) {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, key.Out(), nullptr);
}

// Reads a value's type and bytes as the registry hands them over.
LONG ReadValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS) {
        data.resize(size);
        status = RegQueryValueExW(key, name, nullptr, &type, data.empty() ? nullptr : data.data(),
                                  &size);
        if (status == ERROR_MORE_DATA) {
            status = ERROR_SUCCESS;
            continue;
        }
        data.resize(size);
        break;
    }
    return status;
}

// String data up to its first NUL.
std::wstring StringOf(const std::vector<BYTE>& data) {
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::copy(data.begin(),
              data.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
              reinterpret_cast<BYTE*>(text.data()));
    const std::size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) {
        text.resize(nul);
    }
    return text;
}

LONG SetString(HKEY key, const std::wstring& name, const std::wstring& text) {
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Runs change in one transaction of HKEY_LOCAL_MACHINE, for an administrator only.
template <typename Change> LONG ChangePolicy(Change change) {
    if (!UserIsAdministrator()) {
        return ERROR_ACCESS_DENIED;
    }
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Write);
    if (transaction.Status() != ERROR_SUCCESS) {
        return transaction.Status();
    }
    const LONG status = change();
    return status == ERROR_SUCCESS ? transaction.Commit() : status;
}

// Cuts the next colon-ended field off rest.
bool TakeField(std::wstring_view& rest, std::wstring_view& field) {
    const std::size_t colon = rest.find(L':');
    if (colon == std::wstring_view::npos) {
        return false;
    }
    field = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return true;
}

} // namespace

std::wstring FormatEntryData(const Entry& entry) {
    return entry.path + L":" + entry.remoteAddresses + L":" +
           (entry.enabled ? L"Enabled" : L"Disabled") + L":" + entry.name;
}

bool ParseEntryData(std::wstring_view path, std::wstring_view data, Entry& entry) {
    if (data.size() <= path.size() ||
        !core::NamesEqualIgnoringCase(data.substr(0, path.size()), path) ||
        data[path.size()] != L':') {
        return false;
    }
    std::wstring_view rest = data.substr(path.size() + 1);
    std::wstring_view scope;
    std::wstring_view status;
    if (!TakeField(rest, scope) || !TakeField(rest, status) || !ValidRemoteAddresses(scope)) {
        return false;
    }
    bool enabled = false;
    if (core::NamesEqualIgnoringCase(status, L"Enabled")) {
        enabled = true;
    } else if (!core::NamesEqualIgnoringCase(status, L"Disabled")) {
        return false;
    }
    entry.path = std::wstring(path);
    entry.remoteAddresses = std::wstring(scope);
    entry.enabled = enabled;
    entry.name = std::wstring(rest);
    return true;
}

bool ValidRemoteAddresses(std::wstring_view addresses) {
    return !addresses.empty() && addresses.find(L':') == std::wstring_view::npos;
}

NET_FW_PROFILE_TYPE CurrentProfileType() {
    OpenKey parameters;
    DWORD type = 0;
    std::vector<BYTE> data;
    const bool inDomain = OpenForReading(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
                                         parameters) == ERROR_SUCCESS &&
                          ReadValue(parameters.Get(), L"Domain", type, data) == ERROR_SUCCESS &&
                          registry::IsStringType(type) && !StringOf(data).empty();
    return inDomain ? NET_FW_PROFILE_DOMAIN : NET_FW_PROFILE_STANDARD;
}

LONG ReadProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool fallback,
                     bool& value) {
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Read);
    OpenKey key;
    DWORD type = 0;
    std::vector<BYTE> data;
    LONG status = OpenForReading(ProfilePath(profile), key);
    if (status == ERROR_SUCCESS) {
        status = ReadValue(key.Get(), valueName, type, data);
    }
    if (status == ERROR_FILE_NOT_FOUND) {
        value = fallback;
        return ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (type != REG_DWORD || data.size() != 4) {
        return ERROR_INVALID_DATA;
    }
    value = (data[0] | data[1] | data[2] | data[3]) != 0;
    return ERROR_SUCCESS;
}

LONG WriteProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool value) {
    return ChangePolicy([&]() -> LONG {
        OpenKey key;
        const LONG status = MakeKey(ProfilePath(profile), key);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        const DWORD number = value ? 1 : 0;
        return RegSetValueExW(key.Get(), valueName, 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&number), sizeof number);
    });
}

LONG CountEntries(NET_FW_PROFILE_TYPE profile, long& count) {
    OpenKey list;
    count = 0;
    LONG status = OpenForReading(ListPath(profile), list);
    if (status == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    DWORD values = 0;
    if (status == ERROR_SUCCESS) {
        status = RegQueryInfoKeyW(list.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &values, nullptr, nullptr, nullptr, nullptr);
    }
    count = static_cast<long>(values);
    return status;
}

LONG FindEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path, Entry& entry) {
    if (path.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Read);
    OpenKey list;
    LONG status = OpenForReading(ListPath(profile), list);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const std::wstring name(path);
    DWORD type = 0;
    std::vector<BYTE> data;
    status = ReadValue(list.Get(), name.c_str(), type, data);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The value's own spelling of the path: the first character of the data that match it.
    std::wstring text = type == REG_SZ ? StringOf(data) : std::wstring();
    const std::wstring valueName =
        text.size() >= name.size() &&
                core::NamesEqualIgnoringCase(text.substr(0, name.size()), name)
            ? text.substr(0, name.size())
            : name;
    if (type != REG_SZ || !ParseEntryData(valueName, text, entry)) {
        entry = Entry{valueName, L"", L"*", false};
    }
    return ERROR_SUCCESS;
}

LONG StoreEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view replacedPath, const Entry& entry) {
    if (entry.path.empty() || !ValidRemoteAddresses(entry.remoteAddresses)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ChangePolicy([&]() -> LONG {
        OpenKey list;
        LONG status = MakeKey(ListPath(profile), list);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (!replacedPath.empty()) {
            status = RegDeleteValueW(list.Get(), std::wstring(replacedPath).c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
                return status;
            }
        }
        // The value takes the new path's spelling, not that of an entry it replaces.
        status = RegDeleteValueW(list.Get(), entry.path.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            return status;
        }
        return SetString(list.Get(), entry.path, FormatEntryData(entry));
    });
}

LONG RemoveEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path) {
    if (path.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    return ChangePolicy([&]() -> LONG {
        OpenKey list;
        const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, ListPath(profile).c_str(), 0,
                                          KEY_READ | KEY_WRITE, list.Out());
        if (status != ERROR_SUCCESS) {
            return status;
        }
        return RegDeleteValueW(list.Get(), std::wstring(path).c_str());
    });
}

} // namespace winsim::firewall
