#pragma once
// A snapshot's file: UTF-8 text, one record a line, fields separated by tabs, in the order of
// the snapshot, ending in a line that counts the records and hashes every byte before it, so
// a damaged or cut-off file is told from an intact one.
//
//   winsim snapshot 3 <when reading the files began, ns>
//   K <shared> <rest of the key path>
//   V <value name> <type> <data>
//   D <shared> <rest of the folder path>
//   F|L <shared> <rest of the file or link path> <size> <last-write time, ns>
//       <change time, ns> <inode> <XXH3 128-bit content hash, hex>
//   O <shared> <rest of the path of anything else> <last-write time, ns>
//   end <number of records> <XXH3 64-bit hash of every line above, hex>
//
// A path is given as the number of leading bytes it shares with the path of the record of
// its kind (key or file) before it, and the rest: sorted paths share most of their bytes.
// String data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is written as text, other data as hex.
// In names, paths and text %, tab, CR, LF and NUL are written %XX, and an unpaired
// surrogate %uXXXXXXXX.
//
// Formats 1 and 2 (FNV-1a content hashes, no stat data) are recognised and reported, not read.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "machine_snapshot.h"

namespace winsim::snapshot {

std::string FormatSnapshot(const MachineSnapshot& snapshot);

// The parts of a snapshot to read: a diff of the registry alone leaves the files unread (they
// are still checked against the end line's hash), and the other way round.
struct SnapshotParts {
    bool registry = true;
    bool files = true;
};

// What a snapshot file's first bytes (head) and last bytes (tail, at least its end line's 64)
// tell before the file of size bytes is read whole: a file that does not end with an end line,
// or does not start as a snapshot of this format, or whose end line counts more records than
// its size could hold, fails as ParseSnapshot would fail on it. A file of an older format
// passes, to be read and reported by ParseSnapshot.
core::Result CheckSnapshotEnds(std::string_view head, std::string_view tail, std::uint64_t size);

// Reads a snapshot's file, sorted. Anything but an intact file of this format is not read:
// OlderFormat for a file of an older version, InvalidData for any other, the cause saying
// what is wrong.
core::Result ParseSnapshot(std::string_view text, MachineSnapshot& snapshot,
                           SnapshotParts parts = {});

// Reads a snapshot's file as a stream, a block at a time, so that a diff need not hold its
// records: Open checks the whole file as ParseSnapshot does before a record is read (its
// format, its end line, its hash, its header); NextFile then gives the file records one at a
// time, and the registry records met on the way are read into the snapshot's keys; Finish
// reads what is left and says, as ParseSnapshot would, whether every line was a record and
// the end line counts them.
class SnapshotFileReader {
public:
    // descriptor stays open while the reader is used; size is the file's.
    core::Result Open(int descriptor, std::uint64_t size, SnapshotParts parts,
                      MachineSnapshot& snapshot);
    // False at the end, or at a line that is no record (Finish then says which).
    bool NextFile(FileRecord& record);
    // The registry's keys and values are then in order.
    core::Result Finish();
    // Whether the file records came in name order (a snapshot winsim wrote is in it).
    bool InOrder() const { return inOrder_; }

private:
    bool NextLine(std::string_view& line);

    int descriptor_ = -1;
    SnapshotParts parts_;
    MachineSnapshot* snapshot_ = nullptr;
    std::string block_; // read from the file and not yet taken, from taken_ on
    std::size_t taken_ = 0;
    std::uint64_t offset_ = 0; // in the file, of the byte after the block
    std::uint64_t end_ = 0;    // where the end line starts
    std::size_t records_ = 0;  // as the end line says
    std::size_t lineNumber_ = 1;
    std::string previous_; // the file record's path before
    bool inOrder_ = true;
    core::Result status_;
};

} // namespace winsim::snapshot
