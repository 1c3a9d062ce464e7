#pragma once
// A 64-bit hash of a block of bytes that takes eight bytes a step in four independent lanes,
// so it runs at about the speed memory is read: it tells a damaged or cut-off snapshot file
// from an intact one without costing much of the time it takes to read one. Like FNV-1a, not
// for defence against someone who forges content on purpose.

#include <cstdint>
#include <string_view>

std::uint64_t BlockHash(std::string_view bytes);
