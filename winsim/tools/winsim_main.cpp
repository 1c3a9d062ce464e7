// winsim: looks at and sets up the simulated machine, for people and for tests.

#include <cwctype>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "core/machine.h"
#include "core/utf.h"
#include "core/windows_codes.h"
#include "machine/machine_layout.h"
#include "project_version.h"
#include "winsim/crt.h"

namespace winsim::tools {
namespace {

// Starts the winsim tool and holds the printing and switch helpers that its subcommands share.
// wmain answers help and version itself, looks any other first argument up in kSubcommands, opens
// the machine unless the subcommand is init, and returns the handler's result as the exit code.
// PrintUsage walks the same table, so a new entry there is both dispatched and listed in the usage
// text. UsageError and PrintError write to standard error and return an exit code, which lets
// callers report and return in one statement.
struct Subcommand {
    const wchar_t* word;
    int (*run)(const std::vector<std::wstring>& args);
    const char* usage; // its lines of the usage text
};

// One entry per subcommand word.
const Subcommand kSubcommands[] = {
    {L"init", RunInitCommand,
     "  winsim init [--windows 7|11] [--acp CODEPAGE] [--network public|private|domain]\n"},
    {L"network", RunNetworkCommand, "  winsim network [public|private|domain]\n"},
    {L"reg", RunRegCommand,
     "  winsim reg query KEY [/v NAME | /ve] [/s]\n"
     "  winsim reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
     "  winsim reg delete KEY [/v NAME | /ve | /va] [/f]\n"
     "  winsim reg export KEY FILE [/y]\n"
     "  winsim reg import FILE\n"},
    {L"path", RunPathCommand, "  winsim path WINDOWS_PATH\n"},
    {L"snapshot", RunSnapshotCommand,
     "  winsim snapshot NAME [/f]\n"
     "  winsim snapshot /list\n"
     "  winsim snapshot /delete NAME\n"},
    {L"diff", RunDiffCommand, "  winsim diff NAME [/registry] [/files] [/full] [/json]\n"},
};

} // namespace

std::string Utf8(std::wstring_view text) {
    return winsim::core::EncodeUtf8(text);
}

// The stream is a parameter because requested help goes to standard output, while UsageError sends
// the same text to standard error.
void PrintUsage(std::ostream& out) {
    out << "Usage:\n";
    // Lines appear in table order, and each usage string must end with its own newline, as none is
    // added here.
    for (const Subcommand& subcommand : kSubcommands) {
        out << subcommand.usage;
    }
    out << "  winsim --help\n"
           "  winsim --version\n"
           "\n"
           "init lays out a new machine in a missing or empty machine directory: --windows 7\n"
           "has the Game Explorer (Windows Vista to Windows 10 version 1709), 11 (the default,\n"
           "also what a machine laid out on first use is) has none; --acp sets the ANSI code\n"
           "page (1252 by default; 1250, 1251 and 65001 have tables too); --network the category\n"
           "of the network it is on (a 11's is public, a 7's private; domain joins a domain).\n"
           "network prints that category, which decides the firewall profile in force, or moves\n"
           "the machine to a network of another (public or private leaves the domain).\n"
           "KEY starts with HKLM or HKCU (or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER).\n"
           "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD,\n"
           "REG_BINARY or REG_NONE. REG_DWORD and REG_QWORD data are decimal or 0x and hex\n"
           "digits; REG_BINARY data are hex digits; REG_MULTI_SZ strings are separated by \\0\n"
           "or by /s SEPARATOR. /f answers yes to every question; without it, reg add and\n"
           "reg delete ask before they overwrite or delete. reg export writes the registry\n"
           "editor's text (UTF-16LE) and asks before it overwrites FILE unless /y is given;\n"
           "reg import reads that text in UTF-16LE or UTF-8.\n"
           "WINDOWS_PATH is a path such as 'C:\\Users'; its host path is printed.\n"
           "snapshot records both registry roots and every file and folder below the drives\n"
           "under NAME in the machine directory; /f replaces a snapshot of that name.\n"
           "diff prints what changed since the snapshot NAME, one line a change marked + (added),\n"
           "- (removed) or ~ (changed); /registry or /files limits it, /json prints JSON. Its\n"
           "exit code is 0 when nothing changed, 1 when something did and 2 for an error.\n"
           "\n"
           "The machine is kept in $WINSIM_DIR, else $XDG_DATA_HOME/winsim, else\n"
           "~/.local/share/winsim; WINSIM_ELEVATED=0 runs as a standard user.\n";
}

int UsageError(const std::string& message) {
    std::cerr << "ERROR: " << message << "\n\n";
    PrintUsage(std::cerr);
    std::cerr.flush();
    return 1;
}

int PrintError(const std::string& message, int exitCode) {
    std::cerr << "ERROR: " << message << std::endl;
    return exitCode;
}

// Denied access is put in words; any other fault is turned into its Win32 code and shown as a
// number. The exit code is 1 either way.
int RegistryCallError(const core::Result& failed) {
    if (failed == core::Fault::AccessDenied) {
        return PrintError("Access is denied.", 1);
    }
    // The registry function's own code, as reg gives it.
    return PrintError("The registry call failed with error " +
                          std::to_string(core::Win32CodeOf(failed)) + ".",
                      1);
}

// Matches a slash or a dash followed by the name, ignoring the case of the argument. The name
// itself must be passed in lower case and without its prefix, because only the argument is folded.
bool IsSwitch(std::wstring_view arg, std::wstring_view name) {
    // The length test comes first and also covers an empty argument, whose size 0 can never equal
    // the name's size plus one, so arg[0] is not looked at. For /F against f the sizes are 2 and 1
    // + 1, and the F is then lowered to match.
    if (arg.size() != name.size() + 1 || (arg[0] != L'/' && arg[0] != L'-')) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(arg[i + 1])) != static_cast<wint_t>(name[i])) {
            return false;
        }
    }
    return true;
}

} // namespace winsim::tools

int wmain(int argc, wchar_t** argv) {
    // Must precede the read of argv[1], which holds no argument when only the program name was
    // given.
    if (argc < 2) {
        return winsim::tools::UsageError("No subcommand given.");
    }
    const std::wstring word = argv[1];
    if (word == L"--help" || word == L"-h" || word == L"/?") {
        winsim::tools::PrintUsage(std::cout);
        return 0;
    }
    if (word == L"--version") {
        // The version is joined to the text as adjacent string literals, so PROJECT_VERSION_TEXT
        // has to be a literal and not a variable.
        std::cout << "winsim " PROJECT_VERSION_TEXT "\n";
        return 0;
    }
    for (const winsim::tools::Subcommand& subcommand : winsim::tools::kSubcommands) {
        if (word == subcommand.word) {
            // init lays out a machine in a missing or empty directory, so none is opened ahead of
            // it. The test compares the handler and not the word, so it still holds if the word in
            // the table changes.
            if (subcommand.run != winsim::tools::RunInitCommand) {
                const winsim::core::Result opened =
                    winsim::machine::OpenMachine(winsim::core::MachineDirectory());
                if (!opened) {
                    // Exit code 2 tells a machine that cannot be opened from the 1 that usage
                    // errors give.
                    return winsim::tools::PrintError(opened.cause() + ".", 2);
                }
            }
            // Drops the program name and the subcommand word: winsim reg query HKLM has argc 4 and
            // passes on query and HKLM. With argc 2 the range is empty and the handler gets an
            // empty vector.
            return subcommand.run(std::vector<std::wstring>(argv + 2, argv + argc));
        }
    }
    return winsim::tools::UsageError("Unknown subcommand '" + winsim::tools::Utf8(word) + "'.");
}
