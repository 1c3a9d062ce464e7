// winsim path 'C:\...': where a Windows path lives on the host.

#include <iostream>

#include "commands.h"
#include "services/files/windows_paths.h"

namespace winsim::tools {

int RunPathCommand(const std::vector<std::wstring>& args) {
    if (args.size() != 1) {
        return UsageError(args.empty() ? "winsim path needs a Windows path."
                                       : "winsim path takes one Windows path.");
    }
    services::WindowsPath path;
    const core::Result parsed = services::ParseWindowsPath(args[0], path);
    // The two faults with a message of their own are tested first, because the general test
    // further down catches every failure that is left.
    if (parsed == core::Fault::InvalidName) {
        std::cerr << "ERROR: " << Utf8(args[0]) << " holds a name Windows does not allow."
                  << std::endl;
        return 1;
    }
    if (parsed == core::Fault::NameTooLong) {
        std::cerr << "ERROR: " << Utf8(args[0]) << " holds a name longer than 255 characters."
                  << std::endl;
        return 1;
    }
    if (!parsed) {
        std::cerr << "ERROR: " << Utf8(args[0]) << " is on no drive of the machine." << std::endl;
        return 1;
    }
    services::HostLocation location;
    // Parsing only examined the text; this step looks at the machine, so a well-formed path can
    // still fail here.
    if (!services::LocateOnHost(path, services::Access::Read, location)) {
        std::cerr << "ERROR: drive " << static_cast<char>(path.drive)
                  << ": does not exist on the machine, or a file stands where " << Utf8(args[0])
                  << " needs a folder." << std::endl;
        return 1;
    }
    // The path goes alone to standard output and errors go to standard error, so a script can
    // capture the result as it is.
    std::cout << location.path.string() << std::endl;
    return 0;
}

} // namespace winsim::tools
