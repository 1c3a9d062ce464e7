#pragma once
// Where a machine keeps its snapshots: <machine directory>/snapshots/NAME, beside the
// registry and the drives, so a snapshot is never part of what it records. Every file is
// written whole to a temporary file and renamed into place, and no symbolic link in the
// snapshots folder is followed.

#include <string>
#include <vector>

#include "machine_snapshot.h"
#include "snapshot_format.h"

namespace winsim::snapshot {

// Empty when the name may name a snapshot, otherwise why not: 1 to 100 characters (at most
// 200 bytes in UTF-8, so any host file system takes it), no path
// separator or other character a Windows file name may not hold, no control character, not
// starting with a dot, not ending in a dot or a space.
std::string CheckSnapshotName(const std::wstring& name);

enum class StoreResult {
    Done,
    Exists,      // saving without overwrite: there is one of that name
    Missing,     // loading or deleting: there is none of that name
    Damaged,     // loading: the file is not an intact snapshot
    OlderFormat, // loading: the snapshot was written by an older version, which this one does not
                 // read
    Failed,      // the host refused
};

// Whether there is an entry of that name in the snapshots folder, so that a snapshot that
// would be refused is refused before the machine is read; saving checks again.
bool SnapshotExists(const std::wstring& name);
StoreResult SaveSnapshot(const std::wstring& name, const MachineSnapshot& snapshot, bool overwrite,
                         std::string& problem);
StoreResult LoadSnapshot(const std::wstring& name, MachineSnapshot& snapshot, std::string& problem,
                         SnapshotParts parts = {});
StoreResult DeleteSnapshot(const std::wstring& name, std::string& problem);

// The names of the snapshots, sorted; false with the problem when the folder cannot be read.
bool ListSnapshots(std::vector<std::wstring>& names, std::string& problem);

} // namespace winsim::snapshot
