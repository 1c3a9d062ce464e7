#pragma once
// The content hash of a snapshot: XXH3, 128 bits (Debian's xxHash), which hashes faster than
// memory is read, so hashing a file costs little more than reading it. It tells a changed file
// from an unchanged one; it is no defence against someone who forges content on purpose.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace winsim::snapshot {

struct ContentHash {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    bool operator==(const ContentHash& other) const {
        return high == other.high && low == other.low;
    }
    bool operator!=(const ContentHash& other) const { return !(*this == other); }
    // 32 lower-case hex digits, the high half first.
    std::string Hex() const;
};

ContentHash HashBytes(std::string_view bytes);

// Reads an open regular file from where it stands to its end through the hash, one buffer at
// a time, so memory stays flat whatever the file's size; a read shorter than asked is its
// end. expectedSize (its size by fstat) only tunes the reading. False when a read fails
// (errno says why); size is the number of bytes hashed.
bool HashFileContent(int descriptor, std::uint64_t expectedSize, ContentHash& hash,
                     std::uint64_t& size);

} // namespace winsim::snapshot
