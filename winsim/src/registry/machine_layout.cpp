/*
 * Produces the list of keys and values that a new machine's registry starts with, and makes the
 * machine's folders on disk. NewMachineRegistry only builds data: an ordered list of entries, each
 * with a root, a key path and, where there is one, a value already encoded as stored bytes. It
 * opens no database and writes nothing. EnsureMachineLaidOut works on the file system alone and
 * does not fill the registry folder it makes.
 */
#include "winsim_internal/machine_layout.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "winsim/registry.h"
#include "winsim_internal/guid_key_form.h"
#include "winsim_internal/machine.h"
#include "winsim_internal/simulated_classes.h"

namespace winsim {
namespace {

// The terminating NUL is part of the data, so "1252" becomes five UTF-16 units, 10 bytes.
std::vector<BYTE> StringData(const wchar_t* text) {
    std::wstring withNul = text;
    withNul.push_back(L'\0');
    return registry::EncodeUtf16Le(withNul);
}

// Lowest byte first: 1 becomes 01 00 00 00.
std::vector<BYTE> DwordData(DWORD value) {
    return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
            static_cast<BYTE>(value >> 24)};
}

bool Exists(const std::filesystem::path& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

} // namespace

std::vector<LayoutEntry> NewMachineRegistry() {
    using registry::HiveRoot;
    std::vector<LayoutEntry> entries;
    const auto value = [&](HiveRoot root, std::wstring keyPath, const wchar_t* name, DWORD type,
                           std::vector<BYTE> data) {
        entries.push_back({root, std::move(keyPath), LayoutValue{name, type, std::move(data)}});
    };
    for (const SimulatedClass& simulated : SimulatedClasses()) {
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
    // An entry without a value, so that the key is listed although it holds nothing yet.
    entries.push_back({HiveRoot::LocalMachine, profile + L"\\AuthorizedApplications\\List", {}});
    // The ANSI code page, which the machine's text conversions use.
    value(HiveRoot::LocalMachine, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"ACP",
          REG_SZ, StringData(L"1252"));
    entries.push_back({HiveRoot::CurrentUser, L"Software", {}});
    return entries;
}

bool EnsureMachineLaidOut() {
    const std::filesystem::path directory = MachineDirectory();
    const std::filesystem::path registryFolder = directory / "registry";
    const std::filesystem::path driveC = directory / "drive_c";
    if (Exists(registryFolder) && Exists(driveC)) {
        return true;
    }
    // The error code only keeps create_directories from throwing. The checks after it decide the
    // result, so a folder that another process made in the meantime counts as success.
    std::error_code error;
    std::filesystem::create_directories(registryFolder, error);
    std::filesystem::create_directories(driveC, error);
    return Exists(registryFolder) && Exists(driveC);
}

} // namespace winsim
