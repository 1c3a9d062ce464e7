/*
 * Keeps the machine's network state in HKEY_LOCAL_MACHINE and answers what category of network it
 * is on. A reader opens a read transaction, asks first whether a domain name is set and then looks
 * at the first network key. A move checks for an administrator, opens a write transaction, changes
 * the network's key and then the domain name, and commits at the end. The helpers in the unnamed
 * namespace open no transaction themselves, so one must be open before they are called.
 */
#include "services/network/network_location.h"

#include <ctime>
#include <cwchar>

#include "core/guid_key_form.h"
#include "core/machine.h"
#include "registry/registry_names.h"
#include "registry/registry_store.h"
#include "winsim/com.h"

namespace winsim::services {
namespace {

using core::Result;

// The time now as a SYSTEMTIME (eight little-endian WORDs), in UTC.
std::vector<BYTE> SystemTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, while SYSTEMTIME holds the full year and months
    // from 1; both count weekdays from Sunday as 0. The last word, the milliseconds, is 0 because
    // time_t is read in whole seconds.
    const unsigned words[] = {
        static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
        static_cast<unsigned>(utc.tm_wday),        static_cast<unsigned>(utc.tm_mday),
        static_cast<unsigned>(utc.tm_hour),        static_cast<unsigned>(utc.tm_min),
        static_cast<unsigned>(utc.tm_sec),         0};
    std::vector<BYTE> data;
    for (unsigned word : words) {
        // The low byte goes first: the year 2024 is 0x07E8 and is stored as E8 07.
        data.push_back(static_cast<BYTE>(word));
        data.push_back(static_cast<BYTE>(word >> 8));
    }
    return data;
}

using core::Fault;
using registry::HiveRoot;
using registry::KeyId;
using registry::RegistryTransaction;

// Every registry call here goes to this one hive, so a single transaction covers both the network
// keys and the domain name.
constexpr HiveRoot kRoot = HiveRoot::LocalMachine;
// The longest network name and domain that the platform's readers take, in characters.
constexpr std::size_t kLongestName = 255;

registry::KeyPath PathOf(const wchar_t* keyPath) {
    registry::KeyPath path;
    registry::SplitKeyPath(keyPath, path);
    return path;
}

// Whether the machine is in a domain: a Domain string that is not empty; inside a
// transaction of HKEY_LOCAL_MACHINE.
bool InDomain() {
    registry::StoredValue domain;
    KeyId parameters = 0;
    // A missing key, a missing value and a value that is not a string all mean that the machine is
    // in no domain.
    if (!registry::FindKey(kRoot, PathOf(kTcpipParametersKey), parameters) ||
        !registry::FindValue(kRoot, parameters, L"Domain", domain) ||
        !registry::IsStringType(domain.type)) {
        return false;
    }
    // A name too long for a reader's buffer is a name all the same.
    const std::wstring text = registry::DecodeUtf16Le(domain.data);
    // Up to 255 characters, a text that starts with a NUL counts as empty, so data that is only a
    // terminator makes no domain. Beyond that the length alone decides.
    return text.size() > kLongestName || (!text.empty() && text[0] != L'\0');
}

// The machine's network: the first key under Profiles; false when there is none. Inside a
// transaction of HKEY_LOCAL_MACHINE.
bool FindNetwork(KeyId& network) {
    KeyId profiles = 0;
    std::wstring name;
    // Only the first key is looked at: if its name is longer than 255 characters the answer is
    // false, and the keys after it are not tried.
    return registry::FindKey(kRoot, PathOf(kNetworkProfilesKey), profiles) &&
           registry::FirstSubkey(kRoot, profiles, name, network) && name.size() <= kLongestName;
}

// Moves the machine to the network; inside a write transaction of HKEY_LOCAL_MACHINE.
Result ChangeNetwork(NetworkCategory category) {
    // Sets the network's category first and the domain membership second. Any failure returns at
    // once, and the caller then does not commit.
    KeyId network = 0;
    const std::vector<BYTE> categoryData = registry::DwordValueData(static_cast<DWORD>(category));
    if (!FindNetwork(network)) {
        registry::KeyPath path = PathOf(kNetworkProfilesKey);
        path.push_back(NewNetworkKeyName());
        if (const Result made = registry::AddKeyPath(kRoot, registry::kRootKey, path, network);
            !made) {
            return made;
        }
        // A new key gets its full set of values, Category among them; a network that exists
        // already has only its Category rewritten below and keeps its name and dates.
        for (const NetworkValue& value : NewNetworkValues(category)) {
            if (const Result set =
                    registry::SetValue(kRoot, network, value.name, value.type, value.data);
                !set) {
                return set;
            }
        }
    } else if (const Result set =
                   registry::SetValue(kRoot, network, L"Category", REG_DWORD, categoryData);
               !set) {
        return set;
    }
    KeyId parameters = 0;
    if (category == NetworkCategory::DomainAuthenticated) {
        // A machine already in a domain keeps the domain name it has.
        if (InDomain()) {
            return Result::Success();
        }
        const Result opened = registry::AddKeyPath(kRoot, registry::kRootKey,
                                                   PathOf(kTcpipParametersKey), parameters);
        return opened ? registry::SetValue(kRoot, parameters, L"Domain", REG_SZ,
                                           registry::StringValueData(kSimulatedDomain))
                      : opened;
    }
    // Out of the domain; a machine that never was in one keeps no key for it.
    const Result opened = registry::FindKey(kRoot, PathOf(kTcpipParametersKey), parameters);
    if (opened == Fault::NotFound) {
        return Result::Success();
    }
    if (!opened) {
        return opened;
    }
    // A value that is already gone is the state wanted, so NotFound counts as success.
    const Result deleted = registry::DeleteValue(kRoot, parameters, L"Domain");
    return deleted == Fault::NotFound ? Result::Success() : deleted;
}

} // namespace

NetworkCategory CurrentNetworkCategory() {
    RegistryTransaction transaction(kRoot, RegistryTransaction::Kind::Read);
    // A registry that cannot be read has no network the machine is known to be on.
    if (!transaction.Status()) {
        return NetworkCategory::Public;
    }
    // The domain is asked about first because it overrides Category: with a domain name set, a
    // stored Category of 0 still gives DomainAuthenticated.
    if (InDomain()) {
        return NetworkCategory::DomainAuthenticated;
    }
    KeyId network = 0;
    registry::StoredValue category;
    // The size is tested here because the four bytes are indexed directly below.
    if (!FindNetwork(network) || !registry::FindValue(kRoot, network, L"Category", category) ||
        category.type != REG_DWORD || category.data.size() != sizeof(DWORD)) {
        return NetworkCategory::Public;
    }
    const std::vector<BYTE>& data = category.data;
    // The bytes are stored low byte first, so 01 00 00 00 gives 1. The last one is widened before
    // its shift, since a byte of 0x80 or more would otherwise reach the sign bit of an int.
    const DWORD value = data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24;
    // Only 0, 1 and 2 are categories; a stored 7, for example, reads as Public.
    return value > 2 ? NetworkCategory::Public : static_cast<NetworkCategory>(value);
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

// Compares with the names CategoryName gives, so the two directions cannot drift apart. The match
// is exact, case included, and category is left alone when nothing matches.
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
    // The clock is read once, so both dates of a new network are the same.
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
    if (!core::UserIsAdministrator()) {
        return Fault::AccessDenied;
    }
    RegistryTransaction transaction(kRoot, RegistryTransaction::Kind::Write);
    if (!transaction.Status()) {
        return transaction.Status();
    }
    // The commit comes only after every change has succeeded, so Category and the domain name
    // change together.
    const Result changed = ChangeNetwork(category);
    return changed.Succeeded() ? transaction.Commit() : changed;
}

} // namespace winsim::services
