// MpegHuffman: decoding of the Layer III Huffman codes (big values and count1 quadruples).
#pragma once

#include "mpegaudio/MpegBits.h"

#include <cstddef>

namespace MpegAudio {

// Builds the lookup trees; 0 if the tables do not fit (never for the standard's tables).
int BuildHuffmanTrees();

// Decodes `pairs` big-value pairs with table 0-31 into out[0 .. 2 pairs); stops early when
// the reader passes bit `end`, zeroing the rest. Result: pairs decoded.
int ReadBigValues(MpegBits& bits, int* out, int pairs, int table, size_t end);

// Decodes count1 quadruples into out while fewer than `lines` are written and bits before
// `end` remain; a quadruple that ends past `end` is dropped. out needs room for lines + 3.
// Result: the number of lines up to and including the last non-zero quadruple.
int ReadCount1(MpegBits& bits, int* out, int lines, int tableB, size_t end);

}  // namespace MpegAudio
