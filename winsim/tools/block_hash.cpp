/*
 * Hashes a byte string by spreading its eight-byte words over four lanes and then folding the
 * lanes into one value. Words left after the last full 32 bytes go to lane 0, and the final
 * partial word to lane 1. Words are read in the host's byte order, so stored hashes match only
 * between machines that share it.
 */
#include "block_hash.h"

#include <cstring>

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull; // odd, so every step is reversible
constexpr std::uint64_t kMixer = 0xD6E8FEB86659FD93ull;

std::uint64_t Word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// bits must be 1 to 63, since a shift by 64 is undefined.
std::uint64_t RotateLeft(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

// Each step is a bijection of the lane for a given word, so changing one word of a lane
// changes the lane's final value.
std::uint64_t Step(std::uint64_t lane, std::uint64_t word) {
    return RotateLeft(lane + word * kMultiplier, 31) * kMixer;
}

std::uint64_t Avalanche(std::uint64_t value) {
    value ^= value >> 32;
    value *= kMixer;
    value ^= value >> 29;
    value *= kMultiplier;
    value ^= value >> 32;
    return value;
}

} // namespace

std::uint64_t BlockHash(std::string_view bytes) {
    std::uint64_t lanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                              0x082EFA98EC4E6C89ull};
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    for (; size >= 32; data += 32, size -= 32) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = Step(lanes[lane], Word(data + 8 * lane));
        }
    }
    for (; size >= 8; data += 8, size -= 8) {
        lanes[0] = Step(lanes[0], Word(data));
    }
    // Zero to seven bytes remain, padded with zeros: of 45 bytes, 32 and 8 are done and 5 are
    // left.
    std::uint64_t last = 0;
    std::memcpy(&last, data, size);
    lanes[1] = Step(lanes[1], last);
    // Starting from the full length separates inputs that the padding makes alike, such as "a"
    // with and without a trailing zero byte.
    std::uint64_t value = static_cast<std::uint64_t>(bytes.size());
    for (int lane = 0; lane < 4; ++lane) {
        value = Step(value, Avalanche(lanes[lane]));
    }
    return Avalanche(value);
}
