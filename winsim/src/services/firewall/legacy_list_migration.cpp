/*
 * Moves the entries of the old per-profile application lists in the registry into firewall rules.
 * MigrateLegacyLists first looks, under a read transaction, for an entry that can be converted,
 * and only then opens a write transaction in which Convert takes the lists in turn. Convert
 * gathers a list's entries through ReadList, which keeps those ParseLegacyEntry accepts, adds
 * their rules and deletes their values. The first failure stops all later steps, and the commit is
 * reached only when both lists succeeded.
 */
#include "services/firewall/legacy_list_migration.h"

#include <cwchar>
#include <string>
#include <vector>

#include "core/case_rule.h"
#include "registry/registry_store.h"

namespace winsim::services {

using core::Fault;
using core::Result;
namespace {

using registry::HiveRoot;
using registry::KeyId;
using registry::RegistryTransaction;

const std::wstring kPolicyPath = std::wstring(kFirewallPolicyKey) + L"\\";

struct LegacyList {
    NET_FW_PROFILE_TYPE profile;
    const wchar_t* profileKey;
};
constexpr LegacyList kLegacyLists[] = {{NET_FW_PROFILE_STANDARD, L"StandardProfile"},
                                       {NET_FW_PROFILE_DOMAIN, L"DomainProfile"}};

// Without withList the path stops at the AuthorizedApplications key above the list, which Convert
// needs for its clean-up.
registry::KeyPath PathOf(const LegacyList& list, bool withList) {
    registry::KeyPath path;
    registry::SplitKeyPath(kPolicyPath + list.profileKey + L"\\AuthorizedApplications" +
                               (withList ? L"\\List" : L""),
                           path);
    return path;
}

// Cuts the next colon-ended field off rest.
bool TakeField(std::wstring_view& rest, std::wstring_view& field) {
    const std::size_t colon = rest.find(L':');
    // Neither view has been changed at this point, so a failed call leaves rest whole.
    if (colon == std::wstring_view::npos) {
        return false;
    }
    field = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
    return true;
}

// valueName is the name as stored, needed to delete the value; entry.path may differ from it in
// case.
struct Converted {
    std::wstring valueName;
    Entry entry;
};

// The list's entries that read as entries; inside the caller's transaction.
Result ReadList(KeyId list, std::vector<Converted>& entries) {
    Result status = Result::Success();
    for (DWORD index = 0; status.Succeeded(); ++index) {
        registry::StoredValue value;
        status = registry::ValueAt(HiveRoot::LocalMachine, list, index, value);
        // The continue returns to the loop condition, so a failed read ends the loop while a value
        // of another type is just passed over.
        if (!status || value.type != REG_SZ) {
            continue;
        }
        std::wstring data = registry::DecodeUtf16Le(value.data);
        // Cuts the data at its first null, so that a stored terminator does not end up in the
        // entry's name.
        data.resize(std::wcslen(data.c_str()));
        // The path as the data spells it, which the value's name may not.
        const std::wstring path =
            data.size() > value.name.size() ? data.substr(0, value.name.size()) : value.name;
        Converted converted{value.name, {}};
        if (ParseLegacyEntry(value.name, data, converted.entry)) {
            // ParseLegacyEntry has put the value's name here; the spelling from the data replaces
            // it.
            converted.entry.path = path;
            entries.push_back(std::move(converted));
        }
    }
    // Running out of values is the normal end; any other failure goes to the caller.
    return status == Fault::NoMoreItems ? Result::Success() : status;
}

// A list that is missing or cannot be read counts as having nothing to convert. The read
// transaction is local, so it has ended before the caller opens the one for writing.
bool AnyToConvert() {
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Read);
    for (const LegacyList& list : kLegacyLists) {
        KeyId key = 0;
        std::vector<Converted> entries;
        if (transaction.Status().Succeeded() &&
            registry::FindKey(HiveRoot::LocalMachine, PathOf(list, true), key).Succeeded() &&
            ReadList(key, entries).Succeeded() && !entries.empty()) {
            return true;
        }
    }
    return false;
}

Result Convert(const LegacyList& list) {
    KeyId key = 0;
    Result status = registry::FindKey(HiveRoot::LocalMachine, PathOf(list, true), key);
    // A profile without a list is no failure, or it would keep the other profile's list from being
    // converted.
    if (status == Fault::NotFound) {
        return Result::Success();
    }
    std::vector<Converted> entries;
    if (status.Succeeded()) {
        status = ReadList(key, entries);
    }
    // The values are deleted from this collected copy, not during the enumeration, where a
    // deletion could shift the indexes still to be read.
    for (const Converted& converted : entries) {
        for (const FirewallRule& rule : RulesForEntry(converted.entry, list.profile)) {
            if (status.Succeeded()) {
                status = AddRule(rule);
            }
        }
        // The old value goes only after all its rules were added.
        if (status.Succeeded()) {
            status = registry::DeleteValue(HiveRoot::LocalMachine, key, converted.valueName);
        }
    }
    // An emptied list goes, and with it its parent when that holds nothing else.
    registry::KeyCounts counts;
    if (status.Succeeded()) {
        status = registry::DescribeKey(HiveRoot::LocalMachine, key, counts);
    }
    // Entries that ReadList passed over still count as values here, so they keep the key alive.
    if (status.Succeeded() && counts.values == 0 && counts.subkeys == 0) {
        status = registry::DeleteKeyTree(HiveRoot::LocalMachine, key);
        KeyId parent = 0;
        if (status.Succeeded() &&
            registry::FindKey(HiveRoot::LocalMachine, PathOf(list, false), parent).Succeeded() &&
            registry::DescribeKey(HiveRoot::LocalMachine, parent, counts).Succeeded() &&
            counts.values == 0 && counts.subkeys == 0) {
            status = registry::DeleteKeyTree(HiveRoot::LocalMachine, parent);
        }
    }
    return status;
}

} // namespace

// The path holds a colon of its own, so it is cut off by length before the fields are split. With
// path C:\g.exe, 8 characters, and data C:\g.exe:*:Enabled:G, data[8] is the colon, rest becomes
// *:Enabled:G, and the fields are *, Enabled and G. entry is written only after every check has
// passed.
bool ParseLegacyEntry(std::wstring_view path, std::wstring_view data, Entry& entry) {
    if (data.size() <= path.size() ||
        !core::NamesEqualIgnoringCase(data.substr(0, path.size()), path) ||
        data[path.size()] != L':') {
        return false;
    }
    std::wstring_view rest = data.substr(path.size() + 1);
    std::wstring_view scope;
    std::wstring_view status;
    // What is left in rest is the name, which may hold further colons but no '|', since that would
    // end a rule's field.
    if (!TakeField(rest, scope) || !TakeField(rest, status) || !ValidRemoteAddresses(scope) ||
        !ValidFieldValue(rest)) {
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

void MigrateLegacyLists() {
    if (!AnyToConvert()) {
        return;
    }
    RegistryTransaction transaction(HiveRoot::LocalMachine, RegistryTransaction::Kind::Write);
    Result status = transaction.Status();
    for (const LegacyList& list : kLegacyLists) {
        if (status.Succeeded()) {
            status = Convert(list);
        }
    }
    if (status.Succeeded()) {
        static_cast<void>(transaction.Commit()); // a list that stays is converted next time
    }
}

} // namespace winsim::services
