// The machine's one writer of host files: whole files or none, short temporary names, and no
// write through a symbolic link planted at the target; and its reader of whole files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/host_files.h"
#include "host_handles.h"
#include "host_tree_reading.h"
#include "temporary_machine.h"

namespace {

namespace fs = std::filesystem;
using winsim::core::Durability;
using winsim::core::Placement;
using winsim::core::ReadToEnd;
using winsim::core::WriteFile;

class HostFilesTest : public ::testing::Test {
protected:
    HostFilesTest() { std::ofstream(outside_) << "outside the machine"; }
    ~HostFilesTest() override { fs::remove(outside_); }

    fs::path Folder() const { return machine_.Directory(); }

    TemporaryMachine machine_{TemporaryMachine::Unopened{}};
    const fs::path outside_ = machine_.Directory().parent_path() /
                              (machine_.Directory().filename().string() + "-outside");
};

TEST_F(HostFilesTest, ALinkAtTheTargetIsReplacedNeverFollowed) {
    for (const Durability durability : {Durability::Cached, Durability::Synced}) {
        const fs::path target = Folder() / "file";
        fs::remove(target);
        fs::create_symlink(outside_, target);
        EXPECT_FALSE(WriteFile(target, "new", Placement::Replace, durability));
        EXPECT_EQ(ReadFile(outside_), "outside the machine");
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(ReadFile(target), "new");
    }
    EXPECT_EQ(NamesIn(Folder()), (std::set<std::string>{"file"}));
}

TEST_F(HostFilesTest, CreateOnlyRefusesAnyEntryAtTheNameALinkIncluded) {
    const fs::path target = Folder() / "file";
    fs::create_symlink(outside_, target);
    EXPECT_EQ(WriteFile(target, "new", Placement::CreateOnly, Durability::Synced),
              std::errc::file_exists);
    EXPECT_EQ(ReadFile(outside_), "outside the machine");
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(NamesIn(Folder()), (std::set<std::string>{"file"}));

    EXPECT_FALSE(WriteFile(Folder() / "fresh", "first", Placement::CreateOnly, Durability::Synced));
    EXPECT_EQ(WriteFile(Folder() / "fresh", "second", Placement::CreateOnly, Durability::Synced),
              std::errc::file_exists);
    EXPECT_EQ(ReadFile(Folder() / "fresh"), "first");
}

// The temporary file's name does not grow with the target's: every name the host takes can be
// written, and one it does not take fails leaving nothing behind.
TEST_F(HostFilesTest, AnyNameTheHostTakesIsWrittenAndNoTemporaryFileStays) {
    struct Case {
        std::string name;
        bool written;
    };
    std::string accented;
    for (int i = 0; i < 127; ++i) {
        accented += "\xc3\xa9"; // 254 bytes
    }
    const Case cases[] = {
        {std::string(255, 'n'), true},
        {accented + "n", true},
        {std::string(256, 'n'), false},
        {accented + "\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::error_code error =
            WriteFile(Folder() / c.name, "bytes", Placement::Replace, Durability::Cached);
        EXPECT_EQ(!error, c.written) << error.message();
        EXPECT_EQ(NamesIn(Folder()),
                  c.written ? std::set<std::string>{c.name} : std::set<std::string>{});
        std::error_code ignored;
        fs::remove(Folder() / c.name, ignored);
    }
}

TEST_F(HostFilesTest, AMissingFolderFailsAndMakesNothing) {
    EXPECT_EQ(WriteFile(Folder() / "missing" / "file", "x", Placement::Replace, Durability::Synced),
              std::errc::no_such_file_or_directory);
    EXPECT_TRUE(NamesIn(Folder()).empty());
}

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// the next writer of the folder removes what is older than its own process, and leaves a
// temporary file of a writer that may still be at work, and any other name.
TEST_F(HostFilesTest, LeftoverTemporaryFilesAreRemovedByTheNextWriter) {
    const auto plant = [&](const std::string& name, fs::file_time_type time) {
        std::ofstream(Folder() / name) << "left";
        fs::last_write_time(Folder() / name, time);
    };
    const auto now = fs::file_time_type::clock::now();
    plant(".tmpabcd1234", now - std::chrono::hours(1));
    plant(".tmpzzzz0000", now + std::chrono::hours(1));
    plant(".tmpnot-ours", now - std::chrono::hours(1));
    plant(".tmp", now - std::chrono::hours(1));
    ASSERT_FALSE(WriteFile(Folder() / "written", "x", Placement::Replace, Durability::Cached));
    EXPECT_FALSE(fs::exists(Folder() / ".tmpabcd1234"));
    EXPECT_TRUE(fs::exists(Folder() / ".tmpzzzz0000"));
    EXPECT_TRUE(fs::exists(Folder() / ".tmpnot-ours"));
    EXPECT_TRUE(fs::exists(Folder() / ".tmp"));
}

// Whatever size the caller expects, the whole file is read and appended to what it had.
TEST_F(HostFilesTest, AFileIsReadToItsEndWhateverSizeWasExpected) {
    const std::string content(200000, 'x');
    ASSERT_FALSE(WriteFile(Folder() / "file", content, Placement::Replace, Durability::Cached));
    for (const std::size_t expected :
         {std::size_t{0}, std::size_t{10}, content.size(), content.size() * 3}) {
        const FileDescriptor file(open((Folder() / "file").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(file);
        std::string bytes = "before:";
        EXPECT_TRUE(ReadToEnd(file.Get(), bytes, expected)) << expected;
        EXPECT_EQ(bytes, "before:" + content) << expected;
    }
    const FileDescriptor folder(open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string bytes;
    EXPECT_FALSE(ReadToEnd(folder.Get(), bytes));
    EXPECT_EQ(errno, EISDIR);
}

} // namespace
