/*
 * Stands between SQLite and its default file layer so that tests can make a disk look full.
 * TestFaultFileLayer registers a copy of the default layer whose Open wraps each file, and the
 * wrapper's methods hand calls on to the real file, except that Write first refuses growth. Both
 * public functions read the environment on each call. Without WINSIM_TEST_FAULTS they report no
 * fault and no layer.
 */
#include "registry/test_faults.h"

#if defined(WINSIM_TEST_FAULTS)

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace winsim::registry {
namespace {

// A store file seen through the disk-full layer: SQLite's own file, placed right after it.
struct FullDiskFile {
    // Must stay the first member: SQLite holds a pointer to this base, and Real casts it back to
    // the whole struct.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<FullDiskFile*>(file)->real;
}

int Close(sqlite3_file* f) {
    return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
// What a full disk refuses: any byte past the file's end. Writes inside the file go through.
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_int64 size = 0;
    const int rc = Real(f)->pMethods->xFileSize(Real(f), &size);
    if (rc != SQLITE_OK) {
        return rc;
    }
    // In a file of 4096 bytes, 4096 bytes at offset 0 end at 4096 and pass, while the same write
    // at offset 4096 ends at 8192 and is refused whole. A new file has size 0, so even its first
    // byte is refused.
    return offset + amount > size ? SQLITE_FULL
                                  : Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* argument) {
    return Real(f)->pMethods->xFileControl(Real(f), op, argument);
}
int SectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int count, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, count, flags);
}
void ShmBarrier(sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* pointer) {
    return Real(f)->pMethods->xUnfetch(Real(f), offset, pointer);
}

// Filled by position, so the order must match sqlite3_io_methods. Version 3 tells SQLite that the
// shared-memory methods, which WAL mode needs, and the fetch methods are present.
const sqlite3_io_methods kFullDiskMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

int Open(sqlite3_vfs* layer, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<FullDiskFile*>(f);
    // SQLite allocates szOsFile bytes for each file, which leaves room for the real file object
    // after the wrapper.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    auto* real = static_cast<sqlite3_vfs*>(layer->pAppData);
    const int rc = real->xOpen(real, name, file->real, flags, outFlags);
    // SQLite calls xClose only when pMethods is set, even after a failed open, so the wrapper
    // copies the real file's state rather than judging by rc.
    file->base.pMethods = file->real->pMethods != nullptr ? &kFullDiskMethods : nullptr;
    return rc;
}

constexpr const char* kFullDiskName = "winsim-disk-full";

} // namespace

bool TestFaultWanted(const char* fault) {
    const char* wanted = std::getenv("WINSIM_TEST_FAULT");
    return wanted != nullptr && std::strcmp(wanted, fault) == 0;
}

const char* TestFaultFileLayer() {
    if (!TestFaultWanted("disk-full")) {
        return nullptr;
    }
    // Static because SQLite keeps the pointer to a registered layer.
    static sqlite3_vfs layer = [] {
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        sqlite3_vfs made = *real;
        made.iVersion = real->iVersion;
        // Wrapper and real file share one allocation: with a wrapper of 16 bytes and a real file
        // of 120, SQLite reserves 136.
        made.szOsFile = static_cast<int>(sizeof(FullDiskFile)) + real->szOsFile;
        made.zName = kFullDiskName;
        made.pAppData = real;
        made.xOpen = Open;
        made.pNext = nullptr;
        return made;
    }();
    // The 0 keeps this layer from becoming the default, so only connections that name it are
    // affected. Registration runs once and its result is kept for later calls.
    static const int registered = sqlite3_vfs_register(&layer, 0);
    return registered == SQLITE_OK ? kFullDiskName : nullptr;
}

} // namespace winsim::registry

#else

namespace winsim::registry {

bool TestFaultWanted(const char*) {
    return false;
}

const char* TestFaultFileLayer() {
    return nullptr;
}

} // namespace winsim::registry

#endif
