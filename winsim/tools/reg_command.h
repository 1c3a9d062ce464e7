#pragma once
// What the parts of winsim reg share: the parsed arguments, how a failure is reported, and
// the question before a change that needs /f to go unasked. reg_command.cpp parses the
// arguments and queries, adds and deletes; reg_import_export_command.cpp imports and exports.

#include <optional>
#include <string>

#include "core/result.h"
#include "registry/registry_names.h"
#include "winsim/registry.h"

namespace winsim::tools {

inline constexpr const char* kSuccess = "The operation completed successfully.";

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
    registry::HiveRoot Root() const {
        return root == HKEY_LOCAL_MACHINE ? registry::HiveRoot::LocalMachine
                                          : registry::HiveRoot::CurrentUser;
    }
};

// Reads the root (HKLM, HKCU or their full names, in any case) and the subkey of a key
// argument into options; false when it names neither root or has an empty part.
bool ParseKey(const std::wstring& text, Options& options);

// Reports the failure of a registry call on options' root on standard error; the exit code.
int Failure(const core::Result& status, const Options& options);

// Asks on standard output unless options.force; anything but yes (or the end of the input)
// is no.
bool Confirmed(const Options& options, const std::wstring& question);

// winsim reg export KEY FILE [/y] and winsim reg import FILE.
int Export(const Options& options, const std::wstring& file);
int Import(const std::wstring& file);

} // namespace winsim::tools
