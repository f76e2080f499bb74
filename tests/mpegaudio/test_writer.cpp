// Layer I streams and Layer III streams with intensity stereo and mixed blocks, which the
// installed encoders do not make, written by a small bitstream writer here and decoded
// against libmpg123.
#include "MpegTestSupport.h"

#include <gtest/gtest.h>
