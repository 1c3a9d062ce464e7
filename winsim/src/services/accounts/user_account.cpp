#include "services/accounts/user_account.h"

#include <filesystem>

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

// Whether the profile folder names the user's profile, as given or from %SystemDrive%.
bool NamesProfile(const std::wstring& path, const std::wstring& profile) {
    return core::NamesEqualIgnoringCase(path, profile) ||
           core::NamesEqualIgnoringCase(path, L"%SystemDrive%" + profile.substr(2));
}

// The SID found last in this process, with the machine and profile it was found for: a
// command asks for it more than once, and checking that its entry still names the profile
// costs two look-ups where listing the entries costs a read of each.
struct FoundSid {
    std::filesystem::path machine;
    std::wstring profile;
    std::wstring sid;
};

FoundSid& LastFound() {
    static FoundSid found;
    return found;
}

// Lists the entries for the first one that names the profile; inside a read transaction.
Result ListForSid(KeyId list, const std::wstring& profile, std::wstring& sid) {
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
        if (NamesProfile(path, profile)) {
            sid = name;
            return Result::Success();
        }
    }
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
    FoundSid& last = LastFound();
    const std::filesystem::path machine = core::MachineDirectory();
    if (!last.sid.empty() && last.machine == machine && last.profile == profile) {
        std::wstring path;
        const Result read = ReadProfilePath(list, last.sid, path);
        if (read.Succeeded() && NamesProfile(path, profile)) {
            sid = last.sid;
            return read;
        }
        if (read != Fault::NotFound && !read) {
            return read;
        }
    }
    last = FoundSid{};
    const Result found = ListForSid(list, profile, sid);
    if (found.Succeeded()) {
        last = FoundSid{machine, profile, sid};
    }
    return found;
}

} // namespace winsim::services
