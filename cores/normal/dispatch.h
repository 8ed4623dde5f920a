// cores/normal/dispatch.h -- the run loop and the one switch over the 976 opcode
// indices, shared by every interpreter core that reuses the normal core's
// handlers with its own fetch policy P.
#pragma once

#include <type_traits>

#include "config/fatal_error.h"
#include "cores/normal/core_frame.h"
#include "cores/normal/ops_alu.h"
#include "cores/normal/ops_bits.h"
#include "cores/normal/ops_control.h"
#include "cores/normal/ops_move.h"
#include "cores/normal/ops_muldiv.h"
#include "cores/normal/ops_shift.h"
#include "cores/normal/ops_stack.h"
#include "cores/normal/ops_string.h"
#include "cores/normal/ops_system.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/fpu.h"
#include "machine/cpu/lazyflags.h"

namespace core_ops {

// FE: /0 INC Eb, /1 DEC Eb, /7 the callback instruction. /2-/6 are undefined and
// raise #UD as a real processor does.
template <class P> int32_t Group4(P& p)
{
    const uint8_t modrm = p.FetchByte();
    switch ((modrm >> 3) & 7) {
    case 0:
        IncDecOperand<uint8_t, true>(DecodeRm<P, uint8_t>(p, modrm));
        return STEP_COMPLETE;
    case 1:
        IncDecOperand<uint8_t, false>(DecodeRm<P, uint8_t>(p, modrm));
        return STEP_COMPLETE;
    case 7:
        return CallbackInstruction<P>(p);
    default:
        return CORE_InvalidOpcode();
    }
}

// FF: INC, DEC, CALL near, CALL far, JMP near, JMP far, PUSH; /7 is #UD.
template <class P, typename T> int32_t Group5(P& p)
{
    const uint8_t modrm = p.FetchByte();
    switch ((modrm >> 3) & 7) {
    case 0:
        IncDecOperand<T, true>(DecodeRm<P, T>(p, modrm));
        return STEP_COMPLETE;
    case 1:
        IncDecOperand<T, false>(DecodeRm<P, T>(p, modrm));
        return STEP_COMPLETE;
    case 2: {
        const T target = DecodeRm<P, T>(p, modrm).Read();
        Push<T>(T(NextEip<P>(p)));
        reg_eip = target;
        return STEP_JUMPED;
    }
    case 3:
        return FarIndirect<P, T, true>(p, modrm);
    case 4:
        reg_eip = DecodeRm<P, T>(p, modrm).Read();
        return STEP_JUMPED;
    case 5:
        return FarIndirect<P, T, false>(p, modrm);
    case 6:
        Push<T>(DecodeRm<P, T>(p, modrm).Read());
        return STEP_COMPLETE;
    default:
        return CORE_InvalidOpcode();
    }
}

template <class P> CORE_HOT void SegmentOverride(P& p, SegmentIndex segment)
{
    auto& d = p.decode;
    d.default_segment = segment;
    d.stack_segment = segment;
    d.changed = true;
}

// ALU forms 00-05 and their siblings, in both operand sizes.
#define CORE_ALU_CASES(OP)                                                                         \
    case OP * 8 + 0:                                                                               \
    case OP * 8 + 0x200:                                                                           \
        return AluEG<P, uint8_t, OP>(p);                                                           \
    case OP * 8 + 1:                                                                               \
        return AluEG<P, uint16_t, OP>(p);                                                          \
    case OP * 8 + 0x201:                                                                           \
        return AluEG<P, uint32_t, OP>(p);                                                          \
    case OP * 8 + 2:                                                                               \
    case OP * 8 + 0x202:                                                                           \
        return AluGE<P, uint8_t, OP>(p);                                                           \
    case OP * 8 + 3:                                                                               \
        return AluGE<P, uint16_t, OP>(p);                                                          \
    case OP * 8 + 0x203:                                                                           \
        return AluGE<P, uint32_t, OP>(p);                                                          \
    case OP * 8 + 4:                                                                               \
    case OP * 8 + 0x204:                                                                           \
        return AluAccImm<P, uint8_t, OP>(p);                                                       \
    case OP * 8 + 5:                                                                               \
        return AluAccImm<P, uint16_t, OP>(p);                                                      \
    case OP * 8 + 0x205:                                                                           \
        return AluAccImm<P, uint32_t, OP>(p);

// A handler template instantiated at 16 bits for the low index, 32 for the high.
#define CORE_SIZED(INDEX, CALL16, CALL32)                                                          \
    case INDEX:                                                                                    \
        return CALL16;                                                                             \
    case INDEX + 0x200:                                                                            \
        return CALL32;
#define CORE_BOTH(INDEX, CALL)                                                                     \
    case INDEX:                                                                                    \
    case INDEX + 0x200:                                                                            \
        return CALL;

#define CORE_JCC_SHORT(CC)                                                                         \
    CORE_SIZED(                                                                                    \
        0x70 + CC, (JumpIf<P, uint16_t, int8_t, CC>(p)), (JumpIf<P, uint32_t, int8_t, CC>(p)))
#define CORE_JCC_NEAR(CC)                                                                          \
    CORE_SIZED(                                                                                    \
        0x180 + CC, (JumpIf<P, uint16_t, int16_t, CC>(p)), (JumpIf<P, uint32_t, int32_t, CC>(p)))
#define CORE_SETCC(CC)                                                                             \
    CORE_BOTH(0x190 + CC, (CORE_Detached(p, [&](P& q) { return SetCondition<P, CC>(q); })))

// Decodes prefixes and executes one instruction; the result is a step result.
// Inlined into the run loop, so an instruction costs no call of its own and the
// handlers inlined here end in the loop directly.
template <class P> [[gnu::always_inline]] inline int32_t ExecuteInstruction(P& p)
{
    auto& d = p.decode;
    for (;;) {
        const OpcodeIndex index = d.opcode_base + p.FetchByte();
        switch (index) {
        // Prefixes: update the record and read the next byte.
        case 0x0F:
        case 0x20F:
            d.opcode_base |= OPCODE_BASE_0F;
            d.changed = true;
            continue;
        case 0x26:
        case 0x226:
            SegmentOverride<P>(p, SEG_ES);
            continue;
        case 0x2E:
        case 0x22E:
            SegmentOverride<P>(p, SEG_CS);
            continue;
        case 0x36:
        case 0x236:
            SegmentOverride<P>(p, SEG_SS);
            continue;
        case 0x3E:
        case 0x23E:
            SegmentOverride<P>(p, SEG_DS);
            continue;
        case 0x64:
        case 0x264:
            SegmentOverride<P>(p, SEG_FS);
            continue;
        case 0x65:
        case 0x265:
            SegmentOverride<P>(p, SEG_GS);
            continue;
        case 0x66:
        case 0x266:
            d.opcode_base = cpu_state.code_big ? 0 : OPCODE_BASE_32;
            d.changed = true;
            continue;
        case 0x67:
        case 0x267:
            // The opposite of the code's address size, not a toggle: 67 67 equals 67.
            if (cpu_state.code_big) {
                d.prefix_bits &= ~PREFIX_ADDRESS_32;
                d.address_table = p.address_table_16;
            } else {
                d.prefix_bits |= PREFIX_ADDRESS_32;
                d.address_table = p.address_table_32;
            }
            d.changed = true;
            continue;
        case 0xF2:
        case 0x2F2:
            d.prefix_bits |= PREFIX_REPEAT;
            d.repeat_while_zero = 0;
            d.changed = true;
            continue;
        case 0xF3:
        case 0x2F3:
            d.prefix_bits |= PREFIX_REPEAT;
            d.repeat_while_zero = 1;
            d.changed = true;
            continue;

            // clang-format off
        CORE_ALU_CASES(0)
        CORE_ALU_CASES(1)
        CORE_ALU_CASES(2)
        CORE_ALU_CASES(3)
        CORE_ALU_CASES(4)
        CORE_ALU_CASES(5)
        CORE_ALU_CASES(6)
        CORE_ALU_CASES(7)
        CORE_SIZED(0x06, (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint16_t>(q, SEG_ES); })), (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint32_t>(q, SEG_ES); })))
        CORE_SIZED(0x0E, (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint16_t>(q, SEG_CS); })), (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint32_t>(q, SEG_CS); })))
        CORE_SIZED(0x16, (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint16_t>(q, SEG_SS); })), (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint32_t>(q, SEG_SS); })))
        CORE_SIZED(0x1E, (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint16_t>(q, SEG_DS); })), (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint32_t>(q, SEG_DS); })))
        CORE_SIZED(0x07, (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint16_t>(q, SEG_ES); })), (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint32_t>(q, SEG_ES); })))
        CORE_SIZED(0x17, (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint16_t>(q, SEG_SS); })), (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint32_t>(q, SEG_SS); })))
        CORE_SIZED(0x1F, (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint16_t>(q, SEG_DS); })), (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint32_t>(q, SEG_DS); })))
        CORE_BOTH(0x27, (CORE_Detached(p, [&](P& q) { return DecimalAdjust<P, 0>(q); })))
        CORE_BOTH(0x2F, (CORE_Detached(p, [&](P& q) { return DecimalAdjust<P, 1>(q); })))
        CORE_BOTH(0x37, (CORE_Detached(p, [&](P& q) { return DecimalAdjust<P, 2>(q); })))
        CORE_BOTH(0x3F, (CORE_Detached(p, [&](P& q) { return DecimalAdjust<P, 3>(q); })))
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
            return IncDecRegister<P, uint16_t, true>(p, index);
        case 0x240: case 0x241: case 0x242: case 0x243: case 0x244: case 0x245: case 0x246:
        case 0x247:
            return IncDecRegister<P, uint32_t, true>(p, index);
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
            return IncDecRegister<P, uint16_t, false>(p, index);
        case 0x248: case 0x249: case 0x24A: case 0x24B: case 0x24C: case 0x24D: case 0x24E:
        case 0x24F:
            return IncDecRegister<P, uint32_t, false>(p, index);
        case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
            return PushRegister<P, uint16_t>(p, index);
        case 0x250: case 0x251: case 0x252: case 0x253: case 0x254: case 0x255: case 0x256:
        case 0x257:
            return PushRegister<P, uint32_t>(p, index);
        case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
            return PopRegister<P, uint16_t>(p, index);
        case 0x258: case 0x259: case 0x25A: case 0x25B: case 0x25C: case 0x25D: case 0x25E:
        case 0x25F:
            return PopRegister<P, uint32_t>(p, index);
        CORE_SIZED(0x60, (CORE_Detached(p, [&](P& q) { return PushAll<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return PushAll<P, uint32_t>(q); })))
        CORE_SIZED(0x61, (CORE_Detached(p, [&](P& q) { return PopAll<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return PopAll<P, uint32_t>(q); })))
        CORE_SIZED(0x62, (CORE_Detached(p, [&](P& q) { return Bound<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return Bound<P, uint32_t>(q); })))
        CORE_BOTH(0x63, CORE_Detached(p, [&](P& q) { return AdjustRpl<P>(q); }))
        CORE_SIZED(0x68, (CORE_Detached(p, [&](P& q) { return PushImm<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return PushImm<P, uint32_t>(q); })))
        CORE_SIZED(0x69, (CORE_Detached(p, [&](P& q) { return MultiplyImm<P, uint16_t, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return MultiplyImm<P, uint32_t, uint32_t>(q); })))
        CORE_SIZED(0x6A, (CORE_Detached(p, [&](P& q) { return PushImmByte<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return PushImmByte<P, uint32_t>(q); })))
        CORE_SIZED(0x6B, (CORE_Detached(p, [&](P& q) { return MultiplyImm<P, uint16_t, uint8_t>(q); })), (CORE_Detached(p, [&](P& q) { return MultiplyImm<P, uint32_t, uint8_t>(q); })))
        CORE_BOTH(0x6C, (StringInstruction<P, STRING_INSB>(p)))
        CORE_SIZED(0x6D, (StringInstruction<P, STRING_INSW>(p)), (StringInstruction<P, STRING_INSD>(p)))
        CORE_BOTH(0x6E, (StringInstruction<P, STRING_OUTSB>(p)))
        CORE_SIZED(0x6F, (StringInstruction<P, STRING_OUTSW>(p)), (StringInstruction<P, STRING_OUTSD>(p)))
        CORE_JCC_SHORT(0)
        CORE_JCC_SHORT(1)
        CORE_JCC_SHORT(2)
        CORE_JCC_SHORT(3)
        CORE_JCC_SHORT(4)
        CORE_JCC_SHORT(5)
        CORE_JCC_SHORT(6)
        CORE_JCC_SHORT(7)
        CORE_JCC_SHORT(8)
        CORE_JCC_SHORT(9)
        CORE_JCC_SHORT(10)
        CORE_JCC_SHORT(11)
        CORE_JCC_SHORT(12)
        CORE_JCC_SHORT(13)
        CORE_JCC_SHORT(14)
        CORE_JCC_SHORT(15)
        CORE_BOTH(0x80, (AluGroupImm<P, uint8_t, uint8_t>(p)))
        CORE_BOTH(0x82, (AluGroupImm<P, uint8_t, uint8_t>(p)))
        CORE_SIZED(0x81, (AluGroupImm<P, uint16_t, uint16_t>(p)), (AluGroupImm<P, uint32_t, uint32_t>(p)))
        CORE_SIZED(0x83, (AluGroupImm<P, uint16_t, uint8_t>(p)), (AluGroupImm<P, uint32_t, uint8_t>(p)))
        CORE_BOTH(0x84, (TestEG<P, uint8_t>(p)))
        CORE_SIZED(0x85, (TestEG<P, uint16_t>(p)), (TestEG<P, uint32_t>(p)))
        CORE_BOTH(0x86, (CORE_Detached(p, [&](P& q) { return XchgEG<P, uint8_t>(q); })))
        CORE_SIZED(0x87, (CORE_Detached(p, [&](P& q) { return XchgEG<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return XchgEG<P, uint32_t>(q); })))
        CORE_BOTH(0x88, (MovEbGb<P>(p)))
        CORE_SIZED(0x89, (MovEG<P, uint16_t>(p)), (MovEG<P, uint32_t>(p)))
        CORE_BOTH(0x8A, (MovGE<P, uint8_t>(p)))
        CORE_SIZED(0x8B, (MovGE<P, uint16_t>(p)), (MovGE<P, uint32_t>(p)))
        CORE_SIZED(0x8C, (CORE_Detached(p, [&](P& q) { return MovEwSreg<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return MovEwSreg<P, uint32_t>(q); })))
        CORE_SIZED(0x8D, (Lea<P, uint16_t>(p)), (Lea<P, uint32_t>(p)))
        CORE_BOTH(0x8E, (CORE_Detached(p, [&](P& q) { return MovSregEw<P, uint16_t>(q); })))
        CORE_SIZED(0x8F, (CORE_Detached(p, [&](P& q) { return PopRm<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return PopRm<P, uint32_t>(q); })))
        CORE_BOTH(0x90, STEP_COMPLETE)
        case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
            return CORE_Detached(p, [&](P& q) { return XchgAcc<P, uint16_t>(q, index); });
        case 0x291: case 0x292: case 0x293: case 0x294: case 0x295: case 0x296: case 0x297:
            return CORE_Detached(p, [&](P& q) { return XchgAcc<P, uint32_t>(q, index); });
        CORE_SIZED(0x98, (CORE_Detached(p, [&](P& q) { return ConvertAcc<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return ConvertAcc<P, uint32_t>(q); })))
        CORE_SIZED(0x99, (CORE_Detached(p, [&](P& q) { return ConvertAccWide<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return ConvertAccWide<P, uint32_t>(q); })))
        CORE_SIZED(0x9A, (CORE_Detached(p, [&](P& q) { return FarDirect<P, uint16_t, true>(q); })), (CORE_Detached(p, [&](P& q) { return FarDirect<P, uint32_t, true>(q); })))
        CORE_BOTH(0x9B, STEP_COMPLETE)
        CORE_SIZED(0x9C, (CORE_Detached(p, [&](P& q) { return PushFlags<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return PushFlags<P, uint32_t>(q); })))
        CORE_SIZED(0x9D, (CORE_Detached(p, [&](P& q) { return PopFlags<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return PopFlags<P, uint32_t>(q); })))
        CORE_BOTH(0x9E, CORE_Detached(p, [&](P& q) { return LoadFlagsFromAh<P>(q); }))
        CORE_BOTH(0x9F, CORE_Detached(p, [&](P& q) { return StoreFlagsToAh<P>(q); }))
        CORE_BOTH(0xA0, (CORE_Detached(p, [&](P& q) { return MovAccMoffs<P, uint8_t>(q); })))
        CORE_SIZED(0xA1, (CORE_Detached(p, [&](P& q) { return MovAccMoffs<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return MovAccMoffs<P, uint32_t>(q); })))
        CORE_BOTH(0xA2, (CORE_Detached(p, [&](P& q) { return MovMoffsAcc<P, uint8_t>(q); })))
        CORE_SIZED(0xA3, (CORE_Detached(p, [&](P& q) { return MovMoffsAcc<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return MovMoffsAcc<P, uint32_t>(q); })))
        CORE_BOTH(0xA4, (StringInstruction<P, STRING_MOVSB>(p)))
        CORE_SIZED(0xA5, (StringInstruction<P, STRING_MOVSW>(p)), (StringInstruction<P, STRING_MOVSD>(p)))
        CORE_BOTH(0xA6, (StringInstruction<P, STRING_CMPSB>(p)))
        CORE_SIZED(0xA7, (StringInstruction<P, STRING_CMPSW>(p)), (StringInstruction<P, STRING_CMPSD>(p)))
        CORE_BOTH(0xA8, (CORE_Detached(p, [&](P& q) { return TestAccImm<P, uint8_t>(q); })))
        CORE_SIZED(0xA9, (CORE_Detached(p, [&](P& q) { return TestAccImm<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return TestAccImm<P, uint32_t>(q); })))
        CORE_BOTH(0xAA, (StringInstruction<P, STRING_STOSB>(p)))
        CORE_SIZED(0xAB, (StringInstruction<P, STRING_STOSW>(p)), (StringInstruction<P, STRING_STOSD>(p)))
        CORE_BOTH(0xAC, (StringInstruction<P, STRING_LODSB>(p)))
        CORE_SIZED(0xAD, (StringInstruction<P, STRING_LODSW>(p)), (StringInstruction<P, STRING_LODSD>(p)))
        CORE_BOTH(0xAE, (StringInstruction<P, STRING_SCASB>(p)))
        CORE_SIZED(0xAF, (StringInstruction<P, STRING_SCASW>(p)), (StringInstruction<P, STRING_SCASD>(p)))
        case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
        case 0x2B0: case 0x2B1: case 0x2B2: case 0x2B3: case 0x2B4: case 0x2B5: case 0x2B6:
        case 0x2B7:
            return MovRegImm<P, uint8_t>(p, index);
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
            return MovRegImm<P, uint16_t>(p, index);
        case 0x2B8: case 0x2B9: case 0x2BA: case 0x2BB: case 0x2BC: case 0x2BD: case 0x2BE:
        case 0x2BF:
            return MovRegImm<P, uint32_t>(p, index);
        CORE_BOTH(0xC0, (ShiftGroup<P, uint8_t, SHIFT_COUNT_IMM>(p)))
        CORE_SIZED(0xC1, (ShiftGroup<P, uint16_t, SHIFT_COUNT_IMM>(p)), (ShiftGroup<P, uint32_t, SHIFT_COUNT_IMM>(p)))
        CORE_SIZED(0xC2, (CORE_Detached(p, [&](P& q) { return ReturnNearImm<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return ReturnNearImm<P, uint32_t>(q); })))
        CORE_SIZED(0xC3, (ReturnNear<P, uint16_t>(p, 0)), (ReturnNear<P, uint32_t>(p, 0)))
        CORE_SIZED(0xC4, (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint16_t>(q, SEG_ES); })), (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint32_t>(q, SEG_ES); })))
        CORE_SIZED(0xC5, (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint16_t>(q, SEG_DS); })), (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint32_t>(q, SEG_DS); })))
        CORE_BOTH(0xC6, (MovEI<P, uint8_t>(p)))
        CORE_SIZED(0xC7, (MovEI<P, uint16_t>(p)), (MovEI<P, uint32_t>(p)))
        CORE_SIZED(0xC8, (CORE_Detached(p, [&](P& q) { return Enter<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return Enter<P, uint32_t>(q); })))
        CORE_SIZED(0xC9, (CORE_Detached(p, [&](P& q) { return Leave<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return Leave<P, uint32_t>(q); })))
        CORE_SIZED(0xCA, (CORE_Detached(p, [&](P& q) { return ReturnFarImm<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return ReturnFarImm<P, uint32_t>(q); })))
        CORE_SIZED(0xCB, (CORE_Detached(p, [&](P& q) { return ReturnFar<P, uint16_t>(q, 0); })), (CORE_Detached(p, [&](P& q) { return ReturnFar<P, uint32_t>(q, 0); })))
        CORE_BOTH(0xCC, CORE_Detached(p, [&](P& q) { return SoftwareInterrupt<P>(q, EXC_BREAKPOINT, INTKIND_SOFTWARE | INTKIND_NO_IOPL_CHECK); }))
        CORE_BOTH(0xCD, CORE_Detached(p, [&](P& q) { return IntImm<P>(q); }))
        CORE_BOTH(0xCE, CORE_Detached(p, [&](P& q) { return IntOverflow<P>(q); }))
        CORE_SIZED(0xCF, (CORE_Detached(p, [&](P& q) { return InterruptReturn<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return InterruptReturn<P, uint32_t>(q); })))
        CORE_BOTH(0xD0, (ShiftGroup<P, uint8_t, SHIFT_COUNT_ONE>(p)))
        CORE_SIZED(0xD1, (ShiftGroup<P, uint16_t, SHIFT_COUNT_ONE>(p)), (ShiftGroup<P, uint32_t, SHIFT_COUNT_ONE>(p)))
        CORE_BOTH(0xD2, (ShiftGroup<P, uint8_t, SHIFT_COUNT_CL>(p)))
        CORE_SIZED(0xD3, (ShiftGroup<P, uint16_t, SHIFT_COUNT_CL>(p)), (ShiftGroup<P, uint32_t, SHIFT_COUNT_CL>(p)))
        CORE_BOTH(0xD4, CORE_Detached(p, [&](P& q) { return AsciiAdjustMultiply<P>(q); }))
        CORE_BOTH(0xD5, CORE_Detached(p, [&](P& q) { return AsciiAdjustDivide<P>(q); }))
        CORE_BOTH(0xD6, CORE_Detached(p, [&](P& q) { return Salc<P>(q); }))
        CORE_BOTH(0xD7, CORE_Detached(p, [&](P& q) { return Xlat<P>(q); }))
        CORE_BOTH(0xD8, CORE_Detached(p, [&](P& q) { return FpuEscape<P>(q, FPU_Escape0Memory, FPU_Escape0Register); }))
        CORE_BOTH(0xD9, CORE_Detached(p, [&](P& q) { return FpuEscape<P>(q, FPU_Escape1Memory, FPU_Escape1Register); }))
        CORE_BOTH(0xDA, CORE_Detached(p, [&](P& q) { return FpuEscape<P>(q, FPU_Escape2Memory, FPU_Escape2Register); }))
        CORE_BOTH(0xDB, CORE_Detached(p, [&](P& q) { return FpuEscape<P>(q, FPU_Escape3Memory, FPU_Escape3Register); }))
        CORE_BOTH(0xDC, CORE_Detached(p, [&](P& q) { return FpuEscape<P>(q, FPU_Escape4Memory, FPU_Escape4Register); }))
        CORE_BOTH(0xDD, CORE_Detached(p, [&](P& q) { return FpuEscape<P>(q, FPU_Escape5Memory, FPU_Escape5Register); }))
        CORE_BOTH(0xDE, CORE_Detached(p, [&](P& q) { return FpuEscape<P>(q, FPU_Escape6Memory, FPU_Escape6Register); }))
        CORE_BOTH(0xDF, CORE_Detached(p, [&](P& q) { return FpuEscape<P>(q, FPU_Escape7Memory, FPU_Escape7Register); }))
        CORE_SIZED(0xE0, (LoopForm<P, uint16_t, 0>(p)), (LoopForm<P, uint32_t, 0>(p)))
        CORE_SIZED(0xE1, (LoopForm<P, uint16_t, 1>(p)), (LoopForm<P, uint32_t, 1>(p)))
        CORE_SIZED(0xE2, (LoopForm<P, uint16_t, 2>(p)), (LoopForm<P, uint32_t, 2>(p)))
        CORE_SIZED(0xE3, (LoopForm<P, uint16_t, 3>(p)), (LoopForm<P, uint32_t, 3>(p)))
        CORE_BOTH(0xE4, (CORE_Detached(p, [&](P& q) { return PortIn<P, uint8_t, true>(q); })))
        CORE_SIZED(0xE5, (CORE_Detached(p, [&](P& q) { return PortIn<P, uint16_t, true>(q); })), (CORE_Detached(p, [&](P& q) { return PortIn<P, uint32_t, true>(q); })))
        CORE_BOTH(0xE6, (CORE_Detached(p, [&](P& q) { return PortOut<P, uint8_t, true>(q); })))
        CORE_SIZED(0xE7, (CORE_Detached(p, [&](P& q) { return PortOut<P, uint16_t, true>(q); })), (CORE_Detached(p, [&](P& q) { return PortOut<P, uint32_t, true>(q); })))
        CORE_SIZED(0xE8, (CallRelative<P, uint16_t>(p)), (CallRelative<P, uint32_t>(p)))
        CORE_SIZED(0xE9, (CORE_Detached(p, [&](P& q) { return JumpRelative<P, uint16_t, int16_t>(q); })), (CORE_Detached(p, [&](P& q) { return JumpRelative<P, uint32_t, int32_t>(q); })))
        CORE_SIZED(0xEA, (CORE_Detached(p, [&](P& q) { return FarDirect<P, uint16_t, false>(q); })), (CORE_Detached(p, [&](P& q) { return FarDirect<P, uint32_t, false>(q); })))
        CORE_SIZED(0xEB, (CORE_Detached(p, [&](P& q) { return JumpRelative<P, uint16_t, int8_t>(q); })), (CORE_Detached(p, [&](P& q) { return JumpRelative<P, uint32_t, int8_t>(q); })))
        CORE_BOTH(0xEC, (CORE_Detached(p, [&](P& q) { return PortIn<P, uint8_t, false>(q); })))
        CORE_SIZED(0xED, (CORE_Detached(p, [&](P& q) { return PortIn<P, uint16_t, false>(q); })), (CORE_Detached(p, [&](P& q) { return PortIn<P, uint32_t, false>(q); })))
        CORE_BOTH(0xEE, (CORE_Detached(p, [&](P& q) { return PortOut<P, uint8_t, false>(q); })))
        CORE_SIZED(0xEF, (CORE_Detached(p, [&](P& q) { return PortOut<P, uint16_t, false>(q); })), (CORE_Detached(p, [&](P& q) { return PortOut<P, uint32_t, false>(q); })))
        // LOCK is an instruction of its own; the byte after it starts a fresh one.
        CORE_BOTH(0xF0, STEP_COMPLETE)
        CORE_BOTH(0xF1, CORE_Detached(p, [&](P& q) { return SoftwareInterrupt<P>(q, EXC_DEBUG, INTKIND_SOFTWARE | INTKIND_NO_IOPL_CHECK); }))
        CORE_BOTH(0xF4, CORE_Detached(p, [&](P& q) { return Halt<P>(q); }))
        CORE_BOTH(0xF5, (CORE_Detached(p, [&](P& q) { return CarryFlag<P, 2>(q); })))
        CORE_BOTH(0xF6, (CORE_Detached(p, [&](P& q) { return Group3<P, uint8_t>(q); })))
        CORE_SIZED(0xF7, (CORE_Detached(p, [&](P& q) { return Group3<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return Group3<P, uint32_t>(q); })))
        CORE_BOTH(0xF8, (CORE_Detached(p, [&](P& q) { return CarryFlag<P, 0>(q); })))
        CORE_BOTH(0xF9, (CORE_Detached(p, [&](P& q) { return CarryFlag<P, 1>(q); })))
        CORE_BOTH(0xFA, CORE_Detached(p, [&](P& q) { return ClearInterrupts<P>(q); }))
        CORE_BOTH(0xFB, CORE_Detached(p, [&](P& q) { return SetInterrupts<P>(q); }))
        CORE_BOTH(0xFC, (CORE_Detached(p, [&](P& q) { return DirectionFlag<P, false>(q); })))
        CORE_BOTH(0xFD, (CORE_Detached(p, [&](P& q) { return DirectionFlag<P, true>(q); })))
        CORE_BOTH(0xFE, CORE_Detached(p, [&](P& q) { return Group4<P>(q); }))
        CORE_SIZED(0xFF, (CORE_Detached(p, [&](P& q) { return Group5<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return Group5<P, uint32_t>(q); })))
        // Two-byte opcodes.
        CORE_SIZED(0x100, (CORE_Detached(p, [&](P& q) { return Group6<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return Group6<P, uint32_t>(q); })))
        CORE_SIZED(0x101, (CORE_Detached(p, [&](P& q) { return Group7<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return Group7<P, uint32_t>(q); })))
        CORE_SIZED(0x102, (CORE_Detached(p, [&](P& q) { return LoadSegmentInfo<P, uint16_t, false>(q); })), (CORE_Detached(p, [&](P& q) { return LoadSegmentInfo<P, uint32_t, false>(q); })))
        CORE_SIZED(0x103, (CORE_Detached(p, [&](P& q) { return LoadSegmentInfo<P, uint16_t, true>(q); })), (CORE_Detached(p, [&](P& q) { return LoadSegmentInfo<P, uint32_t, true>(q); })))
        CORE_BOTH(0x106, CORE_Detached(p, [&](P& q) { return ClearTaskSwitched<P>(q); }))
        CORE_BOTH(0x108, CORE_Detached(p, [&](P& q) { return CacheInvalidate<P>(q); }))
        CORE_BOTH(0x109, CORE_Detached(p, [&](P& q) { return CacheInvalidate<P>(q); }))
        CORE_BOTH(0x120, (CORE_Detached(p, [&](P& q) { return MoveSpecial<P, SpecialRegister::Control, true>(q); })))
        CORE_BOTH(0x121, (CORE_Detached(p, [&](P& q) { return MoveSpecial<P, SpecialRegister::Debug, true>(q); })))
        CORE_BOTH(0x122, (CORE_Detached(p, [&](P& q) { return MoveSpecial<P, SpecialRegister::Control, false>(q); })))
        CORE_BOTH(0x123, (CORE_Detached(p, [&](P& q) { return MoveSpecial<P, SpecialRegister::Debug, false>(q); })))
        CORE_BOTH(0x124, (CORE_Detached(p, [&](P& q) { return MoveSpecial<P, SpecialRegister::Test, true>(q); })))
        CORE_BOTH(0x126, (CORE_Detached(p, [&](P& q) { return MoveSpecial<P, SpecialRegister::Test, false>(q); })))
        CORE_BOTH(0x131, CORE_Detached(p, [&](P& q) { return ReadTimeStamp<P>(q); }))
        CORE_JCC_NEAR(0)
        CORE_JCC_NEAR(1)
        CORE_JCC_NEAR(2)
        CORE_JCC_NEAR(3)
        CORE_JCC_NEAR(4)
        CORE_JCC_NEAR(5)
        CORE_JCC_NEAR(6)
        CORE_JCC_NEAR(7)
        CORE_JCC_NEAR(8)
        CORE_JCC_NEAR(9)
        CORE_JCC_NEAR(10)
        CORE_JCC_NEAR(11)
        CORE_JCC_NEAR(12)
        CORE_JCC_NEAR(13)
        CORE_JCC_NEAR(14)
        CORE_JCC_NEAR(15)
        CORE_SETCC(0)
        CORE_SETCC(1)
        CORE_SETCC(2)
        CORE_SETCC(3)
        CORE_SETCC(4)
        CORE_SETCC(5)
        CORE_SETCC(6)
        CORE_SETCC(7)
        CORE_SETCC(8)
        CORE_SETCC(9)
        CORE_SETCC(10)
        CORE_SETCC(11)
        CORE_SETCC(12)
        CORE_SETCC(13)
        CORE_SETCC(14)
        CORE_SETCC(15)
        CORE_SIZED(0x1A0, (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint16_t>(q, SEG_FS); })), (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint32_t>(q, SEG_FS); })))
        CORE_SIZED(0x1A1, (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint16_t>(q, SEG_FS); })), (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint32_t>(q, SEG_FS); })))
        CORE_BOTH(0x1A2, CORE_Detached(p, [&](P& q) { return Identify<P>(q); }))
        CORE_SIZED(0x1A3, (CORE_Detached(p, [&](P& q) { return BitTestRegister<P, uint16_t, BIT_TEST>(q); })), (CORE_Detached(p, [&](P& q) { return BitTestRegister<P, uint32_t, BIT_TEST>(q); })))
        CORE_SIZED(0x1A4, (CORE_Detached(p, [&](P& q) { return DoubleShift<P, uint16_t, true, false>(q); })), (CORE_Detached(p, [&](P& q) { return DoubleShift<P, uint32_t, true, false>(q); })))
        CORE_SIZED(0x1A5, (CORE_Detached(p, [&](P& q) { return DoubleShift<P, uint16_t, true, true>(q); })), (CORE_Detached(p, [&](P& q) { return DoubleShift<P, uint32_t, true, true>(q); })))
        CORE_SIZED(0x1A8, (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint16_t>(q, SEG_GS); })), (CORE_Detached(p, [&](P& q) { return PushSegment<P, uint32_t>(q, SEG_GS); })))
        CORE_SIZED(0x1A9, (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint16_t>(q, SEG_GS); })), (CORE_Detached(p, [&](P& q) { return PopSegment<P, uint32_t>(q, SEG_GS); })))
        CORE_SIZED(0x1AB, (CORE_Detached(p, [&](P& q) { return BitTestRegister<P, uint16_t, BIT_SET>(q); })), (CORE_Detached(p, [&](P& q) { return BitTestRegister<P, uint32_t, BIT_SET>(q); })))
        CORE_SIZED(0x1AC, (CORE_Detached(p, [&](P& q) { return DoubleShift<P, uint16_t, false, false>(q); })), (CORE_Detached(p, [&](P& q) { return DoubleShift<P, uint32_t, false, false>(q); })))
        CORE_SIZED(0x1AD, (CORE_Detached(p, [&](P& q) { return DoubleShift<P, uint16_t, false, true>(q); })), (CORE_Detached(p, [&](P& q) { return DoubleShift<P, uint32_t, false, true>(q); })))
        CORE_SIZED(0x1AF, (CORE_Detached(p, [&](P& q) { return MultiplyRegister<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return MultiplyRegister<P, uint32_t>(q); })))
        CORE_BOTH(0x1B0, (CORE_Detached(p, [&](P& q) { return CompareExchange<P, uint8_t>(q); })))
        CORE_SIZED(0x1B1, (CORE_Detached(p, [&](P& q) { return CompareExchange<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return CompareExchange<P, uint32_t>(q); })))
        CORE_SIZED(0x1B2, (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint16_t>(q, SEG_SS); })), (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint32_t>(q, SEG_SS); })))
        CORE_SIZED(0x1B3, (CORE_Detached(p, [&](P& q) { return BitTestRegister<P, uint16_t, BIT_RESET>(q); })), (CORE_Detached(p, [&](P& q) { return BitTestRegister<P, uint32_t, BIT_RESET>(q); })))
        CORE_SIZED(0x1B4, (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint16_t>(q, SEG_FS); })), (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint32_t>(q, SEG_FS); })))
        CORE_SIZED(0x1B5, (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint16_t>(q, SEG_GS); })), (CORE_Detached(p, [&](P& q) { return LoadFarPointer<P, uint32_t>(q, SEG_GS); })))
        CORE_SIZED(0x1B6, (CORE_Detached(p, [&](P& q) { return MovExtend<P, uint16_t, uint8_t, false>(q); })), (CORE_Detached(p, [&](P& q) { return MovExtend<P, uint32_t, uint8_t, false>(q); })))
        CORE_SIZED(0x1B7, (CORE_Detached(p, [&](P& q) { return MovExtend<P, uint16_t, uint16_t, false>(q); })), (CORE_Detached(p, [&](P& q) { return MovExtend<P, uint32_t, uint16_t, false>(q); })))
        CORE_SIZED(0x1BA, (CORE_Detached(p, [&](P& q) { return BitGroup<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return BitGroup<P, uint32_t>(q); })))
        CORE_SIZED(0x1BB, (CORE_Detached(p, [&](P& q) { return BitTestRegister<P, uint16_t, BIT_COMPLEMENT>(q); })), (CORE_Detached(p, [&](P& q) { return BitTestRegister<P, uint32_t, BIT_COMPLEMENT>(q); })))
        CORE_SIZED(0x1BC, (CORE_Detached(p, [&](P& q) { return BitScan<P, uint16_t, false>(q); })), (CORE_Detached(p, [&](P& q) { return BitScan<P, uint32_t, false>(q); })))
        CORE_SIZED(0x1BD, (CORE_Detached(p, [&](P& q) { return BitScan<P, uint16_t, true>(q); })), (CORE_Detached(p, [&](P& q) { return BitScan<P, uint32_t, true>(q); })))
        CORE_SIZED(0x1BE, (CORE_Detached(p, [&](P& q) { return MovExtend<P, uint16_t, uint8_t, true>(q); })), (CORE_Detached(p, [&](P& q) { return MovExtend<P, uint32_t, uint8_t, true>(q); })))
        CORE_SIZED(0x1BF, (CORE_Detached(p, [&](P& q) { return MovExtend<P, uint16_t, uint16_t, true>(q); })), (CORE_Detached(p, [&](P& q) { return MovExtend<P, uint32_t, uint16_t, true>(q); })))
        CORE_BOTH(0x1C0, (CORE_Detached(p, [&](P& q) { return ExchangeAdd<P, uint8_t>(q); })))
        CORE_SIZED(0x1C1, (CORE_Detached(p, [&](P& q) { return ExchangeAdd<P, uint16_t>(q); })), (CORE_Detached(p, [&](P& q) { return ExchangeAdd<P, uint32_t>(q); })))
        case 0x1C8: case 0x1C9: case 0x1CA: case 0x1CB: case 0x1CC: case 0x1CD: case 0x1CE:
        case 0x1CF:
            return CORE_Detached(p, [&](P& q) { return ByteSwap<P, uint16_t>(q, index); });
        case 0x3C8: case 0x3C9: case 0x3CA: case 0x3CB: case 0x3CC: case 0x3CD: case 0x3CE:
        case 0x3CF:
            return CORE_Detached(p, [&](P& q) { return ByteSwap<P, uint32_t>(q, index); });
        // clang-format on

        // Every other index, the 0F D0-FF forms under 32-bit operand size beyond
        // the index range included.
        default:
            return CORE_InvalidOpcode();
        }
    }
}

#undef CORE_ALU_CASES
#undef CORE_SIZED
#undef CORE_BOTH
#undef CORE_JCC_SHORT
#undef CORE_JCC_NEAR
#undef CORE_SETCC

} // namespace core_ops

// What an instruction starts with, by code size (index: cpu_state.code_big):
// opcode base, address-size bit and address table. One record to copy instead
// of three choices made per instruction.
template <class P> struct CoreModeStart {
    uint32_t opcode_base;
    uint32_t prefix_bits;
    const EffectiveAddressFnOf<typename P::CodePointer>* address_table;
};
template <class P>
inline const CoreModeStart<P> core_mode_start[2] = {
    {0, 0, P::address_table_16},
    {OPCODE_BASE_32, PREFIX_ADDRESS_32, P::address_table_32},
};

// Resets the decoding record for an instruction whose code pointer is set.
template <class P> CORE_HOT void CORE_ContinueInstruction(P& p)
{
    auto& d = p.decode;
    const CoreModeStart<P>& start = core_mode_start<P>[cpu_state.code_big ? 1 : 0];
    d.opcode_base = start.opcode_base;
    d.prefix_bits = start.prefix_bits;
    d.address_table = start.address_table;
    d.default_segment = SEG_DS;
    d.stack_segment = SEG_SS;
    d.changed = false;
}

// Starts the decoding record for the instruction at CS:EIP.
template <class P> CORE_HOT void CORE_BeginInstruction(P& p)
{
    p.BeginInstruction();
    CORE_ContinueInstruction<P>(p);
}

// A policy whose code pointer, left after an instruction that completed, is
// already the next instruction's start (CS base + the EIP stored): the run loop
// keeps it instead of adding the CS base to EIP again.
template <class P, class = void> struct CoreKeepsCodePointer : std::false_type {
};
template <class P>
struct CoreKeepsCodePointer<P, std::void_t<decltype(P::keeps_code_pointer)>>
    : std::bool_constant<P::keeps_code_pointer> {
};

// Charges the cycle of the next instruction; false when the slice is over.
inline bool CORE_TakeCycle()
{
    return cpu_slice_cycles-- > 0;
}

// The run loop: one cycle per instruction, charged before it runs. After an
// instruction that completed, the next one continues from the record and the
// code pointer it left (when the policy keeps it); after a transfer it starts
// afresh at CS:EIP.
template <class P> int64_t CORE_RunSlice()
{
    P p;
    auto& d = p.decode;
    for (;;) {
        if (!CORE_TakeCycle()) [[unlikely]]
            break;
        CORE_BeginInstruction<P>(p);
        for (;;) {
            const int32_t step = core_ops::ExecuteInstruction<P>(p);
            if (step != STEP_COMPLETE) [[unlikely]] {
                p.AfterBranch();
                if (step == STEP_JUMPED)
                    break;
                return step;
            }
            reg_eip = p.CodeOffset();
            if (!CORE_TakeCycle()) [[unlikely]] {
                LAZYFLAGS_Materialize();
                return 0;
            }
            if constexpr (CoreKeepsCodePointer<P>::value) {
                if (d.changed)
                    CORE_ContinueInstruction<P>(p);
            } else {
                CORE_BeginInstruction<P>(p);
            }
        }
    }
    LAZYFLAGS_Materialize();
    return 0;
}
