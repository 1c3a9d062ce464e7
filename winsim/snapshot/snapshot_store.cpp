#include "snapshot_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "core/host_files.h"
#include "core/machine.h"
#include "core/utf.h"
#include "host_handles.h"
#include "snapshot_format.h"

namespace winsim::snapshot {

namespace {

using core::Fault;
using core::Result;

constexpr std::size_t kLongestName = 100;
constexpr const char* kFolder = "snapshots";

// Reads errno, so call it before anything else can change errno.
std::string HostError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// What the host refused, in words.
Result Refused(std::string cause) {
    // One fault stands for every host failure, a full disk as much as a missing permission; only
    // the cause tells them apart.
    return Result::Failure(Fault::AccessDenied, std::move(cause));
}

// Opens the snapshots folder into folder, which must be a real folder, making it when asked.
// NotFound, with no cause, when it is not there and was not to be made.
Result OpenFolder(bool create, FileDescriptor& folder) {
    const std::filesystem::path machine = core::MachineDirectory();
    const std::filesystem::path path = machine / kFolder;
    if (create) {
        std::error_code ignored;
        // A failure here need not be reported: without the machine directory the mkdir below fails
        // too, and its errno gives the cause.
        std::filesystem::create_directories(machine, ignored);
        // EEXIST is accepted whatever stands there, because the open below decides whether it is a
        // real folder.
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            return Refused(HostError("cannot make " + path.string()));
        }
    }
    // O_NOFOLLOW covers only the last part of the path: links leading to the machine directory are
    // followed, one in place of the snapshots folder is not.
    folder = FileDescriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
        return Result::Success();
    }
    // With create set, ENOENT is a host failure like any other, since the folder was made just
    // above.
    if (errno == ENOENT && !create) {
        return Fault::NotFound;
    }
    return Refused(errno == ELOOP || errno == ENOTDIR
                       ? path.string() + " is not a folder (a link or a file stands there)"
                       : HostError("cannot open " + path.string()));
}

Result TooLarge(Fault fault, std::uint64_t size) {
    return Result::Failure(fault, "it is too large to read (" + std::to_string(size) + " bytes)");
}

} // namespace

Result CheckSnapshotName(const std::wstring& name) {
    const auto refuse = [](std::string why) {
        return Result::Failure(Fault::InvalidName, std::move(why));
    };
    // Comes first because name[0] and name.back() below need at least one character.
    if (name.empty()) {
        return refuse("A snapshot needs a name.");
    }
    if (name.size() > kLongestName) {
        return refuse("A snapshot name has at most " + std::to_string(kLongestName) +
                      " characters.");
    }
    // The character limit alone is not enough: 67 characters of three bytes each pass it but take
    // 201 bytes and are refused here, while 66 take 198 and pass.
    if (core::EncodeUtf8(name).size() > 2 * kLongestName) {
        return refuse("A snapshot name has at most " + std::to_string(2 * kLongestName) +
                      " bytes in UTF-8.");
    }
    // This also rules out "." and "..", and keeps names apart from the temporary files that
    // ListSnapshots skips.
    if (name[0] == L'.') {
        return refuse("A snapshot name cannot start with a dot.");
    }
    if (name.back() == L' ' || name.back() == L'.') {
        return refuse("A snapshot name cannot end in a space or a dot.");
    }
    for (wchar_t c : name) {
        // NUL is caught by the first test; let through, it would cut the name short where c_str()
        // is handed to the host.
        if (c < 32 || c == 127 || std::wcschr(L"/\\:*?\"<>|", c) != nullptr) {
            return refuse("A snapshot name cannot hold a path separator, a control character or "
                          "any of : * ? \" < > |.");
        }
    }
    return Result::Success();
}

bool SnapshotExists(const std::wstring& name) {
    FileDescriptor folder;
    struct stat status {};
    // A symbolic link counts as an entry even when its target is gone. A folder that cannot be
    // opened gives false, and SaveSnapshot then reports why.
    return OpenFolder(false, folder) &&
           fstatat(folder.Get(), core::EncodeUtf8(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

Result SaveSnapshot(const std::wstring& name, const MachineSnapshot& snapshot, bool overwrite) {
    FileDescriptor folder;
    if (Result opened = OpenFolder(true, folder); !opened) {
        return opened;
    }
    // Without overwrite the file is put in place only where there is none yet, so two
    // snapshots of one name at once cannot both succeed.
    const std::error_code written =
        core::WriteFileAt(folder.Get(), core::EncodeUtf8(name), FormatSnapshot(snapshot),
                          overwrite ? core::Placement::Replace : core::Placement::CreateOnly,
                          core::Durability::Synced);
    if (written == std::errc::file_exists && !overwrite) {
        return Fault::AlreadyExists;
    }
    if (written) {
        return Refused("cannot write the snapshot: " + written.message());
    }
    return Result::Success();
}

Result OpenSnapshotFile(const std::wstring& name, FileDescriptor& file, std::uint64_t& size) {
    FileDescriptor folder;
    if (Result opened = OpenFolder(false, folder); !opened) {
        return opened;
    }
    file = FileDescriptor(openat(folder.Get(), core::EncodeUtf8(name).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) {
            return Fault::NotFound;
        }
        return errno == ELOOP
                   ? Result::Failure(Fault::InvalidData, "it is a symbolic link, not a snapshot")
                   : Refused(HostError("cannot open it"));
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return Result::Failure(Fault::InvalidData, "it is not a file");
    }
    size = static_cast<std::uint64_t>(status.st_size);
    // One larger than half the host's memory is reported, not a reason to abort (a snapshot
    // is read whole, as the end line's hash covers the whole file).
    const auto memory = static_cast<std::uintmax_t>(sysconf(_SC_PHYS_PAGES)) *
                        static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
    if (size > memory / 2) {
        return TooLarge(Fault::InvalidData, size);
    }
    return Result::Success();
}

Result LoadSnapshot(const std::wstring& name, MachineSnapshot& snapshot, SnapshotParts parts) {
    FileDescriptor file;
    std::uint64_t size = 0;
    if (Result opened = OpenSnapshotFile(name, file, size); !opened) {
        return opened;
    }
    // Its first and last lines first: a file that is no snapshot (a sparse file, say) is
    // refused without being read.
    constexpr std::size_t kEndsRead = 64;
    char head[kEndsRead];
    char tail[kEndsRead];
    const auto tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndsRead));
    const ssize_t headRead = pread(file.Get(), head, sizeof head, 0);
    if (headRead < 0 || pread(file.Get(), tail, tailSize, static_cast<off_t>(size - tailSize)) !=
                            static_cast<ssize_t>(tailSize)) {
        return Refused(HostError("cannot read it"));
    }
    if (Result ends = CheckSnapshotEnds(std::string_view(head, static_cast<std::size_t>(headRead)),
                                        std::string_view(tail, tailSize), size);
        !ends) {
        return ends;
    }
    // Read whole, as the end line's hash covers the whole file: one that does not fit in
    // this process's memory is reported, not a reason to abort.
    std::string text;
    try {
        if (!core::ReadToEnd(file.Get(), text, static_cast<std::size_t>(size))) {
            return Refused(HostError("cannot read it"));
        }
    } catch (const std::bad_alloc&) {
        return TooLarge(Fault::NotEnoughMemory, size);
    } catch (const std::length_error&) {
        return TooLarge(Fault::NotEnoughMemory, size);
    }
    return ParseSnapshot(text, snapshot, parts);
}

Result DeleteSnapshot(const std::wstring& name) {
    FileDescriptor folder;
    if (Result opened = OpenFolder(false, folder); !opened) {
        return opened;
    }
    // Flag 0 removes a file or a link itself, never a folder, which ends up as a refusal below.
    if (unlinkat(folder.Get(), core::EncodeUtf8(name).c_str(), 0) != 0) {
        if (errno == ENOENT) {
            return Fault::NotFound;
        }
        return Refused(HostError("cannot delete it"));
    }
    return Result::Success();
}

Result ListSnapshots(std::vector<std::wstring>& names) {
    FileDescriptor descriptor;
    if (Result opened = OpenFolder(false, descriptor); !opened) {
        // The folder is first made by a save, so its absence means an empty list and not an error.
        return opened == Fault::NotFound ? Result::Success() : opened;
    }
    const FolderListing folder = ListFolder(descriptor);
    if (!folder) {
        return Refused(HostError("cannot list the snapshots"));
    }
    while (const dirent* entry = readdir(folder.Get())) {
        const std::wstring name = core::DecodeUtf8(entry->d_name);
        // Temporary files start with a dot; anything else is a snapshot's name.
        if (entry->d_name[0] != '.' && CheckSnapshotName(name)) {
            names.push_back(name);
        }
    }
    // Names were appended without clearing the vector, so anything it already held is sorted in
    // with them.
    std::sort(names.begin(), names.end());
    return Result::Success();
}

} // namespace winsim::snapshot
