#pragma once
// What a snapshot records of a machine, and reading it from the live machine: every key and
// value of both registry roots, each root read from its store in one transaction, and every
// file and folder below the drives with its size, last-write time and content hash.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/registry.h"

struct RegistryValueRecord {
    std::wstring name; // empty for the default value
    DWORD type = 0;
    std::vector<BYTE> data; // as the registry functions present it: strings as wchar_t
    std::wstring order;     // OrderKey(name)
};

struct RegistryKeyRecord {
    std::wstring path; // HKEY_LOCAL_MACHINE\... or HKEY_CURRENT_USER\..., as the key names are
    std::vector<RegistryValueRecord> values; // in OrderKey order
    std::wstring order;                      // OrderKey(path)
};

enum class EntryKind { Folder, File, Link, Other };

struct FileRecord {
    std::wstring path; // Windows path: C: for a drive's root, C:\a\b below it
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0;         // a link's: the length of its target
    std::int64_t lastWriteTime = 0; // nanoseconds since 1970-01-01 UTC
    std::uint64_t hash = 0;         // FNV-1a of the content (a link's: of its target)
    std::wstring order;             // OrderKey(path)
};

struct MachineSnapshot {
    std::vector<RegistryKeyRecord> keys; // in (order, path) order
    std::vector<FileRecord> files;       // in (order, path) order
};

// The form in which paths and names are ordered and matched: upper case, the path separator
// before every other character, so a key or folder comes right before what lies below it.
std::wstring OrderKey(std::wstring_view path);

// Puts keys, values and files in their order (cheap when they are in it already).
void SortSnapshot(MachineSnapshot& snapshot);

// Registry data as the registry functions present it (strings as wchar_t) from its stored
// form (strings as UTF-16LE).
std::vector<BYTE> PresentedData(DWORD type, std::vector<BYTE> bytes);

// Reads the registry of both roots. An empty string on success, otherwise what failed.
std::string ReadLiveRegistry(std::vector<RegistryKeyRecord>& keys);

// Reads every file and folder below the machine's drives; symbolic links are recorded, never
// followed. An empty string on success, otherwise what failed.
std::string ReadLiveFiles(std::vector<FileRecord>& files);

// Both, sorted.
std::string ReadLiveMachine(MachineSnapshot& snapshot);
