// Velmora: registers a game with the Game Explorer and creates its task shortcuts (-add), or
// removes them again (-del).

#include <clocale>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <string>

#include "arg_list.h"
#include "debug_output.h"
#include "flows.h"
#include "guid_text.h"
#include "platform.h"
#include "report_line.h"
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

} // namespace

int wmain(int argc, wchar_t** argv) {
    // A C program starts in the "C" locale; this takes the user's for character conversion.
    std::setlocale(LC_CTYPE, "");
    std::cout << std::endl << "Velmora v 1.0." << std::endl;
    std::cout << "Game registration helper by the Velmora developers." << std::endl;

    const ArgList args = BuildArgList(argc, argv);
    // The program path, a command and one more entry are the least; PrintUsage does not return, so
    // args[1] below exists.
    if (args.size() < 3) {
        WriteLine(DebugErr(), "Too few arguments: ", args.size());
        PrintUsage();
    }

    GUID id = GUID_NULL;
    std::size_t commandPosition = 1;
    if (std::wcsncmp(args[1].c_str(), kGuidOption, kGuidOptionLength) == 0) {
        commandPosition = 2;
        const wchar_t* text = args[1].c_str() + kGuidOptionLength;
        // A text that cannot be read leaves the identifier zero, which the remove flow treats as
        // not given.
        if (SUCCEEDED(ParseGuidText(text, &id))) {
            WriteLine(std::cout, "GUID ", text, " obtained");
        }
    }
    WriteLine(DebugOut(), "GUID: ", DisplayForm(id));

    // The command sits at 1, or at 2 behind the option; with at least three entries both are in
    // range. Its case is ignored, unlike the option's.
    const std::wstring& command = args.at(commandPosition);
    WriteLine(DebugOut(), "Command: ", command);
    if (_wcsicmp(command.c_str(), L"-add") == 0) {
        RunAddFlow(args, commandPosition, &id);
    } else if (_wcsicmp(command.c_str(), L"-del") == 0) {
        RunRemoveFlow(args, commandPosition, &id);
    }

    WriteLine(std::cout, "done.");
    WriteLine(DebugOut(), "done.");
    return 0;
}
