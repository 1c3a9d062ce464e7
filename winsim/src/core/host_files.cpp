#include "core/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace winsim::host_files {
namespace {

// Closes a descriptor exactly once.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return descriptor_; }
    bool Close() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor < 0 || close(descriptor) == 0;
    }

private:
    int descriptor_;
};

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

// ".tmp" and eight random letters or digits: short whatever the target's name, and hidden
// from listings that skip names with a leading dot.
std::string TemporaryName() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{
        (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
        static_cast<std::uint64_t>(getpid())};
    std::string name = ".tmp";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    for (int i = 0; i < 8; ++i) {
        name.push_back(kAlphabet[pick(generator)]);
    }
    return name;
}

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

} // namespace

std::error_code WriteFileAt(int folderDescriptor, const std::string& name, std::string_view bytes,
                            Placement placement, Durability durability) {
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
    Descriptor file(created);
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
    const int opened = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
        return LastError();
    }
    const Descriptor folder(opened);
    return WriteFileAt(folder.Get(), path.filename().string(), bytes, placement, durability);
}

} // namespace winsim::host_files
