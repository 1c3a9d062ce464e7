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
#include "machine/machine_record.h"
#include "machine/simulated_classes.h"
#include "missing_windows_declarations.h"
#include "registry/registry_store.h"

namespace winsim::machine {
namespace {

// The class that only a machine with the Game Explorer registers.
bool IsGameExplorerClass(const SimulatedClass& simulated) {
    return IsEqualCLSID(simulated.clsid, CLSID_GameExplorer) != FALSE;
}

} // namespace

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
        value(HiveRoot::LocalMachine, classKey, L"", REG_SZ,
              registry::StringValueData(simulated.description));
        value(HiveRoot::LocalMachine, classKey + L"\\InprocServer32", L"", REG_SZ,
              registry::StringValueData(kSimulatedServerPath));
        value(HiveRoot::LocalMachine, classKey + L"\\InprocServer32", L"ThreadingModel", REG_SZ,
              registry::StringValueData(L"Both"));
    }
    // The ANSI code page, which the machine's text conversions use.
    value(HiveRoot::LocalMachine, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP",
          REG_SZ, registry::StringValueData(std::to_wstring(settings.ansiCodePage).c_str()));
    entries.push_back({HiveRoot::CurrentUser, L"Software", {}});
    return entries;
}

namespace {

// NewMachineRegistry of one root as the registry store takes it: each path starts with the
// root's name.
std::vector<registry::TextKey> NewMachineKeys(const MachineSettings& settings,
                                              registry::HiveRoot root) {
    std::vector<registry::TextKey> keys;
    for (const LayoutEntry& entry : NewMachineRegistry(settings)) {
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

namespace fs = std::filesystem;

constexpr const char* kMachineRecord = core::kMachineRecordName;
constexpr const char* kNewRegistryPrefix = ".registry.new-";

std::string HostError(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Makes both roots' databases, with a new machine's keys and values, in folder.
core::Result MakeRegistryIn(const fs::path& folder, const MachineSettings& settings) {
    const core::Result made =
        registry::MakeStore(folder, NewMachineKeys(settings, registry::HiveRoot::LocalMachine),
                            NewMachineKeys(settings, registry::HiveRoot::CurrentUser));
    return made ? made
                : core::Result::Failure(core::Fault::RegistryIoFailed,
                                        "the registry cannot be made (" + made.cause() + ")");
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

core::Result HostFailure(std::string cause) {
    return core::Result::Failure(core::Fault::AccessDenied, std::move(cause));
}

// Makes drive_c in the machine directory when it is missing; a new drive C: gets the folders
// every Windows has. The failure's cause is the host's error alone, for the caller to place.
core::Result EnsureDriveFolder(int machine, const MachineSettings& settings) {
    struct stat status;
    if (fstatat(machine, "drive_c", &status, 0) == 0) {
        return core::Result::Success();
    }
    if (mkdirat(machine, "drive_c", 0777) != 0) {
        return errno == EEXIST ? core::Result::Success() : HostFailure(HostError(errno));
    }
    for (std::wstring folder : StandardMachineFolders(settings)) {
        std::replace(folder.begin(), folder.end(), L'\\', L'/');
        mkdirat(machine, ("drive_c/" + core::EncodeUtf8(folder.substr(3))).c_str(), 0777);
    }
    return core::Result::Success();
}

// Whether the folder holds nothing.
bool IsEmptyFolderAt(int folder) {
    FileDescriptor listed(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderListing listing = ListFolder(listed);
    if (!listing) {
        return false;
    }
    while (const dirent* entry = readdir(listing.Get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            return false;
        }
    }
    return true;
}

// Lays out a new machine in the empty folder machine: its registry is made whole in a folder
// of its own and renamed into place, then drive_c gets its folders and the record is written.
// replaced is set when the folder was replaced meanwhile (by an init), and nothing was made.
core::Result LayOutInEmptyFolder(const fs::path& directory, int machine, bool& replaced) {
    const std::string temporary = kNewRegistryPrefix + core::RandomLetters();
    if (mkdirat(machine, temporary.c_str(), 0777) != 0) {
        replaced = errno == ENOENT;
        return replaced ? core::Result::Success()
                        : HostFailure((directory / temporary).string() +
                                      ": the folder cannot be made (" + HostError(errno) + ")");
    }
    const MachineSettings settings;
    if (const core::Result made = MakeRegistryIn(directory / temporary, settings); !made) {
        core::RemoveTreeAt(machine, temporary);
        return core::Result::Failure(made.fault(), directory.string() + ": " + made.cause());
    }
    if (renameat(machine, temporary.c_str(), machine, "registry") != 0) {
        const int error = errno;
        core::RemoveTreeAt(machine, temporary);
        return HostFailure((directory / "registry").string() + ": the folder cannot be made (" +
                           HostError(error) + ")");
    }
    if (const core::Result drive = EnsureDriveFolder(machine, settings); !drive) {
        return HostFailure((directory / "drive_c").string() + ": the folder cannot be made (" +
                           drive.cause() + ")");
    }
    if (const std::error_code written =
            core::WriteFileAt(machine, kMachineRecord, RecordText(settings),
                              core::Placement::CreateOnly, core::Durability::Cached)) {
        return HostFailure((directory / kMachineRecord).string() + ": cannot be written (" +
                           written.message() + ")");
    }
    return core::Result::Success();
}

// Lays out a new machine (a Windows11, code page 1252) when the folder is missing or empty,
// under a lock of the folder: a concurrent first use waits, then finds the machine. A folder
// with anything else in it is left alone, for the caller to refuse.
core::Result LayOutOnFirstUse(const fs::path& directory) {
    // An init may replace the empty folder a first use was about to lay out in; the machine
    // it put there is used then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code error;
        fs::create_directories(directory, error);
        const FileDescriptor machine(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!machine) {
            return HostFailure(directory.string() + ": the machine directory cannot be made (" +
                               HostError(errno) + ")");
        }
        flock(machine.Get(), LOCK_EX);
        struct stat locked;
        struct stat atPath;
        if (fstat(machine.Get(), &locked) != 0 || stat(directory.c_str(), &atPath) != 0 ||
            locked.st_dev != atPath.st_dev || locked.st_ino != atPath.st_ino) {
            continue;
        }
        // What a first use that was killed half-way left.
        RemoveLeftoverLayouts(machine.Get(), kNewRegistryPrefix);
        if (!IsEmptyFolderAt(machine.Get())) {
            return core::Result::Success();
        }
        bool replaced = false;
        const core::Result laidOut = LayOutInEmptyFolder(directory, machine.Get(), replaced);
        if (!replaced) {
            return laidOut;
        }
    }
    return HostFailure(directory.string() +
                       ": the machine directory kept changing while it was laid out");
}

// Why the folder is not a machine that may be used: one line naming it and what to do.
std::string Refusal(const fs::path& directory, RecordKind kind) {
    const char* const what = kind == RecordKind::Earlier ? "a machine of another winsim format"
                             : kind == RecordKind::Damaged
                                 ? "not a machine: its record winsim-machine is damaged"
                                 : "not a machine: it holds files but no record winsim-machine";
    return directory.string() + ": " + what +
           "; lay out a new machine in a missing or empty folder with winsim init";
}

} // namespace

core::Result OpenMachine(const fs::path& directory) {
    MachineSettings settings;
    RecordKind kind = ReadRecord(directory, settings);
    core::Result opened;
    if (kind == RecordKind::None) {
        opened = LayOutOnFirstUse(directory);
        kind = ReadRecord(directory, settings);
    }
    com::UseClassTable(SimulatedClasses().begin(), SimulatedClasses().end());
    if (opened && kind != RecordKind::Current) {
        opened = core::Result::Failure(core::Fault::RegistryIoFailed, Refusal(directory, kind));
    }
    if (opened) {
        const FileDescriptor machine(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (const core::Result drive =
                machine ? EnsureDriveFolder(machine.Get(), settings) : core::Result::Success();
            !drive) {
            opened = HostFailure((directory / "drive_c").string() +
                                 ": the folder cannot be made (" + drive.cause() + ")");
        }
    }
    if (!opened) {
        registry::RefuseStore(opened.cause());
        core::UseMachineFiles(false);
        return opened;
    }
    registry::OpenStore(directory / "registry");
    core::UseMachineFiles(true);
    return opened;
}

core::Result LayOutNewMachine(const fs::path& directory, const MachineSettings& settings) {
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
    if (const core::Result drive =
            laidOut ? EnsureDriveFolder(machine.Get(), settings) : core::Result::Success();
        !drive) {
        laidOut = HostFailure("the folders cannot be made (" + drive.cause() + ")");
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
