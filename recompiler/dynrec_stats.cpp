// Recompiler counters.
#include "recompiler/dynrec_stats.h"

#include "frontend/console.h"
#include "recompiler/block_exit.h"

// Keeps one global set of counters that is zeroed as a whole or printed as three log lines;
// printing leaves the counters as they are, so repeated prints show running totals since the last
// reset.
DynrecStats dynrec_stats;

void DYNREC_ResetStats()
{
    // Assigning a fresh object applies the member initialisers, so a counter added to the struct
    // is cleared too.
    dynrec_stats = DynrecStats {};
}

void DYNREC_PrintStats()
{
    const DynrecStats& s = dynrec_stats;
    // A variadic call does not convert to match %llu, and uint64_t is unsigned long on some hosts.
    const auto n = [](uint64_t value) { return static_cast<unsigned long long>(value); };
    CONSOLE_PrintLine("DYNREC: blocks translated %llu, instructions translated %llu, "
                      "instructions interpreted %llu",
        n(s.blocks_translated), n(s.instructions_translated), n(s.instructions_interpreted));
    CONSOLE_PrintLine("DYNREC: exits normal %llu, cycles %llu, link0 %llu, link1 %llu, "
                      "interpret %llu, iret %llu, callback %llu, overwritten %llu",
        n(s.exits[BLOCK_EXIT_NORMAL]), n(s.exits[BLOCK_EXIT_CYCLES]), n(s.exits[BLOCK_EXIT_LINK0]),
        n(s.exits[BLOCK_EXIT_LINK1]), n(s.exits[BLOCK_EXIT_INTERPRET]), n(s.exits[BLOCK_EXIT_IRET]),
        n(s.exits[BLOCK_EXIT_CALLBACK]), n(s.exits[BLOCK_EXIT_OVERWRITTEN]));
    CONSOLE_PrintLine("DYNREC: links %llu, invalidations %llu, lookups %llu", n(s.links),
        n(s.invalidations), n(s.lookups));
}
