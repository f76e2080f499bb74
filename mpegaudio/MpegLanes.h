// MpegLanes: a vector of four floats for the filter banks (SSE on x86-64, generic vectors
// elsewhere) and lane shuffles that both GCC and Clang understand.
#pragma once

typedef float Lanes __attribute__((vector_size(16)));
typedef int LaneIndex __attribute__((vector_size(16)));

#if defined(__clang__)
#define MPEG_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
#define MPEG_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, LaneIndex{i0, i1, i2, i3})
#endif
