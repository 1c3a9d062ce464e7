#pragma once
// Where a machine keeps its snapshots: <machine directory>/snapshots/NAME, beside the
// registry and the drives, so a snapshot is never part of what it records. Every file is
// written whole to a temporary file and renamed into place, and no symbolic link in the
// snapshots folder is followed.

#include <cstdint>
#include <string>
#include <vector>

#include "host_handles.h"
#include "machine_snapshot.h"
#include "snapshot_format.h"

namespace winsim::snapshot {

// Fails with InvalidName, the cause saying why, unless the name may name a snapshot: 1 to 100
// characters (at most 200 bytes in UTF-8, so any host file system takes it), no path
// separator or other character a Windows file name may not hold, no control character, not
// starting with a dot, not ending in a dot or a space.
core::Result CheckSnapshotName(const std::wstring& name);

// Whether there is an entry of that name in the snapshots folder, so that a snapshot that
// would be refused is refused before the machine is read; saving checks again.
bool SnapshotExists(const std::wstring& name);

// Each fails with AlreadyExists (saving without overwrite: there is one of that name),
// NotFound (loading or deleting: there is none of that name), InvalidData (loading: the file
// is not an intact snapshot), OlderFormat (loading: the snapshot was written by an older
// version, which this one does not read), or another fault when the host refuses; the cause
// says what is wrong.
core::Result SaveSnapshot(const std::wstring& name, const MachineSnapshot& snapshot,
                          bool overwrite);
core::Result LoadSnapshot(const std::wstring& name, MachineSnapshot& snapshot,
                          SnapshotParts parts = {});
core::Result DeleteSnapshot(const std::wstring& name);

// Opens a snapshot's file to be read as a stream (SnapshotFileReader), with LoadSnapshot's
// faults for a file that is missing, no file or too large; size is its size.
core::Result OpenSnapshotFile(const std::wstring& name, FileDescriptor& file, std::uint64_t& size);

// The names of the snapshots, sorted; fails with the cause when the folder cannot be read.
core::Result ListSnapshots(std::vector<std::wstring>& names);

} // namespace winsim::snapshot
