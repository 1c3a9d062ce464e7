#include "winsim_internal/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "winsim/registry.h"
#include "winsim_internal/hive_text.h"
#include "winsim_internal/machine_layout.h"

namespace winsim::registry {
namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modifiedNanoseconds = 0;

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

FileIdentity IdentityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size,
            static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
}

// A file descriptor closed when it goes out of scope.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    ~FileHandle() { Reset(); }
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The parsed hive of one root. The file stays open so that its inode cannot be reused by
// another file while the identity is remembered.
struct CachedHive {
    std::filesystem::path path;
    FileHandle file;
    FileIdentity identity;
    std::unique_ptr<Key> root;

    bool Matches(const std::filesystem::path& otherPath, const FileIdentity& other) const {
        return root != nullptr && path == otherPath && identity == other;
    }
    void Clear() {
        root.reset();
        file.Reset();
        path.clear();
    }
};

std::mutex& HiveMutex() {
    static std::mutex mutex;
    return mutex;
}

CachedHive& Cache(HiveRoot root) {
    static CachedHive hives[2];
    return hives[root == HiveRoot::LocalMachine ? 0 : 1];
}

bool ReadAll(int fd, std::string& text) {
    text.clear();
    char buffer[65536];
    while (true) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (count == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

enum class LoadResult { Loaded, Corrupt, Failed };

// Parses the open hive file fd into a new tree.
LoadResult Load(HiveRoot root, int fd, std::unique_ptr<Key>& tree, HiveParseError& error) {
    std::string text;
    if (lseek(fd, 0, SEEK_SET) != 0 || !ReadAll(fd, text)) {
        return LoadResult::Failed;
    }
    tree = std::make_unique<Key>();
    if (!ParseHiveText(text, RootName(root), *tree, error)) {
        tree.reset();
        return LoadResult::Corrupt;
    }
    return LoadResult::Loaded;
}

LONG ErrorOf(LoadResult result) {
    return result == LoadResult::Corrupt ? ERROR_REGISTRY_CORRUPT : ERROR_REGISTRY_IO_FAILED;
}

// Brings the cache up to date with the file now at the hive's path.
LONG Refresh(HiveRoot root, HiveParseError* problem = nullptr) {
    CachedHive& cache = Cache(root);
    const std::filesystem::path path = HivePath(root);
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && cache.Matches(path, IdentityOf(status))) {
        return ERROR_SUCCESS;
    }
    FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0 || fstat(file.Get(), &status) != 0) {
        return ERROR_REGISTRY_IO_FAILED;
    }
    std::unique_ptr<Key> tree;
    HiveParseError error;
    const LoadResult result = Load(root, file.Get(), tree, error);
    if (result != LoadResult::Loaded) {
        cache.Clear();
        if (problem != nullptr) {
            *problem = error;
        }
        return ErrorOf(result);
    }
    cache.path = path;
    cache.file = std::move(file);
    cache.identity = IdentityOf(status);
    cache.root = std::move(tree);
    return ERROR_SUCCESS;
}

// The lock on a hive file, given up explicitly when it goes out of scope, whatever other
// handles of the same open file remain.
class HiveLock {
public:
    explicit HiveLock(FileHandle file) : file_(std::move(file)) {}
    ~HiveLock() {
        if (file_.Get() >= 0) {
            flock(file_.Get(), LOCK_UN);
        }
    }
    int Get() const { return file_.Get(); }

private:
    FileHandle file_;
};

// Opens the hive file and takes its exclusive lock. A writer replaces the file by renaming,
// so the lock counts only while the locked file is still the one at the path.
FileHandle LockHive(const std::filesystem::path& path, struct stat& lockedStatus) {
    while (true) {
        FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.Get() < 0) {
            return file;
        }
        int locked;
        do {
            locked = flock(file.Get(), LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat current;
        if (locked != 0 || fstat(file.Get(), &lockedStatus) != 0) {
            return FileHandle();
        }
        if (stat(path.c_str(), &current) == 0 && current.st_dev == lockedStatus.st_dev &&
            current.st_ino == lockedStatus.st_ino) {
            return file;
        }
    }
}

void PauseForTestIfAsked() {
    const char* marker = std::getenv(kPauseBeforeRenameVariable);
    if (marker == nullptr || marker[0] == '\0') {
        return;
    }
    FileHandle(open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    while (true) {
        pause();
    }
}

// Writes text as the new hive: a temporary file beside it, flushed, renamed over it. Only
// the holder of the lock writes the temporary file, so one name serves (and a file left by a
// killed writer is simply overwritten). Returns the new file, open, or an invalid handle.
FileHandle ReplaceHive(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    FileHandle file(open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
        return file;
    }
    if (!WriteAll(file.Get(), text) || fsync(file.Get()) != 0) {
        unlink(temporary.c_str());
        return FileHandle();
    }
    PauseForTestIfAsked();
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return FileHandle();
    }
    FileHandle directory(open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) {
        fsync(directory.Get());
    }
    return file;
}

} // namespace

std::wstring_view RootName(HiveRoot root) {
    return root == HiveRoot::LocalMachine ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER";
}

std::filesystem::path HivePath(HiveRoot root) {
    return root == HiveRoot::LocalMachine ? LocalMachineHivePath() : CurrentUserHivePath();
}

LONG ReadHive(HiveRoot root, const std::function<LONG(const Key&)>& read) {
    std::lock_guard<std::mutex> lock(HiveMutex());
    if (!EnsureMachineLaidOut()) {
        return ERROR_REGISTRY_IO_FAILED;
    }
    const LONG refreshed = Refresh(root);
    if (refreshed != ERROR_SUCCESS) {
        return refreshed;
    }
    return read(*Cache(root).root);
}

LONG ChangeHive(HiveRoot root, const std::function<LONG(Key&, bool& changed)>& change) {
    std::lock_guard<std::mutex> lock(HiveMutex());
    if (!EnsureMachineLaidOut()) {
        return ERROR_REGISTRY_IO_FAILED;
    }
    const std::filesystem::path path = HivePath(root);
    struct stat status;
    HiveLock locked(LockHive(path, status));
    if (locked.Get() < 0) {
        return ERROR_REGISTRY_IO_FAILED;
    }
    CachedHive& cache = Cache(root);
    if (!cache.Matches(path, IdentityOf(status))) {
        std::unique_ptr<Key> tree;
        HiveParseError error;
        const LoadResult result = Load(root, locked.Get(), tree, error);
        if (result != LoadResult::Loaded) {
            cache.Clear();
            return ErrorOf(result);
        }
        cache.path = path;
        // A handle of its own: a duplicate would share the lock and keep it after this call.
        cache.file = FileHandle(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        cache.identity = IdentityOf(status);
        cache.root = std::move(tree);
    }
    bool changed = false;
    const LONG result = change(*cache.root, changed);
    if (!changed || result != ERROR_SUCCESS) {
        return result;
    }
    // The cached tree now holds the change; it stays only if the file gets it too.
    FileHandle replaced = ReplaceHive(path, FormatHiveText(*cache.root, RootName(root)));
    if (replaced.Get() < 0 || fstat(replaced.Get(), &status) != 0) {
        cache.Clear();
        return ERROR_REGISTRY_IO_FAILED;
    }
    cache.file = std::move(replaced);
    cache.identity = IdentityOf(status);
    return ERROR_SUCCESS;
}

std::string DescribeHiveProblem(HiveRoot root) {
    std::lock_guard<std::mutex> lock(HiveMutex());
    const std::filesystem::path path = HivePath(root);
    if (!EnsureMachineLaidOut()) {
        return path.string() + ": the machine directory cannot be laid out";
    }
    HiveParseError error;
    const LONG refreshed = Refresh(root, &error);
    if (refreshed == ERROR_REGISTRY_CORRUPT) {
        return path.string() + ", line " + std::to_string(error.line) + ": " + error.message;
    }
    if (refreshed != ERROR_SUCCESS) {
        return path.string() + ": the file cannot be read";
    }
    return {};
}

} // namespace winsim::registry
