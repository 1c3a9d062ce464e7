#pragma once
// Holders of what the host hands the simulated machine: file descriptors and folder listings
// (see unique_handle.h for the rules every holder follows). Host calls only: the Windows
// build never includes this file.

#if defined(_WIN32)
#error "host_handles.h holds host (POSIX) handles; the Windows build has none"
#endif

#include <dirent.h>
#include <unistd.h>

#include "unique_handle.h"

struct FileDescriptorTraits {
    using Handle = int;
    // 0 is a descriptor like any other; the host's calls answer -1 for none.
    static int Empty() { return -1; }
    // Not looked at: callers that must know whether the last write reached the file use
    // FileDescriptor::Close().
    static void Release(int descriptor) { close(descriptor); }
};

// A file or folder descriptor from open, openat or the like (-1, a failed open, holds
// nothing): closed once.
class FileDescriptor : public UniqueHandle<FileDescriptorTraits> {
public:
    using UniqueHandle::UniqueHandle;

    // Closes it now: false when close reported an error (a write that did not reach the
    // file), with errno saying why. The holder is empty afterwards; an empty one gives true.
    bool Close() {
        const int descriptor = Detach();
        return descriptor == Empty() || close(descriptor) == 0;
    }
};

struct FolderListingTraits {
    using Handle = DIR*;
    // Not looked at: nothing is left to do with a listing that fails to close.
    static void Release(DIR* listing) { closedir(listing); }
};

// A folder's listing from opendir or fdopendir, which closes its descriptor with it: closed
// once.
using FolderListing = UniqueHandle<FolderListingTraits>;

// Lists the folder open as descriptor: the listing takes the descriptor over, or, when it
// cannot be made (errno says why), the descriptor stays with its holder.
inline FolderListing ListFolder(FileDescriptor& folder) {
    FolderListing listing(folder ? fdopendir(folder.Get()) : nullptr);
    if (listing) {
        folder.Detach();
    }
    return listing;
}
