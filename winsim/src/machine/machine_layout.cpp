#include "machine/machine_layout.h"

#include <sys/stat.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <system_error>

#include "core/code_pages.h"
#include "core/guid_key_form.h"
#include "core/machine.h"
#include "core/utf.h"
#include "machine/machine_contents.h"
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
    // First, so that the keys keep the platform's spelling (SOFTWARE).
    entries = StandardMachineRegistry(settings);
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
    // The ANSI code page, which the machine's text conversions use.
    value(HiveRoot::LocalMachine, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP",
          REG_SZ, StringData(std::to_wstring(settings.ansiCodePage).c_str()));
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
    if (!Exists(driveC)) {
        // A new drive C: gets the folders every Windows has.
        std::filesystem::create_directories(driveC, error);
        for (std::wstring folder : StandardMachineFolders(NewMachineSettings())) {
            std::replace(folder.begin(), folder.end(), L'\\', L'/');
            std::filesystem::create_directory(driveC / EncodeUtf8(folder.substr(3)), error);
        }
    }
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
