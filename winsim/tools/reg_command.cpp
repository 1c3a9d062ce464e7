// winsim reg: the platform's reg command (query, add, delete, export, import) on the
// simulated registry. This file parses the arguments and queries, adds and deletes.

#include <cwctype>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "core/case_rule.h"
#include "core/utf.h"
#include "core/windows_codes.h"
#include "reg_command.h"
#include "reg_value_data.h"
#include "registry/registry_names.h"
#include "registry/registry_store.h"
#include "registry_value_text.h"
#include "winsim/registry.h"

#include "registry_key.h"

namespace winsim::tools {
namespace {

using core::Fault;
using core::FromWin32Code;
using core::Result;

// Runs reg's operations on the simulated registry through the Win32 registry functions.
// RunRegCommand hands import and export over early; for the rest it fills one Options from the key
// (ParseKey) and then the switches (ParseSwitches), which Query, Add or Delete carries out. These
// turn Win32 codes into a Result and let Failure choose the message and exit code. Query prints
// while it walks the keys, whereas Add and Delete make their checks first and ask through
// Confirmed before they overwrite or delete.
constexpr const char* kNotFound =
    "The system was unable to find the specified registry key or value.";

// Folds the words of the command line that are compared with upper-case literals: operation,
// switch, type and root name. Value names, data and separators do not pass through it and keep the
// case they were typed in.
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return text;
}

// Reads the switches after the key; fails with InvalidParameter, the cause saying what is
// wrong.
Result ParseSwitches(const std::vector<std::wstring>& args, Options& options) {
    const auto refuse = [](std::string why) {
        return Result::Failure(Fault::InvalidParameter, std::move(why));
    };
    // The verb must be in upper case by now, as RunRegCommand makes it. It decides what a switch
    // means: /s is recursion for query and a separator for add, and delete refuses it.
    const bool query = options.verb == L"QUERY";
    const bool add = options.verb == L"ADD";
    bool valueSwitch = false;
    // The operation and the key stand at 0 and 1 and are handled by the caller.
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg.size() < 2 || (arg[0] != L'/' && arg[0] != L'-')) {
            return refuse("Unexpected argument '" + Utf8(arg) + "'.");
        }
        const std::wstring name = Upper(arg.substr(1));
        // Takes the following argument as the operand and moves i past it, so the loop does not
        // read it as a switch. The operand is not inspected: after /d, the text /x is data. When
        // the switch came last, i stays and the result is false.
        const auto next = [&](std::wstring& into) {
            if (i + 1 >= args.size()) {
                return false;
            }
            into = args[++i];
            return true;
        };
        std::wstring operand;
        if (name == L"V" || name == L"VE" || name == L"VA") {
            // One flag covers all three, so a second /v is refused too. Delete relies on this:
            // valueName and allValues are never both set.
            if (valueSwitch) {
                return refuse("Give only one of /v, /ve and /va.");
            }
            valueSwitch = true;
            if (name == L"V") {
                if (!next(operand)) {
                    return refuse("/v needs a value name.");
                }
                options.valueName = operand;
            } else if (name == L"VE") {
                // An empty name asks for the default value, whereas an unset valueName means that
                // no value was asked for.
                options.valueName = L"";
            } else if (options.verb == L"DELETE") {
                options.allValues = true;
            } else {
                return refuse("/va is only for reg delete.");
            }
        } else if (name == L"S" && query) {
            options.recursive = true;
        } else if (name == L"S" && add) {
            if (!next(operand) || operand.empty()) {
                return refuse("/s needs a separator.");
            }
            options.separator = operand;
        } else if (name == L"F" && !query) {
            // Makes Confirmed agree without asking. Query asks nothing, so there /f ends as an
            // unknown switch.
            options.force = true;
        } else if (name == L"T" && add) {
            if (!next(operand)) {
                return refuse("/t needs a type.");
            }
            options.type = Upper(operand);
        } else if (name == L"D" && add) {
            if (!next(operand)) {
                return refuse("/d needs data.");
            }
            options.data = operand;
        } else {
            return refuse("Unknown switch '" + Utf8(arg) + "' for reg " + Utf8(args[0]) + ".");
        }
    }
    return Result::Success();
}

} // namespace

bool ParseKey(const std::wstring& text, Options& options) {
    const std::size_t slash = text.find(L'\\');
    const std::wstring root = Upper(text.substr(0, slash));
    if (root == L"HKLM" || root == L"HKEY_LOCAL_MACHINE") {
        options.root = HKEY_LOCAL_MACHINE;
        options.rootName = L"HKEY_LOCAL_MACHINE";
    } else if (root == L"HKCU" || root == L"HKEY_CURRENT_USER") {
        options.root = HKEY_CURRENT_USER;
        options.rootName = L"HKEY_CURRENT_USER";
    } else {
        return false;
    }
    // Without a backslash, slash + 1 would wrap to 0 and the root's name would be taken as the
    // subkey.
    options.subkey = slash == std::wstring::npos ? L"" : text.substr(slash + 1);
    while (!options.subkey.empty() && options.subkey.back() == L'\\') {
        options.subkey.pop_back();
    }
    // The split names are dropped; the call only checks the form, refusing HKLM\A\\B and HKLM\\A.
    registry::KeyPath path;
    return registry::SplitKeyPath(options.subkey, path);
}

// ---- Failures ----

int Failure(const Result& status, const Options& options) {
    // A key that was deleted after it was opened is reported like one that was never there.
    if (status == Fault::NotFound || status == Fault::KeyDeleted) {
        return PrintError(kNotFound, 1);
    }
    if (status == Fault::RegistryCorrupt || status == Fault::RegistryIoFailed) {
        // The machine itself is at fault, not the request: exit code 2, as for every error.
        // What the store recorded of the root, or else the failure's own cause (a failure
        // beside the databases, such as an import's note).
        std::string problem = registry::DescribeStoreProblem(options.Root());
        if (problem.empty()) {
            problem = status.cause();
        }
        return PrintError("The registry store cannot be used: " + problem, 2);
    }
    return RegistryCallError(status);
}

// Only an answer that begins with y or Y agrees. An empty line or the end of the input counts as
// no, so a script that supplies no input changes nothing unless it passes /f.
bool Confirmed(const Options& options, const std::wstring& question) {
    if (options.force) {
        return true;
    }
    std::cout << Utf8(question) << " (Yes/No)? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) || answer.empty() ||
        (answer[0] != 'y' && answer[0] != 'Y')) {
        std::cout << "The operation was cancelled by the user." << std::endl;
        return false;
    }
    return true;
}

namespace {

// ---- Query ----

// A name in a line of the output, its control characters escaped: a name cannot end the line
// or forge another.
std::string LineText(const std::wstring& name) {
    return core::WithControlCharactersEscaped(Utf8(name));
}

void PrintValue(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    std::cout << "    " << (name.empty() ? std::string("(Default)") : LineText(name)) << "    "
              << snapshot::RegistryTypeName(type) << "    "
              << snapshot::RegistryDataText(type, data) << "\n";
}

struct ValueEntry {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Appends the values in the order of enumeration. After a failure the vector may hold the first
// few, so callers use it only on success.
Result ReadValues(HKEY key, std::vector<ValueEntry>& values) {
    // A value name has at most 16383 characters, so it fits with its NUL, and ERROR_MORE_DATA can
    // only mean that the data buffer is too short.
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(256);
    for (DWORD index = 0;; ++index) {
        // The call overwrites both lengths with what it returned, so each turn must set them to
        // the full buffer sizes again.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        auto dataSize = static_cast<DWORD>(data.size());
        const LONG status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                          data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            return Result::Success();
        }
        if (status == ERROR_MORE_DATA) {
            // dataSize now holds the size needed: a value of 1000 bytes grows the buffer from 256
            // to 1000. The decrement cancels the loop's increment so that the same index is read
            // again, even at 0, where the unsigned index wraps and comes back.
            data.resize(dataSize);
            --index;
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return FromWin32Code(status);
        }
        // The buffer may be larger than this value and hold bytes of an earlier one, so only the
        // first dataSize bytes are copied.
        values.push_back({std::wstring(name.data(), nameLength), type,
                          std::vector<BYTE>(data.begin(), data.begin() + dataSize)});
    }
}

Result ReadSubkeys(HKEY key, std::vector<std::wstring>& names) {
    // A key name has at most 255 characters, and its NUL takes the last place.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        const LONG status =
            RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            return Result::Success();
        }
        if (status != ERROR_SUCCESS) {
            return FromWin32Code(status);
        }
        names.emplace_back(name, length);
    }
}

// The values and subkey names of the key at relative below root.
Result ReadKey(HKEY root, const std::wstring& relative, std::vector<ValueEntry>& values,
               std::vector<std::wstring>& subkeys) {
    HKEY opened = nullptr;
    Result status = FromWin32Code(RegOpenKeyExW(root, relative.c_str(), 0, KEY_READ, &opened));
    const RegistryKey key(opened);
    if (!status) {
        return status;
    }
    status = ReadValues(key.Get(), values);
    if (status) {
        status = ReadSubkeys(key.Get(), subkeys);
    }
    return status;
}

// Prints the block of one key and, with /s, of every key below it, walking the tree with a
// stack of its own; counts the blocks that showed the asked value.
Result QueryKey(const Options& options, const std::wstring& start, int& matches) {
    // Paths relative to the root that are still to be printed, the next one at the back. Depth
    // costs only memory here, not call stack.
    std::vector<std::wstring> pending{start};
    while (!pending.empty()) {
        const std::wstring relative = std::move(pending.back());
        pending.pop_back();
        std::vector<ValueEntry> values;
        std::vector<std::wstring> subkeys;
        if (Result status = ReadKey(options.root, relative, values, subkeys); !status) {
            return status;
        }
        // These point into values, which must not change until they are printed.
        std::vector<const ValueEntry*> shown;
        for (const ValueEntry& value : values) {
            if (!options.valueName ||
                core::NamesEqualIgnoringCase(value.name, *options.valueName)) {
                shown.push_back(&value);
            }
        }
        // A default value that was never set still gets a line and counts as a match, so /ve
        // succeeds where /v with a missing name fails.
        const bool unsetDefault = options.valueName && options.valueName->empty() && shown.empty();
        if (!options.valueName || !shown.empty() || unsetDefault) {
            ++matches;
            std::cout << LineText(options.FullName(relative)) << "\n";
            for (const ValueEntry* value : shown) {
                PrintValue(value->name, value->type, value->data);
            }
            if (unsetDefault) {
                std::cout << "    (Default)    REG_SZ    (value not set)\n";
            }
            std::cout << "\n";
        }
        // Pushed in reverse so that the first subkey is popped first: of A and B, A and all below
        // it are printed before B. Directly below the root no separator is added, as the path
        // would then begin with a backslash.
        for (auto subkey = subkeys.rbegin(); subkey != subkeys.rend(); ++subkey) {
            const std::wstring child = relative.empty() ? *subkey : relative + L"\\" + *subkey;
            if (options.recursive) {
                pending.push_back(child);
            }
        }
        // Without /s the subkeys are listed by name only, and not at all when a value was asked
        // for.
        if (!options.recursive && !options.valueName) {
            for (const std::wstring& subkey : subkeys) {
                std::cout << LineText(options.FullName(
                                 relative.empty() ? subkey : relative + L"\\" + subkey))
                          << "\n";
            }
        }
    }
    return Result::Success();
}

int Query(const Options& options) {
    // Nothing is printed for a key or value that is not there.
    Result status;
    {
        HKEY opened = nullptr;
        status = FromWin32Code(
            RegOpenKeyExW(options.root, options.subkey.c_str(), 0, KEY_READ, &opened));
        const RegistryKey key(opened);
        // With /s the value may lie in a lower key, and an unset default value is shown, not
        // refused. Neither can be judged here, so both are left to the count of matches.
        if (status && options.valueName && !options.valueName->empty() && !options.recursive) {
            status = FromWin32Code(RegQueryValueExW(key.Get(), options.valueName->c_str(), nullptr,
                                                    nullptr, nullptr, nullptr));
        }
    }
    if (!status) {
        return Failure(status, options);
    }
    std::cout << "\n";
    int matches = 0;
    status = QueryKey(options, options.subkey, matches);
    std::cout.flush();
    if (!status) {
        return Failure(status, options);
    }
    // Happens when /s went through the whole tree and no key had the named value.
    if (matches == 0) {
        return Failure(Fault::NotFound, options);
    }
    return 0;
}

// ---- Add ----

int Add(Options options) {
    if (!options.valueName && (options.type || options.data)) {
        options.valueName = L""; // data without a name go to the default value
    }
    DWORD type = REG_SZ;
    std::vector<BYTE> bytes;
    // Encoding comes before the key is created, so a bad type or bad data leaves the registry
    // untouched. Without /t the type is REG_SZ, and without /d the data is empty text.
    if (options.valueName) {
        const Result encoded =
            EncodeValueData(options.type.value_or(L"REG_SZ"), options.data.value_or(L""),
                            options.separator, type, bytes);
        if (!encoded) {
            return UsageError(encoded.cause());
        }
    }
    HKEY opened = nullptr;
    // Opens the key when it exists and creates it otherwise, so adding to an existing key is no
    // error.
    Result status = FromWin32Code(RegCreateKeyExW(options.root, options.subkey.c_str(), 0, nullptr,
                                                  REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                                  nullptr, &opened, nullptr));
    const RegistryKey key(opened);
    if (!status) {
        return Failure(status, options);
    }
    if (options.valueName) {
        const bool exists = RegQueryValueExW(key.Get(), options.valueName->c_str(), nullptr,
                                             nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        const std::wstring shownName =
            options.valueName->empty() ? L"(Default)" : *options.valueName;
        // A value that exists means the key existed too, so answering no leaves the registry as it
        // was.
        if (exists && !Confirmed(options, L"Value " + shownName + L" exists, overwrite")) {
            return 1;
        }
        status = FromWin32Code(RegSetValueExW(key.Get(), options.valueName->c_str(), 0, type,
                                              bytes.data(), static_cast<DWORD>(bytes.size())));
    }
    if (!status) {
        return Failure(status, options);
    }
    std::cout << kSuccess << std::endl;
    return 0;
}

// ---- Delete ----

int Delete(const Options& options) {
    // Values of a root key can still be deleted; only the root itself is refused.
    if (options.subkey.empty() && !options.valueName && !options.allValues) {
        return UsageError("A root key cannot be deleted.");
    }
    // Read before any question, so that a missing key is reported without asking. The block below
    // ends the key wrapper's life before the prompt, which may wait for long.
    std::vector<ValueEntry> values;
    Result status;
    {
        HKEY opened = nullptr;
        status = FromWin32Code(
            RegOpenKeyExW(options.root, options.subkey.c_str(), 0, KEY_READ, &opened));
        const RegistryKey key(opened);
        if (status) {
            status = ReadValues(key.Get(), values);
        }
    }
    if (!status) {
        return Failure(status, options);
    }
    const std::wstring fullName = options.FullName(options.subkey);
    if (!options.valueName && !options.allValues) {
        if (!Confirmed(options, L"Permanently delete the registry key " + fullName)) {
            return 1;
        }
        // Removes the key together with everything below it.
        status = FromWin32Code(SHDeleteKeyW(options.root, options.subkey.c_str()));
    } else {
        // Names are collected, not indexes, because deleting a value shifts the indexes of those
        // after it.
        std::vector<std::wstring> doomed;
        for (const ValueEntry& value : values) {
            if (options.allValues || core::NamesEqualIgnoringCase(value.name, *options.valueName)) {
                doomed.push_back(value.name);
            }
        }
        // A missing named value fails before the user is asked. /va on a key without values is no
        // error: the loop below deletes nothing and the command succeeds.
        if (options.valueName && doomed.empty()) {
            return Failure(Fault::NotFound, options);
        }
        const std::wstring question =
            options.allValues
                ? L"Delete all values under the registry key " + fullName
                : L"Delete the registry value " +
                      (options.valueName->empty() ? L"(Default)" : *options.valueName);
        if (!Confirmed(options, question)) {
            return 1;
        }
        HKEY opened = nullptr;
        status = FromWin32Code(
            RegOpenKeyExW(options.root, options.subkey.c_str(), 0, KEY_READ | KEY_WRITE, &opened));
        const RegistryKey key(opened);
        // Stops at the first failure; values deleted before it stay deleted.
        for (std::size_t i = 0; status && i < doomed.size(); ++i) {
            status = FromWin32Code(RegDeleteValueW(key.Get(), doomed[i].c_str()));
        }
    }
    if (!status) {
        return Failure(status, options);
    }
    std::cout << kSuccess << std::endl;
    return 0;
}

} // namespace

int RunRegCommand(const std::vector<std::wstring>& args) {
    if (args.empty()) {
        return UsageError("reg needs an operation: query, add, delete, export or import.");
    }
    Options options;
    options.verb = Upper(args[0]);
    // Import and export take their operands in fixed places and leave before ParseSwitches, which
    // would refuse export's file name as an unexpected argument.
    if (options.verb == L"IMPORT") {
        if (args.size() != 2) {
            return UsageError("reg import needs a file, and nothing more.");
        }
        return Import(args[1]);
    }
    if (options.verb == L"EXPORT") {
        if (args.size() < 3 || args.size() > 4 || (args.size() == 4 && Upper(args[3]) != L"/Y")) {
            return UsageError("reg export needs a key and a file, and takes only /y after them.");
        }
        if (!ParseKey(args[1], options)) {
            return UsageError("Invalid key name '" + Utf8(args[1]) +
                              "': it must start with HKLM or HKCU and have no empty part.");
        }
        // The test above lets a fourth argument be only /y, so the count alone decides.
        options.force = args.size() == 4;
        return Export(options, args[2]);
    }
    if (options.verb != L"QUERY" && options.verb != L"ADD" && options.verb != L"DELETE") {
        return UsageError("Unknown reg operation '" + Utf8(args[0]) + "'.");
    }
    if (args.size() < 2) {
        return UsageError("reg " + Utf8(args[0]) + " needs a key.");
    }
    if (!ParseKey(args[1], options)) {
        return UsageError("Invalid key name '" + Utf8(args[1]) +
                          "': it must start with HKLM or HKCU and have no empty part.");
    }
    if (const core::Result parsed = ParseSwitches(args, options); !parsed) {
        return UsageError(parsed.cause());
    }
    if (options.verb == L"QUERY") {
        return Query(options);
    }
    if (options.verb == L"ADD") {
        return Add(options);
    }
    // DELETE is the only verb left at this point.
    return Delete(options);
}

} // namespace winsim::tools
