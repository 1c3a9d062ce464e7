// Velmora: registers a game with the Game Explorer and creates its task shortcuts (-add), or
// removes them again (-del).

#include <clocale>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <string>

#include "arg_list.h"
#include "debug_output.h"
#include "error_line_count.h"
#include "flows.h"
#include "guid_text.h"
#include "platform.h"
#include "report_line.h"
#include "run_options.h"
#include "system_handles.h"
#include "velmora_usage.h"

namespace {

constexpr wchar_t kGuidOption[] = L"-guid:";
// Characters of the option without its NUL, so the comparison tests a prefix and the identifier
// starts right behind it.
constexpr std::size_t kGuidOptionLength = 6;

// The unbraced lower-case form for the debug line.
std::string DisplayForm(GUID id) {
    RpcString text;
    if (UuidToStringA(&id, text.Receive()) != RPC_S_OK || !text) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(text.Get()));
}

// The leading options, before the command word, in any order.
struct LeadingOptions {
    bool strict = false;
    std::size_t guidEntry = 0; // 0: no -guid: option
    std::size_t taken = 0;     // entries they occupy, from entry 1 on
    std::size_t added = 0;     // of those, the options beyond -guid:
};

bool IsGuidOption(const std::wstring& entry) {
    return std::wcsncmp(entry.c_str(), kGuidOption, kGuidOptionLength) == 0;
}

LeadingOptions TakeLeadingOptions(const ArgList& args) {
    LeadingOptions options;
    for (std::size_t entry = 1; entry < args.size(); ++entry) {
        if (IsOptionWord(args[entry], kStrictOption)) {
            options.strict = true;
            ++options.added;
        } else if (options.guidEntry == 0 && IsGuidOption(args[entry])) {
            options.guidEntry = entry;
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
    std::cout << std::endl << "Velmora v 1.0." << std::endl;
    std::cout << "Game registration helper by the Velmora developers." << std::endl;

    const ArgList args = BuildArgList(argc, argv);
    const LeadingOptions options = TakeLeadingOptions(args);
    // The options beyond -guid: shift the whole command line, the count check included.
    if (args.size() - options.added < 3) {
        WriteLine(DebugErr(), "Too few arguments: ", args.size());
        PrintUsage();
    }

    GUID id = GUID_NULL;
    const std::size_t commandPosition = 1 + options.taken;
    if (options.guidEntry != 0) {
        const std::wstring& option = args[options.guidEntry];
        const wchar_t* text = option.c_str() + kGuidOptionLength;
        if (SUCCEEDED(ParseGuidText(text, &id))) {
            WriteLine(std::cout, "GUID ", text, " obtained");
        } else {
            // The run goes on without it, as installers expect; but the game would then be
            // registered, or looked for, under another identifier, which the installer must see.
            WriteLine(std::cerr, option, " is not a game identifier.");
            WriteLine(DebugErr(), option, " is not a game identifier.");
        }
    }
    WriteLine(DebugOut(), "GUID: ", DisplayForm(id));

    const std::wstring& command = args.at(commandPosition);
    WriteLine(DebugOut(), "Command: ", command);
    if (_wcsicmp(command.c_str(), L"-add") == 0) {
        RunAddFlow(args, commandPosition, &id);
    } else if (_wcsicmp(command.c_str(), L"-del") == 0) {
        RunRemoveFlow(args, commandPosition, &id);
    } else {
        // A mistyped command word must not pass for a run that did its work.
        WriteLine(std::cerr, command, " is not a command.");
        WriteLine(DebugErr(), command, " is not a command.");
        PrintUsage();
    }

    WriteLine(std::cout, "done.");
    WriteLine(DebugOut(), "done.");
    return RunExitCode(options.strict, errorLines.Lines());
}
