#pragma once
// FNV-1a, 64 bits: a small, well-known hash that tells a changed file's content (or a link's
// target) from the one a snapshot holds. Not for defence against someone who forges content
// on purpose.

#include <cstddef>
#include <cstdint>

class Fnv1aHash {
public:
    void Add(const void* bytes, std::size_t size);
    std::uint64_t Value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};
