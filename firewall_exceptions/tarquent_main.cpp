// Tarquent: adds a game's executable to the firewall's authorized applications (-add),
// removes it (-del), or says whether it may be launched for multiplayer play (-can).

#include <clocale>
#include <iostream>
#include <string>

#include "arg_list.h"
#include "debug_output.h"
#include "file_stem.h"
#include "firewall_operations.h"
#include "platform.h"
#include "report_line.h"
#include "tarquent_usage.h"

// Runs one command per process. PrintUsage does not return, so whatever passes the two checks
// below has both a command and a path. The exit code is then 0 whether the operation succeeds or
// fails: the outcome shows only in the text, success on standard output and failure on standard
// error.
int wmain(int argc, wchar_t** argv) {
    // _wcsicmp folds case by LC_CTYPE, so the environment's locale is set before any command is
    // compared.
    std::setlocale(LC_CTYPE, "");
    std::cout << std::endl << "Tarquent v 1.0." << std::endl;
    std::cout << "Firewall exception helper by the Tarquent developers." << std::endl;

    const ArgList args = BuildArgList(argc, argv);
    const std::size_t count = args.size();
    // The program's own name counts too: "-add" without a path makes 2 and ends in the usage text.
    if (count < 3) {
        WriteLine(DebugErr(), "Too few arguments: ", count);
        PrintUsage();
    }
    const std::wstring& command = args[1];
    const std::wstring& path = args[2];
    if (_wcsicmp(command.c_str(), L"\\?") == 0 || _wcsicmp(command.c_str(), L"/?") == 0) {
        PrintUsage();
    }

    // Every result line goes to its debug channel first, then to the console.
    WriteLine(DebugOut(), "Command: ", command);
    WriteLine(DebugOut(), "bin:", path);
    if (_wcsicmp(command.c_str(), L"-add") == 0) {
        WriteLine(DebugOut(), "adding...");
        // A name given as an argument is used as it stands, even when empty; otherwise
        // "C:\Games\game.exe" is listed as "game".
        const std::wstring name = count > 3 ? args[3] : FileStem(path);
        WriteLine(DebugOut(), "Friendly name:", name);
        if (FAILED(FirewallAdd(path.c_str(), name.c_str()))) {
            WriteLine(DebugErr(), name, " not added.");
            WriteLine(std::cerr, name, " not added.");
        } else {
            WriteLine(DebugOut(), name, " added.");
            WriteLine(std::cout, name, " added.");
        }
    } else if (_wcsicmp(command.c_str(), L"-del") == 0) {
        WriteLine(DebugOut(), "removing...");
        if (FAILED(FirewallRemove(path.c_str()))) {
            WriteLine(DebugErr(), path, " not removed.");
            WriteLine(std::cerr, path, " not removed.");
        } else {
            WriteLine(DebugOut(), path, " removed.");
            WriteLine(std::cout, path, " removed.");
        }
    } else if (_wcsicmp(command.c_str(), L"-can") == 0) {
        WriteLine(DebugOut(), "checking...");
        // False also covers a firewall that could not be asked, such as one without a current
        // profile.
        if (FirewallCanLaunch(path.c_str())) {
            WriteLine(DebugOut(), path, " can be launched.");
            WriteLine(std::cout, path, " can be launched.");
        } else {
            WriteLine(DebugErr(), path, " cannot be launched.");
            WriteLine(std::cerr, path, " cannot be launched.");
        }
    }

    WriteLine(DebugOut(), "done.");
    WriteLine(std::cout, "done.");
    return 0;
}
