#include <iostream>
#include <string>

#include "debug_output.h"
#include "flows.h"
#include "game_explorer_registration.h"
#include "game_tasks.h"
#include "missing_windows_declarations.h"
#include "parent_directory.h"
#include "platform.h"
#include "report_line.h"
#include "tokenizer.h"
#include "velmora_usage.h"

namespace {

// Task line fields by position.
constexpr std::size_t kNameField = 0;
constexpr std::size_t kPathField = 1;
constexpr std::size_t kKindField = 2;
constexpr std::size_t kArgumentsField = 3;

// A task line that gives no task is a failure like any other: an installer learns of it from
// standard error, where the line itself is the subject, since it may have no usable name.
void ReportSkippedLine(const std::wstring& line, const char* reason) {
    WriteLine(std::cerr, "task line ", line, " not added. ", reason);
    WriteLine(DebugErr(), "task line ", line, " not added. ", reason);
}

// Makes one task from a task line; counters are the play and the support task counts so far.
void AddTask(const std::wstring& line, int scope, GUID* id, int counters[2]) {
    WriteLine(DebugOut(), "Task line: ", line);
    Tokenizer tokenizer(L";", true, L"\"'");
    tokenizer.trim = true;
    tokenizer.Tokenize(line.c_str(), line.size());
    if (tokenizer.TokenCount() < 3) {
        WriteLine(DebugOut(), "Skipped because of too few parameters");
        ReportSkippedLine(line, "Too few parameters");
        return;
    }
    const int support = _wcsicmp(tokenizer.Token(kKindField).c_str(), L"support") == 0 ? 1 : 0;
    const std::wstring arguments =
        tokenizer.TokenCount() > kArgumentsField ? tokenizer.Token(kArgumentsField) : L"";
    const std::wstring& name = tokenizer.Token(kNameField);
    if (name.empty()) {
        WriteLine(std::cout, "Task name is empty");
        WriteLine(DebugOut(), "Task name is empty. Skipped");
        ReportSkippedLine(line, "Task name is empty");
        return;
    }
    const int index = counters[support];
    const HRESULT created =
        CreateGameTask(scope, id, support, index, name.c_str(), tokenizer.Token(kPathField).c_str(),
                       arguments.empty() ? nullptr : arguments.c_str());
    if (SUCCEEDED(created)) {
        WriteLine(std::cout, "task ", name, " added at ", index);
        WriteLine(DebugOut(), "task ", name, " added at ", index);
        ++counters[support];
    } else {
        // The index stays free for the next task of the kind.
        WriteLine(std::cerr, "task ", name, " not added.");
        WriteLine(DebugErr(), "task ", name, " not added.");
    }
}

} // namespace

void RunAddFlow(const ArgList& args, std::size_t commandPosition, GUID* id) {
    if (args.size() < commandPosition + 3) {
        WriteLine(DebugOut(), "Too few arguments for add: ", args.size());
        PrintUsage();
    }
    const std::wstring& scopeWord = args[commandPosition + 1];
    const int scope =
        _wcsicmp(scopeWord.c_str(), L"current") == 0 ? GIS_CURRENT_USER : GIS_ALL_USERS;
    const std::wstring& binaryPath = args[commandPosition + 2];
    const std::wstring installDirectory = ParentDirectory(binaryPath);

    WriteLine(DebugOut(), "User: ", scopeWord);
    WriteLine(DebugOut(), "bin:", binaryPath);
    WriteLine(DebugOut(), "install:", installDirectory);

    if (FAILED(GameExplorerAdd(binaryPath.c_str(), installDirectory.c_str(), scope, id))) {
        WriteLine(std::cerr, binaryPath, " not added.");
        WriteLine(DebugErr(), binaryPath, " not added.");
        return;
    }
    WriteLine(DebugOut(), "Game added. Adding tasks...");

    int counters[2] = {0, 0}; // play, support
    for (std::size_t entry = commandPosition + 3; entry < args.size(); ++entry) {
        AddTask(args[entry], scope, id, counters);
    }
}
