// The real-80286 single-instruction vectors on the normal core; the runner, its
// masks and skips (with their reasons) are in support/vectors_286.cpp.
#include "support/vectors_286.h"

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"

TEST(Vectors286, NormalCoreMatchesRealProcessor)
{
    vectors_286::ExpectCoreMatchesRealProcessor(CORENORMAL_Run);
}
