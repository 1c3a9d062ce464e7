// winsim network [public|private|domain]: the category of the network the machine is on.

#include <iostream>
#include <string>

#include "commands.h"
#include "services/network/network_location.h"

namespace winsim::tools {

// Without an argument it prints the category of the current network; with one it turns the name
// into a category and moves the machine there, reporting a failed move as a failed registry call.
int RunNetworkCommand(const std::vector<std::wstring>& args) {
    using services::NetworkCategory;
    if (args.empty()) {
        std::cout << Utf8(services::CategoryName(services::CurrentNetworkCategory())) << std::endl;
        return 0;
    }
    NetworkCategory category = NetworkCategory::Public;
    // The count is tested first, so a second argument is refused before anything moves.
    if (args.size() > 1 || !services::CategoryFromName(args[0], category)) {
        return UsageError("winsim network takes public, private or domain.");
    }
    if (const core::Result moved = services::MoveToNetwork(category); !moved) {
        return RegistryCallError(moved);
    }
    return 0;
}

} // namespace winsim::tools
