// The C runtime's start-up of a program on the simulated machine: the machine in the machine
// directory is opened (laid out first when the folder is missing or empty), then the program
// runs. A folder that is no machine is refused there; the program then runs on, and each of
// its calls on the machine fails as on a machine whose registry cannot be used.

#include "core/machine.h"
#include "entry/wide_main.h"
#include "machine/machine_layout.h"

int main(int argc, char** argv) {
    static_cast<void>(winsim::machine::OpenMachine(winsim::core::MachineDirectory()));
    return RunWideMain(argc, argv);
}
