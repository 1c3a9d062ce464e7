// winsim path 'C:\...': where a Windows path lives on the host.

#include <iostream>

#include "commands.h"
#include "services/files/windows_paths.h"

namespace winsim::tools {

// Parses the one path given, locates it on the host for reading and prints the host path. Only
// that path goes to standard output, while errors go to standard error with exit code 1, so a
// script can capture the output as it is.
int RunPathCommand(const std::vector<std::wstring>& args) {
    if (args.size() != 1) {
        return UsageError(args.empty() ? "winsim path needs a Windows path."
                                       : "winsim path takes one Windows path.");
    }
    services::WindowsPath path;
    const core::Result parsed = services::ParseWindowsPath(args[0], path);
    // The two faults of a name have messages of their own and must be tested before the general
    // failure, which is put down to the drive.
    if (parsed == core::Fault::InvalidName) {
        return PrintError(Utf8(args[0]) + " holds a name Windows does not allow.", 1);
    }
    if (parsed == core::Fault::NameTooLong) {
        return PrintError(Utf8(args[0]) + " holds a name longer than 255 characters.", 1);
    }
    if (!parsed) {
        return PrintError(Utf8(args[0]) + " is on no drive of the machine.", 1);
    }
    services::HostLocation location;
    if (!services::LocateOnHost(path, services::Access::Read, location)) {
        return PrintError("drive " + std::string(1, static_cast<char>(path.drive)) +
                              ": does not exist on the machine, or a file stands where " +
                              Utf8(args[0]) + " needs a folder.",
                          1);
    }
    std::cout << location.path.string() << std::endl;
    return 0;
}

} // namespace winsim::tools
