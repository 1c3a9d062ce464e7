/*
 * Builds a small PE file in memory as a byte string. ResourceSection lays out the resource tree
 * and its data, and Image wraps that in headers, or writes headers alone when given nothing. Put
 * places each number at its offset, and gaps between fields stay zero. The tree's data entry holds
 * an address in the loaded image, so ResourceSection and Image must agree on kResourceRva.
 */
#include "gdf_binary_writer.h"

#include <cstdint>
#include <optional>

namespace {

constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kHeadersSize = 0x200;
constexpr std::uint32_t kResourceRva = kSectionAlignment;

// Writes the low bytes of value, lowest first, and grows the string with zeros when needed: 0x5A4D
// in 2 bytes becomes 4D 5A.
void Put(std::string& out, std::size_t offset, std::uint64_t value, int bytes) {
    if (out.size() < offset + bytes) {
        out.resize(offset + bytes, '\0');
    }
    for (int i = 0; i < bytes; ++i) {
        out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Rounds up by integer division: 0x201 to 0x200 gives 0x400, while 0x200 and 0 stay as they are.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The resource tree: type directory, name directory, language directory with one leaf, the
// leaf's data entry, the two counted names and the data.
std::string ResourceSection(std::u16string_view type, std::u16string_view name,
                            std::string_view data) {
    std::string tree;
    constexpr std::uint32_t kHighBit = 0x80000000u;
    // A directory header takes 16 bytes and its single entry 8, so directories lie 24 apart; the
    // data entry takes 16, which puts the strings at 88. For DATA and __GDF_XML the name starts at
    // 98 and the data at 120.
    const std::uint32_t typeDirectory = 24, nameDirectory = 48, dataEntry = 72;
    const std::uint32_t typeString = 88;
    const std::uint32_t nameString = typeString + 2 + 2 * static_cast<std::uint32_t>(type.size());
    const std::uint32_t dataOffset =
        AlignUp(nameString + 2 + 2 * static_cast<std::uint32_t>(name.size()), 8);
    // Root: one named entry (the type) leading to a directory.
    Put(tree, 12, 1, 2);
    // The high bit marks an offset to a string in the entry's first field and to a subdirectory in
    // its second.
    Put(tree, 16, kHighBit | typeString, 4);
    Put(tree, 20, kHighBit | typeDirectory, 4);
    // The type's directory: one named entry (the name).
    Put(tree, typeDirectory + 12, 1, 2);
    Put(tree, typeDirectory + 16, kHighBit | nameString, 4);
    Put(tree, typeDirectory + 20, kHighBit | nameDirectory, 4);
    // The name's directory: one numbered entry (US English) leading to the data entry.
    Put(tree, nameDirectory + 14, 1, 2);
    Put(tree, nameDirectory + 16, 0x409, 4);
    Put(tree, nameDirectory + 20, dataEntry, 4);
    // Unlike the tree's other offsets, this one counts from the image base: 120 becomes 0x1078.
    Put(tree, dataEntry, kResourceRva + dataOffset, 4);
    Put(tree, dataEntry + 4, data.size(), 4);
    Put(tree, typeString, type.size(), 2);
    for (std::size_t i = 0; i < type.size(); ++i) {
        Put(tree, typeString + 2 + 2 * i, type[i], 2);
    }
    Put(tree, nameString, name.size(), 2);
    for (std::size_t i = 0; i < name.size(); ++i) {
        Put(tree, nameString + 2 + 2 * i, name[i], 2);
    }
    tree.resize(dataOffset, '\0');
    tree.append(data);
    return tree;
}

std::string Image(std::optional<std::string> resources) {
    std::string file;
    const std::uint32_t peOffset = 0x40;
    const std::uint32_t optionalSize = 240; // PE32+ with 16 data directories
    Put(file, 0, 0x5A4D, 2);                // MZ
    Put(file, 0x3C, peOffset, 4);
    Put(file, peOffset, 0x00004550, 4); // PE\0\0
    const std::size_t coff = peOffset + 4;
    Put(file, coff, 0x8664, 2); // x64
    Put(file, coff + 2, resources ? 1 : 0, 2);
    Put(file, coff + 16, optionalSize, 2);
    Put(file, coff + 18, 0x0022, 2); // an executable image, large-address aware
    const std::size_t optional = coff + 20;
    const std::uint32_t rawSize = resources ? AlignUp(resources->size(), kFileAlignment) : 0;
    // The headers take the first 0x1000 of the image. Resources of 0x250 bytes give rawSize 0x400
    // and imageSize 0x2000.
    const std::uint32_t imageSize =
        kSectionAlignment + (resources ? AlignUp(resources->size(), kSectionAlignment) : 0);
    Put(file, optional, 0x20B, 2);
    Put(file, optional + 24, 0x140000000ull, 8); // image base
    Put(file, optional + 32, kSectionAlignment, 4);
    Put(file, optional + 36, kFileAlignment, 4);
    Put(file, optional + 40, 6, 2); // operating system version 6.0
    Put(file, optional + 48, 6, 2); // subsystem version 6.0
    Put(file, optional + 56, imageSize, 4);
    Put(file, optional + 60, kHeadersSize, 4);
    Put(file, optional + 68, 3, 2); // console
    Put(file, optional + 72, 0x100000, 8);
    Put(file, optional + 80, 0x1000, 8);
    Put(file, optional + 88, 0x100000, 8);
    Put(file, optional + 96, 0x1000, 8);
    Put(file, optional + 108, 16, 4);
    if (resources) {
        // Data directories start at 112 and take 8 bytes each; index 2 is the resource table.
        Put(file, optional + 112 + 2 * 8, kResourceRva, 4);
        Put(file, optional + 112 + 2 * 8 + 4, resources->size(), 4);
        const std::size_t section = optional + optionalSize;
        file.resize(section + 40, '\0');
        file.replace(section, 5, ".rsrc");
        Put(file, section + 8, resources->size(), 4);
        Put(file, section + 12, kResourceRva, 4);
        Put(file, section + 16, rawSize, 4);
        Put(file, section + 20, kHeadersSize, 4);
        Put(file, section + 36, 0x40000040, 4); // initialised data, readable
    }
    file.resize(kHeadersSize, '\0');
    if (resources) {
        // Padded only now, because the size fields above need the unpadded length.
        resources->resize(rawSize, '\0');
        file.append(*resources);
    }
    return file;
}

} // namespace

std::string PeWithNamedResource(std::u16string_view type, std::u16string_view name,
                                std::string_view data) {
    return Image(ResourceSection(type, name, data));
}

std::string PeWithoutResources() {
    return Image(std::nullopt);
}
