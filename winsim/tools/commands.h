#pragma once
// The subcommands of the winsim command. Each takes the arguments after its own word and
// returns the exit code: 0 for success, 1 for bad arguments (after the usage) or a failure.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace winsim::tools {

// winsim init [--windows 7|11] [--acp N] [--network public|private|domain]: lays out a new
// machine (init_command.cpp)
int RunInitCommand(const std::vector<std::wstring>& args);

// winsim reg query|add|delete|export|import ... (reg_command.cpp; export and import in
// reg_import_export_command.cpp)
int RunRegCommand(const std::vector<std::wstring>& args);

// winsim network [public|private|domain]: prints the category of the machine's network, or
// moves the machine to a network of that category (network_command.cpp)
int RunNetworkCommand(const std::vector<std::wstring>& args);

// winsim path 'C:\...': prints the host path of a Windows path (path_command.cpp)
int RunPathCommand(const std::vector<std::wstring>& args);

// winsim snapshot NAME [/f] | /list | /delete NAME (snapshot_command.cpp)
int RunSnapshotCommand(const std::vector<std::wstring>& args);

// winsim diff NAME [/registry] [/files] [/full] [/json]: exit code 0 when nothing changed, 1 when
// something did, 2 for an error (diff_command.cpp)
int RunDiffCommand(const std::vector<std::wstring>& args);

// Shared by the subcommands (winsim_main.cpp).
std::string Utf8(std::wstring_view text);
void PrintUsage(std::ostream& out);
// Prints "ERROR: <message>" and the usage on standard error; returns 1.
int UsageError(const std::string& message);
// Prints "ERROR: <message>" on standard error; returns exitCode.
int PrintError(const std::string& message, int exitCode);
// Prints why a registry call failed as reg does ("Access is denied." or "The registry call
// failed with error N.", N its Windows code); returns 1.
int RegistryCallError(const core::Result& failed);
// Whether arg is the switch /name or -name, its letters in either case (name in lower case).
bool IsSwitch(std::wstring_view arg, std::wstring_view name);

} // namespace winsim::tools
