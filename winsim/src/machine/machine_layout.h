#pragma once
// The machine directory's layout: registry/ (the registry store's databases), drive_c/ and
// the record winsim-machine; opening a machine, and laying out a new one of a Windows version
// and code page.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "registry/registry_names.h"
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

// The category of the network a new machine is on (services/network): a Windows 11 meets its
// first network as a public one, as Windows 10 and 11 make a new network; a Windows 7 as a
// private one (Windows 7 asks, and Home and Work are private: this project's choice). A domain
// network makes the machine a member of the domain.
enum class NewNetwork { ByVersion, Public, Private, Domain };

struct MachineSettings {
    WindowsVersion windows = WindowsVersion::Windows11; // a machine laid out on first use
    unsigned ansiCodePage = 1252;
    NewNetwork network = NewNetwork::ByVersion;
};

// What a new machine's registry holds, in the order it is written: the keys and values every
// Windows of the version has (machine_contents.h), the registrations of the simulated classes
// (the Game Explorer's only on a Windows7 machine) and the ANSI code page.
std::vector<LayoutEntry> NewMachineRegistry(const MachineSettings& settings);

// Opens the machine in directory for this process, once, before anything uses it: a missing
// or empty folder is laid out first (a Windows11, code page 1252; of several processes doing
// so at once one lays it out and the others wait for it and use it). The registry store then
// uses the machine's databases, COM the class table, and the Windows paths the machine's
// drives. A folder that holds anything but the record of a machine of the current format is
// refused, and nothing is laid out over it: every registry call fails with the cause, one
// line naming the folder and winsim init, which this returns too.
core::Result OpenMachine(const std::filesystem::path& directory);

// Lays out a new machine in directory with these settings: the directory must be missing or
// empty, so an existing machine is never touched. The machine is made in a folder beside it
// and renamed into place: of concurrent inits and first uses exactly one lays it out, and an
// init that did not reports that the machine exists. A failure's cause names the directory.
core::Result LayOutNewMachine(const std::filesystem::path& directory,
                              const MachineSettings& settings);

} // namespace winsim::machine
