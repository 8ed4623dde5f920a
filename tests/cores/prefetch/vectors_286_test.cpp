// The real-80286 single-instruction vectors on the prefetch core, held to the
// normal core's table (support/vectors_286.cpp). No vector writes into the
// bytes just after its own instruction, so the queue changes nothing here.
#include "support/vectors_286.h"

#include <gtest/gtest.h>

#include "cores/prefetch/coreprefetch.h"

TEST(Vectors286, PrefetchCoreMatchesRealProcessor)
{
    vectors_286::ExpectCoreMatchesRealProcessor(COREPREFETCH_Run);
}
