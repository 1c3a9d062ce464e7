#include "services/accounts/user_account.h"

#include <cwchar>

#include "core/case_rule.h"
#include "core/machine.h"
#include "core/windows_codes.h"
#include "registry_key.h"
#include "winsim/registry.h"

namespace winsim::services {
namespace {

constexpr const wchar_t* kProfileList =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// The profile folder an entry names, read as the platform writes it.
bool ReadProfilePath(HKEY list, const wchar_t* sid, std::wstring& path) {
    RegistryKey entry;
    if (RegOpenKeyExW(list, sid, 0, KEY_READ, entry.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    const LONG read = RegQueryValueExW(entry.Get(), L"ProfileImagePath", nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer), &size);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    path.assign(buffer, std::wcslen(buffer));
    return true;
}

} // namespace

core::Result UserSid(std::wstring& sid) {
    const std::wstring profile = core::UserProfileFolder();
    RegistryKey list;
    const LONG opened =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ, list.Receive());
    if (opened == ERROR_FILE_NOT_FOUND) {
        return core::Fault::UnknownAccount;
    }
    if (opened != ERROR_SUCCESS) {
        return core::FromWin32Code(opened);
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD length = 256;
        const LONG error =
            RegEnumKeyExW(list.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_MORE_DATA) {
            continue;
        }
        if (error == ERROR_NO_MORE_ITEMS) {
            return core::Fault::UnknownAccount;
        }
        if (error != ERROR_SUCCESS) {
            return core::FromWin32Code(error);
        }
        std::wstring path;
        if (std::wcsncmp(name, L"S-1-5-21-", 9) == 0 && ReadProfilePath(list.Get(), name, path) &&
            (core::NamesEqualIgnoringCase(path, profile) ||
             core::NamesEqualIgnoringCase(path, L"%SystemDrive%" + profile.substr(2)))) {
            sid = name;
            return core::Result::Success();
        }
    }
}

} // namespace winsim::services
