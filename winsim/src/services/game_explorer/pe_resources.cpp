#include "services/game_explorer/pe_resources.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "core/case_rule.h"
#include "core/utf.h"

namespace winsim::services {

bool MemoryBytes::Read(std::uint64_t offset, std::size_t count, void* out) const {
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
        return false;
    }
    std::memcpy(out, bytes_.data() + offset, count);
    return true;
}

bool FileBytes::Read(std::uint64_t offset, std::size_t count, void* out) const {
    if (offset > size_ || count > size_ - offset) {
        return false;
    }
    if (count > kBlockSize) {
        return ReadFromFile(offset, count, out);
    }
    const bool inBlock = offset >= blockOffset_ && offset - blockOffset_ <= block_.size() &&
                         count <= block_.size() - (offset - blockOffset_);
    if (!inBlock) {
        const std::uint64_t start = offset - offset % kBlockSize;
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(2 * kBlockSize, size_ - start));
        block_.resize(length);
        if (!ReadFromFile(start, length, block_.data())) {
            block_.clear();
            return false;
        }
        blockOffset_ = start;
    }
    std::memcpy(out, block_.data() + (offset - blockOffset_), count);
    return true;
}

bool FileBytes::ReadFromFile(std::uint64_t offset, std::size_t count, void* out) const {
    auto* bytes = static_cast<char*>(out);
    while (count > 0) {
        const ssize_t got = pread(fd_, bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false; // an error, or the file shrank
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

namespace {

constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kDirectoryHeaderSize = 16;
constexpr std::uint64_t kDirectoryEntrySize = 8;

std::optional<std::uint16_t> ReadU16(const ByteSource& file, std::uint64_t offset) {
    unsigned char b[2];
    if (!file.Read(offset, sizeof b, b)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::optional<std::uint32_t> ReadU32(const ByteSource& file, std::uint64_t offset) {
    unsigned char b[4];
    if (!file.Read(offset, sizeof b, b)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

struct Section {
    std::uint64_t virtualAddress;
    std::uint64_t rawOffset;
    std::uint64_t rawSize; // clipped to the file
};

// The headers the lookup needs: where the sections are and where the resource tree starts.
struct Image {
    std::uint64_t sectionTable = 0;
    std::uint16_t sectionCount = 0;
    std::uint32_t resourceRva = 0;
    std::uint32_t resourceSize = 0;
};

bool ReadImage(const ByteSource& file, Image& image) {
    const auto mz = ReadU16(file, 0);
    const auto peOffset = ReadU32(file, 0x3C);
    if (!mz || *mz != 0x5A4D || !peOffset) {
        return false;
    }
    const auto signature = ReadU32(file, *peOffset);
    if (!signature || *signature != 0x00004550) { // "PE\0\0"
        return false;
    }
    const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
    const auto sectionCount = ReadU16(file, coff + 2);
    const auto optionalSize = ReadU16(file, coff + 16);
    const std::uint64_t optional = coff + 20;
    const auto magic = ReadU16(file, optional);
    if (!sectionCount || !optionalSize || !magic) {
        return false;
    }
    std::uint64_t directories = 0;
    if (*magic == kPe32Magic) {
        directories = 96;
    } else if (*magic == kPe32PlusMagic) {
        directories = 112;
    } else {
        return false;
    }
    const auto directoryCount = ReadU32(file, optional + directories - 4);
    if (!directoryCount) {
        return false;
    }
    image.sectionTable = optional + *optionalSize;
    image.sectionCount = *sectionCount;
    const std::uint64_t resourceEntry = directories + kResourceDirectoryIndex * 8;
    if (*directoryCount <= kResourceDirectoryIndex || resourceEntry + 8 > *optionalSize) {
        return true; // no resource directory: no resources
    }
    const auto rva = ReadU32(file, optional + resourceEntry);
    const auto size = ReadU32(file, optional + resourceEntry + 4);
    if (!rva || !size) {
        return false;
    }
    image.resourceRva = *rva;
    image.resourceSize = *size;
    return true;
}

// The section whose raw data, as far as the file holds them, contain the address; its raw
// size is clipped to the file, so the address lies before rawOffset + rawSize.
bool FindSection(const ByteSource& file, const Image& image, std::uint64_t rva, Section& found) {
    for (std::uint16_t i = 0; i < image.sectionCount; ++i) {
        const std::uint64_t header = image.sectionTable + i * kSectionHeaderSize;
        const auto virtualAddress = ReadU32(file, header + 12);
        const auto rawSize = ReadU32(file, header + 16);
        const auto rawOffset = ReadU32(file, header + 20);
        if (!virtualAddress || !rawSize || !rawOffset) {
            return false;
        }
        const std::uint64_t inFile =
            *rawOffset < file.Size() ? std::min<std::uint64_t>(*rawSize, file.Size() - *rawOffset)
                                     : 0;
        if (rva < *virtualAddress || rva - *virtualAddress >= inFile) {
            continue;
        }
        found = {*virtualAddress, *rawOffset, inFile};
        return true;
    }
    return false;
}

// The resource tree: offsets in it count from its root, and nothing of it may lie outside
// the raw data of the section that holds the root.
struct Tree {
    const ByteSource& file;
    std::uint64_t root;  // file offset
    std::uint64_t limit; // file offset just past the section's raw data

    bool Holds(std::uint64_t offset, std::uint64_t size) const {
        return offset <= limit - root && size <= limit - root - offset;
    }
    std::optional<std::uint16_t> U16(std::uint64_t offset) const {
        return Holds(offset, 2) ? ReadU16(file, root + offset) : std::nullopt;
    }
    std::optional<std::uint32_t> U32(std::uint64_t offset) const {
        return Holds(offset, 4) ? ReadU32(file, root + offset) : std::nullopt;
    }
    // Whether the counted UTF-16 string at offset lies inside the tree and equals name
    // without regard to case. Only a string as long as the name is read: the simple upper
    // case keeps the length, and so the work per entry is bounded by the name looked for,
    // whatever lengths the file claims.
    std::optional<bool> StringEquals(std::uint64_t offset, std::u16string_view name) const {
        const auto length = U16(offset);
        if (!length || !Holds(offset + 2, std::uint64_t{*length} * 2)) {
            return std::nullopt;
        }
        if (*length != name.size()) {
            return false;
        }
        std::string units(std::size_t{*length} * 2, '\0');
        if (!file.Read(root + offset + 2, units.size(), units.data())) {
            return std::nullopt;
        }
        std::u16string text(*length, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(units[2 * i]) |
                                            (static_cast<unsigned char>(units[2 * i + 1]) << 8));
        }
        return core::NamesEqualIgnoringCase(core::FromUtf16(text), core::FromUtf16(name));
    }
};

enum class Step { Found, Missing, Broken };

// In the directory at offset, the entry that names a subdirectory called name (or, for an
// empty name, the first entry of any kind); its offset field goes to target.
Step FindEntry(const Tree& tree, std::uint64_t directory, std::u16string_view name,
               std::uint32_t& target) {
    const auto named = tree.U16(directory + 12);
    const auto numbered = tree.U16(directory + 14);
    if (!named || !numbered) {
        return Step::Broken;
    }
    const std::uint64_t count = std::uint64_t{*named} + *numbered;
    if (!tree.Holds(directory + kDirectoryHeaderSize, count * kDirectoryEntrySize)) {
        return Step::Broken;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = directory + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        const auto nameField = tree.U32(entry);
        const auto offsetField = tree.U32(entry + 4);
        if (!nameField || !offsetField) {
            return Step::Broken;
        }
        if (name.empty()) {
            target = *offsetField;
            return Step::Found;
        }
        if ((*nameField & kHighBit) == 0) {
            continue; // a numbered entry
        }
        const std::optional<bool> same = tree.StringEquals(*nameField & ~kHighBit, name);
        if (!same) {
            return Step::Broken;
        }
        if (*same) {
            if ((*offsetField & kHighBit) == 0) {
                return Step::Broken; // a type or a name must be a directory
            }
            target = *offsetField & ~kHighBit;
            return Step::Found;
        }
    }
    return Step::Missing;
}

} // namespace

Lookup FindNamedResource(const ByteSource& file, std::u16string_view type, std::u16string_view name,
                         std::size_t maxSize, std::string& data) {
    Image image;
    if (!ReadImage(file, image)) {
        return Lookup::NotPe;
    }
    if (image.resourceRva == 0 || image.resourceSize == 0) {
        return Lookup::TypeNotFound;
    }
    Section section;
    if (!FindSection(file, image, image.resourceRva, section)) {
        return Lookup::NotPe;
    }
    const Tree tree{file, section.rawOffset + (image.resourceRva - section.virtualAddress),
                    section.rawOffset + section.rawSize};
    std::uint32_t typeDirectory = 0;
    std::uint32_t nameDirectory = 0;
    std::uint32_t leaf = 0;
    switch (FindEntry(tree, 0, type, typeDirectory)) {
    case Step::Broken:
        return Lookup::NotPe;
    case Step::Missing:
        return Lookup::TypeNotFound;
    case Step::Found:
        break;
    }
    switch (FindEntry(tree, typeDirectory, name, nameDirectory)) {
    case Step::Broken:
        return Lookup::NotPe;
    case Step::Missing:
        return Lookup::NameNotFound;
    case Step::Found:
        break;
    }
    // The first language; its entry must be a leaf, not another directory.
    const Step language = FindEntry(tree, nameDirectory, u"", leaf);
    if (language == Step::Broken || (language == Step::Found && (leaf & kHighBit) != 0)) {
        return Lookup::NotPe;
    }
    if (language == Step::Missing) {
        return Lookup::NameNotFound;
    }
    const auto rva = tree.U32(leaf);
    const auto size = tree.U32(leaf + 4);
    if (!rva || !size) {
        return Lookup::NotPe;
    }
    if (*size > maxSize) {
        return Lookup::TooLarge;
    }
    Section holder;
    if (!FindSection(file, image, *rva, holder) ||
        *size > holder.rawSize - (*rva - holder.virtualAddress)) {
        return Lookup::NotPe;
    }
    data.resize(*size);
    if (!file.Read(holder.rawOffset + (*rva - holder.virtualAddress), *size, data.data())) {
        return Lookup::NotPe;
    }
    return Lookup::Found;
}

} // namespace winsim::services
