#include "fnv1a_hash.h"

#include <cstdio>

void Fnv1aHash::Add(const void* bytes, std::size_t size) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    std::uint64_t value = value_;
    for (std::size_t i = 0; i < size; ++i) {
        value ^= byte[i];
        value *= 0x100000001b3ull;
    }
    value_ = value;
}

std::string Fnv1aHash::Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
}
