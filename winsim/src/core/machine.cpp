#include "core/machine.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/utf.h"

namespace winsim {
namespace {

const char* NonEmptyEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

} // namespace

std::filesystem::path MachineDirectory() {
    if (const char* explicitDirectory = NonEmptyEnvironment("WINSIM_DIR")) {
        return explicitDirectory;
    }
    if (const char* dataHome = NonEmptyEnvironment("XDG_DATA_HOME")) {
        return std::filesystem::path(dataHome) / "winsim";
    }
    const char* home = NonEmptyEnvironment("HOME");
    if (home == nullptr) {
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : "/";
    }
    return std::filesystem::path(home) / ".local" / "share" / "winsim";
}

std::wstring UserName() {
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_name != nullptr && entry->pw_name[0] != '\0') {
        return DecodeUtf8(entry->pw_name);
    }
    if (const char* user = NonEmptyEnvironment("USER")) {
        return DecodeUtf8(user);
    }
    return L"user";
}

bool UserIsAdministrator() {
    const char* elevated = std::getenv("WINSIM_ELEVATED");
    return elevated == nullptr || std::string(elevated) != "0";
}

} // namespace winsim
