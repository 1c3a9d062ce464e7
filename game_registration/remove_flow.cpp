/*
 * Removes a registered game: its task folders first, then its Game Explorer entry. Both steps are
 * addressed by the identifier; the binary's path serves to look that up when the caller has none,
 * and otherwise appears only in messages. The result of each step is reported, not returned.
 */
#include <cstring>
#include <iostream>
#include <string>

#include "debug_output.h"
#include "flows.h"
#include "game_explorer_registration.h"
#include "game_tasks.h"
#include "installed_game_lookup.h"
#include "platform.h"
#include "report_line.h"
#include "velmora_usage.h"

namespace {

// Unset while all sixteen bytes are zero.
bool IsUnset(const GUID* id) {
    const GUID zero = {};
    return std::memcmp(id, &zero, sizeof(GUID)) == 0;
}

} // namespace

void RunRemoveFlow(const ArgList& args, std::size_t commandPosition, GUID* id) {
    // After PrintUsage nothing below runs, so the path entry exists; with commandPosition 1, three
    // entries are enough.
    if (args.size() < commandPosition + 2) {
        WriteLine(DebugErr(), "Too few arguments: ", args.size());
        PrintUsage();
    }
    const std::wstring& binaryPath = args[commandPosition + 1];
    WriteLine(DebugOut(), "Bin path: ", binaryPath);

    if (IsUnset(id)) {
        WriteLine(DebugOut(), "Retrieving GUID... ");
        if (FAILED(LookupInstalledGameId(binaryPath.c_str(), id))) {
            WriteLine(std::cerr, binaryPath, " not removed. Cannot retrieve information");
            WriteLine(DebugErr(), binaryPath, " not removed. Cannot retrieve information");
            return;
        }
    }

    if (SUCCEEDED(RemoveGameTasks(id))) {
        WriteLine(std::cout, binaryPath, " tasks removed.");
        WriteLine(DebugOut(), binaryPath, " tasks removed.");
    } else {
        WriteLine(DebugErr(), binaryPath, " tasks not removed.");
    }

    // Runs even when the tasks stayed, so one failure does not keep the other step from being
    // tried.
    if (SUCCEEDED(GameExplorerRemove(id))) {
        WriteLine(std::cout, binaryPath, " removed.");
        WriteLine(DebugOut(), binaryPath, " removed.");
    } else {
        WriteLine(std::cerr, binaryPath, " not removed. Cannot remove");
        WriteLine(DebugErr(), binaryPath, " not removed. Cannot remove");
    }
}
