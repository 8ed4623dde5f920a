// The deferred exits of a block and the exception exit they call.
#include "recompiler/exit_list.h"

#include "config/fatal_error.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "recompiler/block_exit.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/helper_guard.h"

DynrecExitList dynrec_exits;

void DYNREC_AddExit(DynrecExitKind kind, uint8_t* jump_field, uint32_t eip_advance, uint32_t cycles)
{
    if (dynrec_exits.count >= DYNREC_EXIT_CAPACITY)
        UTIL_FatalError("DYNREC: more than %u exits in one block", DYNREC_EXIT_CAPACITY);
    dynrec_exits.entries[dynrec_exits.count++] = DynrecExit {kind, jump_field, eip_advance, cycles};
}

void DYNREC_EmitFaultCheck()
{
    DYNREC_EmitBytes({0x0A, 0xC0}); // or al, al
    DYNREC_EmitBytes({0x0F, 0x85}); // jnz rel32
    uint8_t* const field = dynrec_cache.write_pos;
    DYNREC_EmitDword(0);
    const uint32_t cycles = dynrec_decode.instr_count ? dynrec_decode.instr_count : 1;
    DYNREC_AddExit(EXIT_EXCEPTION, field, DYNREC_EipAdvanceToInstruction(), cycles);
}

void DYNREC_EmitDeferredExits()
{
    for (uint32_t i = 0; i < dynrec_exits.count; ++i) {
        const DynrecExit& exit = dynrec_exits.entries[i];
        DYNREC_PatchDword(
            exit.jump_field, uint32_t(dynrec_cache.write_pos - (exit.jump_field + 4)));
        switch (exit.kind) {
        case EXIT_EXCEPTION:
            DYNREC_EmitLoadImmediate(DYNREC_ARG2, exit.cycles);
            DYNREC_EmitLoadImmediate(DYNREC_ARG1, exit.eip_advance);
            DYNREC_EmitPureRealigningCall(DYNREC_ExceptionExit);
            DYNREC_EmitByte(0xC3); // ret: the block returns the helper's BlockExit
            break;
        case EXIT_CYCLES:
            DYNREC_EmitReturn(BLOCK_EXIT_CYCLES);
            break;
        case EXIT_STRING_BREAK:
            DYNREC_EmitAddImmediateToVariable(&reg_eip, exit.eip_advance, cpu_state.code_big);
            DYNREC_EmitReturn(BLOCK_EXIT_CYCLES);
            break;
        }
    }
    dynrec_exits.count = 0;
}

// Raising the exception may enter a nested run (a page fault while pushing
// onto the handler's stack), which can end with a fatal error or the quit
// request: guarded.
uint32_t DYNREC_ExceptionExit(uint32_t eip_advance, uint32_t cycles)
{
    reg_eip += eip_advance;
    cpu_slice_cycles -= int32_t(cycles);
    if (cpu_state.exception_number == EXC_BLOCK_OVERWRITTEN)
        return BLOCK_EXIT_OVERWRITTEN;
    return DYNREC_Guard([]() -> uint32_t {
        CPU_RaiseException(cpu_state.exception_number, cpu_state.exception_error);
        return BLOCK_EXIT_NORMAL;
    });
}
