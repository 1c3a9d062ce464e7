// The floor of a snapshot's reading of files: each file named on the command line read whole
// with plain read calls into one page-aligned buffer of 128 KiB, its content hashed with
// XXH3-128, as a snapshot hashes it, and nothing else.
//
//     find DRIVE -type f -exec read_hash_floor {} +

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#define XXH_INLINE_ALL
#include <xxhash.h>

int main(int argc, char** argv) {
    constexpr std::size_t kBufferSize = 128 * 1024;
    char* buffer = static_cast<char*>(std::aligned_alloc(4096, kBufferSize));
    unsigned long long folded = 0; // printed, so that no hash is left uncomputed
    XXH3_state_t state;
    for (int i = 1; i < argc; ++i) {
        const int file = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            std::perror(argv[i]);
            return 1;
        }
        XXH3_128bits_reset(&state);
        ssize_t length = 0;
        while ((length = read(file, buffer, kBufferSize)) > 0) {
            XXH3_128bits_update(&state, buffer, static_cast<std::size_t>(length));
        }
        close(file);
        folded ^= XXH3_128bits_digest(&state).low64;
    }
    std::printf("%016llx\n", folded);
    return 0;
}
