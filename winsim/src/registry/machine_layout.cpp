#include "winsim_internal/machine_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "winsim_internal/hive_text.h"
#include "winsim_internal/machine.h"
#include "winsim_internal/simulated_classes.h"

namespace winsim {
namespace {

using registry::Key;

std::vector<BYTE> StringData(const wchar_t* text) {
    std::wstring withNul = text;
    withNul.push_back(L'\0');
    return registry::EncodeUtf16Le(withNul);
}

std::vector<BYTE> DwordData(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

// The hive text of a new root: the layout's keys and values below it.
std::string NewHive(registry::HiveRoot root) {
    Key tree;
    for (const LayoutEntry& entry : NewMachineRegistry()) {
        if (entry.root != root) {
            continue;
        }
        registry::KeyPath path;
        registry::SplitKeyPath(entry.keyPath, path);
        Key* key = &tree;
        bool created = false;
        for (const std::wstring& name : path) {
            key = &key->AddSubkey(name, created);
        }
        if (entry.value) {
            key->SetValue(entry.value->name, entry.value->type, entry.value->data);
        }
    }
    return registry::FormatHiveText(tree, registry::RootName(root));
}

bool Exists(const std::filesystem::path& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Creates the hive only where none is: the text goes to a file of this process's own and is
// linked into place, so a hive that another process made meanwhile is kept.
bool CreateHive(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path temporary = path;
    temporary += ".new." + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool written =
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (written && link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        written = false;
    }
    unlink(temporary.c_str());
    if (written) {
        const int directory = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        if (directory >= 0) {
            fsync(directory);
            close(directory);
        }
    }
    return written;
}

} // namespace

std::vector<LayoutEntry> NewMachineRegistry() {
    using registry::HiveRoot;
    std::vector<LayoutEntry> entries;
    const auto value = [&](HiveRoot root, std::wstring keyPath, const wchar_t* name, DWORD type,
                           std::vector<BYTE> data) {
        entries.push_back({root, std::move(keyPath), LayoutValue{name, type, std::move(data)}});
    };
    for (const SimulatedClass& simulated : kSimulatedClasses) {
        const std::wstring classKey =
            std::wstring(L"Software\\Classes\\CLSID\\") + simulated.keyForm;
        value(HiveRoot::LocalMachine, classKey, L"", 1, StringData(simulated.description));
        value(HiveRoot::LocalMachine, classKey + L"\\InprocServer32", L"", 1,
              StringData(kSimulatedServerPath));
        value(HiveRoot::LocalMachine, classKey + L"\\InprocServer32", L"ThreadingModel", 1,
              StringData(L"Both"));
    }
    const std::wstring profile = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                                 L"FirewallPolicy\\StandardProfile";
    value(HiveRoot::LocalMachine, profile, L"EnableFirewall", 4, DwordData(1));
    value(HiveRoot::LocalMachine, profile, L"DoNotAllowExceptions", 4, DwordData(0));
    entries.push_back({HiveRoot::LocalMachine, profile + L"\\AuthorizedApplications\\List", {}});
    // The ANSI code page, which the machine's text conversions use.
    value(HiveRoot::LocalMachine, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP", 1,
          StringData(L"1252"));
    entries.push_back({HiveRoot::CurrentUser, L"Software", {}});
    return entries;
}

std::filesystem::path LocalMachineHivePath() {
    return MachineDirectory() / "registry" / "HKLM.reg";
}

std::filesystem::path CurrentUserHivePath() {
    return MachineDirectory() / "registry" / "HKCU.reg";
}

bool EnsureMachineLaidOut() {
    const std::filesystem::path directory = MachineDirectory();
    const std::filesystem::path localMachine = directory / "registry" / "HKLM.reg";
    const std::filesystem::path currentUser = directory / "registry" / "HKCU.reg";
    const std::filesystem::path driveC = directory / "drive_c";
    if (Exists(localMachine) && Exists(currentUser) && Exists(driveC)) {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(directory / "registry", error);
    std::filesystem::create_directories(driveC, error);
    if (!Exists(localMachine) &&
        !CreateHive(localMachine, NewHive(registry::HiveRoot::LocalMachine))) {
        return false;
    }
    if (!Exists(currentUser) &&
        !CreateHive(currentUser, NewHive(registry::HiveRoot::CurrentUser))) {
        return false;
    }
    return Exists(driveC);
}

} // namespace winsim
