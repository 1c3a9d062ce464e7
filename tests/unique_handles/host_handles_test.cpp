// The holders of host descriptors and folder listings close each exactly once, and a listing
// takes its folder's descriptor over only when it is made.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host_handles.h"
#include "temporary_machine.h"

namespace {

bool IsOpen(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1;
}

TEST(HostHandlesTest, ADescriptorIsClosedOnceByItsLastOwner) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    {
        FileDescriptor reading(ends[0]);
        FileDescriptor writing(ends[1]);
        FileDescriptor moved(std::move(reading));
        EXPECT_FALSE(reading);
        EXPECT_EQ(reading.Get(), -1);
        EXPECT_TRUE(writing.Close());
        EXPECT_FALSE(IsOpen(ends[1]));
        EXPECT_TRUE(writing.Close()); // nothing left to close
        EXPECT_TRUE(IsOpen(ends[0]));
    }
    EXPECT_FALSE(IsOpen(ends[0]));
    FileDescriptor none(open("/nonexistent-folder/file", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(none);
}

TEST(HostHandlesTest, AListingTakesItsFolderOverOnlyWhenItIsMade) {
    TemporaryMachine machine;
    int folderDescriptor = -1;
    {
        FileDescriptor folder(
            open(machine.Directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder);
        folderDescriptor = folder.Get();
        FolderListing listing = ListFolder(folder);
        ASSERT_TRUE(listing);
        EXPECT_FALSE(folder);
        EXPECT_EQ(dirfd(listing.Get()), folderDescriptor);
    }
    EXPECT_FALSE(IsOpen(folderDescriptor));

    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    FileDescriptor writing(ends[1]);
    FileDescriptor reading(ends[0]);
    const FolderListing listing = ListFolder(reading); // a pipe is no folder
    EXPECT_FALSE(listing);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(reading.Get(), ends[0]);
}

} // namespace
