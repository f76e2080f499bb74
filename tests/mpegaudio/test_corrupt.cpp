// Corrupt input: truncated and bit-flipped streams, a bit reservoir that does not hold the
// data a frame points at.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>
