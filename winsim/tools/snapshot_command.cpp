// winsim snapshot: records the whole machine under a name, lists and deletes snapshots.

#include <iostream>

#include "commands.h"
#include "machine_snapshot.h"
#include "snapshot_store.h"

namespace winsim::tools {

namespace {

// Carries out winsim snapshot. RunSnapshotCommand collects switches and operands in whatever order
// they come, rejects combinations that make no sense, checks the name and then hands over to List,
// Delete or Take. A malformed command line ends in UsageError, which prints the usage text as
// well, while an operation that fails prints just its reason through Refused and exits with 1, or
// with 2 when Take finds the registry store unusable.
int Refused(const std::string& message) {
    return PrintError(message, 1);
}

int List() {
    std::vector<std::wstring> names;
    if (const core::Result listed = snapshot::ListSnapshots(names); !listed) {
        return Refused(listed.cause());
    }
    for (const std::wstring& name : names) {
        std::cout << Utf8(name) << "\n";
    }
    std::cout.flush();
    return 0;
}

int Delete(const std::wstring& name) {
    const core::Result deleted = snapshot::DeleteSnapshot(name);
    if (deleted) {
        std::cout << "Deleted the snapshot " << Utf8(name) << "." << std::endl;
        return 0;
    }
    if (deleted == core::Fault::NotFound) {
        return Refused("There is no snapshot " + Utf8(name) + ".");
    }
    return Refused("The snapshot " + Utf8(name) + " cannot be deleted: " + deleted.cause());
}

int Take(const std::wstring& name, bool overwrite) {
    // Asked before the machine is read, so that a name already taken is refused without that work.
    // SaveSnapshot is still told whether it may overwrite.
    if (!overwrite && snapshot::SnapshotExists(name)) {
        return Refused("There is a snapshot " + Utf8(name) + " already; /f replaces it.");
    }
    snapshot::MachineSnapshot snapshot;
    if (const core::Result read = snapshot::ReadLiveMachine(snapshot); !read) {
        // The message is printed here for every fault; the return below only picks the exit code.
        const int refused = Refused("The machine cannot be read: " + read.cause());
        // A store that cannot be used is the machine's fault, as for every command: exit 2.
        return read == core::Fault::RegistryCorrupt || read == core::Fault::RegistryIoFailed
                   ? 2
                   : refused;
    }
    const core::Result saved = snapshot::SaveSnapshot(name, snapshot, overwrite);
    if (saved) {
        std::cout << "Took the snapshot " << Utf8(name) << ": " << snapshot.keys.size()
                  << " registry keys, " << snapshot.files.size() << " files and folders."
                  << std::endl;
        return 0;
    }
    // Reached when the name was free at the check above but taken by the time of saving.
    if (saved == core::Fault::AlreadyExists) {
        return Refused("There is a snapshot " + Utf8(name) + " already; /f replaces it.");
    }
    return Refused("The snapshot " + Utf8(name) + " cannot be written: " + saved.cause());
}

} // namespace

int RunSnapshotCommand(const std::vector<std::wstring>& args) {
    std::vector<std::wstring> operands;
    bool overwrite = false;
    bool list = false;
    bool remove = false;
    for (const std::wstring& arg : args) {
        if (IsSwitch(arg, L"f")) {
            overwrite = true;
        } else if (IsSwitch(arg, L"list")) {
            list = true;
        } else if (IsSwitch(arg, L"delete")) {
            remove = true;
        } else if (!arg.empty() && arg[0] == L'/') {
            // Only a leading slash makes an unknown switch. Other text, an empty argument
            // included, is kept as an operand and left to the name check.
            return UsageError("Unknown switch '" + Utf8(arg) + "' for snapshot.");
        } else {
            operands.push_back(arg);
        }
    }
    // Handled before the operands are counted, since a list needs no name and the count below
    // insists on exactly one.
    if (list) {
        if (remove || overwrite || !operands.empty()) {
            return UsageError("snapshot /list takes nothing else.");
        }
        return List();
    }
    if (operands.size() != 1) {
        return UsageError(operands.empty() ? "snapshot needs a name." : "snapshot takes one name.");
    }
    // Delete and Take both rely on this check having passed, as neither repeats it.
    if (const core::Result named = snapshot::CheckSnapshotName(operands[0]); !named) {
        return Refused(named.cause());
    }
    if (remove) {
        if (overwrite) {
            return UsageError("snapshot /delete takes no /f.");
        }
        return Delete(operands[0]);
    }
    return Take(operands[0], overwrite);
}

} // namespace winsim::tools
