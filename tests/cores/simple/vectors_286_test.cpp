// The real-80286 single-instruction vectors on the simple core, with the masks
// and skips of the normal core's run. The vectors place code below 10FFF0h with
// the A20 gate open, in plain RAM pages, where the simple core reads the same
// bytes as the normal core, so no vector is masked for the simple core's way of
// fetching.
#include <gtest/gtest.h>

#include "cores/simple/coresimple.h"
#include "vectors_286.h"

TEST(Vectors286, SimpleCoreMatchesRealProcessor)
{
    vectors_286::ExpectCoreMatchesRealProcessor(CORESIMPLE_Run);
}
