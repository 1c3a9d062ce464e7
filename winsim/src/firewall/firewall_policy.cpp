/*
 * Keeps the firewall's settings and its list of authorized programs in the local machine's
 * registry hive, separately for the domain and the standard profile. Each program is one string
 * value, named by its path and holding path, addresses, status and name with colons between them;
 * FormatEntryData and ParseEntryData are the two directions of that format and must change
 * together. Reads go straight to ReadHive, while the writes go through ChangePolicy, which asks
 * for administrator rights first. Inside a change, the callback sets changed only after it has
 * altered the tree.
 */
#include "winsim_internal/firewall_policy.h"

#include <vector>

#include "winsim_internal/hive_file.h"
#include "winsim_internal/machine.h"
#include "winsim_internal/registry_tree.h"

namespace winsim::firewall {
namespace {

using registry::HiveRoot;
using registry::Key;
using registry::KeyPath;
using registry::Value;

constexpr DWORD kRegSz = 1;
constexpr DWORD kRegDword = 4;

// Any profile type other than the domain one is kept under StandardProfile.
KeyPath ProfilePath(NET_FW_PROFILE_TYPE profile) {
    return {L"SYSTEM",
            L"CurrentControlSet",
            L"Services",
            L"SharedAccess",
            L"Parameters",
            L"FirewallPolicy",
            profile == NET_FW_PROFILE_DOMAIN ? L"DomainProfile" : L"StandardProfile"};
}

KeyPath ListPath(NET_FW_PROFILE_TYPE profile) {
    KeyPath path = ProfilePath(profile);
    path.push_back(L"AuthorizedApplications");
    path.push_back(L"List");
    return path;
}

// The key at path, made where missing.
Key& MakeKey(Key& root, const KeyPath& path) {
    Key* key = &root;
    bool created = false;
    for (const std::wstring& name : path) {
        // AddSubkey returns the subkey whether or not it was there, so the walk goes one level
        // down for each name; created is not used here.
        key = &key->AddSubkey(name, created);
    }
    return *key;
}

// REG_SZ data up to its first NUL.
std::wstring StringOf(const Value& value) {
    std::wstring text = registry::DecodeUtf16Le(value.data);
    const std::size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) {
        text.resize(nul);
    }
    return text;
}

// REG_SZ data carries its closing NUL, which StringOf cuts off again on reading.
std::vector<BYTE> StringData(std::wstring text) {
    text.push_back(L'\0');
    return registry::EncodeUtf16Le(text);
}

// Without administrator rights the hive is not opened for change and the callback does not run.
LONG ChangePolicy(const std::function<LONG(Key&, bool&)>& change) {
    if (!UserIsAdministrator()) {
        return ERROR_ACCESS_DENIED;
    }
    return registry::ChangeHive(HiveRoot::LocalMachine, change);
}

// Cuts the next colon-ended field off rest.
bool TakeField(std::wstring_view& rest, std::wstring_view& field) {
    // Without a colon both views stay as they were. The field loses its colon, and rest begins
    // right after it.
    const std::size_t colon = rest.find(L':');
    if (colon == std::wstring_view::npos) {
        return false;
    }
    field = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return true;
}

} // namespace

// For example C:\Games\a.exe:*:Enabled:My Game. The name comes last because it is the one field
// after the path that may hold colons itself.
std::wstring FormatEntryData(const Entry& entry) {
    return entry.path + L":" + entry.remoteAddresses + L":" +
           (entry.enabled ? L"Enabled" : L"Disabled") + L":" + entry.name;
}

// The path has a colon after its drive letter, so the data cannot simply be split at colons. The
// known path is matched as a prefix instead, and the fields are cut from what follows its colon.
// entry is written only once every field has passed.
bool ParseEntryData(std::wstring_view path, std::wstring_view data, Entry& entry) {
    if (data.size() <= path.size() || !registry::NamesEqual(data.substr(0, path.size()), path) ||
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
    if (registry::NamesEqual(status, L"Enabled")) {
        enabled = true;
    } else if (!registry::NamesEqual(status, L"Disabled")) {
        return false;
    }
    entry.path = std::wstring(path);
    entry.remoteAddresses = std::wstring(scope);
    entry.enabled = enabled;
    entry.name = std::wstring(rest);
    return true;
}

// A colon in the addresses would end the field early and shift the status and name after it.
bool ValidRemoteAddresses(std::wstring_view addresses) {
    return !addresses.empty() && addresses.find(L':') == std::wstring_view::npos;
}

// The machine counts as being in a domain when its Tcpip Domain value is a string that is not
// empty. The result of ReadHive is not looked at: inDomain starts as false, so the standard
// profile is the answer unless such a value was found.
NET_FW_PROFILE_TYPE CurrentProfileType() {
    bool inDomain = false;
    registry::ReadHive(HiveRoot::LocalMachine, [&](const Key& root) {
        const Key* parameters = registry::FindKey(
            root, {L"SYSTEM", L"CurrentControlSet", L"Services", L"Tcpip", L"Parameters"});
        const Value* domain = parameters == nullptr ? nullptr : parameters->FindValue(L"Domain");
        inDomain =
            domain != nullptr && registry::IsStringType(domain->type) && !StringOf(*domain).empty();
        return ERROR_SUCCESS;
    });
    return inDomain ? NET_FW_PROFILE_DOMAIN : NET_FW_PROFILE_STANDARD;
}

LONG ReadProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool fallback,
                     bool& value) {
    return registry::ReadHive(HiveRoot::LocalMachine, [&](const Key& root) {
        const Key* key = registry::FindKey(root, ProfilePath(profile));
        const Value* found = key == nullptr ? nullptr : key->FindValue(valueName);
        // A missing key and a missing value both mean the flag was not set, which is no error; a
        // value of the wrong type or size is one.
        if (found == nullptr) {
            value = fallback;
            return ERROR_SUCCESS;
        }
        if (found->type != kRegDword || found->data.size() != 4) {
            return ERROR_INVALID_DATA;
        }
        // Any bit set in the four bytes means true, so 2 counts as well as 1.
        value = (found->data[0] | found->data[1] | found->data[2] | found->data[3]) != 0;
        return ERROR_SUCCESS;
    });
}

LONG WriteProfileFlag(NET_FW_PROFILE_TYPE profile, const wchar_t* valueName, bool value) {
    return ChangePolicy([&](Key& root, bool& changed) {
        MakeKey(root, ProfilePath(profile))
            .SetValue(valueName, kRegDword, {static_cast<BYTE>(value ? 1 : 0), 0, 0, 0});
        changed = true;
        return ERROR_SUCCESS;
    });
}

// Counts every value under the list, also those whose data FindEntry cannot parse; a list not yet
// made counts as empty.
LONG CountEntries(NET_FW_PROFILE_TYPE profile, long& count) {
    return registry::ReadHive(HiveRoot::LocalMachine, [&](const Key& root) {
        const Key* list = registry::FindKey(root, ListPath(profile));
        count = list == nullptr ? 0 : static_cast<long>(list->values.size());
        return ERROR_SUCCESS;
    });
}

LONG FindEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path, Entry& entry) {
    return registry::ReadHive(HiveRoot::LocalMachine, [&](const Key& root) {
        const Key* list = registry::FindKey(root, ListPath(profile));
        // An empty path is not looked up, since an empty name in the registry means a key's
        // default value.
        const Value* value = list == nullptr || path.empty() ? nullptr : list->FindValue(path);
        if (value == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        // Data that does not parse still yields an entry, a disabled one under the value's name,
        // so the caller sees that the path is listed. The value's own name is passed on, which
        // keeps the stored spelling.
        if (value->type != kRegSz || !ParseEntryData(value->name, StringOf(*value), entry)) {
            entry = Entry{value->name, L"", L"*", false};
        }
        return ERROR_SUCCESS;
    });
}

// The arguments are checked before the user's rights, so a bad entry gives ERROR_INVALID_PARAMETER
// to any user.
LONG StoreEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view replacedPath, const Entry& entry) {
    if (entry.path.empty() || !ValidRemoteAddresses(entry.remoteAddresses)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ChangePolicy([&](Key& root, bool& changed) {
        Key& list = MakeKey(root, ListPath(profile));
        // The old entry goes in the same change that writes the new one, which makes this a
        // rename. Whether it was there does not matter.
        if (!replacedPath.empty()) {
            list.RemoveValue(replacedPath);
        }
        // The value takes the new path's spelling, not that of an entry it replaces.
        list.RemoveValue(entry.path);
        list.SetValue(entry.path, kRegSz, StringData(FormatEntryData(entry)));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RemoveEntry(NET_FW_PROFILE_TYPE profile, std::wstring_view path) {
    return ChangePolicy([&](Key& root, bool& changed) {
        // Looks the list up without making it, so a failed removal leaves no empty keys behind.
        Key* list = registry::FindKey(root, ListPath(profile));
        if (list == nullptr || path.empty() || !list->RemoveValue(path)) {
            return ERROR_FILE_NOT_FOUND;
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace winsim::firewall
