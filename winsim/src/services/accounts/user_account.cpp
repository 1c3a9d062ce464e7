/*
 * Finds the user's SID by walking the machine's profile list for an account entry whose folder is
 * the user's profile folder. The first match wins. When the list cannot be opened or no entry
 * matches, a SID is computed from a hash of the user name; it is not stored, so it is worked out
 * again on each call.
 */
#include "services/accounts/user_account.h"

#include <cstdint>
#include <cwchar>

#include "core/case_rule.h"
#include "core/machine.h"
#include "core/utf.h"
#include "registry_key.h"
#include "winsim/registry.h"

namespace winsim::services {
namespace {

constexpr const wchar_t* kProfileList =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// The starting hash is a parameter so that one result can seed the next. The bytes are taken as
// unsigned, so one above 0x7F is not sign-extended into the hash.
std::uint64_t Fnv1a(const std::string& bytes, std::uint64_t hash) {
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001B3ull;
    }
    return hash;
}

// Fills three 32-bit parts from both halves of the first hash and the low half of the second.
// Changing a seed or the order would change the SID a user already has.
std::wstring SidFromName(const std::wstring& name) {
    const std::string bytes = core::EncodeUtf8(name);
    const std::uint64_t first = Fnv1a(bytes, 0xCBF29CE484222325ull);
    const std::uint64_t second = Fnv1a(bytes, first);
    return core::LocalAccountSid(static_cast<std::uint32_t>(first),
                                 static_cast<std::uint32_t>(first >> 32),
                                 static_cast<std::uint32_t>(second));
}

// The profile folder an entry names, read as the platform writes it.
bool ReadProfilePath(HKEY list, const wchar_t* sid, std::wstring& path) {
    RegistryKey entry;
    if (RegOpenKeyExW(list, sid, 0, KEY_READ, entry.Receive()) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t buffer[1024] = {};
    // One character is held back, so the zeroed buffer still ends in a NUL for wcslen when the
    // stored string has none.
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

std::wstring UserSid() {
    const std::wstring profile = core::UserProfileFolder();
    RegistryKey list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ, list.Receive()) ==
        ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            wchar_t sid[256] = {};
            DWORD length = 256;
            const LONG error =
                RegEnumKeyExW(list.Get(), index, sid, &length, nullptr, nullptr, nullptr, nullptr);
            // A name too long for the buffer skips that entry only; other errors, the end of the
            // list among them, stop the walk.
            if (error == ERROR_MORE_DATA) {
                continue;
            }
            if (error != ERROR_SUCCESS) {
                break;
            }
            std::wstring path;
            // The prefix leaves out service profiles such as S-1-5-18. The path is read
            // unexpanded, so C:\Users\me must also match %SystemDrive%\Users\me, made by cutting
            // the two characters of the drive.
            if (std::wcsncmp(sid, L"S-1-5-21-", 9) == 0 && ReadProfilePath(list.Get(), sid, path) &&
                (core::NamesEqualIgnoringCase(path, profile) ||
                 core::NamesEqualIgnoringCase(path, L"%SystemDrive%" + profile.substr(2)))) {
                return sid;
            }
        }
    }
    return SidFromName(core::UserName());
}

} // namespace winsim::services
