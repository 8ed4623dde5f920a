// The real-80286 single-instruction vectors on the recompiler, each vector
// from an empty code cache (the harness flushes it); the runner, its masks and
// skips (with their reasons) are in support/vectors_286.cpp.
#include "support/vectors_286.h"

#include <gtest/gtest.h>

#include "support/core_harness.h"

TEST(Vectors286, RecompilerMatchesRealProcessor)
{
    vectors_286::ExpectCoreMatchesRealProcessor(core_harness::DynamicCore());
}
