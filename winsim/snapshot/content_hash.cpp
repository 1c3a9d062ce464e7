#include "content_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

// Debian's xxHash, used from its header alone.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace winsim::snapshot {

namespace {

// Large enough that a big file takes few reads, small enough to stay in the processor's cache
// between the read and the hash.
constexpr std::size_t kBufferSize = 128 * 1024;

ContentHash FromXxh(XXH128_hash_t value) {
    return {value.high64, value.low64};
}

} // namespace

std::string ContentHash::Hex() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[i] = kHex[(high >> (60 - 4 * i)) & 15];
        text[16 + i] = kHex[(low >> (60 - 4 * i)) & 15];
    }
    return text;
}

ContentHash HashBytes(std::string_view bytes) {
    return FromXxh(XXH3_128bits(bytes.data(), bytes.size()));
}

bool HashFileContent(int descriptor, std::uint64_t expectedSize, ContentHash& hash,
                     std::uint64_t& size) {
    // Page-aligned, as the page cache is: the kernel copies into a buffer that begins 16 bytes
    // into a page (where the allocator puts a large block) at a third of the speed.
    struct AlignedFree {
        void operator()(char* block) const { std::free(block); }
    };
    static thread_local const std::unique_ptr<char[], AlignedFree> buffer(
        static_cast<char*>(std::aligned_alloc(4096, kBufferSize)));
    size = 0;
    const auto count = [&] {
        for (;;) {
            const ssize_t read = ::read(descriptor, buffer.get(), kBufferSize);
            if (read >= 0 || errno != EINTR) {
                return read;
            }
        }
    };
    ssize_t read = count();
    if (read < 0) {
        return false;
    }
    // Most files fit in one read: hashed in one call, without the streaming state.
    if (static_cast<std::size_t>(read) < kBufferSize) {
        size = static_cast<std::uint64_t>(read);
        hash = FromXxh(XXH3_128bits(buffer.get(), size));
        return true;
    }
    // A large file: the kernel reads further ahead when told it is read from start to end.
    if (expectedSize > 4 * kBufferSize) {
        posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    while (read > 0) {
        XXH3_128bits_update(&state, buffer.get(), static_cast<std::size_t>(read));
        size += static_cast<std::uint64_t>(read);
        if (static_cast<std::size_t>(read) < kBufferSize) {
            break;
        }
        read = count();
    }
    if (read < 0) {
        return false;
    }
    hash = FromXxh(XXH3_128bits_digest(&state));
    return true;
}

} // namespace winsim::snapshot
