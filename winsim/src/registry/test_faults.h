#pragma once
// The registry's fault switch for the tests, WINSIM_TEST_FAULT, compiled only into the test
// build of the winsim command (WINSIM_TEST_FAULTS, whose objects take the place of the
// library's own); everywhere else no fault is ever wanted.
//
//   exit-between-roots  an import of both roots ends the process right after its first
//                       commit, as a kill would
//   fail-second-root    an import of both roots fails its second commit
//   disk-full           every write that would make a store file longer fails as on a full
//                       disk (SQLITE_FULL)

namespace winsim::registry {

// Whether the test build runs with WINSIM_TEST_FAULT set to fault.
bool TestFaultWanted(const char* fault);

// The name of the SQLite file layer a store connection opens its database with, or null for
// SQLite's own: the disk-full fault's layer when that fault is wanted.
const char* TestFaultFileLayer();

} // namespace winsim::registry
