#include "services/accounts/user_account.h"

#include "core/case_rule.h"
#include "core/machine.h"
#include "registry/registry_store.h"

namespace winsim::services {
namespace {

using core::Fault;
using core::Result;
using registry::HiveRoot;
using registry::KeyId;

constexpr const wchar_t* kProfileList =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// The longest data, in characters with its NUL, of a profile folder that an entry may name.
constexpr std::size_t kMaxProfilePathCharacters = 1023;

// The profile folder the entry sid names, read as the platform writes it; NotFound when the
// entry names none.
Result ReadProfilePath(KeyId list, const std::wstring& sid, std::wstring& path) {
    KeyId entry = 0;
    registry::StoredValue value;
    Result status = registry::FindSubkey(HiveRoot::LocalMachine, list, sid, entry);
    if (status.Succeeded()) {
        status = registry::FindValue(HiveRoot::LocalMachine, entry, L"ProfileImagePath", value);
    }
    if (!status) {
        return status;
    }
    const std::wstring text = registry::DecodeUtf16Le(value.data);
    if ((value.type != REG_SZ && value.type != REG_EXPAND_SZ) ||
        text.size() > kMaxProfilePathCharacters) {
        return Fault::NotFound;
    }
    path = registry::UpToNul(text);
    return Result::Success();
}

} // namespace

Result UserSid(std::wstring& sid) {
    const std::wstring profile = core::UserProfileFolder();
    registry::KeyPath listPath;
    registry::SplitKeyPath(kProfileList, listPath);
    registry::RegistryTransaction transaction(HiveRoot::LocalMachine,
                                              registry::RegistryTransaction::Kind::Read);
    if (!transaction.Status()) {
        return transaction.Status();
    }
    KeyId list = 0;
    const Result opened = registry::FindKey(HiveRoot::LocalMachine, listPath, list);
    if (opened == Fault::NotFound) {
        return Fault::UnknownAccount;
    }
    if (!opened) {
        return opened;
    }
    for (DWORD index = 0;; ++index) {
        std::wstring name;
        const Result listed = registry::SubkeyAt(HiveRoot::LocalMachine, list, index, name);
        if (listed == Fault::NoMoreItems) {
            return Fault::UnknownAccount;
        }
        if (!listed) {
            return listed;
        }
        if (name.compare(0, 9, L"S-1-5-21-") != 0) {
            continue;
        }
        std::wstring path;
        const Result read = ReadProfilePath(list, name, path);
        if (read == Fault::NotFound) {
            continue;
        }
        if (!read) {
            return read;
        }
        if (core::NamesEqualIgnoringCase(path, profile) ||
            core::NamesEqualIgnoringCase(path, L"%SystemDrive%" + profile.substr(2))) {
            sid = name;
            return Result::Success();
        }
    }
}

} // namespace winsim::services
