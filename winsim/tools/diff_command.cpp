// winsim diff: what changed on the machine since a snapshot. Exit code 0 when nothing did, 1
// when something did, 2 for an error (bad arguments, a missing or damaged snapshot, a machine
// that cannot be read), so a script can assert a clean uninstall. Only the files whose stat
// data changed since the snapshot are read again, unless /full asks to hash every file.

#include <iostream>

#include "commands.h"
#include "machine_diff.h"
#include "machine_snapshot.h"
#include "snapshot_store.h"

namespace winsim::tools {

namespace {

using core::Fault;
using core::Result;

constexpr int kError = 2;

// Why the snapshot was not used, as the command says it.
int SnapshotError(const std::wstring& name, const Result& loaded) {
    if (loaded == Fault::NotFound) {
        return PrintError("There is no snapshot " + Utf8(name) + ".", kError);
    }
    if (loaded == Fault::OlderFormat) {
        return PrintError("The snapshot " + Utf8(name) + " was not used: " + loaded.cause() +
                              ". Take it again.",
                          kError);
    }
    if (loaded == Fault::InvalidData) {
        return PrintError("The snapshot " + Utf8(name) + " is damaged and was not used: " +
                              loaded.cause() + ". Take it again.",
                          kError);
    }
    return PrintError("The snapshot " + Utf8(name) + " cannot be read: " + loaded.cause(), kError);
}

int MachineError(const Result& read) {
    return PrintError("The machine cannot be read: " + read.cause(), kError);
}

struct Options {
    bool registry = false;
    bool files = false;
    bool json = false;
    bool full = false;
};

int Print(const snapshot::MachineDiff& diff, const Options& options) {
    if (options.json) {
        snapshot::PrintDiffJson(diff, std::cout);
    } else {
        snapshot::PrintDiffText(diff, std::cout);
    }
    std::cout.flush();
    return diff.Empty() ? 0 : 1;
}

// The diff with both sides held whole: the snapshot read into memory, the live files read and
// sorted, then compared.
int DiffWhole(const std::wstring& name, const Options& options) {
    snapshot::MachineSnapshot before;
    const Result loaded = snapshot::LoadSnapshot(
        name, before, snapshot::SnapshotParts{options.registry, options.files});
    if (!loaded) {
        return SnapshotError(name, loaded);
    }
    snapshot::MachineSnapshot now;
    Result read = options.registry ? snapshot::ReadLiveRegistry(now.keys) : Result::Success();
    if (read && options.files) {
        // The JSON form shows the hash of every file, also of one whose size changed.
        const snapshot::StatCache cache{before, options.json};
        read = snapshot::ReadLiveFiles(now, options.full ? nullptr : &cache);
    }
    if (!read) {
        return MachineError(read);
    }
    snapshot::SortSnapshot(now);
    return Print(snapshot::CompareMachines(before, now, options.registry, options.files), options);
}

// The diff as two streams: the snapshot's file records read one at a time and the live files
// compared with them as the walk finds them, both in name order, so that memory does not grow
// with the number of files. The registry is held whole on both sides. Where the walk's order
// is not name order (names equal but for case in one folder), or the snapshot's is not, the
// diff is taken whole instead.
int DiffStreamed(const std::wstring& name, const Options& options) {
    FileDescriptor file;
    std::uint64_t size = 0;
    snapshot::MachineSnapshot before;
    snapshot::SnapshotFileReader reader;
    Result loaded = snapshot::OpenSnapshotFile(name, file, size);
    if (loaded) {
        loaded = reader.Open(file.Get(), size,
                             snapshot::SnapshotParts{options.registry, options.files}, before);
    }
    if (!loaded) {
        return SnapshotError(name, loaded);
    }
    snapshot::MachineSnapshot now;
    snapshot::MachineDiff diff;
    snapshot::StreamedFileComparison files(
        [&reader](snapshot::FileRecord& record) { return reader.NextFile(record); }, diff);
    Result read = options.registry ? snapshot::ReadLiveRegistry(now.keys) : Result::Success();
    if (read && options.files) {
        // The JSON form shows the hash of every file, also of one whose size changed.
        const snapshot::WalkCache cache{files, before.filesReadFrom, options.json};
        read = snapshot::WalkLiveFiles(files, options.full ? nullptr : &cache, now.filesReadFrom);
        if (read) {
            files.Finish();
        }
    }
    // A damaged snapshot is told before what the machine's reading found, as when it is read
    // whole first.
    if (const Result rest = reader.Finish(); !rest) {
        return SnapshotError(name, rest);
    }
    if (!read) {
        return MachineError(read);
    }
    if (!files.InOrder() || !reader.InOrder()) {
        return DiffWhole(name, options);
    }
    snapshot::SortSnapshot(now);
    diff.keys = snapshot::CompareMachines(before, now, options.registry, false).keys;
    return Print(diff, options);
}

} // namespace

int RunDiffCommand(const std::vector<std::wstring>& args) {
    Options options;
    std::vector<std::wstring> operands;
    for (const std::wstring& arg : args) {
        if (IsSwitch(arg, L"registry")) {
            options.registry = true;
        } else if (IsSwitch(arg, L"files")) {
            options.files = true;
        } else if (IsSwitch(arg, L"json")) {
            options.json = true;
        } else if (IsSwitch(arg, L"full")) {
            options.full = true;
        } else if (!arg.empty() && arg[0] == L'/') {
            UsageError("Unknown switch '" + Utf8(arg) + "' for diff.");
            return kError;
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 1) {
        UsageError(operands.empty() ? "diff needs a snapshot name." : "diff takes one name.");
        return kError;
    }
    if (!options.registry && !options.files) {
        options.registry = options.files = true;
    }
    const std::wstring& name = operands[0];
    if (const Result named = snapshot::CheckSnapshotName(name); !named) {
        return PrintError(named.cause(), kError);
    }
    return DiffStreamed(name, options);
}

} // namespace winsim::tools
