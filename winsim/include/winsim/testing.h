#pragma once
// What tests look at on the simulated machine (Linux build only).

namespace winsim {

// The three counts are in winsim_com_live_counts, the machines below them in
// winsim_machine_testing; only tests and benchmarks link them.

// Simulated COM objects alive in this process. Every operation of the programs must leave
// it where it found it: an object it obtained and did not release shows up here.
long LiveObjectCount();

// BSTRs allocated in this process and not yet freed.
long LiveStringCount();

// RPC strings (UuidToStringA) allocated in this process and not yet freed.
long LiveRpcStringCount();

// Lays out a new machine of the Windows version (7 or 11) in the machine directory, which
// must be missing or empty, as `winsim init --windows <version>` does. False when it cannot.
bool LayOutMachineOfVersion(int windowsVersion);

// Opens the machine in the machine directory for this process, as a program does when it
// starts (a missing or empty folder is laid out as a Windows 11 first). False when the folder
// is refused or cannot be laid out.
bool OpenTheMachine();

} // namespace winsim
