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
template <class P> CORE_HOT int32_t Group4(P& p)
{
    // The reg field, bits 3-5, picks the operation: ModRM C8 is 11 001 000, so the field is 1
    // (DEC) and, being C0 or above, the operand is register 0. The undefined forms are refused
    // before DecodeRm runs, so they read no displacement and compute no address.
    const uint8_t modrm = p.FetchByte();
    switch ((modrm >> 3) & 7) {
    case 0:
        // DecodeRm settles the place once, so the read and the write-back of IncDecOperand share
        // one address and the displacement is consumed once. In 16-bit code FE 06 34 12 gives
        // ModRM 06, an address with displacement 1234, and a byte operand there.
        IncDecOperand<uint8_t, true>(DecodeRm<P, uint8_t>(p, modrm));
        return STEP_COMPLETE;
    case 1:
        IncDecOperand<uint8_t, false>(DecodeRm<P, uint8_t>(p, modrm));
        return STEP_COMPLETE;
    case 7:
        // The ModRM byte is consumed here and not passed on, so its mod and r/m fields play no
        // part in this function. If the handler returns 0 or above, ExecuteInstruction passes that
        // value up and CORE_RunSlice returns it.
        return CallbackInstruction<P>(p);
    default:
        return CORE_InvalidOpcode();
    }
}

// FF: INC, DEC, CALL near, CALL far, JMP near, JMP far, PUSH; /7 is #UD.
template <class P, typename T> CORE_HOT int32_t Group5(P& p)
{
    // T is the width of both the operand and the values pushed. The ModRM byte has to be fetched
    // before DecodeRm or FarIndirect runs, because a displacement is read from the position right
    // behind it.
    const uint8_t modrm = p.FetchByte();
    switch ((modrm >> 3) & 7) {
    case 0:
        IncDecOperand<T, true>(DecodeRm<P, T>(p, modrm));
        return STEP_COMPLETE;
    case 1:
        IncDecOperand<T, false>(DecodeRm<P, T>(p, modrm));
        return STEP_COMPLETE;
    case 2: {
        // The target is read before the push for two reasons: the operand may be the stack pointer
        // or lie in memory addressed through it, and decoding moves the code position past the
        // displacement, which NextEip needs. FF D0 at offset 1000 has register 0 as its operand
        // and pushes 1002.
        const T target = DecodeRm<P, T>(p, modrm).Read();
        Push<T>(T(NextEip<P>(p)));
        // EIP is written after the push, so it still names the CALL while the stack is being
        // written. A 16-bit target is zero-extended, which clears the upper half of EIP.
        reg_eip = target;
        // STEP_COMPLETE would make the run loop overwrite the new EIP with the offset of the code
        // pointer, which still stands behind the CALL. STEP_JUMPED makes it start again at CS:EIP.
        return STEP_JUMPED;
    }
    case 3:
        return FarIndirect<P, T, true>(p, modrm);
    case 4:
        // The assignment widens T to 32 bits without a sign: a 16-bit operand of FFF0 jumps to
        // 0000FFF0.
        reg_eip = DecodeRm<P, T>(p, modrm).Read();
        return STEP_JUMPED;
    case 5:
        return FarIndirect<P, T, false>(p, modrm);
    case 6:
        // The operand is read before Push is entered, so an address formed with the stack pointer
        // uses its value from before the push.
        Push<T>(DecodeRm<P, T>(p, modrm).Read());
        return STEP_COMPLETE;
    default:
        return CORE_InvalidOpcode();
    }
}

template <class P> CORE_HOT void SegmentOverride(P& p, SegmentIndex segment)
{
    // Both segments are replaced, since the address functions take one for ordinary forms and the
    // other for stack-based ones; changing one alone would leave the override without effect on
    // some addressing modes. A later override replaces an earlier one, so 26 2E ends with CS.
    // Setting changed gets the override dropped before the next instruction when the code pointer
    // is kept.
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
// One handler for both indices, for opcodes whose work does not depend on the operand size, such
// as the byte forms. The 0x200 is what a 32-bit operand size adds to the index, so leaving out the
// second label would send the opcode to #UD in 32-bit code.
#define CORE_BOTH(INDEX, CALL)                                                                     \
    case INDEX:                                                                                    \
    case INDEX + 0x200:                                                                            \
        return CALL;

// The displacement is a signed byte at either size, while the first type sets the operand width.
// CC 4 yields the labels 0x74 and 0x274. The parentheses around each call keep the commas of its
// template arguments from splitting the macro arguments.
#define CORE_JCC_SHORT(CC)                                                                         \
    CORE_SIZED(                                                                                    \
        0x70 + CC, (JumpIf<P, uint16_t, int8_t, CC>(p)), (JumpIf<P, uint32_t, int8_t, CC>(p)))
// Here the displacement widens with the operand size, so the instruction length changes too: CC 5
// reads two displacement bytes at index 0x185 and four at 0x385.
#define CORE_JCC_NEAR(CC)                                                                          \
    CORE_SIZED(                                                                                    \
        0x180 + CC, (JumpIf<P, uint16_t, int16_t, CC>(p)), (JumpIf<P, uint32_t, int32_t, CC>(p)))
// The destination is a byte at either operand size, so both indices share one handler; CC 5 covers
// 0x195 and 0x395.
#define CORE_SETCC(CC) CORE_BOTH(0x190 + CC, (SetCondition<P, CC>(p)))

// Hooks a fetch policy may define, called by the run loop; a policy without
// them (the normal and simple cores') compiles to the loop as it would be
// without the call. StartInstruction: before the first byte of every
// instruction is read. OpcodeByte: with the dispatch index of every byte read
// as an opcode (prefixes included). AfterInvalidOpcode: after #UD was entered
// for an undefined encoding.
template <class P> CORE_HOT void StartInstructionHook(P& p)
{
    // The test depends on P, so for a policy without the member the call is discarded at compile
    // time. A plain call would not compile for such a policy.
    if constexpr (requires { p.StartInstruction(); })
        p.StartInstruction();
}
template <class P> CORE_HOT void OpcodeByteHook(P& p, OpcodeIndex index)
{
    // The index carries the two-byte and operand-size parts as well as the byte itself. For 0F 84
    // in 16-bit code the hook receives 0x0F and then 0x184; in 32-bit code it receives 0x20F and
    // then 0x384.
    if constexpr (requires { p.OpcodeByte(index); })
        p.OpcodeByte(index);
}
template <class P> CORE_HOT void InvalidOpcodeHook(P& p)
{
    // The run loop calls this for STEP_UNDEFINED alone. A #UD raised through CORE_Raise returns
    // STEP_JUMPED and does not arrive here.
    if constexpr (requires { p.AfterInvalidOpcode(); })
        p.AfterInvalidOpcode();
}

// Decodes prefixes and executes one instruction; the result is a step result.
// Inlined into the run loop, so an instruction costs no call of its own and the
// handlers inlined here end in the loop directly.
template <class P> [[gnu::always_inline]] inline int32_t ExecuteInstruction(P& p)
{
    // The record has to be in its starting state on entry, set by CORE_ContinueInstruction or left
    // unchanged by the previous instruction, because prefixes modify it in place.
    auto& d = p.decode;
    // A prefix updates the record and goes round again; every other byte returns. EIP is not moved
    // by the loop, so a fault after several prefixes still reports the first of them.
    for (;;) {
        // The base selects one of four ranges of 256 indices: one-byte and two-byte opcodes at 16
        // bits, then both at 32 bits. For 66 0F AF in 16-bit code, 66 sets the base to 0x200, 0F
        // raises it to 0x300, and AF gives 0x3AF, the 32-bit register multiply.
        const OpcodeIndex index = d.opcode_base + p.FetchByte();
        // The hook comes before the switch, so it also sees the indices that end in #UD, and sees
        // them before their handlers change anything.
        OpcodeByteHook<P>(p, index);
        switch (index) {
        // Prefixes: update the record and read the next byte.
        case 0x0F:
        case 0x20F:
            // The OR keeps the operand size chosen by the code size or an earlier 66. No prefix
            // has a case in the two-byte ranges, so the byte after 0F ends the decoding; a second
            // 0F gives index 0x10F or 0x30F and raises #UD.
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
            // The base is set from the code size and not flipped, so 66 66 equals one 66.
            // Replacing the whole value loses no two-byte part, because after 0F a 66 byte has
            // another index and does not reach this case.
            d.opcode_base = cpu_state.code_big ? 0 : OPCODE_BASE_32;
            d.changed = true;
            continue;
        case 0x67:
        case 0x267:
            // The opposite of the code's address size, not a toggle: 67 67 equals 67.
            if (cpu_state.code_big) {
                // The bit and the table have to change together: AddressIs32 answers from the bit,
                // while EffectiveAddress goes through the table. Clearing just this bit leaves a
                // repeat prefix read earlier in force.
                d.prefix_bits &= ~PREFIX_ADDRESS_32;
                d.address_table = p.address_table_16;
            } else {
                // The OR preserves an earlier repeat prefix: F3 67 in 16-bit code ends with both
                // the repeat bit and the 32-bit address bit set.
                d.prefix_bits |= PREFIX_ADDRESS_32;
                d.address_table = p.address_table_32;
            }
            d.changed = true;
            continue;
        case 0xF2:
        case 0x2F2:
            // F2 and F3 share the one repeat bit and differ in repeat_while_zero. Each writes that
            // field outright, so the last one read decides: F2 F3 leaves it at 1, F3 F2 at 0.
            d.prefix_bits |= PREFIX_REPEAT;
            d.repeat_while_zero = 0;
            d.changed = true;
            continue;
        case 0xF3:
        case 0x2F3:
            // The bit stays in the record until CORE_ContinueInstruction resets it. Without
            // changed, a policy that keeps its code pointer would carry the repeat into the
            // following instruction.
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
        CORE_SIZED(0x06, (PushSegment<P, uint16_t>(p, SEG_ES)), (PushSegment<P, uint32_t>(p, SEG_ES)))
        CORE_SIZED(0x0E, (PushSegment<P, uint16_t>(p, SEG_CS)), (PushSegment<P, uint32_t>(p, SEG_CS)))
        CORE_SIZED(0x16, (PushSegment<P, uint16_t>(p, SEG_SS)), (PushSegment<P, uint32_t>(p, SEG_SS)))
        CORE_SIZED(0x1E, (PushSegment<P, uint16_t>(p, SEG_DS)), (PushSegment<P, uint32_t>(p, SEG_DS)))
        CORE_SIZED(0x07, (PopSegment<P, uint16_t>(p, SEG_ES)), (PopSegment<P, uint32_t>(p, SEG_ES)))
        CORE_SIZED(0x17, (PopSegment<P, uint16_t>(p, SEG_SS)), (PopSegment<P, uint32_t>(p, SEG_SS)))
        CORE_SIZED(0x1F, (PopSegment<P, uint16_t>(p, SEG_DS)), (PopSegment<P, uint32_t>(p, SEG_DS)))
        CORE_BOTH(0x27, (DecimalAdjust<P, 0>(p)))
        CORE_BOTH(0x2F, (DecimalAdjust<P, 1>(p)))
        CORE_BOTH(0x37, (DecimalAdjust<P, 2>(p)))
        CORE_BOTH(0x3F, (DecimalAdjust<P, 3>(p)))
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
            // The index is handed on because its low three bits are the register number: 0x43 & 7
            // is 3. NumberedRegister masks with 7 in the same way, so the 0x200 of the 32-bit
            // forms needs no removal.
            return IncDecRegister<P, uint16_t, true>(p, index);
        case 0x240: case 0x241: case 0x242: case 0x243: case 0x244: case 0x245: case 0x246:
        case 0x247:
            return IncDecRegister<P, uint32_t, true>(p, index);
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
            // The direction is a template argument, so 0x4B names the same register 3 as 0x43 and
            // differs just in the instantiation.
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
            // An operand-size prefix moves a push or pop from one group of indices to the other:
            // 5B in 16-bit code is index 0x5B and pops BX, and 66 5B is index 0x25B and pops EBX.
            return PopRegister<P, uint16_t>(p, index);
        case 0x258: case 0x259: case 0x25A: case 0x25B: case 0x25C: case 0x25D: case 0x25E:
        case 0x25F:
            return PopRegister<P, uint32_t>(p, index);
        // The entries below pair an index with its 16-bit and 32-bit instantiation, or use
        // CORE_BOTH where the width is fixed. Types that stay the same across a pair are fixed by
        // the encoding: 6B and 83 keep a byte immediate at both sizes, where 69 and 81 widen
        // theirs. 82 repeats 80. 90 would exchange the accumulator with itself, so it completes
        // with no work.
        CORE_SIZED(0x60, (PushAll<P, uint16_t>(p)), (PushAll<P, uint32_t>(p)))
        CORE_SIZED(0x61, (PopAll<P, uint16_t>(p)), (PopAll<P, uint32_t>(p)))
        CORE_SIZED(0x62, (Bound<P, uint16_t>(p)), (Bound<P, uint32_t>(p)))
        CORE_BOTH(0x63, AdjustRpl<P>(p))
        CORE_SIZED(0x68, (PushImm<P, uint16_t>(p)), (PushImm<P, uint32_t>(p)))
        CORE_SIZED(0x69, (MultiplyImm<P, uint16_t, uint16_t>(p)), (MultiplyImm<P, uint32_t, uint32_t>(p)))
        CORE_SIZED(0x6A, (PushImmByte<P, uint16_t>(p)), (PushImmByte<P, uint32_t>(p)))
        CORE_SIZED(0x6B, (MultiplyImm<P, uint16_t, uint8_t>(p)), (MultiplyImm<P, uint32_t, uint8_t>(p)))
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
        CORE_BOTH(0x86, (XchgEG<P, uint8_t>(p)))
        CORE_SIZED(0x87, (XchgEG<P, uint16_t>(p)), (XchgEG<P, uint32_t>(p)))
        CORE_BOTH(0x88, (MovEbGb<P>(p)))
        CORE_SIZED(0x89, (MovEG<P, uint16_t>(p)), (MovEG<P, uint32_t>(p)))
        CORE_BOTH(0x8A, (MovGE<P, uint8_t>(p)))
        CORE_SIZED(0x8B, (MovGE<P, uint16_t>(p)), (MovGE<P, uint32_t>(p)))
        CORE_SIZED(0x8C, (MovEwSreg<P, uint16_t>(p)), (MovEwSreg<P, uint32_t>(p)))
        CORE_SIZED(0x8D, (Lea<P, uint16_t>(p)), (Lea<P, uint32_t>(p)))
        CORE_BOTH(0x8E, (MovSregEw<P, uint16_t>(p)))
        CORE_SIZED(0x8F, (PopRm<P, uint16_t>(p)), (PopRm<P, uint32_t>(p)))
        CORE_BOTH(0x90, STEP_COMPLETE)
        case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
            // The range starts at 91 because 90 has its own entry above. The low three bits again
            // give the register to exchange with the accumulator, 0x93 meaning register 3.
            return XchgAcc<P, uint16_t>(p, index);
        case 0x291: case 0x292: case 0x293: case 0x294: case 0x295: case 0x296: case 0x297:
            return XchgAcc<P, uint32_t>(p, index);
        // In the entries from here, 9B (WAIT) does nothing beyond the cycle charged and the step
        // of EIP. The byte string forms A4, A6, AA, AC and AE serve both indices, since an
        // operand-size prefix does not change a byte element; their neighbours switch between
        // words and doublewords.
        CORE_SIZED(0x98, (ConvertAcc<P, uint16_t>(p)), (ConvertAcc<P, uint32_t>(p)))
        CORE_SIZED(0x99, (ConvertAccWide<P, uint16_t>(p)), (ConvertAccWide<P, uint32_t>(p)))
        CORE_SIZED(0x9A, (FarDirect<P, uint16_t, true>(p)), (FarDirect<P, uint32_t, true>(p)))
        CORE_BOTH(0x9B, STEP_COMPLETE)
        CORE_SIZED(0x9C, (PushFlags<P, uint16_t>(p)), (PushFlags<P, uint32_t>(p)))
        CORE_SIZED(0x9D, (PopFlags<P, uint16_t>(p)), (PopFlags<P, uint32_t>(p)))
        CORE_BOTH(0x9E, LoadFlagsFromAh<P>(p))
        CORE_BOTH(0x9F, StoreFlagsToAh<P>(p))
        CORE_BOTH(0xA0, (MovAccMoffs<P, uint8_t>(p)))
        CORE_SIZED(0xA1, (MovAccMoffs<P, uint16_t>(p)), (MovAccMoffs<P, uint32_t>(p)))
        CORE_BOTH(0xA2, (MovMoffsAcc<P, uint8_t>(p)))
        CORE_SIZED(0xA3, (MovMoffsAcc<P, uint16_t>(p)), (MovMoffsAcc<P, uint32_t>(p)))
        CORE_BOTH(0xA4, (StringInstruction<P, STRING_MOVSB>(p)))
        CORE_SIZED(0xA5, (StringInstruction<P, STRING_MOVSW>(p)), (StringInstruction<P, STRING_MOVSD>(p)))
        CORE_BOTH(0xA6, (StringInstruction<P, STRING_CMPSB>(p)))
        CORE_SIZED(0xA7, (StringInstruction<P, STRING_CMPSW>(p)), (StringInstruction<P, STRING_CMPSD>(p)))
        CORE_BOTH(0xA8, (TestAccImm<P, uint8_t>(p)))
        CORE_SIZED(0xA9, (TestAccImm<P, uint16_t>(p)), (TestAccImm<P, uint32_t>(p)))
        CORE_BOTH(0xAA, (StringInstruction<P, STRING_STOSB>(p)))
        CORE_SIZED(0xAB, (StringInstruction<P, STRING_STOSW>(p)), (StringInstruction<P, STRING_STOSD>(p)))
        CORE_BOTH(0xAC, (StringInstruction<P, STRING_LODSB>(p)))
        CORE_SIZED(0xAD, (StringInstruction<P, STRING_LODSW>(p)), (StringInstruction<P, STRING_LODSD>(p)))
        CORE_BOTH(0xAE, (StringInstruction<P, STRING_SCASB>(p)))
        CORE_SIZED(0xAF, (StringInstruction<P, STRING_SCASW>(p)), (StringInstruction<P, STRING_SCASD>(p)))
        case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
        case 0x2B0: case 0x2B1: case 0x2B2: case 0x2B3: case 0x2B4: case 0x2B5: case 0x2B6:
        case 0x2B7:
            // The type decides which register set the low three bits name: B4 has number 4 and
            // loads AH, while BC, also number 4, loads SP. Byte loads have the same width at both
            // operand sizes, hence the shared labels.
            return MovRegImm<P, uint8_t>(p, index);
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
            // The immediate is as wide as the register, so a 66 prefix changes the instruction's
            // length: B8 takes two immediate bytes in 16-bit code, and 66 B8 takes four, six bytes
            // in all.
            return MovRegImm<P, uint16_t>(p, index);
        case 0x2B8: case 0x2B9: case 0x2BA: case 0x2BB: case 0x2BC: case 0x2BD: case 0x2BE:
        case 0x2BF:
            return MovRegImm<P, uint32_t>(p, index);
        // From here on, template arguments carry much of what separates related opcodes. C0, D0
        // and D2 are one shift group with the count taken from an immediate, fixed at one, or
        // taken from CL. C3 and CB pass 0 for the bytes to drop, where C2 and CA go to handlers of
        // their own. E9 and EB differ in the displacement type alone. CC and F1 pass
        // INTKIND_NO_IOPL_CHECK.
        CORE_BOTH(0xC0, (ShiftGroup<P, uint8_t, SHIFT_COUNT_IMM>(p)))
        CORE_SIZED(0xC1, (ShiftGroup<P, uint16_t, SHIFT_COUNT_IMM>(p)), (ShiftGroup<P, uint32_t, SHIFT_COUNT_IMM>(p)))
        CORE_SIZED(0xC2, (ReturnNearImm<P, uint16_t>(p)), (ReturnNearImm<P, uint32_t>(p)))
        CORE_SIZED(0xC3, (ReturnNear<P, uint16_t>(p, 0)), (ReturnNear<P, uint32_t>(p, 0)))
        CORE_SIZED(0xC4, (LoadFarPointer<P, uint16_t>(p, SEG_ES)), (LoadFarPointer<P, uint32_t>(p, SEG_ES)))
        CORE_SIZED(0xC5, (LoadFarPointer<P, uint16_t>(p, SEG_DS)), (LoadFarPointer<P, uint32_t>(p, SEG_DS)))
        CORE_BOTH(0xC6, (MovEI<P, uint8_t>(p)))
        CORE_SIZED(0xC7, (MovEI<P, uint16_t>(p)), (MovEI<P, uint32_t>(p)))
        CORE_SIZED(0xC8, (Enter<P, uint16_t>(p)), (Enter<P, uint32_t>(p)))
        CORE_SIZED(0xC9, (Leave<P, uint16_t>(p)), (Leave<P, uint32_t>(p)))
        CORE_SIZED(0xCA, (ReturnFarImm<P, uint16_t>(p)), (ReturnFarImm<P, uint32_t>(p)))
        CORE_SIZED(0xCB, (ReturnFar<P, uint16_t>(p, 0)), (ReturnFar<P, uint32_t>(p, 0)))
        CORE_BOTH(0xCC, SoftwareInterrupt<P>(p, EXC_BREAKPOINT, INTKIND_SOFTWARE | INTKIND_NO_IOPL_CHECK))
        CORE_BOTH(0xCD, IntImm<P>(p))
        CORE_BOTH(0xCE, IntOverflow<P>(p))
        CORE_SIZED(0xCF, (InterruptReturn<P, uint16_t>(p)), (InterruptReturn<P, uint32_t>(p)))
        CORE_BOTH(0xD0, (ShiftGroup<P, uint8_t, SHIFT_COUNT_ONE>(p)))
        CORE_SIZED(0xD1, (ShiftGroup<P, uint16_t, SHIFT_COUNT_ONE>(p)), (ShiftGroup<P, uint32_t, SHIFT_COUNT_ONE>(p)))
        CORE_BOTH(0xD2, (ShiftGroup<P, uint8_t, SHIFT_COUNT_CL>(p)))
        CORE_SIZED(0xD3, (ShiftGroup<P, uint16_t, SHIFT_COUNT_CL>(p)), (ShiftGroup<P, uint32_t, SHIFT_COUNT_CL>(p)))
        CORE_BOTH(0xD4, AsciiAdjustMultiply<P>(p))
        CORE_BOTH(0xD5, AsciiAdjustDivide<P>(p))
        CORE_BOTH(0xD6, Salc<P>(p))
        CORE_BOTH(0xD7, Xlat<P>(p))
        CORE_BOTH(0xD8, FpuEscape<P>(p, FPU_Escape0Memory, FPU_Escape0Register))
        CORE_BOTH(0xD9, FpuEscape<P>(p, FPU_Escape1Memory, FPU_Escape1Register))
        CORE_BOTH(0xDA, FpuEscape<P>(p, FPU_Escape2Memory, FPU_Escape2Register))
        CORE_BOTH(0xDB, FpuEscape<P>(p, FPU_Escape3Memory, FPU_Escape3Register))
        CORE_BOTH(0xDC, FpuEscape<P>(p, FPU_Escape4Memory, FPU_Escape4Register))
        CORE_BOTH(0xDD, FpuEscape<P>(p, FPU_Escape5Memory, FPU_Escape5Register))
        CORE_BOTH(0xDE, FpuEscape<P>(p, FPU_Escape6Memory, FPU_Escape6Register))
        CORE_BOTH(0xDF, FpuEscape<P>(p, FPU_Escape7Memory, FPU_Escape7Register))
        CORE_SIZED(0xE0, (LoopForm<P, uint16_t, 0>(p)), (LoopForm<P, uint32_t, 0>(p)))
        CORE_SIZED(0xE1, (LoopForm<P, uint16_t, 1>(p)), (LoopForm<P, uint32_t, 1>(p)))
        CORE_SIZED(0xE2, (LoopForm<P, uint16_t, 2>(p)), (LoopForm<P, uint32_t, 2>(p)))
        CORE_SIZED(0xE3, (LoopForm<P, uint16_t, 3>(p)), (LoopForm<P, uint32_t, 3>(p)))
        CORE_BOTH(0xE4, (PortIn<P, uint8_t, true>(p)))
        CORE_SIZED(0xE5, (PortIn<P, uint16_t, true>(p)), (PortIn<P, uint32_t, true>(p)))
        CORE_BOTH(0xE6, (PortOut<P, uint8_t, true>(p)))
        CORE_SIZED(0xE7, (PortOut<P, uint16_t, true>(p)), (PortOut<P, uint32_t, true>(p)))
        CORE_SIZED(0xE8, (CallRelative<P, uint16_t>(p)), (CallRelative<P, uint32_t>(p)))
        CORE_SIZED(0xE9, (JumpRelative<P, uint16_t, int16_t>(p)), (JumpRelative<P, uint32_t, int32_t>(p)))
        CORE_SIZED(0xEA, (FarDirect<P, uint16_t, false>(p)), (FarDirect<P, uint32_t, false>(p)))
        CORE_SIZED(0xEB, (JumpRelative<P, uint16_t, int8_t>(p)), (JumpRelative<P, uint32_t, int8_t>(p)))
        CORE_BOTH(0xEC, (PortIn<P, uint8_t, false>(p)))
        CORE_SIZED(0xED, (PortIn<P, uint16_t, false>(p)), (PortIn<P, uint32_t, false>(p)))
        CORE_BOTH(0xEE, (PortOut<P, uint8_t, false>(p)))
        CORE_SIZED(0xEF, (PortOut<P, uint16_t, false>(p)), (PortOut<P, uint32_t, false>(p)))
        // LOCK is an instruction of its own; the byte after it starts a fresh one.
        CORE_BOTH(0xF0, STEP_COMPLETE)
        CORE_BOTH(0xF1, SoftwareInterrupt<P>(p, EXC_DEBUG, INTKIND_SOFTWARE | INTKIND_NO_IOPL_CHECK))
        CORE_BOTH(0xF4, Halt<P>(p))
        CORE_BOTH(0xF5, (CarryFlag<P, 2>(p)))
        CORE_BOTH(0xF6, (Group3<P, uint8_t>(p)))
        CORE_SIZED(0xF7, (Group3<P, uint16_t>(p)), (Group3<P, uint32_t>(p)))
        CORE_BOTH(0xF8, (CarryFlag<P, 0>(p)))
        CORE_BOTH(0xF9, (CarryFlag<P, 1>(p)))
        CORE_BOTH(0xFA, ClearInterrupts<P>(p))
        CORE_BOTH(0xFB, SetInterrupts<P>(p))
        CORE_BOTH(0xFC, (DirectionFlag<P, false>(p)))
        CORE_BOTH(0xFD, (DirectionFlag<P, true>(p)))
        CORE_BOTH(0xFE, Group4<P>(p))
        CORE_SIZED(0xFF, (Group5<P, uint16_t>(p)), (Group5<P, uint32_t>(p)))
        // Two-byte opcodes.
        CORE_SIZED(0x100, (Group6<P, uint16_t>(p)), (Group6<P, uint32_t>(p)))
        CORE_SIZED(0x101, (Group7<P, uint16_t>(p)), (Group7<P, uint32_t>(p)))
        CORE_SIZED(0x102, (LoadSegmentInfo<P, uint16_t, false>(p)), (LoadSegmentInfo<P, uint32_t, false>(p)))
        CORE_SIZED(0x103, (LoadSegmentInfo<P, uint16_t, true>(p)), (LoadSegmentInfo<P, uint32_t, true>(p)))
        CORE_BOTH(0x106, ClearTaskSwitched<P>(p))
        CORE_BOTH(0x108, CacheInvalidate<P>(p))
        CORE_BOTH(0x109, CacheInvalidate<P>(p))
        CORE_BOTH(0x120, (MoveSpecial<P, SpecialRegister::Control, true>(p)))
        CORE_BOTH(0x121, (MoveSpecial<P, SpecialRegister::Debug, true>(p)))
        CORE_BOTH(0x122, (MoveSpecial<P, SpecialRegister::Control, false>(p)))
        CORE_BOTH(0x123, (MoveSpecial<P, SpecialRegister::Debug, false>(p)))
        CORE_BOTH(0x124, (MoveSpecial<P, SpecialRegister::Test, true>(p)))
        CORE_BOTH(0x126, (MoveSpecial<P, SpecialRegister::Test, false>(p)))
        CORE_BOTH(0x131, ReadTimeStamp<P>(p))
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
        CORE_SIZED(0x1A0, (PushSegment<P, uint16_t>(p, SEG_FS)), (PushSegment<P, uint32_t>(p, SEG_FS)))
        CORE_SIZED(0x1A1, (PopSegment<P, uint16_t>(p, SEG_FS)), (PopSegment<P, uint32_t>(p, SEG_FS)))
        CORE_BOTH(0x1A2, Identify<P>(p))
        CORE_SIZED(0x1A3, (BitTestRegister<P, uint16_t, BIT_TEST>(p)), (BitTestRegister<P, uint32_t, BIT_TEST>(p)))
        CORE_SIZED(0x1A4, (DoubleShift<P, uint16_t, true, false>(p)), (DoubleShift<P, uint32_t, true, false>(p)))
        CORE_SIZED(0x1A5, (DoubleShift<P, uint16_t, true, true>(p)), (DoubleShift<P, uint32_t, true, true>(p)))
        CORE_SIZED(0x1A8, (PushSegment<P, uint16_t>(p, SEG_GS)), (PushSegment<P, uint32_t>(p, SEG_GS)))
        CORE_SIZED(0x1A9, (PopSegment<P, uint16_t>(p, SEG_GS)), (PopSegment<P, uint32_t>(p, SEG_GS)))
        CORE_SIZED(0x1AB, (BitTestRegister<P, uint16_t, BIT_SET>(p)), (BitTestRegister<P, uint32_t, BIT_SET>(p)))
        CORE_SIZED(0x1AC, (DoubleShift<P, uint16_t, false, false>(p)), (DoubleShift<P, uint32_t, false, false>(p)))
        CORE_SIZED(0x1AD, (DoubleShift<P, uint16_t, false, true>(p)), (DoubleShift<P, uint32_t, false, true>(p)))
        CORE_SIZED(0x1AF, (MultiplyRegister<P, uint16_t>(p)), (MultiplyRegister<P, uint32_t>(p)))
        CORE_BOTH(0x1B0, (CompareExchange<P, uint8_t>(p)))
        CORE_SIZED(0x1B1, (CompareExchange<P, uint16_t>(p)), (CompareExchange<P, uint32_t>(p)))
        CORE_SIZED(0x1B2, (LoadFarPointer<P, uint16_t>(p, SEG_SS)), (LoadFarPointer<P, uint32_t>(p, SEG_SS)))
        CORE_SIZED(0x1B3, (BitTestRegister<P, uint16_t, BIT_RESET>(p)), (BitTestRegister<P, uint32_t, BIT_RESET>(p)))
        CORE_SIZED(0x1B4, (LoadFarPointer<P, uint16_t>(p, SEG_FS)), (LoadFarPointer<P, uint32_t>(p, SEG_FS)))
        CORE_SIZED(0x1B5, (LoadFarPointer<P, uint16_t>(p, SEG_GS)), (LoadFarPointer<P, uint32_t>(p, SEG_GS)))
        CORE_SIZED(0x1B6, (MovExtend<P, uint16_t, uint8_t, false>(p)), (MovExtend<P, uint32_t, uint8_t, false>(p)))
        CORE_SIZED(0x1B7, (MovExtend<P, uint16_t, uint16_t, false>(p)), (MovExtend<P, uint32_t, uint16_t, false>(p)))
        CORE_SIZED(0x1BA, (BitGroup<P, uint16_t>(p)), (BitGroup<P, uint32_t>(p)))
        CORE_SIZED(0x1BB, (BitTestRegister<P, uint16_t, BIT_COMPLEMENT>(p)), (BitTestRegister<P, uint32_t, BIT_COMPLEMENT>(p)))
        CORE_SIZED(0x1BC, (BitScan<P, uint16_t, false>(p)), (BitScan<P, uint32_t, false>(p)))
        CORE_SIZED(0x1BD, (BitScan<P, uint16_t, true>(p)), (BitScan<P, uint32_t, true>(p)))
        CORE_SIZED(0x1BE, (MovExtend<P, uint16_t, uint8_t, true>(p)), (MovExtend<P, uint32_t, uint8_t, true>(p)))
        CORE_SIZED(0x1BF, (MovExtend<P, uint16_t, uint16_t, true>(p)), (MovExtend<P, uint32_t, uint16_t, true>(p)))
        CORE_BOTH(0x1C0, (ExchangeAdd<P, uint8_t>(p)))
        CORE_SIZED(0x1C1, (ExchangeAdd<P, uint16_t>(p)), (ExchangeAdd<P, uint32_t>(p)))
        case 0x1C8: case 0x1C9: case 0x1CA: case 0x1CB: case 0x1CC: case 0x1CD: case 0x1CE:
        case 0x1CF:
            // The two-byte and size parts of the index lie above the low three bits, so the
            // register number survives them: 0x1CB & 7 is 3, as is 0x3CB & 7.
            return ByteSwap<P, uint16_t>(p, index);
        case 0x3C8: case 0x3C9: case 0x3CA: case 0x3CB: case 0x3CC: case 0x3CD: case 0x3CE:
        case 0x3CF:
            // 0x3CF is the highest index with a case, which matches a range of 976 indices
            // (0x3D0). Larger sums can still occur: 66 0F D0 in 16-bit code gives 0x3D0 and falls
            // to the default.
            return ByteSwap<P, uint32_t>(p, index);
        // clang-format on

        // Every other index, the 0F D0-FF forms under 32-bit operand size beyond
        // the index range included.
        default:
            // The bytes after the opcode are not read, and EIP has not moved, so the exception is
            // entered with the offset of the instruction's first byte, prefixes included.
            // STEP_UNDEFINED then lets the run loop call the policy's invalid-opcode hook.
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
    // Holds the operand-size part alone; the two-byte part is added by 0F during decoding and
    // disappears when this value is copied over it.
    uint32_t opcode_base;
    // Contains no repeat bit in either row, so copying it also ends a repeat prefix of the
    // previous instruction.
    uint32_t prefix_bits;
    // The type follows the policy's code position, because an address function reads the
    // displacement from that position and returns the one after it.
    const EffectiveAddressFnOf<typename P::CodePosition>* address_table;
};
// The row order is fixed by the lookup: row 0 for 16-bit code, row 1 for 32-bit code. The rows
// copy P's table pointers when they are initialised, so a policy has to have those set by then;
// the normal core's are constant-initialised from the address of its table.
template <class P>
inline const CoreModeStart<P> core_mode_start[2] = {
    {0, 0, P::address_table_16},
    {OPCODE_BASE_32, PREFIX_ADDRESS_32, P::address_table_32},
};

// Resets the decoding record for an instruction whose code pointer is set.
template <class P> CORE_HOT void CORE_ContinueInstruction(P& p)
{
    // The code pointer is left alone, which is what lets the run loop use this by itself when the
    // pointer already stands at the next instruction.
    auto& d = p.decode;
    // The code size is read anew at each reset, so an instruction that starts afresh after a far
    // transfer picks up the new mode. Any nonzero code_big selects row 1.
    const CoreModeStart<P>& start = core_mode_start<P>[cpu_state.code_big ? 1 : 0];
    d.opcode_base = start.opcode_base;
    d.prefix_bits = start.prefix_bits;
    d.address_table = start.address_table;
    // These are the segments without an override: DS for ordinary addresses and SS for those based
    // on the stack or frame pointer. SegmentOverride replaces both.
    d.default_segment = SEG_DS;
    d.stack_segment = SEG_SS;
    // A clear flag means that the record equals its starting row. Code that alters the record has
    // to set it, or the change lasts beyond its instruction.
    d.changed = false;
}

// Starts the decoding record for the instruction at CS:EIP.
template <class P> CORE_HOT void CORE_BeginInstruction(P& p)
{
    // The policy takes its position from CS:EIP first, as the reset expects the code pointer to be
    // set. CORENORMAL_ExecuteString relies on this pair too, to decode with a new policy object
    // outside the run loop.
    p.BeginInstruction();
    CORE_ContinueInstruction<P>(p);
}

// A policy whose code pointer, left after an instruction that completed, is
// already the next instruction's start (CS base + the EIP stored): the run loop
// keeps it instead of adding the CS base to EIP again, calling the policy's
// KeepCodePointer first (where it checks that what the pointer relies on holds).
template <class P, class = void> struct CoreKeepsCodePointer : std::false_type {
};
// This form is chosen when P declares keeps_code_pointer; otherwise the substitution fails and the
// false default above applies. Declaring the member as false has the same effect as leaving it
// out.
template <class P>
struct CoreKeepsCodePointer<P, std::void_t<decltype(P::keeps_code_pointer)>>
    : std::bool_constant<P::keeps_code_pointer> {
};

// Charges the cycle of the next instruction; false when the slice is over.
inline bool CORE_TakeCycle()
{
    // The old value is tested and the counter drops even on refusal. A slice of 1 allows one
    // instruction and leaves 0, and the next call refuses and leaves -1; CORENORMAL_TrapStepThen
    // uses this to run a single step. A slice of 0 runs nothing.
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
    // The outer loop handles starts at CS:EIP, on entry and after a transfer; the inner one
    // handles instructions that follow each other in sequence.
    for (;;) {
        // The cycle is taken before the hook and before any code byte is read, so an instruction
        // the slice cannot pay for leaves no trace and is the first of the next slice.
        if (!CORE_TakeCycle()) [[unlikely]]
            break;
        core_ops::StartInstructionHook<P>(p);
        CORE_BeginInstruction<P>(p);
        for (;;) {
            const int32_t step = core_ops::ExecuteInstruction<P>(p);
            if (step != STEP_COMPLETE) [[unlikely]] {
                // This runs for every result except STEP_COMPLETE, so also on the way out with a
                // value for the caller, and it precedes the invalid-opcode hook.
                p.AfterBranch();
                if (step == STEP_UNDEFINED)
                    core_ops::InvalidOpcodeHook<P>(p);
                // The negative results have set CS:EIP, so leaving the inner loop brings a fresh
                // start there. It also takes a new cycle, so an exception handler's first
                // instruction is charged like any other.
                if (step < 0) // STEP_JUMPED, STEP_UNDEFINED
                    break;
                // No EIP is stored and no flags are materialised here, because a handler that
                // returns 0 or above has done both.
                return step;
            }
            // EIP moves only once the instruction has completed; until then it names the
            // instruction's start, which is what an exception raised midway has to report. An
            // instruction of three bytes at offset 100 leaves 103.
            reg_eip = p.CodeOffset();
            if (!CORE_TakeCycle()) [[unlikely]] {
                // Flags may still be pending from the last arithmetic instruction. They are
                // settled before returning, so that callers find them in the flags register and
                // not just in the lazy state.
                LAZYFLAGS_Materialize();
                return 0;
            }
            // EIP already names the instruction about to start, and its cycle has been paid, as on
            // the path through the outer loop.
            core_ops::StartInstructionHook<P>(p);
            if constexpr (CoreKeepsCodePointer<P>::value) {
                p.KeepCodePointer();
                // Most instructions have no prefix and leave the record as it was, which saves the
                // reset. This also skips reading code_big, so with such a policy an instruction
                // that changes the code size has to end with something other than STEP_COMPLETE.
                if (d.changed)
                    CORE_ContinueInstruction<P>(p);
            } else {
                // Without a kept pointer the policy takes its position from CS:EIP again after
                // each instruction, which is why EIP has to be stored above before this point.
                CORE_BeginInstruction<P>(p);
            }
        }
    }
    // Reached when the slice ends at the outer check, on entry with no cycles or directly after a
    // transfer. The flags need the same settling as on the inner exit, since an instruction before
    // the transfer may have left them pending.
    LAZYFLAGS_Materialize();
    return 0;
}
