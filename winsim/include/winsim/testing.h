#pragma once
// What tests look at on the simulated machine (Linux build only).

namespace winsim {

// Simulated COM objects alive in this process. Every operation of the programs must leave
// it where it found it: an object it obtained and did not release shows up here.
long LiveObjectCount();

// BSTRs allocated in this process and not yet freed.
long LiveStringCount();

// RPC strings (UuidToStringA) allocated in this process and not yet freed.
long LiveRpcStringCount();

} // namespace winsim
