// The LZSS encoder of our tools and test fixtures: greedy matching over hash chains, using the
// decoder's zero-filled ring as history, so a run of zeros at the start is a match too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace LZSS {

// The bare coded stream of size bytes (no header).
std::vector<uint8_t> EncodeStream(const void* data, size_t size);
// A whole container: "LZSS", the size as uint32, the coded stream. size must fit in 32 bits.
std::vector<uint8_t> Encode(const void* data, size_t size);

} // namespace LZSS
