// winsim diff: what changed on the machine since a snapshot. Exit code 0 when nothing did, 1
// when something did, 2 for an error (bad arguments, a missing or damaged snapshot, a machine
// that cannot be read), so a script can assert a clean uninstall. Only the files whose stat
// data changed since the snapshot are read again, unless /full asks to hash every file.

#include <cwctype>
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

int Error(const std::string& message) {
    std::cerr << "ERROR: " << message << std::endl;
    return kError;
}

bool SwitchIs(const std::wstring& arg, const std::wstring& name) {
    if (arg.size() != name.size() + 1 || (arg[0] != L'/' && arg[0] != L'-')) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(arg[i + 1])) != static_cast<wint_t>(name[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

int RunDiffCommand(const std::vector<std::wstring>& args) {
    bool registry = false;
    bool files = false;
    bool json = false;
    bool full = false;
    std::vector<std::wstring> operands;
    for (const std::wstring& arg : args) {
        if (SwitchIs(arg, L"registry")) {
            registry = true;
        } else if (SwitchIs(arg, L"files")) {
            files = true;
        } else if (SwitchIs(arg, L"json")) {
            json = true;
        } else if (SwitchIs(arg, L"full")) {
            full = true;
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
    if (!registry && !files) {
        registry = files = true;
    }
    const std::wstring& name = operands[0];
    if (const Result named = snapshot::CheckSnapshotName(name); !named) {
        return Error(named.cause());
    }
    snapshot::MachineSnapshot before;
    const Result loaded =
        snapshot::LoadSnapshot(name, before, snapshot::SnapshotParts{registry, files});
    if (loaded == Fault::NotFound) {
        return Error("There is no snapshot " + Utf8(name) + ".");
    }
    if (loaded == Fault::OlderFormat) {
        return Error("The snapshot " + Utf8(name) + " was not used: " + loaded.cause() +
                     ". Take it again.");
    }
    if (loaded == Fault::InvalidData) {
        return Error("The snapshot " + Utf8(name) +
                     " is damaged and was not used: " + loaded.cause() + ". Take it again.");
    }
    if (!loaded) {
        return Error("The snapshot " + Utf8(name) + " cannot be read: " + loaded.cause());
    }
    snapshot::MachineSnapshot now;
    Result read = registry ? snapshot::ReadLiveRegistry(now.keys) : Result::Success();
    if (read && files) {
        // The JSON form shows the hash of every file, also of one whose size changed.
        const snapshot::StatCache cache{before, json};
        read = snapshot::ReadLiveFiles(now, full ? nullptr : &cache);
    }
    if (!read) {
        return Error("The machine cannot be read: " + read.cause());
    }
    snapshot::SortSnapshot(now);
    const snapshot::MachineDiff diff = snapshot::CompareMachines(before, now, registry, files);
    if (json) {
        snapshot::PrintDiffJson(diff, std::cout);
    } else {
        snapshot::PrintDiffText(diff, std::cout);
    }
    std::cout.flush();
    return diff.Empty() ? 0 : 1;
}

} // namespace winsim::tools
