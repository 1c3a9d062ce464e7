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

constexpr std::size_t kLongestName = 100;
constexpr const char* kFolder = "snapshots";

std::string HostError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Opens the snapshots folder, which must be a real folder, making it when asked.
int OpenFolder(bool create, std::string& problem) {
    const std::filesystem::path machine = winsim::core::MachineDirectory();
    const std::filesystem::path folder = machine / kFolder;
    if (create) {
        std::error_code ignored;
        std::filesystem::create_directories(machine, ignored);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            problem = HostError("cannot make " + folder.string());
            return -1;
        }
    }
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 && !(errno == ENOENT && !create)) {
        problem = errno == ELOOP || errno == ENOTDIR
                      ? folder.string() + " is not a folder (a link or a file stands there)"
                      : HostError("cannot open " + folder.string());
    }
    return descriptor;
}

} // namespace

std::string CheckSnapshotName(const std::wstring& name) {
    if (name.empty()) {
        return "A snapshot needs a name.";
    }
    if (name.size() > kLongestName) {
        return "A snapshot name has at most " + std::to_string(kLongestName) + " characters.";
    }
    if (winsim::core::EncodeUtf8(name).size() > 2 * kLongestName) {
        return "A snapshot name has at most " + std::to_string(2 * kLongestName) +
               " bytes in UTF-8.";
    }
    if (name[0] == L'.') {
        return "A snapshot name cannot start with a dot.";
    }
    if (name.back() == L' ' || name.back() == L'.') {
        return "A snapshot name cannot end in a space or a dot.";
    }
    for (wchar_t c : name) {
        if (c < 32 || c == 127 || std::wcschr(L"/\\:*?\"<>|", c) != nullptr) {
            return "A snapshot name cannot hold a path separator, a control character or any "
                   "of : * ? \" < > |.";
        }
    }
    return {};
}

bool SnapshotExists(const std::wstring& name) {
    std::string problem;
    const FileDescriptor folder(OpenFolder(false, problem));
    struct stat status {};
    return folder && fstatat(folder.Get(), winsim::core::EncodeUtf8(name).c_str(), &status,
                             AT_SYMLINK_NOFOLLOW) == 0;
}

StoreResult SaveSnapshot(const std::wstring& name, const MachineSnapshot& snapshot, bool overwrite,
                         std::string& problem) {
    const FileDescriptor folder(OpenFolder(true, problem));
    if (!folder) {
        return StoreResult::Failed;
    }
    // Without overwrite the file is put in place only where there is none yet, so two
    // snapshots of one name at once cannot both succeed.
    const std::error_code written = winsim::core::WriteFileAt(
        folder.Get(), winsim::core::EncodeUtf8(name), FormatSnapshot(snapshot),
        overwrite ? winsim::core::Placement::Replace : winsim::core::Placement::CreateOnly,
        winsim::core::Durability::Synced);
    if (written == std::errc::file_exists && !overwrite) {
        return StoreResult::Exists;
    }
    if (written) {
        problem = "cannot write the snapshot: " + written.message();
        return StoreResult::Failed;
    }
    return StoreResult::Done;
}

StoreResult LoadSnapshot(const std::wstring& name, MachineSnapshot& snapshot, std::string& problem,
                         SnapshotParts parts) {
    const FileDescriptor folder(OpenFolder(false, problem));
    if (!folder) {
        return problem.empty() ? StoreResult::Missing : StoreResult::Failed;
    }
    const FileDescriptor file(openat(folder.Get(), winsim::core::EncodeUtf8(name).c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) {
            return StoreResult::Missing;
        }
        problem =
            errno == ELOOP ? "it is a symbolic link, not a snapshot" : HostError("cannot open it");
        return errno == ELOOP ? StoreResult::Damaged : StoreResult::Failed;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "it is not a file";
        return StoreResult::Damaged;
    }
    // Read whole, as the end line's hash covers the whole file: one larger than half the
    // host's memory, or that does not fit in this process's, is reported, not a reason to
    // abort.
    const auto memory = static_cast<std::uintmax_t>(sysconf(_SC_PHYS_PAGES)) *
                        static_cast<std::uintmax_t>(sysconf(_SC_PAGESIZE));
    if (static_cast<std::uintmax_t>(status.st_size) > memory / 2) {
        problem = "it is too large to read (" + std::to_string(status.st_size) + " bytes)";
        return StoreResult::Damaged;
    }
    std::string text;
    try {
        if (!winsim::core::ReadToEnd(file.Get(), text, static_cast<std::size_t>(status.st_size))) {
            problem = HostError("cannot read it");
            return StoreResult::Failed;
        }
    } catch (const std::bad_alloc&) {
        problem = "it is too large to read (" + std::to_string(status.st_size) + " bytes)";
        return StoreResult::Failed;
    } catch (const std::length_error&) {
        problem = "it is too large to read (" + std::to_string(status.st_size) + " bytes)";
        return StoreResult::Failed;
    }
    switch (ParseSnapshot(text, snapshot, problem, parts)) {
    case ParseResult::Parsed:
        return StoreResult::Done;
    case ParseResult::OlderFormat:
        return StoreResult::OlderFormat;
    default:
        return StoreResult::Damaged;
    }
}

StoreResult DeleteSnapshot(const std::wstring& name, std::string& problem) {
    const FileDescriptor folder(OpenFolder(false, problem));
    if (!folder) {
        return problem.empty() ? StoreResult::Missing : StoreResult::Failed;
    }
    if (unlinkat(folder.Get(), winsim::core::EncodeUtf8(name).c_str(), 0) != 0) {
        if (errno == ENOENT) {
            return StoreResult::Missing;
        }
        problem = HostError("cannot delete it");
        return StoreResult::Failed;
    }
    return StoreResult::Done;
}

bool ListSnapshots(std::vector<std::wstring>& names, std::string& problem) {
    FileDescriptor descriptor(OpenFolder(false, problem));
    if (!descriptor) {
        return problem.empty();
    }
    const FolderListing folder = ListFolder(descriptor);
    if (!folder) {
        problem = HostError("cannot list the snapshots");
        return false;
    }
    while (const dirent* entry = readdir(folder.Get())) {
        const std::wstring name = winsim::core::DecodeUtf8(entry->d_name);
        // Temporary files start with a dot; anything else is a snapshot's name.
        if (entry->d_name[0] != '.' && CheckSnapshotName(name).empty()) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace winsim::snapshot
