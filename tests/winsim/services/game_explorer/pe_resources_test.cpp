// The PE resource reader: finds the GDF in the sample game as the build made it (with windres
// where the cross compiler is installed), and stays inside the file whatever its fields say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "gdf_binary_writer.h"
#include "host_tree_reading.h"
#include "services/game_explorer/game_definition.h"
#include "services/game_explorer/pe_resources.h"

namespace {

using winsim::services::Lookup;

Lookup Find(const std::string& file, std::string& data, std::size_t maxSize = 1 << 20) {
    const winsim::services::MemoryBytes bytes(file);
    return winsim::services::FindNamedResource(bytes, u"DATA", u"__GDF_XML", maxSize, data);
}

void Patch(std::string& file, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        file[offset + i] = static_cast<char>(value >> (8 * i));
    }
}

TEST(PeResourcesTest, FindsTheSampleGamesGdf) {
    const std::string sample = ReadFile(SAMPLE_GAME_PATH);
    ASSERT_FALSE(sample.empty());
    std::string xml;
    ASSERT_EQ(Find(sample, xml), Lookup::Found);
    winsim::services::GameDefinition definition;
    ASSERT_TRUE(winsim::services::ParseGameDefinition(xml, definition));
    EXPECT_EQ(definition.name, L"Lanternfall");
    EXPECT_EQ(definition.gameId, L"{6B1F3A52-9D4C-4E8A-B7F0-2C5D8E1A4F93}");
    EXPECT_EQ(Find(sample, xml, 16), Lookup::TooLarge);
}

TEST(PeResourcesTest, EveryCutOfTheFileIsRefusedUntilTheDataIsWhole) {
    const std::string data = "<GameDefinitionFile/>";
    const std::string file = PeWithNamedResource(u"DATA", u"__GDF_XML", data);
    std::string found;
    ASSERT_EQ(Find(file, found), Lookup::Found);
    EXPECT_EQ(found, data);
    // The data ends where the resource section's padding starts.
    const std::size_t dataEnd = file.find(data) + data.size();
    for (std::size_t length = 0; length < dataEnd; ++length) {
        std::string cut;
        EXPECT_EQ(Find(file.substr(0, length), cut), Lookup::NotPe) << length;
    }
}

// Fields of the writer's layout (64-bit headers at 0x40, the resource tree at 0x200) set to
// values that point outside the file or the section.
TEST(PeResourcesTest, FieldsPointingOutsideTheFileAreRefused) {
    const std::string valid = PeWithNamedResource(u"DATA", u"__GDF_XML", "<x/>");
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        Lookup expected;
    };
    const Case cases[] = {
        {"PeHeaderBeyondTheFile", 0x3C, 0xFFFFFFF0u, Lookup::NotPe},
        {"NoSections", 0x46, 0x00000000u, Lookup::NotPe},
        {"OptionalHeaderSizeHuge", 0x54, 0x0022FFFFu, Lookup::NotPe},
        {"ResourceRvaInNoSection", 0xD8, 0x00900000u, Lookup::NotPe},
        {"SectionRawDataBeyondTheFile", 0x148 + 20, 0x7FFFFFF0u, Lookup::NotPe},
        {"SectionRawSizeHuge", 0x148 + 16, 0xFFFFFFFFu, Lookup::Found},
        {"TypeNameBeyondTheSection", 0x200 + 16, 0x8FFFFFF0u, Lookup::NotPe},
        {"TypeDirectoryBeyondTheSection", 0x200 + 20, 0xFFFFFFF0u, Lookup::NotPe},
        {"TypeIsNoDirectory", 0x200 + 20, 24, Lookup::NotPe},
        {"EntryCountHuge", 0x200 + 12, 0xFFFF0000u, Lookup::NotPe},
        {"DataBeyondTheFile", 0x200 + 72, 0x7FFFFFF0u, Lookup::NotPe},
        {"DataSizeHuge", 0x200 + 76, 0xFFFFFFF0u, Lookup::TooLarge},
        {"DataRunsPastTheSection", 0x200 + 76, 0x1000u, Lookup::NotPe},
        {"TypeNameLengthHuge", 0x200 + 88, 0x0000FFFFu, Lookup::NotPe},
    };
    for (const Case& c : cases) {
        std::string file = valid;
        Patch(file, c.offset, c.value);
        std::string found;
        EXPECT_EQ(Find(file, found, 1 << 20), c.expected) << c.name;
    }
}

TEST(PeResourcesTest, TypeAndNameCompareWithoutRegardToCase) {
    std::string found;
    EXPECT_EQ(Find(PeWithNamedResource(u"Data", u"__gdf_xml", "g"), found), Lookup::Found);
    EXPECT_EQ(found, "g");
    EXPECT_EQ(Find(PeWithNamedResource(u"DATAX", u"__GDF_XML", "g"), found), Lookup::TypeNotFound);
    EXPECT_EQ(Find(PeWithNamedResource(u"DATA", u"__GDF_XM", "g"), found), Lookup::NameNotFound);
    EXPECT_EQ(Find(PeWithoutResources(), found), Lookup::TypeNotFound);
}

// A resource directory may claim 65,535 named entries, each with a name of 65,535 characters
// (all sharing one string, so the file stays small): a look-up reads only names as long as
// the one it looks for, and answers at once.
TEST(PeResourcesTest, ManyLongNamedEntriesAreLookedThroughQuickly) {
    constexpr std::uint32_t kEntries = 0xFFFF;
    constexpr std::uint32_t kNameLength = 0xFFFF;
    const std::uint32_t stringOffset = 16 + 8 * kEntries;
    const std::size_t treeSize = stringOffset + 2 + 2 * std::size_t{kNameLength};
    // The writer's data runs from the tree's start on; it is made large enough to hold the
    // whole crafted tree, which is then written over the writer's own.
    std::string file = PeWithNamedResource(u"DATA", u"__GDF_XML", std::string(treeSize, 'x'));
    constexpr std::size_t kTree = 0x200;
    std::fill(file.begin() + kTree, file.begin() + kTree + treeSize, 'A');
    Patch(file, kTree + 12, kEntries); // named entries; no numbered ones
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        Patch(file, kTree + 16 + 8 * i, 0x80000000u | stringOffset);
        Patch(file, kTree + 20 + 8 * i, 0x80000000u);
    }
    file[kTree + stringOffset] = static_cast<char>(kNameLength & 0xFF);
    file[kTree + stringOffset + 1] = static_cast<char>(kNameLength >> 8);
    std::string found;
    EXPECT_EQ(Find(file, found), Lookup::TypeNotFound);
}

} // namespace
