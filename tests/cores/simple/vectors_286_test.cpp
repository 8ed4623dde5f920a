// The real-80286 single-instruction vectors on the simple core, held to the
// normal core's table (support/vectors_286.cpp). The vectors place code below
// 10FFF0h with the A20 gate open, in plain RAM pages, where the simple core reads
// the same bytes as the normal core: no vector is masked for its way of fetching.
#include "support/vectors_286.h"

#include <gtest/gtest.h>

#include "cores/simple/coresimple.h"

TEST(Vectors286, SimpleCoreMatchesRealProcessor)
{
    vectors_286::ExpectCoreMatchesRealProcessor(CORESIMPLE_Run);
}
