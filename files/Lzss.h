// LZSS containers ("LZSS", the decoded size, the coded stream) and the decoder of the coded
// stream: flag bytes read from the lowest bit up, a set bit a literal, a clear bit a 12-bit ring
// position and a length of 3-18, over a 4096-byte ring zero-filled at the start with its write
// position at 0xFF0. The decoder never writes past the size it is given and fails on a stream
// that ends before that size is filled.
#pragma once
#include <cstddef>
#include <cstdint>

namespace LZSS {

constexpr size_t kRingBytes = 4096;
constexpr uint32_t kRingStart = 0xFF0;
constexpr size_t kHeaderBytes = 8;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 18;

// The decoded size of a container, or -1 when it is shorter than its header or the magic is not
// "LZSS".
int64_t GetDecodedSize(const void* container, size_t storedSize);
// True when a coded stream of codedBytes can possibly fill decodedSize bytes (at most 144 bytes
// come out of a flag byte and its eight items), so a claimed size is checked before allocating.
bool CanFill(size_t codedBytes, uint64_t decodedSize);
// Decodes a container of storedSize bytes into destination, which holds capacity bytes. True
// once exactly the decoded size was written (at once for 0); false for a bad magic, a
// destination smaller than the decoded size or a stream that ends early.
bool Decode(const void* container, size_t storedSize, void* destination, size_t capacity);
// The bare coded stream (no header), count bytes out (the LAG reader's packed pixels). Same
// rules as Decode. The ring is read straight out of the destination, so decodes share nothing.
bool DecodeStream(const uint8_t* coded, size_t codedBytes, uint8_t* destination, size_t count);
// The same decoder, keeping what it got: decodes until count bytes are out or the coded bytes
// end, and returns the bytes decoded (a damaged LAG entry keeps its first pixels). Up to 29 bytes
// past that count (never past count) may hold scraps of a match copied in whole blocks.
size_t DecodeStreamPrefix(const uint8_t* coded, size_t codedBytes, uint8_t* destination, size_t count);
// The most coded bytes count decoded bytes can take (all literals, a flag byte every eight).
constexpr uint64_t MaxCodedBytes(uint64_t count) { return count + count / 8 + 1; }

} // namespace LZSS
