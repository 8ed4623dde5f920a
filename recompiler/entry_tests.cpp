// The entry tests of a block.
#include "recompiler/entry_tests.h"

#include "config/fatal_error.h"
#include "machine/cpu/registers.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"

namespace {

// The slot after the prologue: room for both tests (13 bytes each), NOPs
// where a test is not needed.
constexpr uint32_t SLOT_SIZE = 26;
uint8_t* slot = nullptr;
uint8_t used = 0;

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

// Each failing test leads to an exit that hands the block's first
// instruction to the normal core: EIP unchanged, that instruction charged.
void AddFailure(uint8_t* field)
{
    DYNREC_AddExit(EXIT_ENTRY_TEST, field, 0, 1);
}

} // namespace

void DYNREC_BeginEntryTests()
{
    slot = dynrec_cache.write_pos;
    used = 0;
    dynrec_cache.write_pos += SLOT_SIZE;
    FillWithNops(slot, SLOT_SIZE);
}

bool DYNREC_UseFact(DynrecFact fact)
{
    if (DYNREC_RoutineCalled())
        return false;
    used = uint8_t(used | fact);
    return true;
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
    if (used & FACT_STACK_SIZE) {
        // cmp byte [stack_big], the size when translated; jne
        DYNREC_EmitVariableOperation(
            {0x80}, 7, false, &cpu_state.stack_big, 1, cpu_state.stack_big ? 1 : 0);
        AddFailure(DYNREC_EmitJumpField({0x0F, 0x85}));
    }
    if (used & FACT_DIRECTION) {
        // test byte [flags + 1], DF >> 8; jnz when it was clear, jz when set
        const auto* const high_byte = reinterpret_cast<const uint8_t*>(&reg_flags) + 1;
        DYNREC_EmitVariableOperation({0xF6}, 0, false, high_byte, 1, FLAGBIT_DF >> 8);
        const bool set = (reg_flags & FLAGBIT_DF) != 0;
        AddFailure(DYNREC_EmitJumpField({0x0F, uint8_t(set ? 0x84 : 0x85)}));
    }
    if (dynrec_cache.write_pos > slot + SLOT_SIZE)
        UTIL_FatalError("DYNREC: the entry tests do not fit their slot");
    FillWithNops(dynrec_cache.write_pos, uint32_t(slot + SLOT_SIZE - dynrec_cache.write_pos));
    dynrec_cache.write_pos = end;
    DYNREC_ForgetStoredRegister();
}
