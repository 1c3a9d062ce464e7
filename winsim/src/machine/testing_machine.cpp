// What tests and benchmarks do with a machine (winsim/testing.h), in a library of its own that
// only they link.

#include "core/machine.h"
#include "machine/machine_layout.h"
#include "winsim/testing.h"

bool winsim::LayOutMachineOfVersion(int windowsVersion) {
    machine::MachineSettings settings;
    settings.windows = windowsVersion == 7 ? machine::WindowsVersion::Windows7
                                           : machine::WindowsVersion::Windows11;
    return (windowsVersion == 7 || windowsVersion == 11) &&
           machine::LayOutNewMachine(core::MachineDirectory(), settings);
}

bool winsim::OpenTheMachine() {
    return machine::OpenMachine(core::MachineDirectory()).Succeeded();
}
