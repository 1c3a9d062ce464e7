// The machine layer's start-up: before main, it hands the layers below what only it knows.
// The registry store gets the keys a new database holds, the machine directory how its
// folders are laid out, and COM the class table.

#include "core/machine.h"
#include "machine/machine_layout.h"
#include "machine/simulated_classes.h"
#include "registry/registry_store.h"

namespace winsim::machine {
namespace {

bool StartMachine() {
    registry::InstallSeedKeys(NewMachineKeys);
    core::InstallFolderLayout(LayOutOnFirstUse);
    com::InstallClassResolver(FindBuiltInClass);
    return true;
}

} // namespace
} // namespace winsim::machine

// The machine library's link options name this symbol, so that every program linking the
// library keeps this object, and with it the start-up, although nothing calls into it.
extern "C" const bool winsim_machine_started = winsim::machine::StartMachine();
