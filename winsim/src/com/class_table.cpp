// The classes the simulated machine provides: one line per class. A class is listed here
// explicitly (rather than registering itself at start-up) because the linker drops
// static-library objects that nothing refers to.

#include <vector>

#include "winsim/windows.h"
#include "winsim_internal/com_classes.h"

namespace winsim {
namespace {

struct BuiltInClass {
    CLSID clsid;
    CreateFunction create;
};

const std::vector<BuiltInClass>& BuiltInClasses() {
    static const std::vector<BuiltInClass> classes = {
        {CLSID_ShellLink, CreateShellLink},
        {{0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}},
         CreateGameExplorer},
        {CLSID_WbemLocator, CreateWbemLocator},
        {CLSID_NetFwMgr, CreateNetFwMgr},
        {CLSID_NetFwAuthorizedApplication, CreateNetFwAuthorizedApplication},
    };
    return classes;
}

} // namespace

CreateFunction FindBuiltInClass(REFCLSID clsid) {
    for (const BuiltInClass& entry : BuiltInClasses()) {
        if (IsEqualCLSID(entry.clsid, clsid)) {
            return entry.create;
        }
    }
    return nullptr;
}

} // namespace winsim
