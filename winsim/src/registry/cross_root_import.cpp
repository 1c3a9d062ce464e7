#include "registry/cross_root_import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/case_rule.h"
#include "core/debug_lines.h"
#include "core/host_files.h"
#include "core/utf.h"
#include "host_handles.h"
#include "registry/registry_store.h"
#include "registry/test_faults.h"
#include "winsim/registry.h"

namespace winsim::registry {

using core::Fault;
using core::Result;
namespace {

constexpr char kNoteName[] = "import-undo";
// The note's first lines: what it is, the machine and the root it undoes, and the token of its
// import's commits; then the keys that put the root back, as registry text.
constexpr std::string_view kNoteTitle = "winsim import-undo";
constexpr std::string_view kMachineLine = "machine ";
constexpr std::string_view kRootLine = "root ";
constexpr std::string_view kTokenLine = "token ";
// The root a note undoes: the first commit of an import is always the current user's.
constexpr HiveRoot kUndoneRoot = HiveRoot::CurrentUser;

FileDescriptor OpenRegistryFolder() {
    const std::string folder = DatabasePath(HiveRoot::LocalMachine).parent_path().string();
    return FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string NotePath() {
    return (DatabasePath(HiveRoot::LocalMachine).parent_path() / kNoteName).string();
}

// The machine a note belongs to, by its directory (the registry folder's parent).
std::string ThisMachine() {
    return DatabasePath(HiveRoot::LocalMachine).parent_path().parent_path().string();
}

std::string Narrow(std::wstring_view text) {
    return core::PrintableUtf8(core::EncodeUtf8(text));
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
    RegistryTransaction user(kUndoneRoot, RegistryTransaction::Kind::Write);
    Result status = user.Status();
    if (status.Succeeded()) {
        status = ImportKeys(kUndoneRoot, undo, Importer::Machine);
    }
    return status.Succeeded() ? user.Commit() : status;
}

// A note's text: its first lines, then the keys that put the root back.
std::string NoteText(const std::string& token, const std::string& keys) {
    return std::string(kNoteTitle) + "\n" + std::string(kMachineLine) + ThisMachine() + "\n" +
           std::string(kRootLine) + Narrow(RootName(kUndoneRoot)) + "\n" + std::string(kTokenLine) +
           token + "\n" + keys;
}

// The line of text at offset that starts with prefix, without the prefix, or false; offset
// moves past it.
bool TakeLine(std::string_view text, std::size_t& offset, std::string_view prefix,
              std::string& rest) {
    const std::size_t end = text.find('\n', offset);
    if (end == std::string_view::npos || text.compare(offset, prefix.size(), prefix) != 0) {
        return false;
    }
    rest.assign(text.substr(offset + prefix.size(), end - offset - prefix.size()));
    offset = end + 1;
    return true;
}

// Reads a note's text: its token and its keys, or what is wrong with it (a note that does not
// parse, or that another machine, or an import of another root, wrote, is never applied).
std::string ReadNote(std::string_view text, std::string& token, std::vector<TextKey>& undo) {
    if (text.empty()) {
        return "it is empty";
    }
    std::size_t offset = 0;
    std::string title;
    std::string machine;
    std::string root;
    if (!TakeLine(text, offset, kNoteTitle, title) || !title.empty()) {
        return "it does not begin as the note of an import does";
    }
    if (!TakeLine(text, offset, kMachineLine, machine)) {
        return "it names no machine";
    }
    if (machine != ThisMachine()) {
        return "it names the machine " + core::PrintableUtf8(machine) + ", not this one";
    }
    const std::string undone = Narrow(RootName(kUndoneRoot));
    if (!TakeLine(text, offset, kRootLine, root)) {
        return "it names no root";
    }
    if (root != undone) {
        return "it names the root " + core::PrintableUtf8(root) + ", not " + undone;
    }
    if (!TakeLine(text, offset, kTokenLine, token) || token.empty()) {
        return "it holds no token of its import";
    }
    std::size_t problemLine = 0;
    const Result parsed = ParseRegistryText(text.substr(offset), false, undo, problemLine);
    if (!parsed) {
        return "line " + std::to_string(problemLine + 4) + ": " + parsed.cause();
    }
    for (const TextKey& key : undo) {
        if (key.path.empty() ||
            !core::NamesEqualIgnoringCase(key.path.front(), RootName(kUndoneRoot))) {
            return "its key " + (key.path.empty() ? std::string() : Narrow(key.path.front())) +
                   "... is not under " + undone + ", the root it names";
        }
    }
    return std::string();
}

// Opens the note without waiting (a FIFO would block an open for reading) and without
// following a link; a note that is not a regular file is refused.
std::string OpenNote(const std::string& where, FileDescriptor& file, bool& absent) {
    absent = false;
    file = FileDescriptor(open(where.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT || errno == ENOTDIR) {
            absent = true; // no note (nor a machine yet)
            return std::string();
        }
        return errno == ELOOP ? "it is a symbolic link, which is never followed"
                              : std::string("it cannot be opened (") + std::strerror(errno) + ")";
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) {
        return std::string("it cannot be read (") + std::strerror(errno) + ")";
    }
    if (S_ISDIR(status.st_mode)) {
        return "it is a folder, not a file";
    }
    if (S_ISFIFO(status.st_mode)) {
        return "it is a FIFO, not a file";
    }
    if (!S_ISREG(status.st_mode)) {
        return "it is not a regular file";
    }
    return std::string();
}

// What the refusal of a note says: the note, what is wrong with it, what to do.
std::string NoteRefusal(const std::string& where, const std::string& wrong) {
    return where + ": the note of an interrupted import cannot be used (" + wrong +
           "); no change is made to the registry until the note is restored, or removed after "
           "checking HKLM.db and HKCU.db beside it";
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
        text = NoteText(token, text);
        folder_ = OpenRegistryFolder();
        const std::string temporary = ".tmp" + core::RandomLetters();
        if (folder_) {
            file_ =
                FileDescriptor(openat(folder_.Get(), temporary.c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        }
        // On the disk, whole, before the commit that relies on it: a power failure never
        // leaves an empty note, or none, behind a commit.
        bool placed = file_ && LockWhole(file_.Get()) && core::WriteAll(file_.Get(), text) &&
                      fsync(file_.Get()) == 0;
        // Given its name only where there is no note: never over another import's.
        placed =
            placed && linkat(folder_.Get(), temporary.c_str(), folder_.Get(), kNoteName, 0) == 0;
        int error = errno;
        if (file_) {
            unlinkat(folder_.Get(), temporary.c_str(), 0);
        }
        if (placed && fsync(folder_.Get()) != 0) {
            error = errno;
            unlinkat(folder_.Get(), kNoteName, 0);
            placed = false;
        }
        if (!placed) {
            const std::string cause =
                NotePath() + ": the import's note cannot be placed (" + std::strerror(error) + ")";
            core::WriteDebugLine(cause);
            file_.Reset();
            return Result::Failure(Fault::RegistryIoFailed, cause);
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
    // Both commits keep the token: the current user's tells that the note's changes landed
    // (without it there is nothing to put back), the machine's that the import is whole.
    const std::string token = core::RandomLetters() + core::RandomLetters();
    status = RecordCommitToken(HiveRoot::CurrentUser, token);
    if (!status) {
        return status;
    }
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
    if (TestFaultWanted("exit-between-roots")) {
        _exit(137);
    }
    failedRoot = HiveRoot::LocalMachine;
    status = TestFaultWanted("fail-second-root")
                 ? Result::Failure(Fault::RegistryIoFailed,
                                   DatabasePath(HiveRoot::LocalMachine).string() +
                                       ": the commit failed (the test fault fail-second-root)")
                 : machine.Commit();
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

Result FinishInterruptedImport(std::string& refusal) {
    refusal.clear();
    // Its own transactions come back here.
    static bool finishing = false;
    if (finishing) {
        return Result::Success();
    }
    // One failed open a transaction where there is no note, the usual case.
    const std::string where = NotePath();
    FileDescriptor file;
    bool absent = false;
    std::string wrong = OpenNote(where, file, absent);
    if (absent) {
        return Result::Success();
    }
    struct stat status {};
    if (wrong.empty() && (!LockWhole(file.Get()) || fstat(file.Get(), &status) != 0)) {
        wrong = std::string("it cannot be locked (") + std::strerror(errno) + ")";
    }
    if (wrong.empty() && status.st_nlink == 0) {
        return Result::Success(); // the import finished while this waited
    }
    std::string bytes;
    if (wrong.empty() && !core::ReadToEnd(file.Get(), bytes, status.st_size)) {
        wrong = std::string("it cannot be read (") + std::strerror(errno) + ")";
    }
    std::string token;
    std::vector<TextKey> undo;
    if (wrong.empty()) {
        wrong = ReadNote(bytes, token, undo);
    }
    if (!wrong.empty()) {
        refusal = NoteRefusal(where, wrong);
        core::WriteDebugLine(refusal);
        return Result::Success();
    }
    finishing = true;
    bool landed = false;
    bool whole = false;
    Result result = Result::Success();
    for (const HiveRoot root : {HiveRoot::LocalMachine, kUndoneRoot}) {
        RegistryTransaction transaction(root, RegistryTransaction::Kind::Read);
        result = transaction.Status();
        if (result.Succeeded()) {
            result = HasCommitToken(root, token, root == kUndoneRoot ? landed : whole);
        }
        if (!result) {
            break;
        }
    }
    // Put back only what landed in one root and not in the other.
    if (result.Succeeded() && landed && !whole) {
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
