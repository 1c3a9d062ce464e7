#include "machine_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "content_hash.h"
#include "core/case_rule.h"
#include "core/machine.h"
#include "core/utf.h"
#include "core/windows_codes.h"
#include "host_handles.h"
#include "registry/registry_names.h"
#include "registry/registry_store.h"

namespace winsim::snapshot {

namespace {

// ---- Order ----

// How many leading bytes two texts share, eight at a time.
std::size_t SharedPrefix(const char* a, const char* b, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
                return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y) >> 3);
            }
            break;
        }
    }
    while (i < size && a[i] == b[i]) {
        ++i;
    }
    return i;
}

char32_t OrderOf(char32_t c) {
    if (c < 0x80) {
        return c == U'\\' ? 1 : (c >= U'a' && c <= U'z' ? c - 0x20 : c);
    }
    return static_cast<char32_t>(core::UpperCaseCharacter(static_cast<wchar_t>(c)));
}

// ---- Registry ----

// Names the failure by its Win32 error, as the registry functions would report it.
std::string RegistryError(const std::string& path, const core::Result& status) {
    return "cannot read the registry key " + core::PrintableUtf8(path) + " (error " +
           std::to_string(core::Win32CodeOf(status)) + ")";
}

// Each root is read in one transaction, so the snapshot is one consistent state even while
// programs change the registry, and in two scans of the store rather than a lookup a key.
core::Result ReadLiveRoot(registry::HiveRoot hive, const std::string& rootName,
                          std::vector<RegistryKeyRecord>& keys) {
    namespace registry = winsim::registry;
    registry::RegistryTransaction transaction(hive, registry::RegistryTransaction::Kind::Read);
    core::Result status = transaction.Status();
    if (status) {
        status = registry::CheckWholeRoot(hive);
    }
    if (status) {
        status = ReadRegistryRecords(hive, rootName, keys);
    }
    if (status == core::Fault::InvalidData) {
        return core::Result::Failure(status.fault(), "cannot read the registry: " + status.cause());
    }
    if (status == core::Fault::RegistryCorrupt || status == core::Fault::RegistryIoFailed) {
        // The store names its file and the cause.
        return core::Result::Failure(status.fault(), "cannot read the registry: " +
                                                         registry::DescribeStoreProblem(hive));
    }
    if (!status) {
        return core::Result::Failure(status.fault(), RegistryError(rootName, status));
    }
    return status;
}

// ---- Files ----

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// One walk through the drives' files.
struct FileWalk {
    FileRecordSink& sink;
    std::string failure;
    int drive = -1; // the root folder of the drive being walked
    // With a stat cache: the time from which on a recorded time makes a file racily clean.
    const WalkCache* cache = nullptr;
    std::int64_t racyFrom = 0;
};

bool PathBefore(const FileRecord& record, std::string_view path) {
    return InNameOrder(record.path, path);
}

// A snapshot held whole as the walk's stat cache. The walk lists a folder's entries in name
// order, so the search gallops forward from the entry found last and starts over only where it
// goes down into a folder: no table of every path is built.
class SnapshotFiles final : public RecordedFiles {
public:
    explicit SnapshotFiles(const std::vector<FileRecord>& files) : files_(files) {}

    const FileRecord* RegularFile(std::string_view path) override {
        std::size_t low = lastFound_;
        if (low >= files_.size() || !PathBefore(files_[low], path)) {
            low = 0;
        }
        std::size_t high = low;
        for (std::size_t step = 1; high < files_.size() && PathBefore(files_[high], path);
             step *= 2) {
            low = high + 1;
            high = std::min(files_.size(), low + step);
        }
        const auto found = std::lower_bound(
            files_.begin() + static_cast<std::ptrdiff_t>(low),
            files_.begin() + static_cast<std::ptrdiff_t>(std::min(high, files_.size())), path,
            PathBefore);
        lastFound_ = static_cast<std::size_t>(found - files_.begin());
        if (found == files_.end() || found->path != path || found->kind != EntryKind::File) {
            return nullptr;
        }
        return &*found;
    }

private:
    const std::vector<FileRecord>& files_;
    std::size_t lastFound_ = 0;
};

// Keeps every record, in the walk's order.
class KeptFiles final : public FileRecordSink {
public:
    explicit KeptFiles(std::vector<FileRecord>& files) : files_(files) {}
    void Take(FileRecord&& record) override { files_.push_back(std::move(record)); }

private:
    std::vector<FileRecord>& files_;
};

void SetStatData(const struct stat& status, FileRecord& record) {
    record.size = static_cast<std::uint64_t>(status.st_size);
    record.lastWriteTime = Nanoseconds(status.st_mtim);
    record.changeTime = Nanoseconds(status.st_ctim);
    record.inode = static_cast<std::uint64_t>(status.st_ino);
}

// True when the stat cache settles a regular file without reading it: its size changed (a
// different content, unless the hash is wanted anyway), or its stat data are the snapshot's
// and it is not racily clean (the snapshot's hash then stands).
bool SettledByCache(FileWalk& walk, FileRecord& record) {
    if (walk.cache == nullptr) {
        return false;
    }
    const FileRecord* found = walk.cache->recorded.RegularFile(record.path);
    if (found == nullptr) {
        return false;
    }
    const FileRecord& before = *found;
    if (before.size != record.size) {
        return !walk.cache->hashResized;
    }
    const bool racy = before.lastWriteTime >= walk.racyFrom || before.changeTime >= walk.racyFrom;
    if (racy || before.lastWriteTime != record.lastWriteTime ||
        before.changeTime != record.changeTime || before.inode != record.inode) {
        return false;
    }
    record.hash = before.hash;
    return true;
}

enum class HashOutcome { Hashed, NotAFile, Failed };

// Hashes a regular file's content; never follows a link and never blocks on a pipe. The stat
// data are taken before the content is read, so a change while it is read shows in them.
HashOutcome HashFile(int folder, const char* name, FileRecord& record, int& error) {
    const FileDescriptor descriptor(
        openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor) {
        error = errno;
        return error == ELOOP ? HashOutcome::NotAFile : HashOutcome::Failed;
    }
    struct stat status {};
    if (fstat(descriptor.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return HashOutcome::NotAFile;
    }
    SetStatData(status, record);
    const bool ok = HashFileContent(descriptor.Get(), static_cast<std::uint64_t>(status.st_size),
                                    record.hash, record.size);
    error = ok ? 0 : errno;
    return ok ? HashOutcome::Hashed : HashOutcome::Failed;
}

std::string ReadLink(int folder, const char* name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = readlinkat(folder, name, target.data(), target.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::string CannotRead(const std::string& windowsPath, int error) {
    return "cannot read " + windowsPath + ": " + std::strerror(error);
}

enum class EntryRead {
    Left,   // gone since its folder was listed, or unreadable (the walk's failure tells why)
    Read,   // recorded
    Settle, // a regular file whose stat data are recorded: see SettleFile
};

// Settles a regular file that ReadEntry left to settle, as the walk takes it: by the stat
// cache, or else by hashing it in the folder it was listed in, which folder() opens (-1 with
// errno when it cannot). Asked in the walk's order, so that the stat cache may be a snapshot
// read as a stream. False when it is left out.
template <typename Folder>
bool SettleFile(FileWalk& walk, Folder folder, const char* name, FileRecord& record) {
    if (SettledByCache(walk, record)) {
        return true;
    }
    const int opened = folder();
    int error = errno;
    const HashOutcome outcome =
        opened == -1 ? HashOutcome::Failed : HashFile(opened, name, record, error);
    if (outcome == HashOutcome::Hashed) {
        return true;
    }
    if (outcome == HashOutcome::NotAFile) {
        error = ENOENT; // replaced again: as good as gone
    }
    if (error != ENOENT) {
        walk.failure = CannotRead(record.path, error);
    }
    return false;
}

// Reads one entry of a folder (or, with AT_FDCWD, a drive's root by its host path) into
// record; type is what the folder's listing says it is (DT_UNKNOWN when not known), which
// spares a look at folders, and at regular files when there is no stat cache.
EntryRead ReadEntry(FileWalk& walk, int folder, const char* name, unsigned char type,
                    FileRecord& record) {
    if (type == DT_DIR) {
        record.kind = EntryKind::Folder; // its time follows its entries, which are listed
        return EntryRead::Read;
    }
    int error = 0;
    if (type == DT_REG && walk.cache == nullptr) {
        record.kind = EntryKind::File;
        switch (HashFile(folder, name, record, error)) {
        case HashOutcome::Hashed:
            return EntryRead::Read;
        case HashOutcome::Failed:
            if (error != ENOENT) {
                walk.failure = CannotRead(record.path, error);
            }
            return EntryRead::Left;
        case HashOutcome::NotAFile:
            break; // replaced since it was listed: looked at as it is now
        }
    }
    struct stat status {};
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            walk.failure = CannotRead(record.path, errno);
        }
        return EntryRead::Left;
    }
    record.lastWriteTime = Nanoseconds(status.st_mtim);
    if (S_ISDIR(status.st_mode)) {
        record.kind = EntryKind::Folder;
        record.lastWriteTime = 0;
    } else if (S_ISLNK(status.st_mode)) {
        record.kind = EntryKind::Link;
        const std::string target = ReadLink(folder, name);
        SetStatData(status, record);
        record.size = target.size();
        record.hash = HashBytes(target);
    } else if (S_ISREG(status.st_mode)) {
        record.kind = EntryKind::File;
        SetStatData(status, record);
        if (walk.cache != nullptr) {
            return EntryRead::Settle;
        }
        return SettleFile(
                   walk, [folder] { return folder; }, name, record)
                   ? EntryRead::Read
                   : EntryRead::Left;
    } else {
        record.kind = EntryKind::Other;
    }
    return EntryRead::Read;
}

// Opens a folder below the drive's root by its path from there (empty for the root itself),
// resolving no symbolic link on the way and never leaving the drive, even where a folder on
// the way has been replaced by a link since it was listed.
FileDescriptor OpenFolderBelow(int drive, const std::string& relative) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (relative.empty()) {
        return FileDescriptor(openat(drive, ".", kFlags));
    }
    open_how how{};
    how.flags = kFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long opened = syscall(SYS_openat2, drive, relative.c_str(), &how, sizeof how);
    if (opened >= 0 || errno != ENOSYS) {
        return FileDescriptor(static_cast<int>(opened));
    }
    // A kernel without openat2: one folder at a time, none of them a link.
    FileDescriptor descriptor(openat(drive, ".", kFlags));
    for (std::size_t start = 0; descriptor && start < relative.size();) {
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        const int next =
            openat(descriptor.Get(), relative.substr(start, slash - start).c_str(), kFlags);
        const int saved = errno;
        descriptor.Attach(next);
        errno = saved;
        start = slash + 1;
    }
    return descriptor;
}

// An entry of a listed folder.
struct ListedEntry {
    std::string hostName;
    std::string windowsName; // the host's name, or with U+FFFD where it is no UTF-8
    unsigned char type;      // as listed
};

// The entries of a listed folder but . and .., in name order; false (errno set) when the
// listing fails.
bool ReadListing(const FolderListing& listing, std::vector<ListedEntry>& entries) {
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing.Get());
        if (entry == nullptr) {
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        entries.push_back(
            {std::string(name),
             core::IsValidUtf8(name) ? std::string(name) : core::EncodeUtf8(core::DecodeUtf8(name)),
             entry->d_type});
    }
    if (errno != 0) {
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
        return InNameOrder(a.windowsName, b.windowsName);
    });
    return true;
}

// Records what lies below a folder already recorded (relative is its host path from the
// drive's root), in name order: each entry followed by what lies below it. The folder is
// open only while its entries are read, so deep trees do not hold a descriptor a level.
void ReadFolder(FileWalk& walk, const std::string& relative, const std::string& windowsFolder) {
    FileDescriptor descriptor = OpenFolderBelow(walk.drive, relative);
    FolderListing listing = ListFolder(descriptor);
    std::vector<ListedEntry> entries;
    if (!listing || !ReadListing(listing, entries)) {
        if (!listing && !descriptor && errno == ENOENT) {
            return;
        }
        walk.failure = "cannot list " + windowsFolder + "\\: " + std::strerror(errno);
        return;
    }
    std::vector<FileRecord> records;
    std::vector<EntryRead> kept;
    records.reserve(entries.size());
    for (const ListedEntry& entry : entries) {
        FileRecord record;
        record.path.reserve(windowsFolder.size() + 1 + entry.windowsName.size());
        record.path = windowsFolder;
        record.path += '\\';
        record.path += entry.windowsName;
        kept.push_back(
            ReadEntry(walk, dirfd(listing.Get()), entry.hostName.c_str(), entry.type, record));
        if (!walk.failure.empty()) {
            return;
        }
        records.push_back(std::move(record));
    }
    listing.Reset();      // closed before the walk goes down a level
    FileDescriptor again; // the folder opened again to hash a file the cache does not settle
    for (std::size_t i = 0; i < records.size() && walk.failure.empty(); ++i) {
        const auto folderAgain = [&] {
            if (!again) {
                again = OpenFolderBelow(walk.drive, relative);
            }
            return again ? again.Get() : -1;
        };
        if (kept[i] == EntryRead::Settle) {
            if (!SettleFile(walk, folderAgain, entries[i].hostName.c_str(), records[i])) {
                continue;
            }
        } else if (kept[i] == EntryRead::Left) {
            continue;
        }
        const bool folder = records[i].kind == EntryKind::Folder;
        const std::string windowsPath = folder ? records[i].path : std::string();
        walk.sink.Take(std::move(records[i]));
        if (folder) {
            again.Reset(); // no descriptor held a level
            ReadFolder(
                walk, relative.empty() ? entries[i].hostName : relative + '/' + entries[i].hostName,
                windowsPath);
        }
    }
}

// The host's clock for file times: the coarse clock, which may lag the precise one by a tick.
std::int64_t FileClockNow() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Nanoseconds(now);
}

} // namespace

std::size_t SharedBytes(std::string_view a, std::string_view b) {
    std::size_t shared = SharedPrefix(a.data(), b.data(), std::min(a.size(), b.size()));
    while (shared > 0 && shared < a.size() &&
           (static_cast<unsigned char>(a[shared]) & 0xC0) == 0x80) {
        --shared;
    }
    return shared;
}

int CompareNames(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        // Equal bytes are equal characters: skip them.
        const std::size_t same = SharedBytes(a.substr(i), b.substr(j));
        i += same;
        j += same;
        if (i == a.size() || j == b.size()) {
            return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
        }
        const char32_t x = OrderOf(core::NextUtf8Character(a, i));
        const char32_t y = OrderOf(core::NextUtf8Character(b, j));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
}

bool InNameOrder(std::string_view a, std::string_view b) {
    const int order = CompareNames(a, b);
    return order != 0 ? order < 0 : a < b;
}

void SortSnapshot(MachineSnapshot& snapshot) {
    const auto sortRange = [](auto& records, auto inOrder) {
        if (!std::is_sorted(records.begin(), records.end(), inOrder)) {
            std::sort(records.begin(), records.end(), inOrder);
        }
    };
    for (RegistryKeyRecord& key : snapshot.keys) {
        sortRange(key.values, [](const RegistryValueRecord& a, const RegistryValueRecord& b) {
            return InNameOrder(a.name, b.name);
        });
    }
    sortRange(snapshot.keys, [](const RegistryKeyRecord& a, const RegistryKeyRecord& b) {
        return InNameOrder(a.path, b.path);
    });
    sortRange(snapshot.files,
              [](const FileRecord& a, const FileRecord& b) { return InNameOrder(a.path, b.path); });
}

core::Result ReadLiveRegistry(std::vector<RegistryKeyRecord>& keys) {
    using registry::HiveRoot;
    core::Result read = ReadLiveRoot(HiveRoot::LocalMachine, "HKEY_LOCAL_MACHINE", keys);
    if (read) {
        read = ReadLiveRoot(HiveRoot::CurrentUser, "HKEY_CURRENT_USER", keys);
    }
    return read;
}

core::Result WalkLiveFiles(FileRecordSink& sink, const WalkCache* cache,
                           std::int64_t& filesReadFrom) {
    FileWalk walk{sink, {}, -1, cache, 0};
    filesReadFrom = FileClockNow();
    if (cache != nullptr) {
        constexpr std::int64_t kSecond = 1000000000;
        const std::int64_t readFrom = cache->filesReadFrom;
        walk.racyFrom = readFrom - (readFrom % kSecond + kSecond) % kSecond;
    }
    const std::string machine = core::MachineDirectory().string();
    // Drive Z: is the host's own root, not part of the machine.
    for (char letter = 'a'; letter < 'z' && walk.failure.empty(); ++letter) {
        const std::string root = machine + "/" + core::DriveFolderName(letter);
        struct stat status {};
        if (lstat(root.c_str(), &status) != 0) {
            continue;
        }
        FileRecord record;
        record.path = {static_cast<char>(letter - 'a' + 'A'), ':'};
        const EntryRead read = ReadEntry(walk, AT_FDCWD, root.c_str(), DT_UNKNOWN, record);
        if (read == EntryRead::Left || (read == EntryRead::Settle &&
                                        !SettleFile(
                                            walk, [] { return AT_FDCWD; }, root.c_str(), record))) {
            continue;
        }
        const std::string windowsPath = record.path;
        const bool folder = record.kind == EntryKind::Folder;
        sink.Take(std::move(record));
        if (!folder) {
            continue;
        }
        const FileDescriptor drive(
            open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!drive) {
            if (errno != ENOENT) {
                walk.failure = "cannot list " + windowsPath + "\\: " + std::strerror(errno);
            }
            continue;
        }
        walk.drive = drive.Get();
        ReadFolder(walk, "", windowsPath);
    }
    return walk.failure.empty() ? core::Result::Success()
                                : core::Result::Failure(core::Fault::AccessDenied, walk.failure);
}

core::Result ReadLiveFiles(MachineSnapshot& snapshot, const StatCache* cache) {
    KeptFiles kept(snapshot.files);
    if (cache == nullptr) {
        return WalkLiveFiles(kept, nullptr, snapshot.filesReadFrom);
    }
    // A machine changes little between a snapshot and its diff.
    snapshot.files.reserve(cache->before.files.size() + cache->before.files.size() / 16);
    SnapshotFiles recorded(cache->before.files);
    const WalkCache walkCache{recorded, cache->before.filesReadFrom, cache->hashResized};
    return WalkLiveFiles(kept, &walkCache, snapshot.filesReadFrom);
}

core::Result ReadLiveMachine(MachineSnapshot& snapshot) {
    core::Result read = ReadLiveRegistry(snapshot.keys);
    if (read) {
        read = ReadLiveFiles(snapshot);
    }
    if (read) {
        SortSnapshot(snapshot);
    }
    return read;
}

} // namespace winsim::snapshot
