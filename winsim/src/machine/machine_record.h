#pragma once
// The record by which a machine directory says that it is a machine (core's
// kMachineRecordName): the record's format, the Windows version and the ANSI code page.

#include <filesystem>
#include <string>

#include "machine/machine_layout.h"

namespace winsim::machine {

// The record of a machine laid out with these settings, in the current format.
std::string RecordText(const MachineSettings& settings);

enum class RecordKind {
    None,    // no record
    Current, // a machine of the current format
    Earlier, // a machine of an earlier format
    Damaged, // a record that says nothing this winsim can read
};

// Reads the record of the machine in directory; settings are those of a Current one.
RecordKind ReadRecord(const std::filesystem::path& directory, MachineSettings& settings);

} // namespace winsim::machine
