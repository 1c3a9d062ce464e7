#pragma once
// The machine directory's layout: registry/ (the registry store's databases) and drive_c/,
// and the Windows version and code page a new machine is laid out with.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "registry/registry_names.h"
#include "registry/registry_text.h"
#include "winsim/base_types.h"

namespace winsim::machine {

struct LayoutValue {
    std::wstring name; // empty for the default value
    DWORD type = 0;
    std::vector<BYTE> data; // as stored: strings are UTF-16LE with their NUL
};

// One key of a new machine's registry, with one of its values or none.
struct LayoutEntry {
    registry::HiveRoot root;
    std::wstring keyPath; // below the root, names separated by backslashes
    std::optional<LayoutValue> value;
};

// The Windows versions a machine can stand for. Windows7 stands for Windows Vista through
// Windows 10 version 1709, which have the Game Explorer; Windows11 for Windows 10 version 1803
// and later, which have none.
enum class WindowsVersion { Windows7, Windows11 };

struct MachineSettings {
    WindowsVersion windows = WindowsVersion::Windows11; // a machine laid out on first use
    unsigned ansiCodePage = 1252;
};

// The settings that a machine laid out by this process gets: the defaults unless
// LayOutNewMachine (winsim init) chose others.
const MachineSettings& NewMachineSettings();

// What a new machine's registry holds, in the order it is written: the keys and values every
// Windows of the version has (machine_contents.h), the registrations of the simulated classes
// (the Game Explorer's only on a Windows7 machine) and the ANSI code page.
std::vector<LayoutEntry> NewMachineRegistry(const MachineSettings& settings);

// NewMachineRegistry(NewMachineSettings()) of one root as the registry store takes it: each
// path starts with the root's name. The store fills a new database with them (installed at
// start-up, like LayOutOnFirstUse).
std::vector<registry::TextKey> NewMachineKeys(registry::HiveRoot root);

// Lays out a new machine (a Windows11, code page 1252) where there is none: its registry is
// made whole in a temporary folder and renamed into place, its drive C: gets the folders of
// StandardMachineFolders, then the machine's record is written, so that a concurrent use sees no
// registry or a complete one. On a machine that has its registry (a machine laid out by an earlier
// version included) it only makes a missing drive_c. Existing files are never touched. The lower
// layers reach it through EnsureMachineLaidOut (core/machine.h). Fails, with the cause in
// words, when the directory cannot be made.
core::Result LayOutOnFirstUse();

// Lays out a new machine in the machine directory with these settings: the directory must be
// missing or empty, so an existing machine is never touched. The machine is made in a folder
// beside it and renamed into place: of concurrent inits and first uses exactly one lays it
// out, and an init that did not reports that the machine exists. A failure's cause names the
// directory.
core::Result LayOutNewMachine(const MachineSettings& settings);

} // namespace winsim::machine
