// The real-80286 single-instruction vectors on the full core, with the masks
// and skips of the normal core's run (see support/vectors_286.cpp for those).
#include "support/vectors_286.h"

#include <gtest/gtest.h>

#include "cores/full/corefull.h"

TEST(Vectors286, FullCoreMatchesRealProcessor)
{
    vectors_286::ExpectCoreMatchesRealProcessor(COREFULL_Run);
}
