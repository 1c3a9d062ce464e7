/*
 * Reads the simulated machine's registry and drive folders into plain records that can be put in
 * order and compared. ReadLiveRoot turns the stored keys of one root into records, while
 * ReadLiveFiles walks the drive folders and leaves each entry to RecordEntry, which hashes regular
 * files through HashFile. Each record gets its OrderKey as it is made, and SortSnapshot relies on
 * that key, so it has to run after the readers. The readers append to the caller's vectors and
 * return an error text, empty on success; after a failure the vectors may hold part of the
 * machine.
 */
#include "machine_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/case_rule.h"
#include "core/machine.h"
#include "core/utf.h"
#include "fnv1a_hash.h"
#include "registry/registry_names.h"
#include "registry/registry_store.h"

namespace fs = std::filesystem;

namespace {

// ---- Registry ----

std::string RegistryError(const std::wstring& path, LONG status) {
    return "cannot read the registry key " + winsim::EncodeUtf8(path) + " (error " +
           std::to_string(status) + ")";
}

// Each root is read in one transaction, so the snapshot is one consistent state even while
// programs change the registry, and in two scans of the store rather than a lookup a key.
std::string ReadLiveRoot(winsim::registry::HiveRoot hive, const std::wstring& rootName,
                         std::vector<RegistryKeyRecord>& keys) {
    namespace registry = winsim::registry;
    registry::RegistryTransaction transaction(hive, registry::RegistryTransaction::Kind::Read);
    std::vector<registry::StoredKey> stored;
    LONG status = transaction.Status();
    // The keys are read only if the transaction began; otherwise its own status becomes the error
    // text.
    if (status == ERROR_SUCCESS) {
        status = registry::ReadAllKeys(hive, stored);
    }
    if (status != ERROR_SUCCESS) {
        return RegistryError(rootName, status);
    }
    keys.reserve(keys.size() + stored.size());
    for (registry::StoredKey& key : stored) {
        RegistryKeyRecord record;
        // The store holds paths relative to the root, and the empty path is the root key itself,
        // which gets no trailing backslash.
        record.path = key.path.empty() ? rootName : rootName + L"\\" + key.path;
        record.order = OrderKey(record.path);
        record.values.reserve(key.values.size());
        for (registry::StoredValue& value : key.values) {
            RegistryValueRecord presented;
            presented.name = std::move(value.name);
            presented.type = value.type;
            presented.data = PresentedData(value.type, std::move(value.data));
            presented.order = OrderKey(presented.name);
            record.values.push_back(std::move(presented));
        }
        keys.push_back(std::move(record));
    }
    return {};
}

// ---- Files ----

std::int64_t Nanoseconds(const struct timespec& time) {
    // The cast comes before the multiplication so that it is done in 64 bits. 2 seconds and 5
    // nanoseconds give 2000000005; the range lasts until the year 2262.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Hashes a regular file's content; never follows a link and never blocks on a pipe.
bool HashFile(const fs::path& path, FileRecord& record, int& error) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = errno;
        return false;
    }
    struct stat status {};
    // Checked again on the open descriptor, because the entry may have been replaced since the
    // caller looked at it.
    bool ok = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    Fnv1aHash hash;
    std::uint64_t size = 0;
    // One 64 KiB buffer for each thread, kept between calls so that a walk over many files does
    // not allocate one for every file.
    static thread_local std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t count = read(descriptor, buffer.data(), buffer.size());
        // A signal interrupted the read before any data came, so the same read is tried again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        hash.Add(buffer.data(), static_cast<std::size_t>(count));
        // The size is the number of bytes hashed, not the one fstat gave, so size and hash
        // describe the same content even if the file grew meanwhile.
        size += static_cast<std::uint64_t>(count);
    }
    error = ok ? 0 : (errno != 0 ? errno : EIO);
    close(descriptor);
    // The record is filled in only after the whole file was read; a failure leaves it as the
    // caller passed it.
    if (ok) {
        record.size = size;
        record.lastWriteTime = Nanoseconds(status.st_mtim);
        record.hash = hash.Value();
    }
    return ok;
}

// Records one entry; for a folder, true tells the walk to go into it. An error text when it
// cannot be read; an entry gone since its folder was listed is left out.
bool RecordEntry(const fs::path& hostPath, const std::wstring& windowsPath,
                 std::vector<FileRecord>& files, std::string& failure) {
    // lstat describes a link itself and not its target, which is what lets the link branch below
    // be reached.
    struct stat status {};
    if (lstat(hostPath.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            failure =
                "cannot read " + winsim::EncodeUtf8(windowsPath) + ": " + std::strerror(errno);
        }
        return false;
    }
    FileRecord record;
    record.path = windowsPath;
    record.order = OrderKey(windowsPath);
    record.lastWriteTime = Nanoseconds(status.st_mtim);
    bool descend = false;
    if (S_ISDIR(status.st_mode)) {
        record.kind = EntryKind::Folder;
        record.lastWriteTime = 0; // a folder's time follows its entries, which are listed
        descend = true;
    } else if (S_ISLNK(status.st_mode)) {
        record.kind = EntryKind::Link;
        std::error_code error;
        const std::string target = fs::read_symlink(hostPath, error).string();
        Fnv1aHash hash;
        hash.Add(target.data(), target.size());
        record.size = target.size();
        record.hash = hash.Value();
    } else if (S_ISREG(status.st_mode)) {
        record.kind = EntryKind::File;
        int error = 0;
        // Replaces the time taken from lstat with that of the opened file, so that time, size and
        // hash come from one file.
        if (!HashFile(hostPath, record, error)) {
            if (error != ENOENT) {
                failure =
                    "cannot read " + winsim::EncodeUtf8(windowsPath) + ": " + std::strerror(error);
            }
            return false;
        }
    } else {
        // Pipes, sockets and devices are recorded by kind and time alone and are not opened; size
        // and hash stay 0.
        record.kind = EntryKind::Other;
    }
    files.push_back(std::move(record));
    return descend;
}

// The path breaks ties between names that differ only in case, which a host folder can hold side
// by side. Without it their order would depend on how the folder was listed.
template <typename Record> bool InOrder(const Record& a, const Record& b) {
    return a.order != b.order ? a.order < b.order : a.path < b.path;
}

} // namespace

// A plain backslash sorts after characters such as '-', which would put C:\A-B between C:\A and
// C:\A\X. As character 1 it sorts first, giving C:\A, C:\A\X, C:\A-B.
std::wstring OrderKey(std::wstring_view path) {
    std::wstring key = winsim::core::UpperCaseName(path);
    std::replace(key.begin(), key.end(), L'\\', L'\x01');
    return key;
}

// Compares the stored order fields and does not compute them, so each record must have its
// OrderKey set already. Checking first costs one pass over records that are in order.
void SortSnapshot(MachineSnapshot& snapshot) {
    const auto sortRange = [](auto& records) {
        using Record = typename std::decay_t<decltype(records)>::value_type;
        if (!std::is_sorted(records.begin(), records.end(), InOrder<Record>)) {
            std::sort(records.begin(), records.end(), InOrder<Record>);
        }
    };
    for (RegistryKeyRecord& key : snapshot.keys) {
        const auto valueOrder = [](const RegistryValueRecord& a, const RegistryValueRecord& b) {
            return a.order != b.order ? a.order < b.order : a.name < b.name;
        };
        if (!std::is_sorted(key.values.begin(), key.values.end(), valueOrder)) {
            std::sort(key.values.begin(), key.values.end(), valueOrder);
        }
    }
    sortRange(snapshot.keys);
    sortRange(snapshot.files);
}

// Types that are not strings pass through unchanged. String data change size: "Ab" is 4 bytes in
// UTF-16LE but 8 where wchar_t has four bytes, so sizes here differ from those in the store.
std::vector<BYTE> PresentedData(DWORD type, std::vector<BYTE> bytes) {
    if (!winsim::registry::IsStringType(type)) {
        return bytes;
    }
    const std::wstring text = winsim::registry::DecodeUtf16Le(bytes);
    std::vector<BYTE> data(text.size() * sizeof(wchar_t));
    std::memcpy(data.data(), text.data(), data.size());
    return data;
}

// The two roots are read in separate transactions, so a change made between them can show in the
// second but not in the first. The second is not read if the first failed.
std::string ReadLiveRegistry(std::vector<RegistryKeyRecord>& keys) {
    using winsim::registry::HiveRoot;
    std::string failure = ReadLiveRoot(HiveRoot::LocalMachine, L"HKEY_LOCAL_MACHINE", keys);
    if (failure.empty()) {
        failure = ReadLiveRoot(HiveRoot::CurrentUser, L"HKEY_CURRENT_USER", keys);
    }
    return failure;
}

std::string ReadLiveFiles(std::vector<FileRecord>& files) {
    const fs::path machine = winsim::MachineDirectory();
    // A failure text ends all three loops below, so the first error is the one returned.
    std::string failure;
    // Drive Z: is the host's own root, not part of the machine.
    for (char letter = 'a'; letter < 'z' && failure.empty(); ++letter) {
        const fs::path root = machine / (std::string("drive_") + letter);
        struct stat status {};
        // Most letters have no folder, and a drive that is not there is no error.
        if (lstat(root.c_str(), &status) != 0) {
            continue;
        }
        std::wstring drive(1, static_cast<wchar_t>(letter - 'a' + 'A'));
        drive += L':';
        std::vector<std::pair<fs::path, std::wstring>> pending;
        // A drive folder that is itself a symbolic link is recorded as a link and not walked.
        if (RecordEntry(root, drive, files, failure)) {
            pending.emplace_back(root, drive);
        }
        while (!pending.empty() && failure.empty()) {
            // Taken out of the vector before pop_back destroys the element. The explicit stack
            // keeps deep folder trees from using up the call stack.
            const auto [hostFolder, windowsFolder] = std::move(pending.back());
            pending.pop_back();
            std::error_code error;
            fs::directory_iterator entries(hostFolder, error);
            for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
                const fs::path& hostPath = entries->path();
                const std::wstring windowsPath =
                    windowsFolder + L"\\" + winsim::DecodeUtf8(hostPath.filename().string());
                if (RecordEntry(hostPath, windowsPath, files, failure)) {
                    pending.emplace_back(hostPath, windowsPath);
                }
                if (!failure.empty()) {
                    break;
                }
            }
            // A folder deleted between being recorded and being listed is not an error; its own
            // record stays, without entries.
            if (error && error != std::errc::no_such_file_or_directory && failure.empty()) {
                failure =
                    "cannot list " + winsim::EncodeUtf8(windowsFolder) + "\\: " + error.message();
            }
        }
    }
    return failure;
}

std::string ReadLiveMachine(MachineSnapshot& snapshot) {
    std::string failure = ReadLiveRegistry(snapshot.keys);
    if (failure.empty()) {
        failure = ReadLiveFiles(snapshot.files);
    }
    if (failure.empty()) {
        // Sorted only when both parts were read, since a partial snapshot is of no use to a
        // comparison.
        SortSnapshot(snapshot);
    }
    return failure;
}
