// winsim init [--windows 7|11] [--acp N] [--network public|private|domain]: lays out a new
// machine of a Windows version.

#include <iostream>
#include <string>

#include "commands.h"
#include "core/machine.h"
#include "machine/machine_layout.h"

namespace winsim::tools {

namespace {

// A whole decimal number of at most 5 digits (every code page number fits).
bool ReadCodePage(const std::wstring& text, unsigned& codePage) {
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow. An empty
    // text is refused here because the loop would otherwise accept it as 0.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    // Cleared only after the length test. A wrong character later leaves a partial number behind,
    // so the caller must drop codePage when this returns false. For "1252" it goes 1, 12, 125,
    // 1252.
    codePage = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return false;
        }
        codePage = codePage * 10 + static_cast<unsigned>(c - L'0');
    }
    return true;
}

} // namespace

// Reads the options as pairs of a name and a value into settings, which keep their defaults for
// whatever is not named; without arguments the defaults alone are used. A repeated option
// overrides the earlier one.
int RunInitCommand(const std::vector<std::wstring>& args) {
    machine::MachineSettings settings;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& option = args[i];
        // A name in last place has no value after it, so it is refused like an unknown option.
        if (i + 1 == args.size() ||
            (option != L"--windows" && option != L"--acp" && option != L"--network")) {
            return UsageError("winsim init takes --windows 7|11, --acp CODEPAGE and --network "
                              "public|private|domain.");
        }
        // Moves i onto the value, so the loop's own step goes on to the next option name.
        const std::wstring& value = args[++i];
        if (option == L"--windows") {
            if (value == L"7") {
                settings.windows = machine::WindowsVersion::Windows7;
            } else if (value == L"11") {
                settings.windows = machine::WindowsVersion::Windows11;
            } else {
                return UsageError("--windows is 7 or 11, not '" + Utf8(value) + "'.");
            }
        } else if (option == L"--network") {
            if (value == L"public") {
                settings.network = machine::NewNetwork::Public;
            } else if (value == L"private") {
                settings.network = machine::NewNetwork::Private;
            } else if (value == L"domain") {
                settings.network = machine::NewNetwork::Domain;
            } else {
                return UsageError("--network is public, private or domain, not '" + Utf8(value) +
                                  "'.");
            }
        } else if (!ReadCodePage(value, settings.ansiCodePage)) {
            return UsageError("--acp is a code page number, not '" + Utf8(value) + "'.");
        }
    }
    // Reached only when every argument was accepted, so a bad one leaves no half-made machine.
    if (const core::Result laidOut = machine::LayOutNewMachine(core::MachineDirectory(), settings);
        !laidOut) {
        return PrintError(laidOut.cause() + ".", 1);
    }
    std::cout << "A new Windows "
              << (settings.windows == machine::WindowsVersion::Windows7 ? "7" : "11")
              << " machine (code page " << settings.ansiCodePage << ") in "
              << core::MachineDirectory().string() << std::endl;
    return 0;
}

} // namespace winsim::tools
