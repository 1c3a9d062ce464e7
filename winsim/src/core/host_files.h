#pragma once
// The one way the machine writes a file on the host: whole or not at all, never through a
// symbolic link. The bytes go to a new temporary file beside the target, with a short name of
// its own (so any target name the host allows can be written) created exclusively, and the
// temporary file is then renamed over the target. A link standing at the target is replaced,
// never followed, and a reader sees the old file or the new one. Reading a file whole is here
// too.
// These functions speak the host's language (errno, std::error_code), not core::Result: they sit
// below every fault, and each caller knows what the failure means for what it was doing.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What the writer of a file knows of the temporary files that killed writers left beside it.
enum class Leftovers {
    Unknown,   // the folder is listed and the ones left behind are removed
    NoneListed // the caller has just listed the folder and seen no temporary name
};

// Writes bytes to the file called name in the open folder folderDescriptor. Returns the host's
// error (errno) or none; on failure no temporary file is left.
std::error_code WriteFileAt(int folderDescriptor, const std::string& name, std::string_view bytes,
                            Placement placement, Durability durability,
                            Leftovers leftovers = Leftovers::Unknown);

// Whether name has the form of a writer's temporary file.
bool IsTemporaryName(std::string_view name);

// What an entry is, as far as its folder's listing or a look-up tells.
enum class EntryKind { Unknown, Folder, Other };

// Removes the entry called name in the open folder, and everything below it when it is a
// folder, without following any symbolic link: a link is removed itself. kind is what the
// caller knows the entry to be; a folder is removed with rmdir once emptied and anything else
// with unlink, whatever the caller thought. Returns the host's error or none (ENOENT when
// nothing is there).
std::error_code RemoveTreeAt(int folderDescriptor, const std::string& name,
                             EntryKind kind = EntryKind::Unknown);

// Calls visit(name, type) for each entry of the open folder but . and .., type being the
// listing's d_type (DT_UNKNOWN where the host's file system does not tell), straight from the
// host's listing of the descriptor itself, from its first entry. False when the folder cannot
// be listed (errno says why). visit must not list the same descriptor.
template <typename Visit> bool ForEachEntryAt(int folderDescriptor, Visit&& visit);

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

namespace detail {
// One read of the listing of an open folder into buffer: the bytes read, 0 at its end, -1 on
// failure. The first read starts from the folder's first entry.
long ReadListing(int folderDescriptor, char* buffer, std::size_t size, bool first);
} // namespace detail

template <typename Visit> bool ForEachEntryAt(int folderDescriptor, Visit&& visit) {
    alignas(dirent64) char buffer[16384];
    for (bool first = true;; first = false) {
        const long count = detail::ReadListing(folderDescriptor, buffer, sizeof buffer, first);
        if (count <= 0) {
            return count == 0;
        }
        for (long at = 0; at < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                visit(name, entry->d_type);
            }
        }
    }
}

} // namespace winsim::core
