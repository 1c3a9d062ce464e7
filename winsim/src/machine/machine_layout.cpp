#include "machine/machine_layout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <string>
#include <system_error>

#include "core/code_pages.h"
#include "core/guid_key_form.h"
#include "core/host_files.h"
#include "core/machine.h"
#include "core/utf.h"
#include "host_handles.h"
#include "machine/machine_contents.h"
#include "machine/simulated_classes.h"
#include "missing_windows_declarations.h"
#include "registry/registry_store.h"
#include "registry_key.h"
#include "winsim/registry.h"
#include "winsim/testing.h"

namespace winsim::machine {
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
        const std::wstring classKey =
            L"Software\\Classes\\CLSID\\" + core::KeyForm(simulated.clsid);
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

namespace {

namespace fs = std::filesystem;

// The record (core's kMachineRecordName) says which version and code page the machine is.
constexpr const char* kMachineRecord = core::kMachineRecordName;
constexpr const char* kNewRegistryPrefix = ".registry.new-";

std::string RecordText(const MachineSettings& settings) {
    return std::string("A machine of winsim\nwindows ") +
           (settings.windows == WindowsVersion::Windows7 ? "7" : "11") + "\ncode page " +
           std::to_string(settings.ansiCodePage) + "\n";
}

std::string HostError(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Makes both roots' databases, with a new machine's keys and values, in folder.
core::Result MakeRegistryIn(const fs::path& folder, const MachineSettings& settings) {
    SettingsForNewMachine() = settings;
    core::Result made;
    {
        const registry::RegistryFolderOverride inFolder(folder);
        for (const auto root :
             {registry::HiveRoot::LocalMachine, registry::HiveRoot::CurrentUser}) {
            RegistryKey key;
            const LONG opened = RegOpenKeyExW(
                root == registry::HiveRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                L"", 0, KEY_READ, key.Receive());
            if (opened != ERROR_SUCCESS) {
                made = core::Result::Failure(core::Fault::RegistryIoFailed,
                                             "the registry cannot be made (" +
                                                 registry::DescribeStoreProblem(root) + ")");
                break;
            }
        }
    }
    SettingsForNewMachine() = MachineSettings{};
    return made;
}

// Removes what an earlier layout that was killed or failed left in the folder: entries
// starting with prefix, older than this process.
void RemoveLeftoverLayouts(int folder, const std::string& prefix) {
    FileDescriptor listed(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderListing listing = ListFolder(listed);
    if (!listing) {
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = readdir(listing.Get())) {
        if (std::string_view(entry->d_name).substr(0, prefix.size()) == prefix &&
            core::IsLeftBehind(folder, entry->d_name)) {
            leftovers.emplace_back(entry->d_name);
        }
    }
    listing.Reset();
    for (const std::string& leftover : leftovers) {
        core::RemoveTreeAt(folder, leftover);
    }
}

bool IsMissingOrEmptyFolder(const fs::path& directory) {
    struct stat status;
    std::error_code error;
    return lstat(directory.c_str(), &status) != 0 ||
           (S_ISDIR(status.st_mode) && fs::is_empty(directory, error) && !error);
}

// Makes drive_c in the machine directory when it is missing; a new drive C: gets the folders
// every Windows has.
bool EnsureDriveFolder(int machine, const MachineSettings& settings) {
    struct stat status;
    if (fstatat(machine, "drive_c", &status, 0) == 0) {
        return true;
    }
    if (mkdirat(machine, "drive_c", 0777) != 0) {
        return errno == EEXIST;
    }
    for (std::wstring folder : StandardMachineFolders(settings)) {
        std::replace(folder.begin(), folder.end(), L'\\', L'/');
        mkdirat(machine, ("drive_c/" + core::EncodeUtf8(folder.substr(3))).c_str(), 0777);
    }
    return true;
}

} // namespace

namespace {

core::Result HostFailure(std::string cause) {
    return core::Result::Failure(core::Fault::AccessDenied, std::move(cause));
}

// One attempt; replaced is set when an init put its machine in place of the empty folder
// meanwhile, and the attempt is to be made again.
core::Result TryLayOutOnFirstUse(bool& replaced) {
    replaced = false;
    const fs::path directory = core::MachineDirectory();
    const fs::path registryFolder = directory / "registry";
    const fs::path driveC = directory / "drive_c";
    std::error_code error;
    fs::create_directories(directory, error);
    const FileDescriptor machine(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!machine) {
        return HostFailure(directory.string() + ": the machine directory cannot be made (" +
                           HostError(errno) + ")");
    }
    struct stat status;
    // A machine that records having been laid out never gets a new registry: a missing one
    // is reported by the store.
    const bool recorded = fstatat(machine.Get(), kMachineRecord, &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!recorded && fstatat(machine.Get(), "registry", &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // A new machine: its registry is made whole in a folder of its own and renamed into
        // place, so that a concurrent first use or init sees no registry or a complete one;
        // the one whose rename lands lays the machine out, the others use it.
        RemoveLeftoverLayouts(machine.Get(), kNewRegistryPrefix);
        const std::string temporary = kNewRegistryPrefix + core::RandomLetters();
        if (mkdirat(machine.Get(), temporary.c_str(), 0777) != 0) {
            if (errno == ENOENT) {
                replaced = true;
                return core::Result::Success();
            }
            return HostFailure((directory / temporary).string() + ": the folder cannot be made (" +
                               HostError(errno) + ")");
        }
        // Locked while it is made: a concurrent first use leaves it alone.
        const FileDescriptor building(openat(machine.Get(), temporary.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (building) {
            flock(building.Get(), LOCK_EX);
        }
        const MachineSettings settings;
        if (const core::Result made = MakeRegistryIn(directory / temporary, settings); !made) {
            core::RemoveTreeAt(machine.Get(), temporary);
            return core::Result::Failure(made.fault(), directory.string() + ": " + made.cause());
        }
        if (renameat(machine.Get(), temporary.c_str(), machine.Get(), "registry") == 0) {
            core::WriteFileAt(machine.Get(), kMachineRecord, RecordText(settings),
                              core::Placement::CreateOnly, core::Durability::Cached);
        } else {
            core::RemoveTreeAt(machine.Get(), temporary);
        }
    }
    if (!EnsureDriveFolder(machine.Get(), MachineSettings{})) {
        return HostFailure(driveC.string() + ": the folder cannot be made (" + HostError(errno) +
                           ")");
    }
    return recorded || (Exists(registryFolder) && Exists(driveC))
               ? core::Result::Success()
               : core::Result::Failure(core::Fault::PathNotFound);
}

} // namespace

core::Result LayOutOnFirstUse() {
    const fs::path directory = core::MachineDirectory();
    if (Exists(directory / "registry") && Exists(directory / "drive_c")) {
        return core::Result::Success();
    }
    // An init may replace the empty folder a first use was laying out in; the machine it put
    // there is used then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool replaced = false;
        core::Result laidOut = TryLayOutOnFirstUse(replaced);
        if (!replaced) {
            return laidOut;
        }
    }
    return HostFailure(directory.string() +
                       ": the machine directory kept changing while it was laid out");
}

core::Result LayOutNewMachine(const MachineSettings& settings) {
    const fs::path directory = core::MachineDirectory();
    const auto exists = [&] {
        return core::Result::Failure(core::Fault::AlreadyExists,
                                     directory.string() +
                                         ": already exists (a new machine needs a missing or "
                                         "empty folder)");
    };
    if (!IsMissingOrEmptyFolder(directory)) {
        return exists();
    }
    if (!core::IsKnownCodePage(settings.ansiCodePage)) {
        return core::Result::Failure(core::Fault::InvalidParameter,
                                     "code page " + std::to_string(settings.ansiCodePage) +
                                         " has no table");
    }
    // Laid out whole in a folder beside it and renamed into place: a concurrent init or first
    // use sees no machine or a complete one, and of several inits exactly one succeeds.
    std::error_code error;
    const fs::path parent = directory.parent_path();
    fs::create_directories(parent, error);
    const FileDescriptor above(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above) {
        return HostFailure(parent.string() + ": the folder cannot be opened (" + HostError(errno) +
                           ")");
    }
    const std::string prefix = "." + directory.filename().string() + ".new-";
    RemoveLeftoverLayouts(above.Get(), prefix);
    const std::string temporary = prefix + core::RandomLetters();
    if (mkdirat(above.Get(), temporary.c_str(), 0777) != 0) {
        return HostFailure((parent / temporary).string() + ": the folder cannot be made (" +
                           HostError(errno) + ")");
    }
    const fs::path made = parent / temporary;
    const FileDescriptor machine(
        openat(above.Get(), temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Locked while it is made: a concurrent init leaves it alone.
    if (machine) {
        flock(machine.Get(), LOCK_EX);
    }
    core::Result laidOut;
    if (!machine || mkdirat(machine.Get(), "registry", 0777) != 0) {
        laidOut = HostFailure("the folders cannot be made (" + HostError(errno) + ")");
    } else {
        laidOut = MakeRegistryIn(made / "registry", settings);
    }
    if (laidOut && !EnsureDriveFolder(machine.Get(), settings)) {
        laidOut = HostFailure("the folders cannot be made (" + HostError(errno) + ")");
    }
    if (laidOut) {
        const std::error_code written =
            core::WriteFileAt(machine.Get(), kMachineRecord, RecordText(settings),
                              core::Placement::CreateOnly, core::Durability::Synced);
        if (written) {
            laidOut =
                HostFailure("the machine's record cannot be written (" + written.message() + ")");
        }
    }
    if (!laidOut) {
        core::RemoveTreeAt(above.Get(), temporary);
        return core::Result::Failure(laidOut.fault(), made.string() + ": " + laidOut.cause());
    }
    if (renameat(above.Get(), temporary.c_str(), above.Get(), directory.filename().c_str()) != 0) {
        core::RemoveTreeAt(above.Get(), temporary);
        return exists();
    }
    fsync(above.Get());
    return core::Result::Success();
}

} // namespace winsim::machine

bool winsim::LayOutMachineOfVersion(int windowsVersion) {
    machine::MachineSettings settings;
    settings.windows = windowsVersion == 7 ? machine::WindowsVersion::Windows7
                                           : machine::WindowsVersion::Windows11;
    return (windowsVersion == 7 || windowsVersion == 11) && machine::LayOutNewMachine(settings);
}
