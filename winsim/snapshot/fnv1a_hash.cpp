/*
 * Folds bytes into a running 64-bit value, so consecutive Add calls hash like one joined input.
 */
#include "fnv1a_hash.h"

void Fnv1aHash::Add(const void* bytes, std::size_t size) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    std::uint64_t value = value_;
    for (std::size_t i = 0; i < size; ++i) {
        value ^= byte[i];
        value *= 0x100000001b3ull;
    }
    value_ = value;
}
