#pragma once
// What changed between two snapshots of a machine, in a stable order (registry before files,
// each by path as the machine orders names), and its text and JSON forms.
//
// Text: every line starts with +, - or ~ and a space.
//   + KEY / - KEY                 a key added or removed, followed by its values
//   ~ KEY [(renamed from NAME)]   a key in both whose values or name's case changed,
//                                 followed by the values that changed:
//   +     NAME    TYPE    DATA    a value, as reg query prints it, added (or the new form
//   -     NAME    TYPE    DATA    of a changed one) or removed (or the old form)
//   + PATH / - PATH               a file added or removed; a folder's path ends in \ .
//   ~ PATH    (WHAT CHANGED)      a file or folder in both: its name's case, size, content,
//                                 last-write time

#include <iosfwd>
#include <vector>

#include "machine_snapshot.h"

namespace winsim::snapshot {

enum class Change { Added, Removed, Changed };

struct ValueChange {
    Change change;
    const RegistryValueRecord* before = nullptr; // null when added
    const RegistryValueRecord* after = nullptr;  // null when removed
};

struct KeyChange {
    Change change;
    const RegistryKeyRecord* before = nullptr;
    const RegistryKeyRecord* after = nullptr;
    bool renamed = false; // the key's own name differs in case
    std::vector<ValueChange> values;
};

struct FileChange {
    Change change;
    const FileRecord* before = nullptr;
    const FileRecord* after = nullptr;
    bool renamed = false;
    bool sizeChanged = false;
    bool contentChanged = false;
    bool timeChanged = false;
};

struct MachineDiff {
    std::vector<KeyChange> keys;
    std::vector<FileChange> files;
    bool Empty() const { return keys.empty() && files.empty(); }
};

// Compares the registry, the files or both; the result points into the two snapshots. A file
// whose size changed has a changed content whatever its hash (after may not hold one).
MachineDiff CompareMachines(const MachineSnapshot& before, const MachineSnapshot& after,
                            bool registry, bool files);

void PrintDiffText(const MachineDiff& diff, std::ostream& out);
void PrintDiffJson(const MachineDiff& diff, std::ostream& out);

} // namespace winsim::snapshot
