// Translation of MOVS, STOS and LODS, with or without REP (F2 and F3 both
// repeat these three). With REP a string helper runs no more elements than
// the slice has cycles; when elements are left the block leaves through the
// string break with EIP on the instruction, so that the rest runs in the next
// slice.
// Without a prefix the one element is moved by the block itself, through the
// inline memory paths with their fault checks.
#include <cstdint>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "recompiler/code_cache.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/entry_tests.h"
#include "recompiler/exit_list.h"
#include "recompiler/helpers_stack.h"
#include "recompiler/inline_memory.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_operands.h"

namespace {

using Lods = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using Movs = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t);

// By [32-bit addressing][element size 1, 2, 4 as 0, 1, 2].
constexpr Lods LODS[2][3] = {{DYNREC_RepLodsbA16, DYNREC_RepLodswA16, DYNREC_RepLodsdA16},
    {DYNREC_RepLodsbA32, DYNREC_RepLodswA32, DYNREC_RepLodsdA32}};
constexpr Lods STOS[2][3] = {{DYNREC_RepStosbA16, DYNREC_RepStoswA16, DYNREC_RepStosdA16},
    {DYNREC_RepStosbA32, DYNREC_RepStoswA32, DYNREC_RepStosdA32}};
constexpr Movs MOVS[2][3] = {{DYNREC_RepMovsbA16, DYNREC_RepMovswA16, DYNREC_RepMovsdA16},
    {DYNREC_RepMovsbA32, DYNREC_RepMovswA32, DYNREC_RepMovsdA32}};

// esi = +1 with DF clear, -1 with DF set.
void EmitDirectionStep()
{
    if (DYNREC_UseFact(FACT_DIRECTION)) {
        DYNREC_EmitLoadImmediate(DYNREC_ARG2, (reg_flags & FLAGBIT_DF) ? UINT32_MAX : 1);
        return;
    }
    DYNREC_EmitLoadVariable(DYNREC_ARG2, &reg_flags, true);
    DYNREC_EmitBytes({0xC1, 0xEE, 0x0A}); // shr esi, 10 (DF is bit 10)
    DYNREC_EmitBytes({0x83, 0xE6, 0x01}); // and esi, 1
    DYNREC_EmitBytes({0xF7, 0xDE});       // neg esi
    DYNREC_EmitBytes({0x83, 0xCE, 0x01}); // or esi, 1
}

// ebx = the segment's base + SI or DI (16 or 32 bits by the address size).
void EmitStringAddress(SegmentIndex segment, unsigned index)
{
    DYNREC_EmitLoadRegister(DYNREC_ADDRESS_REG, index, dynrec_decode.big_addr);
    DYNREC_EmitAddSegmentBase(DYNREC_ADDRESS_REG, segment);
}

// SI or DI += the element size, or -= it with DF set; only the low word with
// 16-bit addressing.
void EmitStringStep(unsigned index, unsigned bytes)
{
    const void* const variable = DYNREC_GuestRegister(index);
    if (DYNREC_UseFact(FACT_DIRECTION)) {
        const uint32_t step = (reg_flags & FLAGBIT_DF) ? uint32_t(-int32_t(bytes)) : bytes;
        DYNREC_EmitAddImmediateToVariable(variable, step, dynrec_decode.big_addr);
        return;
    }
    DYNREC_EmitLoadVariable(HOST_ECX, &reg_flags, true);
    DYNREC_EmitBytes({0xC1, 0xE9, 0x0A});                     // shr ecx, 10 (DF is bit 10)
    DYNREC_EmitBytes({0x83, 0xE1, 0x01});                     // and ecx, 1
    DYNREC_EmitBytes({0xF7, 0xD9});                           // neg ecx
    DYNREC_EmitBytes({0x83, 0xE1, uint8_t(-2 * int(bytes))}); // and ecx, -2 * bytes
    DYNREC_EmitBytes({0x83, 0xC1, uint8_t(bytes)});           // add ecx, bytes
    // With 16-bit addressing a word add: the register was last written as a
    // word, which a dword load could not take from the host's store buffer.
    if (dynrec_decode.big_addr)
        DYNREC_EmitAddVariable(HOST_ECX, variable);
    else
        DYNREC_EmitAddWordVariable(HOST_ECX, variable);
    DYNREC_EmitStoreVariable(HOST_ECX, variable, dynrec_decode.big_addr);
}

// One MOVS, STOS or LODS element without a repeat prefix. The access comes
// before the index moves, so a fault leaves SI and DI as they were.
void EmitSingleElement(uint8_t opcode, SegmentIndex source, unsigned bytes)
{
    switch (opcode & 0xFE) {
    case 0xA4:
        EmitStringAddress(source, REG_ESI);
        DYNREC_EmitInlineRead(HOST_EDX, bytes);
        EmitStringAddress(SEG_ES, REG_EDI);
        DYNREC_EmitInlineWrite(HOST_EDX, bytes);
        EmitStringStep(REG_ESI, bytes);
        EmitStringStep(REG_EDI, bytes);
        break;
    case 0xAA:
        EmitStringAddress(SEG_ES, REG_EDI);
        DYNREC_EmitLoadRegister(HOST_EDX, REG_EAX, true);
        DYNREC_EmitInlineWrite(HOST_EDX, bytes);
        EmitStringStep(REG_EDI, bytes);
        break;
    default:
        EmitStringAddress(source, REG_ESI);
        DYNREC_EmitInlineRead(HOST_EDX, bytes);
        if (bytes == 1)
            DYNREC_EmitStoreByteRegister(HOST_EDX, REG_EAX);
        else
            DYNREC_EmitStoreRegister(HOST_EDX, REG_EAX, bytes == 4);
        EmitStringStep(REG_ESI, bytes);
        break;
    }
}

} // namespace

// A4 A5 MOVS, AA AB STOS, AC AD LODS.
DynrecStep DYNREC_TranslateString(uint8_t opcode)
{
    const DynrecDecodeState& d = dynrec_decode;
    const unsigned size = (opcode & 1) == 0 ? 0 : d.big_op ? 2 : 1;
    const bool a32 = d.big_addr;
    const SegmentIndex source = d.seg_override ? d.seg_index : SEG_DS;
    if (d.rep == 0) {
        EmitSingleElement(opcode, source, 1u << size);
        return DynrecStep::Continue;
    }
    DYNREC_EmitLoadVariable(DYNREC_ARG1, &reg_ecx, a32);
    EmitDirectionStep();
    switch (opcode & 0xFE) {
    case 0xA4:
        DYNREC_EmitLoadVariable(DYNREC_ARG3, &segment_bases[source], true);
        DYNREC_EmitLoadVariable(DYNREC_ARG4, &segment_bases[SEG_ES], true);
        DYNREC_EmitAlignedCall(MOVS[a32][size]);
        break;
    case 0xAA:
        DYNREC_EmitLoadVariable(DYNREC_ARG3, &segment_bases[SEG_ES], true);
        DYNREC_EmitAlignedCall(STOS[a32][size]);
        break;
    default:
        DYNREC_EmitLoadVariable(DYNREC_ARG3, &segment_bases[source], true);
        DYNREC_EmitAlignedCall(LODS[a32][size]);
        break;
    }
    DYNREC_EmitStoreVariable(DYNREC_RESULT_REG, &reg_ecx, a32);
    DYNREC_EmitBytes({0x85, 0xC0}); // test eax, eax
    DYNREC_EmitBytes({0x0F, 0x85}); // jnz rel32: elements left
    uint8_t* const field = dynrec_cache.write_pos;
    DYNREC_EmitDword(0);
    DYNREC_AddExit(EXIT_STRING_BREAK, field, DYNREC_EipAdvanceToInstruction(), 0);
    if ((opcode & 0xFE) != 0xAC)
        DYNREC_EmitOverwriteCheck();
    return DynrecStep::Continue;
}
