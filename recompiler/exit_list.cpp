// The deferred exits of a block and the exception exit they call.
#include "recompiler/exit_list.h"

#include "config/fatal_error.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "recompiler/block_exit.h"
#include "recompiler/code_cache.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/entry_tests.h"
#include "recompiler/helper_guard.h"
#include "recompiler/inline_memory.h"

DynrecExitList dynrec_exits;

void DYNREC_AddExit(DynrecExitKind kind, uint8_t* jump_field, uint32_t eip_advance, uint32_t cycles)
{
    if (dynrec_exits.count >= DYNREC_EXIT_CAPACITY)
        UTIL_FatalError("DYNREC: more than %u exits in one block", DYNREC_EXIT_CAPACITY);
    dynrec_exits.entries[dynrec_exits.count++] = DynrecExit {kind, jump_field, eip_advance, cycles};
}

void DYNREC_AddSlowMemoryExit(
    DynrecExitKind kind, uint8_t* field, uint8_t* other, unsigned size, unsigned reg)
{
    const uint32_t cycles = dynrec_decode.instr_count ? dynrec_decode.instr_count : 1;
    DYNREC_AddExit(kind, field, DYNREC_EipAdvanceToInstruction(), cycles);
    DynrecExit& exit = dynrec_exits.entries[dynrec_exits.count - 1];
    exit.other_field = other;
    exit.resume = dynrec_cache.write_pos;
    exit.size = uint8_t(size);
    exit.reg = uint8_t(reg);
}

uint64_t DYNREC_DeferredExitBytes()
{
    // The exception exit, the longest of the others, takes 64 bytes and the
    // write-back.
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < dynrec_exits.count; ++i) {
        const DynrecExitKind kind = dynrec_exits.entries[i].kind;
        bytes += kind == EXIT_SLOW_READ || kind == EXIT_SLOW_WRITE ? DYNREC_MAX_EXIT_CODE
                                                                   : 64 + DYNREC_WRITE_BACK_CODE;
    }
    return bytes;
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

void DYNREC_EmitOverwriteCheck()
{
    static_assert(sizeof dynrec_cache.running_block_cleared == 1);
    DYNREC_EmitVariableOperation({0x80}, 7, false, &dynrec_cache.running_block_cleared, 1, 0);
    uint8_t* const field = DYNREC_EmitJumpField({0x0F, 0x85}); // jne
    const DynrecDecodeState& d = dynrec_decode;
    const uint32_t advance = d.code - d.code_start;
    DYNREC_AddExit(EXIT_OVERWRITTEN, field, cpu_state.code_big ? advance : advance & 0xFFFF,
        d.instr_count ? d.instr_count : 1);
}

namespace {

// The write-back, then the exit function with the exit's EIP advance and
// cycles; the block returns its BlockExit.
void EmitExitCall(const DynrecExit& exit, uint32_t (*function)(uint32_t, uint32_t))
{
    DYNREC_EmitWriteBackAtExit();
    DYNREC_EmitLoadImmediate(DYNREC_ARG2, exit.cycles);
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, exit.eip_advance);
    DYNREC_EmitPureRealigningCall(function);
    DYNREC_EmitByte(0xC3); // ret
}

void EmitExceptionExit(const DynrecExit& exit)
{
    EmitExitCall(exit, DYNREC_ExceptionExit);
}

// The checked helper on the address register (the value of a write in esi,
// where the inline way left it); its fault leaves through the exception exit
// written right after, else the value of a read goes to its register and the
// block goes on behind the access.
void EmitSlowMemoryAccess(const DynrecExit& exit)
{
    DYNREC_EmitCheckedMemoryCall(exit.kind == EXIT_SLOW_WRITE, exit.size);
    DYNREC_EmitBytes({0x0A, 0xC0}); // or al, al
    uint8_t* const fine = DYNREC_EmitJumpField({0x0F, 0x84});
    EmitExceptionExit(exit);
    DYNREC_PatchJumpToHere(fine);
    if (exit.kind == EXIT_SLOW_READ)
        DYNREC_EmitReadResult(HostReg(exit.reg), exit.size);
    if (exit.write_entry)
        DYNREC_EmitBytes({0x31, 0xD2}); // xor edx, edx
    DYNREC_EmitByte(0xE9);              // jmp rel32 back
    DYNREC_EmitDword(uint32_t(exit.resume - (dynrec_cache.write_pos + 4)));
}

} // namespace

void DYNREC_EmitDeferredExits()
{
    // Nothing written here follows a store of a guest register in line.
    DYNREC_ForgetStoredRegister();
    for (uint32_t i = 0; i < dynrec_exits.count; ++i) {
        const DynrecExit& exit = dynrec_exits.entries[i];
        DYNREC_PatchJumpToHere(exit.jump_field);
        if (exit.kind == EXIT_SLOW_WRITE) {
            // The unlinked page first: a code page may take the store here.
            const DynrecCodePageStore store = DYNREC_EmitCodePageStore(exit.size, exit.resume);
            for (uint8_t* const field : store.to_helper)
                DYNREC_PatchJumpToHere(field);
        }
        DYNREC_PatchJumpToHere(exit.other_field);
        switch (exit.kind) {
        case EXIT_EXCEPTION:
            EmitExceptionExit(exit);
            break;
        case EXIT_SLOW_READ:
        case EXIT_SLOW_WRITE:
            EmitSlowMemoryAccess(exit);
            break;
        case EXIT_CYCLES:
            DYNREC_EmitReturn(BLOCK_EXIT_CYCLES);
            break;
        case EXIT_OVERWRITTEN:
            EmitExitCall(exit, DYNREC_OverwrittenExit);
            break;
        case EXIT_ENTRY_TEST:
            EmitExitCall(exit, DYNREC_EntryTestExit);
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

uint32_t DYNREC_OverwrittenExit(uint32_t eip_advance, uint32_t cycles)
{
    reg_eip = cpu_state.code_big ? reg_eip + eip_advance : (reg_eip + eip_advance) & 0xFFFF;
    cpu_slice_cycles -= int32_t(cycles);
    dynrec_cache.running_block_cleared = false;
    return BLOCK_EXIT_NORMAL;
}
