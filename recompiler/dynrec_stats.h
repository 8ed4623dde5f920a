// recompiler/dynrec_stats.h -- counters of what the recompiler did, for tests,
// benchmarks and `bare-machine --dynrec-stats`.
#pragma once

#include <cstdint>

struct DynrecStats {
    uint64_t blocks_translated = 0;
    uint64_t instructions_translated = 0;  // guest instructions made into host code
    uint64_t instructions_interpreted = 0; // run on the normal core for the recompiler
    uint64_t exits[8] = {};                // block exits returned to the run loop, by BlockExit
    uint64_t invalidations = 0;            // blocks cleared because their guest bytes changed
    uint64_t links = 0;                    // exit slots linked
    uint64_t lookups = 0; // returns and indirect jumps that found their next block in place
};
extern DynrecStats dynrec_stats;

void DYNREC_ResetStats();
// The counters as log lines.
void DYNREC_PrintStats();
