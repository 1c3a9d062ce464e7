// The one table of the classes the simulated machine provides: one line per class.

#include <iterator>

#include "machine/simulated_classes.h"
#include "missing_windows_declarations.h"
#include "services/firewall/firewall_objects.h"
#include "services/firewall/rule_objects.h"
#include "services/game_explorer/game_explorer.h"
#include "services/shell/shell_link.h"
#include "services/wmi/wmi_objects.h"
#include "winsim/windows.h"

namespace winsim::machine {
namespace {

// A row holds the class's CLSID, its description and its creating function. NewMachineRegistry
// writes the first two into a new machine's registry, while OpenMachine hands over the whole table
// at each start, so a row added here brings no keys to a machine already laid out.
const SimulatedClass kClasses[] = {
    {CLSID_GameExplorer, L"Game Explorer", services::CreateGameExplorer},
    {CLSID_WbemLocator, L"WBEM locator", services::CreateWbemLocator},
    {CLSID_ShellLink, L"Shell link", services::CreateShellLink},
    {kClsidNetFwMgr, L"Firewall manager", services::CreateNetFwMgr},
    {kClsidNetFwAuthorizedApplication, L"Firewall authorized application",
     services::CreateNetFwAuthorizedApplication},
    {kClsidNetFwPolicy2, L"Firewall policy", services::CreateNetFwPolicy2},
    {kClsidNetFwRule, L"Firewall rule", services::CreateNetFwRule},
};

} // namespace

// OpenMachine takes begin() and end() from two separate calls, which works because both refer to
// the same static array.
SimulatedClassTable SimulatedClasses() {
    return {std::begin(kClasses), std::end(kClasses)};
}

} // namespace winsim::machine
