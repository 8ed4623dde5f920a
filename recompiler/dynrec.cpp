// The recompiler's run loop: finds or translates the block at CS:EIP, runs it
// and acts on the exit it returns; what is not translated runs on the normal
// core, one instruction at a time.
//
// Differences from the interpreter cores, by design: a block charges its
// instructions at its exits, one cycle each, and an instruction handed to the
// normal core runs in a slice of its own (the rest of the slice goes back to
// the tick), so cycle counts at the end of a slice differ.
#include "recompiler/dynrec.h"

#include "config/fatal_error.h"
#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/pic.h"
#include "recompiler/block_exit.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "recompiler/dynrec_stats.h"
#include "recompiler/run_level.h"
#include "recompiler/translate_block.h"

namespace {

// The normal core ran for the recompiler: a single step it began (POPF or
// IRET setting TF) continues under the recompiler's own step wrapper, which
// hands back to DYNREC_Run.
void AdoptTrapStep()
{
    if (cpu_active_core == CORENORMAL_RunTrapStep)
        cpu_active_core = DYNREC_RunTrapStep;
}

// Every core leaves the flags word current at the end of a slice.
int64_t Leave(int64_t result)
{
    LAZYFLAGS_Materialize();
    return result;
}

// The rest of the slice on the normal core (code the recompiler may not
// translate, or no code cache at all).
int64_t InterpretSlice()
{
    const int32_t before = cpu_slice_cycles;
    const int64_t result = CORENORMAL_Run();
    const int32_t after = cpu_slice_cycles > 0 ? cpu_slice_cycles : 0;
    if (before > after)
        dynrec_stats.instructions_interpreted += uint64_t(before - after);
    AdoptTrapStep();
    return result;
}

// Exactly one instruction on the normal core in a slice of one cycle; the
// rest of this slice goes back to the tick.
int64_t InterpretOne()
{
    cpu_tick_cycles_left += cpu_slice_cycles;
    cpu_slice_cycles = 1;
    ++dynrec_stats.instructions_interpreted;
    const int64_t result = CORENORMAL_Run();
    AdoptTrapStep();
    return result;
}

} // namespace

int64_t DYNREC_Run()
{
    if (!dynrec_cache.initialised)
        return InterpretSlice();
    DynrecRunScope level;
    for (;;) {
        const LinearAddress address = segment_bases[SEG_CS] + reg_eip;
        CodePageHandlerDynRec* page = nullptr;
        if (DYNREC_FindCodePage(address, page)) {
            // The code fetch faults: the guest's handler runs next. Each
            // fault costs a cycle, so a handler that faults again and again
            // still lets the slice end.
            CPU_RaiseException(cpu_state.exception_number, cpu_state.exception_error);
            if (--cpu_slice_cycles <= 0)
                return Leave(0);
            continue;
        }
        if (!page)
            return InterpretSlice();

        CacheBlock* block = page->FindBlock(address);
        if (!block && page->Rewrites(address & 0xFFF) <= DYNREC_REWRITE_LIMIT)
            block = DYNREC_TranslateBlock(page, address);
        if (!block) {
            // A byte the guest keeps rewriting starts no block: one
            // instruction on the normal core, charged one cycle.
            const int32_t slice = cpu_slice_cycles;
            cpu_slice_cycles = 1;
            ++dynrec_stats.instructions_interpreted;
            const int64_t result = CORENORMAL_Run();
            AdoptTrapStep();
            if (result != 0) {
                cpu_tick_cycles_left += slice;
                return result;
            }
            cpu_slice_cycles = slice - 1;
            if (cpu_slice_cycles <= 0 || cpu_active_core != DYNREC_Run)
                return Leave(0);
            continue;
        }

        for (bool again = true; again;) {
            again = false;
            dynrec_cache.running_block = nullptr;
            dynrec_cache.running_block_cleared = false;
            const uint32_t exit = DYNREC_EnterCode(block->code);
            if (exit < 8)
                ++dynrec_stats.exits[exit];
            switch (exit) {
            case BLOCK_EXIT_NORMAL:
                if (cpu_active_core != DYNREC_Run)
                    return Leave(0);
                break;
            case BLOCK_EXIT_CYCLES:
                return Leave(0);
            case BLOCK_EXIT_LINK0:
            case BLOCK_EXIT_LINK1:
                if (CacheBlock* const next = DYNREC_LinkExit(exit)) {
                    ++dynrec_stats.links;
                    block = next;
                    again = true;
                }
                break;
            case BLOCK_EXIT_INTERPRET:
                return InterpretOne();
            case BLOCK_EXIT_IRET:
                if (reg_flags & FLAGBIT_TF) {
                    cpu_active_core = DYNREC_RunTrapStep;
                    return Leave(0);
                }
                if ((reg_flags & FLAGBIT_IF) && pic_irq_check_pending)
                    return Leave(0);
                break;
            case BLOCK_EXIT_CALLBACK:
                return Leave(dynrec_cache.callback_number);
            case BLOCK_EXIT_OVERWRITTEN:
                // The writing instruction runs on the normal core, which
                // stores past the block it cleared.
                cpu_state.exception_number = 0;
                return InterpretOne();
            default:
                UTIL_FatalError("Invalid return code %d", int(exit));
            }
        }
    }
}

int64_t DYNREC_RunTrapStep()
{
    return CORENORMAL_TrapStepThen(DYNREC_Run);
}

void DYNREC_Init() { }

void DYNREC_CacheClose() { }
