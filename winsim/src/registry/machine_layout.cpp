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

Key& AddPath(Key& root, std::initializer_list<const wchar_t*> names) {
    Key* key = &root;
    bool created = false;
    for (const wchar_t* name : names) {
        key = &key->AddSubkey(name, created);
    }
    return *key;
}

std::vector<BYTE> StringData(const wchar_t* text) {
    std::wstring withNul = text;
    withNul.push_back(L'\0');
    return registry::EncodeUtf16Le(withNul);
}

std::vector<BYTE> DwordData(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

std::string NewLocalMachineHive() {
    Key root;
    Key& clsid = AddPath(root, {L"Software", L"Classes", L"CLSID"});
    for (const SimulatedClass& simulated : kSimulatedClasses) {
        bool created = false;
        Key& classKey = clsid.AddSubkey(simulated.keyForm, created);
        classKey.SetValue(L"", 1, StringData(simulated.description));
        Key& server = classKey.AddSubkey(L"InprocServer32", created);
        server.SetValue(L"", 1, StringData(kSimulatedServerPath));
        server.SetValue(L"ThreadingModel", 1, StringData(L"Both"));
    }
    Key& profile = AddPath(root, {L"SYSTEM", L"CurrentControlSet", L"Services", L"SharedAccess",
                                  L"Parameters", L"FirewallPolicy", L"StandardProfile"});
    profile.SetValue(L"EnableFirewall", 4, DwordData(1));
    profile.SetValue(L"DoNotAllowExceptions", 4, DwordData(0));
    bool created = false;
    profile.AddSubkey(L"AuthorizedApplications", created).AddSubkey(L"List", created);
    return registry::FormatHiveText(root, L"HKEY_LOCAL_MACHINE");
}

std::string NewCurrentUserHive() {
    Key root;
    AddPath(root, {L"Software"});
    return registry::FormatHiveText(root, L"HKEY_CURRENT_USER");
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
    if (!Exists(localMachine) && !CreateHive(localMachine, NewLocalMachineHive())) {
        return false;
    }
    if (!Exists(currentUser) && !CreateHive(currentUser, NewCurrentUserHive())) {
        return false;
    }
    return Exists(driveC);
}

} // namespace winsim
