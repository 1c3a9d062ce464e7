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

#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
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
    // The records the file changes point to, where they were compared as streams.
    std::deque<FileRecord> streamedFiles;
    bool Empty() const { return keys.empty() && files.empty(); }
};

// Compares the registry, the files or both; the result points into the two snapshots. A file
// whose size changed has a changed content whatever its hash (after may not hold one).
MachineDiff CompareMachines(const MachineSnapshot& before, const MachineSnapshot& after,
                            bool registry, bool files);

// Compares the files of a snapshot, read one record at a time by nextBefore, with the live
// files as a walk finds them (Take), into diff.files, as CompareMachines would, both in name
// order: it holds only the records of what changed, beside the few it has read ahead. It is
// also the walk's stat cache: the snapshot's record of a regular file is looked for where the
// comparison has got to. Valid only where the walk gave its records in name order (InOrder);
// names equal but for case in one folder may not be, and are compared whole instead.
class StreamedFileComparison final : public FileRecordSink, public RecordedFiles {
public:
    StreamedFileComparison(std::function<bool(FileRecord&)> nextBefore, MachineDiff& diff);
    void Take(FileRecord&& now) override;
    const FileRecord* RegularFile(std::string_view path) override;
    // After the walk: the snapshot's records not met are removed.
    void Finish();
    bool InOrder() const { return inOrder_; }

private:
    struct Kept;
    bool Ahead(std::size_t index);
    void RemoveBefore(std::string_view path);
    void ComparePending();

    std::function<bool(FileRecord&)> nextBefore_;
    MachineDiff& diff_;
    std::deque<FileRecord> ahead_; // the snapshot's records read and not yet compared
    bool beforeEnded_ = false;
    std::vector<FileRecord> pending_; // the walk's records of one name, not yet compared
    std::string lastTaken_;
    bool inOrder_ = true;
};

void PrintDiffText(const MachineDiff& diff, std::ostream& out);
void PrintDiffJson(const MachineDiff& diff, std::ostream& out);

} // namespace winsim::snapshot
