// Tarquent: adds a game's executable to the firewall's authorized applications (-add),
// removes it (-del), or says whether it may be launched for multiplayer play (-can); with
// -profiles:, through the firewall's rules for those profiles.

#include <clocale>
#include <iostream>
#include <string>

#include "arg_list.h"
#include "debug_output.h"
#include "error_line_count.h"
#include "file_stem.h"
#include "firewall_operations.h"
#include "firewall_rule_operations.h"
#include "platform.h"
#include "profiles_option.h"
#include "report_line.h"
#include "run_options.h"
#include "tarquent_usage.h"

namespace {

// The leading options, before the command word.
struct LeadingOptions {
    bool strict = false;
    bool byProfiles = false; // -profiles: was given
    long profiles = 0;       // its NET_FW_PROFILE_TYPE2 bits
    std::size_t taken = 0;   // entries they occupy, from entry 1 on
};

// A wrong leading option is a wrong command line: the line on standard error, then the usage.
[[noreturn]] void RefuseOption(const std::wstring& entry, const char* text) {
    WriteLine(DebugErr(), entry, text);
    WriteLine(std::cerr, entry, text);
    PrintUsage();
}

LeadingOptions TakeLeadingOptions(const ArgList& args) {
    LeadingOptions options;
    for (std::size_t entry = 1; entry < args.size(); ++entry) {
        if (IsOptionWord(args[entry], kStrictOption)) {
            options.strict = true;
        } else if (IsProfilesOption(args[entry])) {
            if (options.byProfiles) {
                RefuseOption(args[entry], " is a second list of profiles.");
            }
            if (!ReadProfilesOption(args[entry], options.profiles)) {
                RefuseOption(args[entry], " is not a list of profiles.");
            }
            options.byProfiles = true;
        } else {
            break;
        }
        ++options.taken;
    }
    return options;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const ErrorLineCount errorLines;
    std::setlocale(LC_CTYPE, "");
    std::cout << std::endl << "Tarquent v 1.0." << std::endl;
    std::cout << "Firewall exception helper by the Tarquent developers." << std::endl;

    const ArgList args = BuildArgList(argc, argv);
    const std::size_t count = args.size();
    const LeadingOptions options = TakeLeadingOptions(args);
    // The command word, the path and the name follow the leading options.
    const std::size_t commandPosition = 1 + options.taken;
    if (count < commandPosition + 2) {
        WriteLine(DebugErr(), "Too few arguments: ", count);
        PrintUsage();
    }
    const std::wstring& command = args[commandPosition];
    const std::wstring& path = args[commandPosition + 1];
    if (_wcsicmp(command.c_str(), L"\\?") == 0 || _wcsicmp(command.c_str(), L"/?") == 0) {
        PrintUsage();
    }

    // Every result line goes to its debug channel first, then to the console.
    WriteLine(DebugOut(), "Command: ", command);
    WriteLine(DebugOut(), "bin:", path);
    if (_wcsicmp(command.c_str(), L"-add") == 0) {
        WriteLine(DebugOut(), "adding...");
        const std::wstring name =
            count > commandPosition + 2 ? args[commandPosition + 2] : FileStem(path);
        WriteLine(DebugOut(), "Friendly name:", name);
        const HRESULT added =
            options.byProfiles
                ? FirewallAddForProfiles(path.c_str(), name.c_str(), options.profiles)
                : FirewallAdd(path.c_str(), name.c_str());
        if (FAILED(added)) {
            WriteLine(DebugErr(), name, " not added.");
            WriteLine(std::cerr, name, " not added.");
        } else {
            WriteLine(DebugOut(), name, " added.");
            WriteLine(std::cout, name, " added.");
        }
    } else if (_wcsicmp(command.c_str(), L"-del") == 0) {
        WriteLine(DebugOut(), "removing...");
        const HRESULT removed = options.byProfiles
                                    ? FirewallRemoveForProfiles(path.c_str(), options.profiles)
                                    : FirewallRemove(path.c_str());
        if (FAILED(removed)) {
            WriteLine(DebugErr(), path, " not removed.");
            WriteLine(std::cerr, path, " not removed.");
        } else {
            WriteLine(DebugOut(), path, " removed.");
            WriteLine(std::cout, path, " removed.");
        }
    } else if (_wcsicmp(command.c_str(), L"-can") == 0) {
        WriteLine(DebugOut(), "checking...");
        if (options.byProfiles ? FirewallCanLaunchInCurrentProfiles(path.c_str())
                               : FirewallCanLaunch(path.c_str())) {
            WriteLine(DebugOut(), path, " can be launched.");
            WriteLine(std::cout, path, " can be launched.");
        } else {
            WriteLine(DebugErr(), path, " cannot be launched.");
            WriteLine(std::cerr, path, " cannot be launched.");
        }
    } else {
        // A mistyped command word must not pass for a run that did its work.
        WriteLine(DebugErr(), command, " is not a command.");
        WriteLine(std::cerr, command, " is not a command.");
        PrintUsage();
    }

    WriteLine(DebugOut(), "done.");
    WriteLine(std::cout, "done.");
    return RunExitCode(options.strict, errorLines.Lines());
}
