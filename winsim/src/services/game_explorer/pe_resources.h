#pragma once
// Reads a named resource out of a PE file (an executable or a DLL). The file comes from the
// user: every offset and size read from it is checked against the file's length before it is
// used, and nothing is read beyond the bytes a check allowed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winsim::services {

// Bytes at offsets, from memory or from a file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies count bytes at offset; false when they are not all there or cannot be read.
    virtual bool Read(std::uint64_t offset, std::size_t count, void* out) const = 0;
};

class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, std::size_t count, void* out) const override;

private:
    std::string_view bytes_;
};

// An open host file, read with pread; the file descriptor stays the caller's. The headers
// and the resource tree are read a few bytes at a time, so reads go through one block kept
// from the last read.
class FileBytes final : public ByteSource {
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, std::size_t count, void* out) const override;

private:
    static constexpr std::size_t kBlockSize = 16384;
    bool ReadFromFile(std::uint64_t offset, std::size_t count, void* out) const;

    int fd_;
    std::uint64_t size_;
    mutable std::vector<char> block_;
    mutable std::uint64_t blockOffset_ = 0;
};

enum class Lookup {
    Found,
    NotPe,        // no PE file, or headers, sections or resource tree out of the file's bounds
    TypeNotFound, // no resource of the type (or no resources at all)
    NameNotFound, // the type is there, the name is not
    TooLarge,     // the resource is bigger than the caller takes
};

// Finds the resource of a named type (a string, as a resource script's user-defined type
// such as DATA is kept) with a string name, in its first language, and copies its bytes into
// data. Type and name compare without regard to case, as the platform compares them.
Lookup FindNamedResource(const ByteSource& file, std::u16string_view type, std::u16string_view name,
                         std::size_t maxSize, std::string& data);

} // namespace winsim::services
