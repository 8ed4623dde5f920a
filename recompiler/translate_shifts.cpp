// Translation of the shift group (C0, C1, D0-D3: ROL, ROR, RCL, RCR, SHL,
// SHR, SAL, SAR) and of SHLD and SHRD.
//
// The count is reduced to 0-31 before the helper sees it, as the 80286 and
// later processors do (Intel SDM vol. 2, SAL/SAR/SHL/SHR). A count the
// translator knows to be 0 writes nothing back: the operand is read (and a
// memory operand may fault) but never written.
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "recompiler/decoder.h"
#include "recompiler/flag_calls.h"
#include "recompiler/helpers_shift.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_operands.h"

namespace {

// and esi, 31
void EmitMaskCount()
{
    DYNREC_EmitBytes({0x83, 0xE6, 0x1F});
}

void EmitStoreResult(unsigned width)
{
    if (width == 8)
        DYNREC_EmitStoreRmByte(DYNREC_RESULT_REG);
    else
        DYNREC_EmitStoreRm(DYNREC_RESULT_REG, width == 32);
}

void EmitConstantShiftAndStore(unsigned width, uint32_t count)
{
    DYNREC_EmitShiftByConstant(dynrec_decode.reg, width, count);
    EmitStoreResult(width);
}

} // namespace

DynrecStep DYNREC_TranslateGroup2(uint8_t opcode)
{
    DYNREC_FetchModrm();
    const DynrecDecodeState& d = dynrec_decode;
    const bool byte = (opcode & 1) == 0;
    // A register shifted by a count in the code whose flags nobody reads: the
    // host shifts the held register itself (RCL and RCR read CF).
    DynrecImmediate count;
    const bool known_count = opcode == 0xD0 || opcode == 0xD1 || opcode == 0xC0 || opcode == 0xC1;
    if (known_count && !DYNREC_RmIsMemory()) {
        if (opcode >= 0xD0)
            count.value = 1;
        else
            count = DYNREC_FetchImmediate(1);
        const unsigned size = byte ? 1 : d.big_op ? 4 : 2;
        if (!count.pointer && (count.value & 0x1F) != 0 && d.reg != 2 && d.reg != 3
            && (!byte || d.rm < 4)) {
            if (DYNREC_FlagsUnread(d.reg < 2 ? DYNREC_FLAGS_CF_OF : DYNREC_FLAGS_ALL)) {
                DYNREC_EmitOnGuestRegister(0xC1, d.reg, false, d.rm, size);
                DYNREC_EmitByte(uint8_t(count.value & 0x1F));
                return DynrecStep::Continue;
            }
            // In a loop, CF alone for its ways out (SHL, SHR, SAR).
            if (d.reg >= 4 && size == 4 && DYNREC_CarryOnlyForLoopExits()) {
                DYNREC_EmitOnGuestRegister(0xC1, d.reg, false, d.rm, size);
                DYNREC_EmitByte(uint8_t(count.value & 0x1F));
                DYNREC_EmitCarryForLoopExits();
                return DynrecStep::Continue;
            }
        }
    } else if (opcode == 0xC0 || opcode == 0xC1) {
        DYNREC_EmitRmAddress();
        count = DYNREC_FetchImmediate(1);
    } else
        DYNREC_EmitRmAddress();
    if (byte)
        DYNREC_EmitLoadRmByte(DYNREC_ARG1);
    else
        DYNREC_EmitLoadRm(DYNREC_ARG1, d.big_op);

    const unsigned width = byte ? 8 : d.big_op ? 32 : 16;
    if (opcode == 0xD0 || opcode == 0xD1) {
        EmitConstantShiftAndStore(width, 1);
        return DynrecStep::Continue;
    } else if (opcode == 0xD2 || opcode == 0xD3) {
        DYNREC_EmitLoadByteRegister(DYNREC_ARG2, REG_ECX);
        EmitMaskCount();
    } else {
        if (count.pointer) {
            DYNREC_EmitLoadImmediateOperand(DYNREC_ARG2, count, 1);
            EmitMaskCount();
        } else if ((count.value & 0x1F) == 0) {
            return DynrecStep::Continue;
        } else {
            EmitConstantShiftAndStore(width, count.value & 0x1F);
            return DynrecStep::Continue;
        }
    }

    if (byte)
        dyn_shift_byte_gencall(d.reg);
    else
        dyn_shift_word_gencall(d.reg, d.big_op);
    EmitStoreResult(width);
    return DynrecStep::Continue;
}

// 0F A4 SHLD Ev,Gv,imm8, A5 SHLD Ev,Gv,CL, AC SHRD Ev,Gv,imm8, AD SHRD Ev,Gv,CL.
// The count goes to the helper as it stands; the helper reduces it.
DynrecStep DYNREC_TranslateDoubleShift(uint8_t opcode)
{
    DYNREC_FetchModrm();
    const DynrecDecodeState& d = dynrec_decode;
    const bool left = opcode < 0xA8;
    const bool dword = d.big_op;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(DYNREC_ARG1, dword);
    DYNREC_EmitLoadRegister(DYNREC_ARG2, d.reg, dword);
    if (opcode & 1)
        DYNREC_EmitLoadByteRegister(DYNREC_ARG3, REG_ECX);
    else
        DYNREC_EmitLoadImmediate(DYNREC_ARG3, DYNREC_FetchCodeByte());

    using Helper = uint32_t (*)(uint32_t, uint32_t, uint32_t) noexcept;
    static constexpr struct {
        Helper recording;
        Helper flag_free;
        uint32_t tag;
    } HELPERS[2][2] = {
        {{DYNREC_Shrd16, DYNREC_Shrd16NoFlags, LF_SHRD16},
            {DYNREC_Shrd32, DYNREC_Shrd32NoFlags, LF_SHRD32}},
        {{DYNREC_Shld16, DYNREC_Shld16NoFlags, LF_SHLD16},
            {DYNREC_Shld32, DYNREC_Shld32NoFlags, LF_SHLD32}},
    };
    const auto& helper = HELPERS[left][dword];
    DYNREC_AppendFlagCall(reinterpret_cast<const void*>(helper.flag_free), helper.tag);
    DYNREC_EmitPureCall(reinterpret_cast<const void*>(helper.recording));
    DYNREC_EmitStoreRm(DYNREC_RESULT_REG, dword);
    return DynrecStep::Continue;
}
