#pragma once
// The one way the machine writes a file on the host: whole or not at all, never through a
// symbolic link. The bytes go to a new temporary file beside the target, with a short name of
// its own (so any target name the host allows can be written) created exclusively, and the
// temporary file is then renamed over the target. A link standing at the target is replaced,
// never followed, and a reader sees the old file or the new one. Reading a file whole is here
// too.
// These functions speak the host's language (errno, std::error_code), not core::Result: they sit
// below every fault, and each caller knows what the failure means for what it was doing.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace winsim::core {

enum class Placement {
    Replace,   // whatever stands at the name is replaced
    CreateOnly // fails with EEXIST where anything (a link included) stands at the name
};

enum class Durability {
    Cached, // the host writes the bytes back when it likes
    Synced  // the file and its folder are on the disk when the call returns
};

// Writes bytes to the file called name in the open folder folderDescriptor. Returns the host's
// error (errno) or none; on failure no temporary file is left.
std::error_code WriteFileAt(int folderDescriptor, const std::string& name, std::string_view bytes,
                            Placement placement, Durability durability);

// Removes the entry called name in the open folder, and everything below it when it is a
// folder, without following any symbolic link: a link is removed itself. Returns the host's
// error or none (ENOENT when nothing is there).
std::error_code RemoveTreeAt(int folderDescriptor, const std::string& name);

// Whether the temporary entry called name in the folder was left by a writer that is gone:
// last changed some seconds before this process started, and not locked (every writer holds
// a lock on its temporary file or folder while it works on it).
bool IsLeftBehind(int folderDescriptor, const char* name);

// Writes all of bytes to the open file, however many writes it takes. False when a write
// fails (errno says why).
bool WriteAll(int descriptor, std::string_view bytes);

// Reads the open file from where it stands to its end, appended to bytes. expected is its
// size as far as the caller knows it (by fstat; 0 when unknown), read in one call where it
// can be: a file that grew meanwhile is still read whole. False when a read fails (errno says
// why). Throws std::bad_alloc or std::length_error where the bytes do not fit in memory.
bool ReadToEnd(int descriptor, std::string& bytes, std::size_t expected = 0);

// Eight random lowercase letters or digits, for a temporary name of one's own.
std::string RandomLetters();

// The same for a path; the folder above it must exist.
std::error_code WriteFile(const std::filesystem::path& path, std::string_view bytes,
                          Placement placement, Durability durability);

} // namespace winsim::core
