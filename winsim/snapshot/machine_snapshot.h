#pragma once
// What a snapshot records of a machine, and reading it from the live machine: every key and
// value of both registry roots, each root read from its store in one transaction, and every
// file and folder below the drives with its size, last-write time and content hash, and for
// files and links the stat data that tells a later diff which files it must read again.
//
// Paths and names are held once, as UTF-8 (registry names keep an unpaired surrogate in its
// own three-byte form, see core/utf.h): a machine with 100,000 games holds about half a
// million of them. The order in which they are sorted and matched is computed as they are
// compared, never kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content_hash.h"
#include "core/result.h"
#include "registry_records.h"
#include "winsim/registry.h"

namespace winsim::snapshot {

enum class EntryKind : std::uint8_t { Folder, File, Link, Other };

struct FileRecord {
    std::string path; // Windows path: C: for a drive's root, C:\a\b below it
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;         // a link's: the length of its target
    std::int64_t lastWriteTime = 0; // nanoseconds since 1970-01-01 UTC
    // Files and links: the host's change time (nanoseconds since 1970-01-01 UTC) and inode.
    std::int64_t changeTime = 0;
    std::uint64_t inode = 0;
    // Of the content (a link's: of its target). Left unset for a file read by a diff whose
    // size differs from the snapshot's, since a different size is a different content.
    ContentHash hash;
};

struct MachineSnapshot {
    std::vector<RegistryKeyRecord> keys; // in name order
    std::vector<FileRecord> files;       // in name order
    // When reading the files began, by the clock the host stamps files with (nanoseconds
    // since 1970-01-01 UTC); a file changed in that second or later may have changed again
    // within its time stamp's tick after it was read.
    std::int64_t filesReadFrom = 0;
};

// The order in which paths and names are sorted and matched: character by character in upper
// case, the path separator before every other character, so a key or folder comes right
// before what lies below it. Negative, zero (the same item) or positive.
int CompareNames(std::string_view a, std::string_view b);

// How many leading bytes two texts share, up to where a character starts.
std::size_t SharedBytes(std::string_view a, std::string_view b);

// Name order, and among names equal but for case, byte order: the order of a snapshot.
bool InNameOrder(std::string_view a, std::string_view b);

// Puts keys, values and files in their order (cheap when they are in it already).
void SortSnapshot(MachineSnapshot& snapshot);

// Reads the registry of both roots; a failure's cause says what failed.
core::Result ReadLiveRegistry(std::vector<RegistryKeyRecord>& keys);

// What reading the live files may take from an earlier snapshot instead of reading a file's
// content again (winsim diff): a regular file whose size, last-write time, change time and
// inode are the ones the snapshot recorded keeps the snapshot's hash, unless it is racily
// clean: changed in the second in which the snapshot began to read the files, or later, when
// it may have changed again, after it was read, within one tick of the host's clock. A file
// whose size differs is not hashed at all unless asked to.
struct StatCache {
    const MachineSnapshot& before;
    bool hashResized = false; // for output that shows the hash of every file
};

// Reads every file and folder below the machine's drives, in name order, into files and
// filesReadFrom; symbolic links are recorded, never followed, and nothing outside the
// machine's directory is read. Without a cache, every regular file's content is hashed. A
// failure's cause says what failed.
core::Result ReadLiveFiles(MachineSnapshot& snapshot, const StatCache* cache = nullptr);

// Where a walk of the live files puts each record, as it finds it: each folder's entries in
// name order, each followed by what lies below it.
class FileRecordSink {
public:
    virtual void Take(FileRecord&& record) = 0;

protected:
    ~FileRecordSink() = default;
};

// An earlier snapshot's files as a walk asks for them, in the walk's order (a StatCache that
// need not hold every record): the record of the regular file at exactly a path, or null.
class RecordedFiles {
public:
    virtual const FileRecord* RegularFile(std::string_view path) = 0;

protected:
    ~RecordedFiles() = default;
};

struct WalkCache {
    RecordedFiles& recorded;
    std::int64_t filesReadFrom; // the snapshot's
    bool hashResized = false;
};

// ReadLiveFiles, each record handed to sink as it is found rather than kept.
core::Result WalkLiveFiles(FileRecordSink& sink, const WalkCache* cache,
                           std::int64_t& filesReadFrom);

// Both, sorted.
core::Result ReadLiveMachine(MachineSnapshot& snapshot);

} // namespace winsim::snapshot
