// tests/support/vectors_286.h -- the real-80286 single-instruction vectors
// (shared/cpu-vectors/286-real) run on an interpreter core through the core
// harness, with the masks and skips every core shares (see the .cpp).
#pragma once

#include "machine/cpu/registers.h"

namespace vectors_286 {

// Runs every form on `core`, expects no mismatch and prints the totals per
// group; skips the test when the vectors are not installed.
void ExpectCoreMatchesRealProcessor(CoreRunFunction core);

} // namespace vectors_286
