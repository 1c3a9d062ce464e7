#include "core/machine.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf.h"

namespace winsim::core {
namespace {

const char* NonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

struct HostAccount {
    std::string name;
    std::string home;
};

// This process's account as /etc/passwd lists it. The programs are static, and a static
// program cannot load the host's other account sources; an account kept elsewhere is taken
// from the environment instead.
bool ReadHostAccount(HostAccount& account) {
    std::ifstream passwd("/etc/passwd");
    const std::string uid = std::to_string(getuid());
    std::string line;
    while (std::getline(passwd, line)) {
        // name:password:uid:gid:comment:home:shell
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos;) {
            fields.push_back(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
        fields.push_back(rest);
        if (fields.size() >= 6 && fields[2] == uid) {
            account.name = std::string(fields[0]);
            account.home = std::string(fields[5]);
            return true;
        }
    }
    return false;
}

// The account, read once: a standard user's every change asks for its name.
bool FindHostAccount(HostAccount& account) {
    static HostAccount found;
    static const bool listed = ReadHostAccount(found);
    account = found;
    return listed;
}

// What chooses the machine directory: the first of these variables that is set, with its
// value, or none (the account's home then).
struct MachineSetting {
    const char* variable = nullptr;
    const char* value = nullptr;
};

MachineSetting GivenMachineSetting() {
    for (const char* variable : {"WINSIM_DIR", "XDG_DATA_HOME", "HOME"}) {
        if (const char* value = NonEmptyEnvironment(variable)) {
            return {variable, value};
        }
    }
    return {};
}

std::filesystem::path GivenMachineDirectory(const MachineSetting& setting) {
    const std::string_view variable = setting.variable != nullptr ? setting.variable : "";
    if (variable == "WINSIM_DIR") {
        return setting.value;
    }
    if (variable == "XDG_DATA_HOME") {
        return std::filesystem::path(setting.value) / "winsim";
    }
    std::filesystem::path home = "/";
    HostAccount account;
    if (variable == "HOME") {
        home = setting.value;
    } else if (FindHostAccount(account) && !account.home.empty()) {
        home = account.home;
    }
    return home / ".local" / "share" / "winsim";
}

std::mutex& MachineDirectoryLock() {
    static std::mutex lock;
    return lock;
}

// The machine directory as a path and as text; used under MachineDirectoryLock.
struct ResolvedDirectory {
    std::filesystem::path path;
    std::string text;
};

const ResolvedDirectory& ResolvedMachineDirectory() {
    // Resolved once per setting: links above the machine are followed here, as any program
    // follows them, so that everything below works on a path without links (where a link
    // inside the machine is refused). A relative setting becomes absolute, so that no part of
    // the machine's paths is read as anything but a file name. The setting is compared as
    // text: a path built from it on every call was a tenth of the work of a call that opens
    // a file.
    static std::string setting;
    static ResolvedDirectory resolved;
    const MachineSetting given = GivenMachineSetting();
    std::string now = given.variable != nullptr ? given.variable : "";
    now.append("=").append(given.value != nullptr ? given.value : "");
    if (resolved.path.empty() || now != setting) {
        const std::filesystem::path directory = GivenMachineDirectory(given);
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(directory, error);
        std::filesystem::path real = std::filesystem::weakly_canonical(absolute, error);
        if (error) {
            real = absolute.lexically_normal();
        }
        setting = std::move(now);
        resolved.path = real.empty() ? directory : real;
        resolved.text = resolved.path.native();
    }
    return resolved;
}

} // namespace

std::filesystem::path MachineDirectory() {
    const std::lock_guard<std::mutex> guard(MachineDirectoryLock());
    return ResolvedMachineDirectory().path;
}

std::string MachineDirectoryText() {
    const std::lock_guard<std::mutex> guard(MachineDirectoryLock());
    return ResolvedMachineDirectory().text;
}

std::string DriveFolderName(wchar_t drive) {
    const wchar_t lower = drive >= L'A' && drive <= L'Z' ? drive - L'A' + L'a' : drive;
    return "drive_" + std::string(1, static_cast<char>(lower));
}

std::wstring UserName() {
    HostAccount account;
    if (FindHostAccount(account) && !account.name.empty()) {
        return DecodeUtf8(account.name);
    }
    if (const char* user = NonEmptyEnvironment("USER")) {
        return DecodeUtf8(user);
    }
    return L"user";
}

std::wstring UserProfileFolder() {
    return L"C:\\Users\\" + UserName();
}

std::wstring LocalAccountSid(unsigned first, unsigned second, unsigned third) {
    return L"S-1-5-21-" + std::to_wstring(first) + L"-" + std::to_wstring(second) + L"-" +
           std::to_wstring(third) + L"-1001";
}

bool UserIsAdministrator() {
    const char* elevated = std::getenv("WINSIM_ELEVATED");
    return elevated == nullptr || std::string(elevated) != "0";
}

namespace {

std::atomic<bool> machineFilesUsable{false};

} // namespace

void UseMachineFiles(bool usable) {
    machineFilesUsable.store(usable);
}

bool MachineFilesUsable() {
    return machineFilesUsable.load();
}

} // namespace winsim::core
