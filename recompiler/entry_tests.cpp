// The entry tests of a block.
#include "recompiler/entry_tests.h"

#include "config/fatal_error.h"
#include "machine/cpu/registers.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_page.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"

namespace {

// The slot after the prologue: room for the tests that may be needed (flat
// segments only where they were flat when translating), NOPs where a test is
// not.
uint8_t* slot = nullptr;
uint32_t slot_size = 0;
uint8_t used = 0;
bool flat = false;
bool disabled = false;

// Multi-byte NOPs (Intel SDM vol. 2, NOP) filling `count` bytes at `at`.
void FillWithNops(uint8_t* at, uint32_t count)
{
    static constexpr uint8_t NOPS[9][9] = {
        {0x90},
        {0x66, 0x90},
        {0x0F, 0x1F, 0x00},
        {0x0F, 0x1F, 0x40, 0x00},
        {0x0F, 0x1F, 0x44, 0x00, 0x00},
        {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
        {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
        {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    while (count > 0) {
        const uint32_t length = count > 9 ? 9 : count;
        DYNREC_PatchBytes(at, NOPS[length - 1], length);
        at += length;
        count -= length;
    }
}

// The tests of `facts` at write_pos, each jumping away when the state is not
// the one the block is translated for; with `exits`, to the exit of a failed
// test (EIP unchanged, nothing charged).
void EmitTests(uint8_t facts, bool exits)
{
    const auto fails = [exits](uint8_t* field) {
        if (exits)
            DYNREC_AddExit(EXIT_ENTRY_TEST, field, 0, 0);
    };
    if (facts & FACT_STACK_SIZE) {
        // cmp byte [stack_big], the size when translated; jne
        DYNREC_EmitVariableOperation(
            {0x80}, 7, false, &cpu_state.stack_big, 1, cpu_state.stack_big ? 1 : 0);
        fails(DYNREC_EmitJumpField({0x0F, 0x85}));
    }
    if (facts & FACT_DIRECTION) {
        // test byte [flags + 1], DF >> 8; jnz when it was clear, jz when set
        const auto* const high_byte = reinterpret_cast<const uint8_t*>(&reg_flags) + 1;
        DYNREC_EmitVariableOperation({0xF6}, 0, false, high_byte, 1, FLAGBIT_DF >> 8);
        const bool set = (reg_flags & FLAGBIT_DF) != 0;
        fails(DYNREC_EmitJumpField({0x0F, uint8_t(set ? 0x84 : 0x85)}));
    }
    if (facts & FACT_FLAT) {
        // mov rax, [ES and CS bases]; or rax, [SS and DS bases]; jnz
        static_assert(SEG_ES == 0 && SEG_CS == 1 && SEG_SS == 2 && SEG_DS == 3);
        DYNREC_EmitVariableOperation({0x48, 0x8B}, HOST_EAX, true, &segment_bases[SEG_ES]);
        DYNREC_EmitVariableOperation({0x48, 0x0B}, HOST_EAX, true, &segment_bases[SEG_SS]);
        fails(DYNREC_EmitJumpField({0x0F, 0x85}));
    }
}

} // namespace

void DYNREC_BeginEntryTests()
{
    slot = dynrec_cache.write_pos;
    used = 0;
    disabled = dynrec_decode.page_handler->without_entry_tests;
    slot_size = 0;
    if (disabled)
        return;
    flat = (segment_bases[SEG_ES] | segment_bases[SEG_CS] | segment_bases[SEG_SS]
               | segment_bases[SEG_DS])
        == 0;
    // Written once to measure the room, then NOPs over it.
    EmitTests(uint8_t(FACT_STACK_SIZE | FACT_DIRECTION | (flat ? FACT_FLAT : 0)), false);
    slot_size = uint32_t(dynrec_cache.write_pos - slot);
    FillWithNops(slot, slot_size);
    DYNREC_ForgetStoredRegister();
}

bool DYNREC_UseFact(DynrecFact fact)
{
    if (disabled || DYNREC_RoutineCalled())
        return false;
    used = uint8_t(used | fact);
    return true;
}

bool DYNREC_SegmentBaseZero(SegmentIndex segment)
{
    return flat && segment <= SEG_DS && DYNREC_UseFact(FACT_FLAT);
}

uint32_t DYNREC_EntryTestExit(uint32_t, uint32_t)
{
    CacheBlock* const block = dynrec_cache.running_block;
    if (!block || !block->page)
        return BLOCK_EXIT_INTERPRET; // cleared meanwhile: one instruction on
    block->page->without_entry_tests = true;
    block->Clear();
    return BLOCK_EXIT_NORMAL;
}

void DYNREC_EmitAddSegmentBase(HostReg r, SegmentIndex segment)
{
    if (!DYNREC_SegmentBaseZero(segment))
        DYNREC_EmitAddVariable(r, &segment_bases[segment]);
}

void DYNREC_EmitEntryTests()
{
    if (used == 0)
        return;
    // Written into the slot: the jumps of failing tests are patched with the
    // deferred exits, which come after the block's end.
    uint8_t* const end = dynrec_cache.write_pos;
    dynrec_cache.write_pos = slot;
    DYNREC_ForgetStoredRegister();
    EmitTests(used, true);
    if (dynrec_cache.write_pos > slot + slot_size)
        UTIL_FatalError("DYNREC: the entry tests do not fit their slot");
    FillWithNops(dynrec_cache.write_pos, uint32_t(slot + slot_size - dynrec_cache.write_pos));
    dynrec_cache.write_pos = end;
    DYNREC_ForgetStoredRegister();
}
