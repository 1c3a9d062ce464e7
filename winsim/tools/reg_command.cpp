// winsim reg: the platform's reg command (query, add, delete, export, import) on the
// simulated registry.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "core/case_rule.h"
#include "core/host_files.h"
#include "core/utf.h"
#include "host_handles.h"
#include "registry/registry_names.h"
#include "registry/registry_store.h"
#include "registry/registry_text.h"
#include "registry_key.h"
#include "registry_value_text.h"
#include "winsim/registry.h"

namespace {

using winsim::registry::HiveRoot;

constexpr const char* kSuccess = "The operation completed successfully.";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";

struct Options {
    std::wstring verb;
    HKEY root = nullptr;
    std::wstring rootName;                 // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
    std::wstring subkey;                   // without a trailing backslash
    std::optional<std::wstring> valueName; // set by /v, or empty by /ve
    bool allValues = false;                // /va
    bool recursive = false;                // /s on query
    bool force = false;                    // /f
    std::optional<std::wstring> type;      // /t
    std::optional<std::wstring> data;      // /d
    std::wstring separator = L"\\0";       // /s on add

    std::wstring FullName(const std::wstring& relative) const {
        return relative.empty() ? rootName : rootName + L"\\" + relative;
    }
};

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return text;
}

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
    options.subkey = slash == std::wstring::npos ? L"" : text.substr(slash + 1);
    while (!options.subkey.empty() && options.subkey.back() == L'\\') {
        options.subkey.pop_back();
    }
    winsim::registry::KeyPath path;
    return winsim::registry::SplitKeyPath(options.subkey, path);
}

// Reads the switches after the key; returns an error text, or an empty one.
std::string ParseSwitches(const std::vector<std::wstring>& args, Options& options) {
    const bool query = options.verb == L"QUERY";
    const bool add = options.verb == L"ADD";
    bool valueSwitch = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg.size() < 2 || (arg[0] != L'/' && arg[0] != L'-')) {
            return "Unexpected argument '" + Utf8(arg) + "'.";
        }
        const std::wstring name = Upper(arg.substr(1));
        const auto next = [&](std::wstring& into) {
            if (i + 1 >= args.size()) {
                return false;
            }
            into = args[++i];
            return true;
        };
        std::wstring operand;
        if (name == L"V" || name == L"VE" || name == L"VA") {
            if (valueSwitch) {
                return "Give only one of /v, /ve and /va.";
            }
            valueSwitch = true;
            if (name == L"V") {
                if (!next(operand)) {
                    return "/v needs a value name.";
                }
                options.valueName = operand;
            } else if (name == L"VE") {
                options.valueName = L"";
            } else if (options.verb == L"DELETE") {
                options.allValues = true;
            } else {
                return "/va is only for reg delete.";
            }
        } else if (name == L"S" && query) {
            options.recursive = true;
        } else if (name == L"S" && add) {
            if (!next(operand) || operand.empty()) {
                return "/s needs a separator.";
            }
            options.separator = operand;
        } else if (name == L"F" && !query) {
            options.force = true;
        } else if (name == L"T" && add) {
            if (!next(operand)) {
                return "/t needs a type.";
            }
            options.type = Upper(operand);
        } else if (name == L"D" && add) {
            if (!next(operand)) {
                return "/d needs data.";
            }
            options.data = operand;
        } else {
            return "Unknown switch '" + Utf8(arg) + "' for reg " + Utf8(args[0]) + ".";
        }
    }
    return {};
}

// ---- Failures ----

HiveRoot RootOf(const Options& options) {
    return options.root == HKEY_LOCAL_MACHINE ? HiveRoot::LocalMachine : HiveRoot::CurrentUser;
}

int Failure(LONG status, const Options& options) {
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED) {
        std::cerr << kNotFound << std::endl;
    } else if (status == ERROR_ACCESS_DENIED) {
        std::cerr << "ERROR: Access is denied." << std::endl;
    } else if (status == ERROR_REGISTRY_CORRUPT || status == ERROR_REGISTRY_IO_FAILED) {
        // The machine itself is at fault, not the request: exit code 2, as for every error.
        std::cerr << "ERROR: The registry store cannot be used: "
                  << winsim::registry::DescribeStoreProblem(RootOf(options)) << std::endl;
        return 2;
    } else {
        std::cerr << "ERROR: The registry call failed with error " << status << "." << std::endl;
    }
    return 1;
}

// Asks on standard output; anything but yes (or the end of the input) is no.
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

// ---- Query ----

// A name in a line of the output, its control characters escaped: a name cannot end the line
// or forge another.
std::string LineText(const std::wstring& name) {
    return winsim::WithControlCharactersEscaped(Utf8(name));
}

void PrintValue(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    std::cout << "    " << (name.empty() ? std::string("(Default)") : LineText(name)) << "    "
              << RegistryTypeName(type) << "    " << RegistryDataText(type, data) << "\n";
}

struct ValueEntry {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

LONG ReadValues(HKEY key, std::vector<ValueEntry>& values) {
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(256);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        auto dataSize = static_cast<DWORD>(data.size());
        const LONG status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                          data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        if (status == ERROR_MORE_DATA) {
            data.resize(dataSize);
            --index;
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        values.push_back({std::wstring(name.data(), nameLength), type,
                          std::vector<BYTE>(data.begin(), data.begin() + dataSize)});
    }
}

LONG ReadSubkeys(HKEY key, std::vector<std::wstring>& names) {
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        const LONG status =
            RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        names.emplace_back(name, length);
    }
}

// The values and subkey names of the key at relative below root.
LONG ReadKey(HKEY root, const std::wstring& relative, std::vector<ValueEntry>& values,
             std::vector<std::wstring>& subkeys) {
    RegistryKey key;
    LONG status = RegOpenKeyExW(root, relative.c_str(), 0, KEY_READ, key.Receive());
    if (status != ERROR_SUCCESS) {
        return status;
    }
    status = ReadValues(key.Get(), values);
    if (status == ERROR_SUCCESS) {
        status = ReadSubkeys(key.Get(), subkeys);
    }
    return status;
}

// Prints the block of one key and, with /s, of every key below it, walking the tree with a
// stack of its own; counts the blocks that showed the asked value.
LONG QueryKey(const Options& options, const std::wstring& start, int& matches) {
    std::vector<std::wstring> pending{start};
    while (!pending.empty()) {
        const std::wstring relative = std::move(pending.back());
        pending.pop_back();
        std::vector<ValueEntry> values;
        std::vector<std::wstring> subkeys;
        if (const LONG status = ReadKey(options.root, relative, values, subkeys);
            status != ERROR_SUCCESS) {
            return status;
        }
        std::vector<const ValueEntry*> shown;
        for (const ValueEntry& value : values) {
            if (!options.valueName ||
                winsim::core::NamesEqualIgnoringCase(value.name, *options.valueName)) {
                shown.push_back(&value);
            }
        }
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
        for (auto subkey = subkeys.rbegin(); subkey != subkeys.rend(); ++subkey) {
            const std::wstring child = relative.empty() ? *subkey : relative + L"\\" + *subkey;
            if (options.recursive) {
                pending.push_back(child);
            }
        }
        if (!options.recursive && !options.valueName) {
            for (const std::wstring& subkey : subkeys) {
                std::cout << LineText(options.FullName(
                                 relative.empty() ? subkey : relative + L"\\" + subkey))
                          << "\n";
            }
        }
    }
    return ERROR_SUCCESS;
}

int Query(const Options& options) {
    // Nothing is printed for a key or value that is not there.
    RegistryKey key;
    LONG status = RegOpenKeyExW(options.root, options.subkey.c_str(), 0, KEY_READ, key.Receive());
    if (status == ERROR_SUCCESS && options.valueName && !options.valueName->empty() &&
        !options.recursive) {
        status = RegQueryValueExW(key.Get(), options.valueName->c_str(), nullptr, nullptr, nullptr,
                                  nullptr);
    }
    if (status != ERROR_SUCCESS) {
        return Failure(status, options);
    }
    std::cout << "\n";
    int matches = 0;
    status = QueryKey(options, options.subkey, matches);
    std::cout.flush();
    if (status != ERROR_SUCCESS) {
        return Failure(status, options);
    }
    if (matches == 0) {
        return Failure(ERROR_FILE_NOT_FOUND, options);
    }
    return 0;
}

// ---- Add ----

bool ParseNumber(const std::wstring& text, std::uint64_t limit, std::uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
    const std::wstring digits = hex ? text.substr(2) : text;
    if (digits.empty()) {
        return false;
    }
    value = 0;
    for (wchar_t c : digits) {
        int digit;
        if (c >= L'0' && c <= L'9') {
            digit = c - L'0';
        } else if (hex && c >= L'a' && c <= L'f') {
            digit = c - L'a' + 10;
        } else if (hex && c >= L'A' && c <= L'F') {
            digit = c - L'A' + 10;
        } else {
            return false;
        }
        const unsigned base = hex ? 16 : 10;
        if (value > (limit - static_cast<unsigned>(digit)) / base) {
            return false;
        }
        value = value * base + static_cast<unsigned>(digit);
    }
    return true;
}

std::vector<BYTE> WideBytes(const std::wstring& text) {
    std::vector<BYTE> bytes(text.size() * sizeof(wchar_t));
    std::copy(reinterpret_cast<const BYTE*>(text.data()),
              reinterpret_cast<const BYTE*>(text.data()) + bytes.size(), bytes.begin());
    return bytes;
}

// The bytes RegSetValueExW takes for the data text; an error text when it does not fit
// the type.
std::string EncodeData(const std::wstring& typeName, const std::wstring& text,
                       const std::wstring& separator, DWORD& type, std::vector<BYTE>& bytes) {
    if (typeName == L"REG_SZ" || typeName == L"REG_EXPAND_SZ") {
        type = typeName == L"REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        bytes = WideBytes(text + L'\0');
    } else if (typeName == L"REG_MULTI_SZ") {
        type = REG_MULTI_SZ;
        std::wstring joined;
        std::size_t start = 0;
        while (!text.empty()) {
            const std::size_t end = text.find(separator, start);
            const std::wstring part =
                text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            if (part.empty()) {
                return "REG_MULTI_SZ data cannot hold an empty string.";
            }
            joined += part + L'\0';
            if (end == std::wstring::npos) {
                break;
            }
            start = end + separator.size();
        }
        bytes = WideBytes(joined + L'\0');
    } else if (typeName == L"REG_DWORD" || typeName == L"REG_QWORD") {
        const bool dword = typeName == L"REG_DWORD";
        type = dword ? REG_DWORD : REG_QWORD;
        std::uint64_t value = 0;
        if (!ParseNumber(text.empty() ? L"0" : text, dword ? 0xFFFFFFFFull : ~0ull, value)) {
            return "Invalid " + Utf8(typeName) + " data '" + Utf8(text) +
                   "': give a decimal number or 0x and hex digits" +
                   (dword ? " up to 0xffffffff." : ".");
        }
        for (int i = 0; i < (dword ? 4 : 8); ++i) {
            bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
        }
    } else if (typeName == L"REG_BINARY" || typeName == L"REG_NONE") {
        type = typeName == L"REG_BINARY" ? REG_BINARY : REG_NONE;
        std::uint64_t value = 0;
        if (text.size() % 2 != 0) {
            return "Invalid " + Utf8(typeName) + " data '" + Utf8(text) +
                   "': give an even number of hex digits.";
        }
        for (std::size_t i = 0; i < text.size(); i += 2) {
            if (!ParseNumber(L"0x" + text.substr(i, 2), 0xFF, value)) {
                return "Invalid " + Utf8(typeName) + " data '" + Utf8(text) +
                       "': give an even number of hex digits.";
            }
            bytes.push_back(static_cast<BYTE>(value));
        }
    } else {
        return "Unknown value type '" + Utf8(typeName) + "'.";
    }
    return {};
}

int Add(Options options) {
    if (!options.valueName && (options.type || options.data)) {
        options.valueName = L""; // data without a name go to the default value
    }
    DWORD type = REG_SZ;
    std::vector<BYTE> bytes;
    if (options.valueName) {
        const std::string error =
            EncodeData(options.type.value_or(L"REG_SZ"), options.data.value_or(L""),
                       options.separator, type, bytes);
        if (!error.empty()) {
            return UsageError(error);
        }
    }
    RegistryKey key;
    LONG status =
        RegCreateKeyExW(options.root, options.subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, key.Receive(), nullptr);
    if (status != ERROR_SUCCESS) {
        return Failure(status, options);
    }
    if (options.valueName) {
        const bool exists = RegQueryValueExW(key.Get(), options.valueName->c_str(), nullptr,
                                             nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        const std::wstring shownName =
            options.valueName->empty() ? L"(Default)" : *options.valueName;
        if (exists && !Confirmed(options, L"Value " + shownName + L" exists, overwrite")) {
            return 1;
        }
        status = RegSetValueExW(key.Get(), options.valueName->c_str(), 0, type, bytes.data(),
                                static_cast<DWORD>(bytes.size()));
    }
    if (status != ERROR_SUCCESS) {
        return Failure(status, options);
    }
    std::cout << kSuccess << std::endl;
    return 0;
}

// ---- Delete ----

int Delete(const Options& options) {
    if (options.subkey.empty() && !options.valueName && !options.allValues) {
        return UsageError("A root key cannot be deleted.");
    }
    RegistryKey key;
    LONG status = RegOpenKeyExW(options.root, options.subkey.c_str(), 0, KEY_READ, key.Receive());
    if (status != ERROR_SUCCESS) {
        return Failure(status, options);
    }
    std::vector<ValueEntry> values;
    status = ReadValues(key.Get(), values);
    key.Reset(); // closed before the key or its values are deleted
    if (status != ERROR_SUCCESS) {
        return Failure(status, options);
    }
    const std::wstring fullName = options.FullName(options.subkey);
    if (!options.valueName && !options.allValues) {
        if (!Confirmed(options, L"Permanently delete the registry key " + fullName)) {
            return 1;
        }
        status = SHDeleteKeyW(options.root, options.subkey.c_str());
    } else {
        std::vector<std::wstring> doomed;
        for (const ValueEntry& value : values) {
            if (options.allValues ||
                winsim::core::NamesEqualIgnoringCase(value.name, *options.valueName)) {
                doomed.push_back(value.name);
            }
        }
        if (options.valueName && doomed.empty()) {
            return Failure(ERROR_FILE_NOT_FOUND, options);
        }
        const std::wstring question =
            options.allValues
                ? L"Delete all values under the registry key " + fullName
                : L"Delete the registry value " +
                      (options.valueName->empty() ? L"(Default)" : *options.valueName);
        if (!Confirmed(options, question)) {
            return 1;
        }
        status = RegOpenKeyExW(options.root, options.subkey.c_str(), 0, KEY_READ | KEY_WRITE,
                               key.Receive());
        for (std::size_t i = 0; status == ERROR_SUCCESS && i < doomed.size(); ++i) {
            status = RegDeleteValueW(key.Get(), doomed[i].c_str());
        }
    }
    if (status != ERROR_SUCCESS) {
        return Failure(status, options);
    }
    std::cout << kSuccess << std::endl;
    return 0;
}

// ---- Export and import ----

// Value data as stored (strings as UTF-16LE) from the bytes the registry hands over.
std::vector<BYTE> StoredForm(DWORD type, const std::vector<BYTE>& data) {
    if (!winsim::registry::IsStringType(type)) {
        return data;
    }
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::copy(data.begin(),
              data.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
              reinterpret_cast<BYTE*>(text.data()));
    return winsim::registry::EncodeUtf16Le(text);
}

// The subtree of options.subkey, key by key in the order the export writes them, read in one
// consistent state with a stack of its own.
LONG CollectTree(const Options& options, std::vector<winsim::registry::TextKey>& keys) {
    winsim::registry::RegistryTransaction transaction(
        RootOf(options), winsim::registry::RegistryTransaction::Kind::Read);
    if (transaction.Status() != ERROR_SUCCESS) {
        return transaction.Status();
    }
    winsim::registry::KeyPath start;
    winsim::registry::SplitKeyPath(options.subkey, start);
    std::vector<winsim::registry::KeyPath> pending{start};
    while (!pending.empty()) {
        const winsim::registry::KeyPath path = std::move(pending.back());
        pending.pop_back();
        const std::wstring relative = winsim::registry::JoinKeyPath(path);
        std::vector<ValueEntry> values;
        std::vector<std::wstring> subkeys;
        if (const LONG status = ReadKey(options.root, relative, values, subkeys);
            status != ERROR_SUCCESS) {
            return status;
        }
        winsim::registry::TextKey text;
        text.path.push_back(options.rootName);
        text.path.insert(text.path.end(), path.begin(), path.end());
        for (const ValueEntry& value : values) {
            text.values.push_back(
                {value.name, false, value.type, StoredForm(value.type, value.data)});
        }
        keys.push_back(std::move(text));
        for (auto subkey = subkeys.rbegin(); subkey != subkeys.rend(); ++subkey) {
            pending.push_back(path);
            pending.back().push_back(*subkey);
        }
    }
    return ERROR_SUCCESS;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file && winsim::host_files::ReadToEnd(file.Get(), bytes);
}

int Export(const Options& options, const std::wstring& file) {
    std::vector<winsim::registry::TextKey> keys;
    const LONG status = CollectTree(options, keys);
    if (status != ERROR_SUCCESS) {
        return Failure(status, options);
    }
    std::string text;
    std::string problem;
    if (!winsim::registry::FormatRegistryText(keys, "\r\n", text, problem)) {
        std::cerr << "ERROR: Cannot export " << Utf8(options.FullName(options.subkey)) << ": "
                  << problem << "." << std::endl;
        return 1;
    }
    const std::string path = Utf8(file);
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0 &&
        !Confirmed(options, L"File " + file + L" already exists. Overwrite it")) {
        return 1;
    }
    // Whole or not at all; a link standing at the file is replaced, not written through.
    const std::error_code written = winsim::host_files::WriteFile(
        path, winsim::registry::EncodeUtf16LeFile(text), winsim::host_files::Placement::Replace,
        winsim::host_files::Durability::Synced);
    if (written) {
        std::cerr << "ERROR: Cannot write " << path << ": " << written.message() << "."
                  << std::endl;
        return 1;
    }
    std::cout << kSuccess << std::endl;
    return 0;
}

// Applies one key of an imported file through the registry functions.
LONG ImportKey(HKEY root, const winsim::registry::TextKey& key) {
    const std::wstring relative = winsim::registry::JoinKeyPath(key.path, 1);
    if (key.remove) {
        const LONG status = SHDeleteKeyW(root, relative.c_str());
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    RegistryKey opened;
    LONG status = RegCreateKeyExW(root, relative.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_WRITE, nullptr, opened.Receive(), nullptr);
    for (std::size_t i = 0; status == ERROR_SUCCESS && i < key.values.size(); ++i) {
        const winsim::registry::TextValue& value = key.values[i];
        if (value.remove) {
            status = RegDeleteValueW(opened.Get(), value.name.c_str());
            status = status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
            continue;
        }
        std::vector<BYTE> data = value.data;
        if (winsim::registry::IsStringType(value.type)) {
            data = WideBytes(winsim::registry::DecodeUtf16Le(value.data));
        }
        status =
            RegSetValueExW(opened.Get(), value.name.c_str(), 0, value.type,
                           data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
    }
    return status;
}

int Import(const std::wstring& file) {
    const std::string path = Utf8(file);
    std::string bytes;
    std::string text;
    if (!ReadWholeFile(path, bytes) || !winsim::registry::DecodeRegistryFile(bytes, text)) {
        std::cerr << "ERROR: Cannot read " << path << "." << std::endl;
        return 1;
    }
    std::vector<winsim::registry::TextKey> keys;
    winsim::registry::TextProblem problem;
    if (!winsim::registry::CheckRegistryFileCharacters(bytes, problem) ||
        !winsim::registry::ParseRegistryText(text, false, keys, problem)) {
        std::cerr << "ERROR: " << path << ", line " << problem.line << ": " << problem.message
                  << std::endl;
        return 1;
    }
    std::vector<std::pair<HKEY, const winsim::registry::TextKey*>> work;
    for (const winsim::registry::TextKey& key : keys) {
        Options root;
        if (!ParseKey(key.path.front(), root) || !root.subkey.empty()) {
            std::cerr << "ERROR: " << path << ": the key " << Utf8(key.path.front())
                      << "... is not under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER." << std::endl;
            return 1;
        }
        work.emplace_back(root.root, &key);
    }
    // Everything lands, or nothing: one transaction for each root the file names, committed
    // at the end.
    using winsim::registry::RegistryTransaction;
    // Begun in one order (HKEY_LOCAL_MACHINE first) by every process, so that two imports
    // never wait for each other.
    std::optional<RegistryTransaction> transactions[2];
    for (int index = 0; index < 2; ++index) {
        const HKEY root = index == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        if (std::any_of(work.begin(), work.end(),
                        [&](const auto& item) { return item.first == root; })) {
            transactions[index].emplace(index == 0 ? HiveRoot::LocalMachine : HiveRoot::CurrentUser,
                                        RegistryTransaction::Kind::Write);
        }
    }
    for (const auto& [root, key] : work) {
        Options options;
        options.root = root;
        options.rootName = key->path.front();
        std::optional<RegistryTransaction>& transaction =
            transactions[root == HKEY_LOCAL_MACHINE ? 0 : 1];
        const LONG status =
            transaction->Status() != ERROR_SUCCESS ? transaction->Status() : ImportKey(root, *key);
        if (status != ERROR_SUCCESS) {
            return Failure(status, options);
        }
    }
    for (int index = 0; index < 2; ++index) {
        const LONG status = transactions[index] ? transactions[index]->Commit() : ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) {
            Options options;
            options.root = index == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
            return Failure(status, options);
        }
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
    const std::string error = ParseSwitches(args, options);
    if (!error.empty()) {
        return UsageError(error);
    }
    if (options.verb == L"QUERY") {
        return Query(options);
    }
    if (options.verb == L"ADD") {
        return Add(options);
    }
    return Delete(options);
}
