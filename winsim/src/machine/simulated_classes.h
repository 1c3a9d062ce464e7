#pragma once
// The COM classes the simulated machine provides: the one table of them and their identifiers.
// A new machine registers each of them under HKEY_LOCAL_MACHINE\Software\Classes\CLSID, and
// the COM runtime creates a class only while that registration is there, from this table,
// which this layer hands it when it opens the machine.

#include "com/com_classes.h"
#include "winsim/base_types.h"

namespace winsim::machine {

using SimulatedClass = com::BuiltInClass;

// The server that every registration names; nothing loads it, it only makes the
// registrations look like the platform's.
inline constexpr const wchar_t* kSimulatedServerPath = L"C:\\Windows\\System32\\winsim.dll";

// Every class, in the order a new machine registers them. The table is reached through a
// function in machine/class_table.cpp (rather than each class registering itself at start-up)
// because the linker drops static-library objects that nothing refers to.
struct SimulatedClassTable {
    const SimulatedClass* first;
    const SimulatedClass* last;
    const SimulatedClass* begin() const { return first; }
    const SimulatedClass* end() const { return last; }
};
SimulatedClassTable SimulatedClasses();

} // namespace winsim::machine
