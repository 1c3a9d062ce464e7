#include "machine/machine_layout.h"

#include <sys/stat.h>

#include <cwchar>
#include <string>
#include <system_error>

#include "core/code_pages.h"
#include "core/guid_key_form.h"
#include "core/machine.h"
#include "machine/simulated_classes.h"
#include "missing_windows_declarations.h"
#include "registry/registry_store.h"
#include "winsim/registry.h"
#include "winsim/testing.h"

namespace winsim {
namespace {

std::vector<BYTE> StringData(const wchar_t* text) {
    std::wstring withNul = text;
    withNul.push_back(L'\0');
    return registry::EncodeUtf16Le(withNul);
}

std::vector<BYTE> DwordData(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

bool Exists(const std::filesystem::path& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

MachineSettings& SettingsForNewMachine() {
    static MachineSettings settings;
    return settings;
}

// The class that only a machine with the Game Explorer registers.
bool IsGameExplorerClass(const SimulatedClass& simulated) {
    return IsEqualCLSID(simulated.clsid, CLSID_GameExplorer) != FALSE;
}

} // namespace

const MachineSettings& NewMachineSettings() {
    return SettingsForNewMachine();
}

std::vector<LayoutEntry> NewMachineRegistry(const MachineSettings& settings) {
    using registry::HiveRoot;
    std::vector<LayoutEntry> entries;
    const auto value = [&](HiveRoot root, std::wstring keyPath, const wchar_t* name, DWORD type,
                           std::vector<BYTE> data) {
        entries.push_back({root, std::move(keyPath), LayoutValue{name, type, std::move(data)}});
    };
    const bool hasGameExplorer = settings.windows == WindowsVersion::Windows7;
    for (const SimulatedClass& simulated : SimulatedClasses()) {
        if (IsGameExplorerClass(simulated) && !hasGameExplorer) {
            continue;
        }
        const std::wstring classKey = L"Software\\Classes\\CLSID\\" + KeyForm(simulated.clsid);
        value(HiveRoot::LocalMachine, classKey, L"", REG_SZ, StringData(simulated.description));
        value(HiveRoot::LocalMachine, classKey + L"\\InprocServer32", L"", REG_SZ,
              StringData(kSimulatedServerPath));
        value(HiveRoot::LocalMachine, classKey + L"\\InprocServer32", L"ThreadingModel", REG_SZ,
              StringData(L"Both"));
    }
    const std::wstring profile = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                                 L"FirewallPolicy\\StandardProfile";
    value(HiveRoot::LocalMachine, profile, L"EnableFirewall", REG_DWORD, DwordData(1));
    value(HiveRoot::LocalMachine, profile, L"DoNotAllowExceptions", REG_DWORD, DwordData(0));
    entries.push_back({HiveRoot::LocalMachine, profile + L"\\AuthorizedApplications\\List", {}});
    // The ANSI code page, which the machine's text conversions use.
    value(HiveRoot::LocalMachine, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP",
          REG_SZ, StringData(std::to_wstring(settings.ansiCodePage).c_str()));
    // The version, as the platform reports it to installer scripts (Windows 11 still names
    // itself "Windows 10" in ProductName; its build number tells it apart).
    const std::wstring version = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    if (hasGameExplorer) {
        value(HiveRoot::LocalMachine, version, L"ProductName", REG_SZ,
              StringData(L"Windows 7 Professional"));
        value(HiveRoot::LocalMachine, version, L"CurrentVersion", REG_SZ, StringData(L"6.1"));
        value(HiveRoot::LocalMachine, version, L"CurrentBuild", REG_SZ, StringData(L"7601"));
        value(HiveRoot::LocalMachine, version, L"CurrentBuildNumber", REG_SZ, StringData(L"7601"));
    } else {
        value(HiveRoot::LocalMachine, version, L"ProductName", REG_SZ,
              StringData(L"Windows 10 Pro"));
        value(HiveRoot::LocalMachine, version, L"CurrentVersion", REG_SZ, StringData(L"6.3"));
        value(HiveRoot::LocalMachine, version, L"CurrentBuild", REG_SZ, StringData(L"22631"));
        value(HiveRoot::LocalMachine, version, L"CurrentBuildNumber", REG_SZ, StringData(L"22631"));
        value(HiveRoot::LocalMachine, version, L"CurrentMajorVersionNumber", REG_DWORD,
              DwordData(10));
        value(HiveRoot::LocalMachine, version, L"CurrentMinorVersionNumber", REG_DWORD,
              DwordData(0));
        value(HiveRoot::LocalMachine, version, L"DisplayVersion", REG_SZ, StringData(L"23H2"));
    }
    entries.push_back({HiveRoot::CurrentUser, L"Software", {}});
    return entries;
}

std::vector<registry::TextKey> NewMachineKeys(registry::HiveRoot root) {
    std::vector<registry::TextKey> keys;
    for (const LayoutEntry& entry : NewMachineRegistry(NewMachineSettings())) {
        if (entry.root != root) {
            continue;
        }
        registry::TextKey key;
        registry::SplitKeyPath(entry.keyPath, key.path);
        key.path.insert(key.path.begin(), std::wstring(registry::RootName(root)));
        if (entry.value) {
            key.values.push_back({entry.value->name, false, entry.value->type, entry.value->data});
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

bool MakeMachineFolders() {
    const std::filesystem::path directory = MachineDirectory();
    const std::filesystem::path registryFolder = directory / "registry";
    const std::filesystem::path driveC = directory / "drive_c";
    if (Exists(registryFolder) && Exists(driveC)) {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(registryFolder, error);
    std::filesystem::create_directories(driveC, error);
    return Exists(registryFolder) && Exists(driveC);
}

bool LayOutNewMachine(const MachineSettings& settings, std::string& problem) {
    const std::filesystem::path directory = MachineDirectory();
    std::error_code error;
    struct stat status;
    if (lstat(directory.c_str(), &status) == 0 &&
        (!S_ISDIR(status.st_mode) || !std::filesystem::is_empty(directory, error) || error)) {
        problem = directory.string() + ": already exists (a new machine needs a missing or empty "
                                       "folder)";
        return false;
    }
    if (!core::IsKnownCodePage(settings.ansiCodePage)) {
        problem = "code page " + std::to_string(settings.ansiCodePage) + " has no table";
        return false;
    }
    SettingsForNewMachine() = settings;
    // Opening each root makes its database with the new machine's keys and values.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        const LONG opened = RegOpenKeyExW(root, L"", 0, KEY_READ, &key);
        if (opened != ERROR_SUCCESS) {
            problem = directory.string() + ": the registry cannot be made (error " +
                      std::to_string(opened) + ")";
            return false;
        }
        RegCloseKey(key);
    }
    registry::CloseStore();
    return MakeMachineFolders();
}

bool LayOutMachineOfVersion(int windowsVersion) {
    MachineSettings settings;
    settings.windows = windowsVersion == 7 ? WindowsVersion::Windows7 : WindowsVersion::Windows11;
    std::string problem;
    return (windowsVersion == 7 || windowsVersion == 11) && LayOutNewMachine(settings, problem);
}

} // namespace winsim
