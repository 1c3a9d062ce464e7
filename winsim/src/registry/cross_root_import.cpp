#include "registry/cross_root_import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/debug_lines.h"
#include "core/host_files.h"
#include "host_handles.h"
#include "registry/registry_store.h"
#include "winsim/registry.h"

namespace winsim::registry {

using core::Fault;
using core::Result;
namespace {

constexpr char kNoteName[] = "import-undo";
constexpr std::string_view kTokenLine = "token ";

#if defined(WINSIM_TEST_FAULTS)
// Only in the test build of the winsim command, for the tests of what follows a failure
// between the two commits: WINSIM_TEST_FAULT set to exit-between-roots ends the process right
// after the first commit, as a kill would; fail-second-root fails the second commit.
bool FaultWanted(const char* fault) {
    const char* wanted = std::getenv("WINSIM_TEST_FAULT");
    return wanted != nullptr && std::strcmp(wanted, fault) == 0;
}
#else
constexpr bool FaultWanted(const char*) {
    return false;
}
#endif

FileDescriptor OpenRegistryFolder() {
    const std::string folder = DatabasePath(HiveRoot::LocalMachine).parent_path().string();
    return FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool LockWhole(int descriptor) {
    while (flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// How to put back what key is about to change in root, as keys to apply in their order.
Result NoteHowToPutBack(HiveRoot root, const TextKey& key, std::vector<TextKey>& undo) {
    const KeyPath path(key.path.begin() + 1, key.path.end());
    if (key.remove) {
        if (path.empty()) {
            return Result::Success(); // a root is never deleted
        }
        std::vector<TextKey> tree;
        const Result status = ExportTree(root, path, tree);
        if (status.Succeeded()) {
            undo.insert(undo.end(), tree.begin(), tree.end());
        }
        return status == Fault::NotFound ? Result::Success() : status;
    }
    KeyId id = kRootKey;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Result status = FindSubkey(root, id, path[i], id);
        if (status == Fault::NotFound) {
            // The import makes this key and those below it: they go again.
            TextKey made;
            made.path.assign(key.path.begin(), key.path.begin() + static_cast<long>(i) + 2);
            made.remove = true;
            undo.push_back(std::move(made));
            return Result::Success();
        }
        if (!status) {
            return status;
        }
    }
    TextKey before;
    before.path = key.path;
    for (const TextValue& value : key.values) {
        StoredValue stored;
        const Result status = FindValue(root, id, value.name, stored);
        if (!status && status != Fault::NotFound) {
            return status;
        }
        TextValue old;
        old.name = value.name;
        old.remove = status == Fault::NotFound;
        old.type = stored.type;
        old.data = std::move(stored.data);
        before.values.push_back(std::move(old));
    }
    undo.push_back(std::move(before));
    return Result::Success();
}

Result PutBack(const std::vector<TextKey>& undo) {
    RegistryTransaction user(HiveRoot::CurrentUser, RegistryTransaction::Kind::Write);
    Result status = user.Status();
    if (status.Succeeded()) {
        status = ImportKeys(HiveRoot::CurrentUser, undo, Importer::Machine);
    }
    return status.Succeeded() ? user.Commit() : status;
}

// The note beside the databases: placed whole and locked (written under a temporary name,
// then given its own), locked until it is removed.
class Note {
public:
    Result Place(const std::string& token, const std::vector<TextKey>& undo) {
        std::string text;
        if (const Result formatted = FormatRegistryText(undo, "\n", text); !formatted) {
            core::WriteDebugLine("the import cannot note how to put back its changes: " +
                                 formatted.cause());
            return Fault::InvalidData;
        }
        text.insert(0, std::string(kTokenLine) + token + "\n");
        folder_ = OpenRegistryFolder();
        const std::string temporary = ".tmp" + core::RandomLetters();
        if (folder_) {
            file_ =
                FileDescriptor(openat(folder_.Get(), temporary.c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        }
        bool placed = file_ && LockWhole(file_.Get()) && core::WriteAll(file_.Get(), text);
        // Given its name only where there is no note: never over another import's.
        placed =
            placed && linkat(folder_.Get(), temporary.c_str(), folder_.Get(), kNoteName, 0) == 0;
        const int error = errno;
        if (file_) {
            unlinkat(folder_.Get(), temporary.c_str(), 0);
        }
        if (!placed) {
            core::WriteDebugLine(DatabasePath(HiveRoot::LocalMachine).parent_path().string() + "/" +
                                 kNoteName + ": the import's note cannot be placed (" +
                                 std::strerror(error) + ")");
            file_.Reset();
            return Fault::RegistryIoFailed;
        }
        placed_ = true;
        return Result::Success();
    }

    // Done with: removed, and its lock given up, so that waiting processes go on.
    void Remove() {
        if (placed_) {
            unlinkat(folder_.Get(), kNoteName, 0);
            placed_ = false;
        }
        file_.Reset();
    }

private:
    FileDescriptor folder_;
    FileDescriptor file_;
    bool placed_ = false;
};

} // namespace

Result ImportAllOrNothing(const std::vector<TextKey>& machineKeys,
                          const std::vector<TextKey>& userKeys, Importer importer,
                          HiveRoot& failedRoot) {
    if (machineKeys.empty() || userKeys.empty()) {
        failedRoot = machineKeys.empty() ? HiveRoot::CurrentUser : HiveRoot::LocalMachine;
        const std::vector<TextKey>& keys = machineKeys.empty() ? userKeys : machineKeys;
        if (keys.empty()) {
            return Result::Success();
        }
        RegistryTransaction transaction(failedRoot, RegistryTransaction::Kind::Write);
        Result status = transaction.Status();
        if (status.Succeeded()) {
            status = ImportKeys(failedRoot, keys, importer);
        }
        return status.Succeeded() ? transaction.Commit() : status;
    }
    // Begun in one order (HKEY_LOCAL_MACHINE first) by every process, so that two imports never
    // wait for each other.
    failedRoot = HiveRoot::LocalMachine;
    RegistryTransaction machine(HiveRoot::LocalMachine, RegistryTransaction::Kind::Write);
    if (!machine.Status()) {
        return machine.Status();
    }
    failedRoot = HiveRoot::CurrentUser;
    RegistryTransaction user(HiveRoot::CurrentUser, RegistryTransaction::Kind::Write);
    if (!user.Status()) {
        return user.Status();
    }
    failedRoot = HiveRoot::LocalMachine;
    Result status = ImportKeys(HiveRoot::LocalMachine, machineKeys, importer);
    if (!status) {
        return status;
    }
    failedRoot = HiveRoot::CurrentUser;
    // Each key's way back is noted before it is applied; they are put back last key first.
    std::vector<std::vector<TextKey>> ways;
    for (const TextKey& key : userKeys) {
        ways.emplace_back();
        status = NoteHowToPutBack(HiveRoot::CurrentUser, key, ways.back());
        if (status.Succeeded()) {
            status = ImportKey(HiveRoot::CurrentUser, key, importer);
        }
        if (!status) {
            return status;
        }
    }
    std::vector<TextKey> undo;
    for (auto way = ways.rbegin(); way != ways.rend(); ++way) {
        undo.insert(undo.end(), way->begin(), way->end());
    }
    const std::string token = core::RandomLetters() + core::RandomLetters();
    failedRoot = HiveRoot::LocalMachine;
    status = RecordCommitToken(HiveRoot::LocalMachine, token);
    if (!status) {
        return status;
    }
    failedRoot = HiveRoot::CurrentUser;
    Note note;
    status = note.Place(token, undo);
    if (status.Succeeded()) {
        status = user.Commit();
    }
    if (!status) {
        note.Remove();
        return status;
    }
    if (FaultWanted("exit-between-roots")) {
        _exit(137);
    }
    failedRoot = HiveRoot::LocalMachine;
    status = FaultWanted("fail-second-root") ? Fault::RegistryIoFailed : machine.Commit();
    if (!status) {
        // Put back now; should that fail too, the note stays for the next transaction.
        if (PutBack(undo)) {
            note.Remove();
        }
        return status;
    }
    note.Remove();
    return Result::Success();
}

Result FinishInterruptedImport() {
    // Its own transactions come back here.
    static bool finishing = false;
    if (finishing) {
        return Result::Success();
    }
    // One failed open a transaction where there is no note, the usual case.
    const std::string where =
        (DatabasePath(HiveRoot::LocalMachine).parent_path() / kNoteName).string();
    const FileDescriptor file(open(where.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        return Result::Success(); // no note (nor a machine yet), or one that is not a file: not
                                  // ours
    }
    struct stat status {};
    std::string bytes;
    if (!LockWhole(file.Get()) || fstat(file.Get(), &status) != 0) {
        return Fault::RegistryIoFailed;
    }
    if (status.st_nlink == 0) {
        return Result::Success(); // the import finished while this waited
    }
    std::vector<TextKey> undo;
    std::size_t problemLine = 0;
    const bool read = core::ReadToEnd(file.Get(), bytes);
    const std::size_t tokenEnd = bytes.find('\n');
    if (!read || bytes.rfind(kTokenLine, 0) != 0 || tokenEnd == std::string::npos ||
        !ParseRegistryText(std::string_view(bytes).substr(tokenEnd + 1), false, undo,
                           problemLine)) {
        core::WriteDebugLine(where + ": the note of an interrupted import cannot be read");
        return Fault::RegistryCorrupt;
    }
    const std::string token = bytes.substr(kTokenLine.size(), tokenEnd - kTokenLine.size());
    finishing = true;
    bool committed = false;
    Result result = Result::Success();
    {
        RegistryTransaction machine(HiveRoot::LocalMachine, RegistryTransaction::Kind::Read);
        result = machine.Status();
        if (result.Succeeded()) {
            result = HasCommitToken(HiveRoot::LocalMachine, token, committed);
        }
    }
    if (result.Succeeded() && !committed) {
        result = PutBack(undo);
    }
    finishing = false;
    if (!result) {
        core::WriteDebugLine(where + ": an interrupted import cannot be finished");
        return result;
    }
    const FileDescriptor folder = OpenRegistryFolder();
    if (folder) {
        unlinkat(folder.Get(), kNoteName, 0);
    }
    return Result::Success();
}

} // namespace winsim::registry
