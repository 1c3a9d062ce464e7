#include "core/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host_handles.h"

namespace winsim::core {
namespace {

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

// ".tmp" and eight random letters or digits: short whatever the target's name, and hidden
// from listings that skip names with a leading dot.
std::string TemporaryName() {
    return ".tmp" + RandomLetters();
}

// When this process started, as near as it can tell: a temporary file last written before
// then belongs to a writer that is gone (one that was killed between creating and renaming it).
const timespec kProcessStart = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

// How long before this process an entry must have been changed last to count as left behind.
constexpr time_t kLeftBehindSeconds = 5;

// Removes the temporary files that writers killed before renaming them left in the folder.
// Best effort: a folder that cannot be listed keeps them.
void RemoveLeftoverTemporaryFiles(int folderDescriptor) {
    ForEachEntryAt(folderDescriptor, [&](std::string_view name, unsigned char) {
        if (IsTemporaryName(name)) {
            const std::string entry(name);
            if (IsLeftBehind(folderDescriptor, entry.c_str())) {
                unlinkat(folderDescriptor, entry.c_str(), 0);
            }
        }
    });
}

// Empties the folder called name and removes it. A link put in its place meanwhile is not
// followed: it is removed itself.
std::error_code RemoveFolderAt(int folderDescriptor, const std::string& name) {
    FileDescriptor opened(
        openat(folderDescriptor, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) {
        if (errno == ELOOP || errno == ENOTDIR) {
            return unlinkat(folderDescriptor, name.c_str(), 0) == 0 ? std::error_code()
                                                                    : LastError();
        }
        return LastError();
    }
    // The names are taken first: removing entries while the listing goes on may skip some.
    std::vector<std::pair<std::string, EntryKind>> entries;
    if (!ForEachEntryAt(opened.Get(), [&](std::string_view entry, unsigned char type) {
            entries.emplace_back(entry, type == DT_DIR       ? EntryKind::Folder
                                        : type == DT_UNKNOWN ? EntryKind::Unknown
                                                             : EntryKind::Other);
        })) {
        return LastError();
    }
    std::error_code first;
    for (const auto& [entry, kind] : entries) {
        const std::error_code error = RemoveTreeAt(opened.Get(), entry, kind);
        if (error && error.value() != ENOENT && !first) {
            first = error;
        }
    }
    opened.Close();
    if (first) {
        return first;
    }
    return unlinkat(folderDescriptor, name.c_str(), AT_REMOVEDIR) == 0 ? std::error_code()
                                                                       : LastError();
}

} // namespace

bool IsTemporaryName(std::string_view name) {
    if (name.size() != 12 || name.substr(0, 4) != ".tmp") {
        return false;
    }
    for (const char c : name.substr(4)) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

namespace detail {
long ReadListing(int folderDescriptor, char* buffer, std::size_t size, bool first) {
    if (first && lseek(folderDescriptor, 0, SEEK_SET) != 0) {
        return -1;
    }
    ssize_t count;
    do {
        count = getdents64(folderDescriptor, buffer, size);
    } while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}
} // namespace detail

bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool IsLeftBehind(int folderDescriptor, const char* name) {
    struct stat status;
    if (fstatat(folderDescriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        return false;
    }
    // Well before: a writer that started just before this process may not hold its lock yet.
    if (status.st_mtim.tv_sec + kLeftBehindSeconds >= kProcessStart.tv_sec) {
        return false;
    }
    const FileDescriptor entry(
        openat(folderDescriptor, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return entry && flock(entry.Get(), LOCK_EX | LOCK_NB) == 0;
}

bool ReadToEnd(int descriptor, std::string& bytes, std::size_t expected) {
    constexpr std::size_t kUnknownSizeRead = 65536;
    std::size_t filled = bytes.size();
    // One byte more than expected, so that the read that finds the end needs no more room.
    bytes.resize(filled + (expected > 0 ? expected + 1 : kUnknownSizeRead));
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t count = read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            bytes.resize(filled);
            return count == 0;
        }
        filled += static_cast<std::size_t>(count);
    }
}

std::string RandomLetters() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{
        (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
        static_cast<std::uint64_t>(getpid())};
    std::string letters;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    for (int i = 0; i < 8; ++i) {
        letters.push_back(kAlphabet[pick(generator)]);
    }
    return letters;
}

std::error_code RemoveTreeAt(int folderDescriptor, const std::string& name, EntryKind kind) {
    if (kind == EntryKind::Unknown) {
        struct stat status;
        if (fstatat(folderDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return LastError();
        }
        kind = S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::Other;
    }
    if (kind == EntryKind::Folder) {
        return RemoveFolderAt(folderDescriptor, name);
    }
    if (unlinkat(folderDescriptor, name.c_str(), 0) == 0) {
        return {};
    }
    // A folder put in its place meanwhile is removed as one.
    if (errno != EISDIR && errno != EPERM) {
        return LastError();
    }
    return RemoveFolderAt(folderDescriptor, name);
}

std::error_code WriteFileAt(int folderDescriptor, const std::string& name, std::string_view bytes,
                            Placement placement, Durability durability, Leftovers leftovers) {
    if (leftovers == Leftovers::Unknown) {
        RemoveLeftoverTemporaryFiles(folderDescriptor);
    }
    // O_EXCL fails on any entry at the name, a dangling link included; a name taken by
    // someone else is simply drawn again.
    std::string temporary;
    int created = -1;
    for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
        temporary = TemporaryName();
        created = openat(folderDescriptor, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (created < 0 && errno != EEXIST) {
            return LastError();
        }
    }
    if (created < 0) {
        return LastError();
    }
    FileDescriptor file(created);
    // Held until the file is closed: the next writer of the folder leaves it alone meanwhile.
    flock(file.Get(), LOCK_EX);
    const auto fail = [&](std::error_code error) {
        file.Close();
        unlinkat(folderDescriptor, temporary.c_str(), 0);
        return error;
    };
    if (!WriteAll(file.Get(), bytes) ||
        (durability == Durability::Synced && fsync(file.Get()) != 0)) {
        return fail(LastError());
    }
    if (!file.Close()) {
        return fail(LastError());
    }
    // rename replaces the entry at the name itself, a link included. A hard link puts the
    // file in place only where nothing stands yet, so two creators cannot both succeed.
    if (placement == Placement::Replace) {
        if (renameat(folderDescriptor, temporary.c_str(), folderDescriptor, name.c_str()) != 0) {
            return fail(LastError());
        }
    } else {
        if (linkat(folderDescriptor, temporary.c_str(), folderDescriptor, name.c_str(), 0) != 0) {
            return fail(LastError());
        }
        unlinkat(folderDescriptor, temporary.c_str(), 0);
    }
    if (durability == Durability::Synced) {
        fsync(folderDescriptor);
    }
    return {};
}

std::error_code WriteFile(const std::filesystem::path& path, std::string_view bytes,
                          Placement placement, Durability durability) {
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    const FileDescriptor folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return LastError();
    }
    return WriteFileAt(folder.Get(), path.filename().string(), bytes, placement, durability);
}

} // namespace winsim::core
