// Decoding options: half and quarter rate, 8-bit output, channel conversion, equaliser.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>
