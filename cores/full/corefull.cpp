// The full core: a table-driven interpreter. Each instruction is decoded into
// one row of full_core_opcode_table (replaced by a row of full_core_group_table
// for the group opcodes) and executed as three steps: load (operands, or a whole
// instruction), operation, save. EIP is written only when an instruction ends,
// so an exception restarts the instruction from its first prefix.
//
// Instruction semantics follow the Intel SDM vol. 2; flag results come from the
// shared ALU operations where this core's rules and theirs agree (cores/alu).
// All decode state lives on the stack of one run: the core may be entered again
// from inside one of its own memory or port accesses.
//
// Not emulated: segment limits and access rights on memory operands, the trap
// flag (single steps are the normal core's), and LOCK, which is an instruction
// of its own that does nothing.
// Undefined group members (FE /2-/6, FF /7, 0F BA /0-/3) raise #UD as the
// processor does, as do LEA, BOUND, the descriptor-table loads and stores and
// INVLPG given a register operand.
#include "cores/full/corefull.h"

#include <climits>

#include "cores/alu/arith.h"
#include "cores/alu/bits.h"
#include "cores/alu/condition.h"
#include "cores/alu/decimal.h"
#include "cores/alu/flag_write.h"
#include "cores/alu/muldiv.h"
#include "cores/alu/shift.h"
#include "cores/full/full_tables.h"
#include "cores/normal/core_frame.h"
#include "cores/normal/ops_string.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/fpu.h"
#include "machine/cpu/interrupts.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pic_events.h"

namespace {

// In 32-bit code this bit starts out set and a 67 prefix clears it; in 16-bit code it starts clear
// and the prefix sets it. It therefore tells the address size in force, not whether a prefix was
// seen.
constexpr uint32_t FULL_PREFIX_ADDR32 = 0x1;
constexpr uint32_t FULL_PREFIX_OVERRIDE = 0x2;
constexpr uint32_t FULL_PREFIX_REPEAT = 0x4;

// Everything known about the instruction being executed. ExecuteInstruction makes a new one on its
// stack for each instruction, so nothing carries over from one to the next, and a nested run
// cannot disturb an outer one.
struct FullDecodeState {
    // Linear address of the next instruction byte. The fetch helpers move it forward, so it marks
    // the end of the instruction only once the last displacement and immediate byte has been
    // fetched.
    uint32_t fetch_linear = 0;
    // The low byte is the current opcode byte; FULL_PAGE_0F and FULL_HALF_32 are added above it to
    // pick the two-byte page and the 32-bit operand half of the table.
    uint32_t opcode_index = 0;
    // A copy of the table row, not a reference: the group step replaces it whole, and the LDS
    // family overwrites its extra field.
    FullCoreEntry entry {};
    uint32_t prefixes = 0;
    uint32_t override_base = 0;
    bool repeat_on_equal = false;
    uint8_t modrm = 0;
    // Offset without the segment base, as LEA delivers it.
    uint32_t ea_offset = 0;
    // Segment base plus offset. ReadE and WriteE share it, so a load step that moves it (the bit
    // tests do) also moves the place where the result is stored.
    uint32_t ea_linear = 0;
    // First source and, after the operation, the result that most save kinds store. For far
    // pointers operand1 holds the offset and operand2 the selector.
    uint32_t operand1 = 0;
    uint32_t operand2 = 0;
    // The shift count of SHLD and SHRD, which already need the other two operands for the values
    // being shifted.
    uint32_t operand3 = 0;
    bool condition = false;
    int64_t result = 0; // what the run returns when an instruction ends it
};

// How an instruction step ends.
enum class Flow {
    Continue, // go on with the next step of the row
    End,      // the instruction is complete: EIP = end of instruction
    Done,     // CS:EIP already set (transfer, exception entered)
    Return,   // leave the run with state.result; EIP already set
};

// Code and operand access ------------------------------------------------------

inline uint8_t FetchByte(FullDecodeState& s)
{
    return MEM_ReadByte(s.fetch_linear++);
}
inline uint16_t FetchWord(FullDecodeState& s)
{
    const uint16_t v = MEM_ReadWord(s.fetch_linear);
    s.fetch_linear += 2;
    return v;
}
inline uint32_t FetchDword(FullDecodeState& s)
{
    const uint32_t v = MEM_ReadDword(s.fetch_linear);
    s.fetch_linear += 4;
    return v;
}

// Valid only after every byte of the instruction has been fetched and while CS still has its old
// base. With a CS base of 0x10000 and fetch_linear at 0x10105 the result is 0x105.
inline uint32_t EndOfInstruction(const FullDecodeState& s)
{
    return s.fetch_linear - segment_bases[SEG_CS];
}

// General register by number 0-7 at the width of T (the byte registers 4-7 are
// AH, CH, DH, BH), through the register tables the interpreter cores share.
template <typename T> inline T& Reg(unsigned n)
{
    return *NumberedRegister<T>(n);
}

template <typename T> inline T& Accumulator()
{
    return Reg<T>(REG_EAX);
}

// The three helpers below split the ModRM byte into 2, 3 and 3 bits. For 0xC8 they give mod 3, reg
// 1 and r/m 0, a register form.
inline unsigned ModField(const FullDecodeState& s)
{
    return s.modrm >> 6;
}
inline unsigned RegField(const FullDecodeState& s)
{
    return (s.modrm >> 3) & 7;
}
inline unsigned RmField(const FullDecodeState& s)
{
    return s.modrm & 7;
}
inline bool IsRegisterForm(const FullDecodeState& s)
{
    return ModField(s) == 3;
}

// The r/m operand at the width of T.
template <typename T> inline T ReadE(const FullDecodeState& s)
{
    return IsRegisterForm(s) ? Reg<T>(RmField(s)) : ReadMem<T>(s.ea_linear);
}
// In the memory form this must follow DecodeAddress and uses the address ReadE used, which is what
// lets a read-modify-write instruction land on the same bytes.
template <typename T> inline void WriteE(const FullDecodeState& s, T v)
{
    if (IsRegisterForm(s))
        Reg<T>(RmField(s)) = v;
    else
        WriteMem<T>(s.ea_linear, v);
}

// Looks at the low 8 bits alone and ignores what stands above them: 0xFE becomes 0xFFFFFFFE, and
// 0x7F stays 0x7F.
inline uint32_t SignExtend8(uint32_t v)
{
    return uint32_t(int32_t(int8_t(v)));
}
inline uint32_t SignExtend16(uint32_t v)
{
    return uint32_t(int32_t(int16_t(v)));
}

// Returning Done keeps ExecuteInstruction from writing the end-of-instruction EIP over the handler
// address that the exception has set up.
inline Flow Raise(uint32_t vector, uint32_t error = 0)
{
    CPU_RaiseException(vector, error);
    return Flow::Done;
}
// For the CPU_ helpers that report failure by a true return and leave the vector and error code in
// cpu_state. Call it straight after the helper, before anything else can replace those two fields.
inline Flow RaisePending()
{
    return Raise(cpu_state.exception_number, cpu_state.exception_error);
}

// In protected mode with CPL above 0 (which includes virtual-8086 mode).
inline bool PrivilegeDenied()
{
    return cpu_state.protected_mode && cpu_state.cpl > 0;
}

// A segment prefix beats either default, so it also redirects the BP and ESP based forms that
// would otherwise use SS. String destinations do not come through here, because ES cannot be
// overridden for them.
inline uint32_t DataBase(const FullDecodeState& s, SegmentIndex default_segment)
{
    return (s.prefixes & FULL_PREFIX_OVERRIDE) ? s.override_base : segment_bases[default_segment];
}

// ModRM addressing (Intel SDM vol. 2, tables 2-1 and 2-2) ------------------------

void DecodeAddress(FullDecodeState& s)
{
    // Needs the ModRM byte already in s.modrm and a memory form (mod 0 to 2). The SIB byte and
    // displacement are fetched here in encoding order, so this has to run before any immediate is
    // fetched.
    const unsigned mod = ModField(s);
    const unsigned rm = RmField(s);
    SegmentIndex segment = SEG_DS;
    uint32_t offset = 0;
    if ((s.prefixes & FULL_PREFIX_ADDR32) == 0) {
        switch (rm) {
        case 0:
            // The sum is formed in 32 bits and cut to 16 at the end of this branch: BX = 0xFFFF
            // and SI = 2 give 0x10001, which wraps to offset 1.
            offset = uint32_t(reg_bx) + reg_si;
            break;
        case 1:
            offset = uint32_t(reg_bx) + reg_di;
            break;
        case 2:
            offset = uint32_t(reg_bp) + reg_si;
            segment = SEG_SS;
            break;
        case 3:
            offset = uint32_t(reg_bp) + reg_di;
            segment = SEG_SS;
            break;
        case 4:
            offset = reg_si;
            break;
        case 5:
            offset = reg_di;
            break;
        case 6:
            // With mod 0 this encoding has no base register: it is a plain 16-bit displacement in
            // DS. The BP form with no displacement must therefore be coded as mod 1 with a zero
            // byte.
            if (mod == 0) {
                offset = FetchWord(s);
            } else {
                offset = reg_bp;
                segment = SEG_SS;
            }
            break;
        default:
            offset = reg_bx;
            break;
        }
        // The byte displacement is signed. BX = 1 with displacement byte 0xFE gives 1 + 0xFFFFFFFE
        // = 0xFFFFFFFF, which the mask below turns into 0xFFFF.
        if (mod == 1)
            offset += SignExtend8(FetchByte(s));
        else if (mod == 2)
            offset += FetchWord(s);
        offset &= 0xFFFF;
    } else {
        // In 32-bit addressing r/m 4 announces a SIB byte instead of naming ESP. SIB 0x88, for
        // example, splits into scale 2, index 1, base 0, which is EAX + ECX * 4.
        if (rm == 4) {
            const uint8_t sib = FetchByte(s);
            const unsigned base = sib & 7;
            const unsigned index = (sib >> 3) & 7;
            const unsigned scale = sib >> 6;
            // Base 5 with mod 0 replaces EBP by a 32-bit displacement, and the segment stays DS.
            // That displacement directly follows the SIB byte, so it is fetched now; the mod tests
            // at the end then add nothing.
            if (base == 5 && mod == 0) {
                offset = FetchDword(s);
            } else {
                offset = Reg<uint32_t>(base);
                // The base register alone decides the default segment. EBP used as an index leaves
                // it at DS.
                if (base == 4 || base == 5)
                    segment = SEG_SS;
            }
            // Index 4 means no index, so ESP can never be scaled.
            if (index != 4)
                offset += Reg<uint32_t>(index) << scale;
        } else if (rm == 5 && mod == 0) {
            // The 32-bit counterpart of the plain displacement form: no base register and segment
            // DS.
            offset = FetchDword(s);
        } else {
            offset = Reg<uint32_t>(rm);
            if (rm == 5)
                segment = SEG_SS;
        }
        if (mod == 1)
            offset += SignExtend8(FetchByte(s));
        else if (mod == 2)
            offset += FetchDword(s);
    }
    // Both forms are kept because LEA wants the offset before the segment base is added. The
    // linear sum wraps at 32 bits.
    s.ea_offset = offset;
    s.ea_linear = DataBase(s, segment) + offset;
}

// Operand step --------------------------------------------------------------------

Flow LoadOperands(FullDecodeState& s, uint8_t kind)
{
    // Fills the operands for one FCARG_ kind, after the ModRM byte and address are decoded. Kinds
    // with an immediate fetch it before reading the r/m operand; that is possible since the
    // address bytes have been consumed already. A kind without a case leaves the operands as they
    // are, which is how a value popped earlier survives until the save step.
    const bool reg_form = IsRegisterForm(s);
    switch (kind) {
    case FCARG_EB_SX:
        s.operand1 = SignExtend8(ReadE<uint8_t>(s));
        break;
    case FCARG_EB:
        s.operand1 = ReadE<uint8_t>(s);
        break;
    case FCARG_GB:
        s.operand1 = Reg<uint8_t>(RegField(s));
        break;
    case FCARG_EB_GB:
        s.operand1 = ReadE<uint8_t>(s);
        s.operand2 = Reg<uint8_t>(RegField(s));
        break;
    case FCARG_GB_EB:
        s.operand1 = Reg<uint8_t>(RegField(s));
        s.operand2 = ReadE<uint8_t>(s);
        break;
    case FCARG_EW_SX:
        s.operand1 = SignExtend16(ReadE<uint16_t>(s));
        break;
    case FCARG_EW:
        s.operand1 = ReadE<uint16_t>(s);
        break;
    case FCARG_GW:
        s.operand1 = Reg<uint16_t>(RegField(s));
        break;
    case FCARG_EW_GW:
        s.operand1 = ReadE<uint16_t>(s);
        s.operand2 = Reg<uint16_t>(RegField(s));
        break;
    case FCARG_GW_EW:
        s.operand1 = Reg<uint16_t>(RegField(s));
        s.operand2 = ReadE<uint16_t>(s);
        break;
    case FCARG_EW_GW_SX:
        s.operand1 = SignExtend16(ReadE<uint16_t>(s));
        s.operand2 = SignExtend16(Reg<uint16_t>(RegField(s)));
        break;
    case FCARG_EW_GW_BIT:
        // In the memory form the register may select a bit far outside the addressed word. With
        // 16-bit operands bit number 37 is bit 5 of the word 4 bytes further on, and bit number -1
        // is bit 15 of the word 2 bytes below. Moving ea_linear itself makes the save step write
        // to that same word.
        s.operand2 = Reg<uint16_t>(RegField(s));
        if (!reg_form)
            s.ea_linear += uint32_t(ALU_BitOffsetBytes<uint16_t>(uint16_t(s.operand2)));
        s.operand1 = ReadE<uint16_t>(s);
        break;
    case FCARG_ED_ALT:
    case FCARG_ED:
        s.operand1 = ReadE<uint32_t>(s);
        break;
    case FCARG_GD:
        s.operand1 = Reg<uint32_t>(RegField(s));
        break;
    case FCARG_ED_GD:
    case FCARG_ED_GD_ALT:
        s.operand1 = ReadE<uint32_t>(s);
        s.operand2 = Reg<uint32_t>(RegField(s));
        break;
    case FCARG_GD_ED:
        s.operand1 = Reg<uint32_t>(RegField(s));
        s.operand2 = ReadE<uint32_t>(s);
        break;
    case FCARG_ED_GD_BIT:
        s.operand2 = Reg<uint32_t>(RegField(s));
        // A register operand has no neighbouring dwords to reach, so there BitTest's reduction of
        // the bit number modulo 32 is all that applies.
        if (!reg_form)
            s.ea_linear += uint32_t(ALU_BitOffsetBytes<uint32_t>(s.operand2));
        s.operand1 = ReadE<uint32_t>(s);
        break;
    case FCARG_EB_IB:
        s.operand2 = FetchByte(s);
        s.operand1 = ReadE<uint8_t>(s);
        break;
    case FCARG_EW_IB:
        s.operand2 = FetchByte(s);
        s.operand1 = ReadE<uint16_t>(s);
        break;
    case FCARG_ED_IB:
        s.operand2 = FetchByte(s);
        s.operand1 = ReadE<uint32_t>(s);
        break;
    case FCARG_EW_IW:
        s.operand2 = FetchWord(s);
        s.operand1 = ReadE<uint16_t>(s);
        break;
    case FCARG_EW_IB_SX:
        s.operand2 = SignExtend8(FetchByte(s));
        s.operand1 = ReadE<uint16_t>(s);
        break;
    case FCARG_EW_SX_IB_SX:
        s.operand2 = SignExtend8(FetchByte(s));
        s.operand1 = SignExtend16(ReadE<uint16_t>(s));
        break;
    case FCARG_EW_SX_IW_SX:
        s.operand2 = SignExtend16(FetchWord(s));
        s.operand1 = SignExtend16(ReadE<uint16_t>(s));
        break;
    case FCARG_EW_GW_IB:
        // The count has its own operand, since the shift needs both the destination and the
        // register that supplies the incoming bits.
        s.operand3 = FetchByte(s);
        s.operand2 = Reg<uint16_t>(RegField(s));
        s.operand1 = ReadE<uint16_t>(s);
        break;
    case FCARG_EW_GW_CL:
        s.operand3 = reg_cl;
        s.operand2 = Reg<uint16_t>(RegField(s));
        s.operand1 = ReadE<uint16_t>(s);
        break;
    case FCARG_ED_ID:
        s.operand2 = FetchDword(s);
        s.operand1 = ReadE<uint32_t>(s);
        break;
    case FCARG_ED_IB_SX:
        s.operand2 = SignExtend8(FetchByte(s));
        s.operand1 = ReadE<uint32_t>(s);
        break;
    case FCARG_ED_GD_IB:
        s.operand3 = FetchByte(s);
        s.operand2 = Reg<uint32_t>(RegField(s));
        s.operand1 = ReadE<uint32_t>(s);
        break;
    case FCARG_ED_GD_CL:
        s.operand3 = reg_cl;
        s.operand2 = Reg<uint32_t>(RegField(s));
        s.operand1 = ReadE<uint32_t>(s);
        break;
    case FCARG_FAR16_MEM:
        // A far pointer in memory is stored offset first and selector after it. It ends up in
        // operand1 and operand2 in the same layout that the immediate far forms use, so the far
        // call and jump operations serve both.
        if (reg_form)
            return Raise(EXC_INVALID_OPCODE);
        s.operand1 = MEM_ReadWord(s.ea_linear);
        s.operand2 = MEM_ReadWord(s.ea_linear + 2);
        break;
    case FCARG_FAR32_MEM:
        if (reg_form)
            return Raise(EXC_INVALID_OPCODE);
        s.operand1 = MEM_ReadDword(s.ea_linear);
        s.operand2 = MEM_ReadWord(s.ea_linear + 4);
        break;
    case FCARG_IB:
        s.operand1 = FetchByte(s);
        break;
    case FCARG_IW:
        s.operand1 = FetchWord(s);
        break;
    case FCARG_ID:
        s.operand1 = FetchDword(s);
        break;
    case FCARG_SREG:
        // Six segment registers exist, so reg values 6 and 7 name none, and the check also keeps
        // the index inside segment_values.
        if (RegField(s) >= 6)
            return Raise(EXC_INVALID_OPCODE);
        s.operand1 = segment_values[RegField(s)];
        break;
    case FCARG_EA:
        // LEA of a register names no address: #UD, as the processor raises.
        if (reg_form)
            return Raise(EXC_INVALID_OPCODE);
        // Nothing is read from memory for this kind; the offset itself is the operand.
        s.operand1 = s.ea_offset;
        break;
    case FCARG_GROUP:
    case FCARG_GROUP_IB:
    case FCARG_GROUP_CL:
    case FCARG_GROUP_1: {
        // The group kind supplies the second operand (immediate, CL or 1) before the row is
        // replaced, because the replacement overwrites the row that kind came from. The group
        // row's own kind then loads the r/m operand beside it.
        if (kind == FCARG_GROUP_IB)
            s.operand2 = FetchByte(s);
        else if (kind == FCARG_GROUP_CL)
            s.operand2 = reg_cl;
        else if (kind == FCARG_GROUP_1)
            s.operand2 = 1;
        // For a group opcode the op field is the number of the group, and the reg field picks one
        // of its eight members: group 2 with reg 5 is row 21. From here on the new row supplies
        // the operation and the save step.
        s.entry = full_core_group_table[(8u * s.entry.op + RegField(s)) % FULL_GROUP_ROWS];
        // The rows the table leaves empty (FE /2-/6, FF /7, 0F BA /0-/3) are
        // undefined encodings; the processor raises #UD for them.
        if (s.entry == FullCoreEntry {})
            return Raise(EXC_INVALID_OPCODE);
        const uint8_t group_kind = s.entry.extra;
        if (group_kind >= FCARG_GROUP && group_kind <= FCARG_GROUP_1)
            return Flow::Continue; // no group row nests another group
        // Recursion goes one level deep at most, because a row whose kind is again a group kind
        // has already returned above.
        return LoadOperands(s, group_kind);
    }
    case FCARG_POP16:
        s.operand1 = CPU_PopWord();
        break;
    case FCARG_POP32:
        s.operand1 = CPU_PopDword();
        break;
    default:
        break;
    }
    return Flow::Continue;
}

// Arithmetic operations ------------------------------------------------------------

// Width index of a LazyFlagOp-numbered operation: 0 byte, 1 word, 2 dword.
inline unsigned WidthIndex(uint32_t op)
{
    // Operation numbers start at 1 and run byte, word, dword within each family. Number 5 gives
    // index 1 (word), and its family is (5 - 1) / 3 = 1, which is OR.
    return (op - 1) % 3;
}

// Runs one ALU operation at the width of T and returns its result, which the caller merges into
// operand1. Numbers 1 to 42 cover families 0 to 13; numbers 55 to 57 work out as family 18 and so
// reach the default, NEG.
template <typename T> uint32_t RecordedOperation(uint32_t op, uint32_t a, uint32_t b)
{
    const T x = T(a);
    const T y = T(b);
    const uint32_t family = (op - 1) / 3; // ADD OR ADC SBB AND SUB XOR CMP INC DEC TEST SHL SHR SAR
    switch (family) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return ALU_Group<T>(family, x, y);
    case 8:
        return ALU_Inc<T>(x);
    case 9:
        return ALU_Dec<T>(x);
    case 10:
        ALU_Test<T>(x, y);
        // TEST changes flags alone, so the first operand is handed back as the result and operand1
        // keeps its value.
        return x;
    case 11:
        return ALU_Shl<T>(x, b & 0xFF);
    case 12:
        return ALU_Shr<T>(x, b & 0xFF);
    case 13:
        return ALU_Sar<T>(x, b & 0xFF);
    default:
        return ALU_Neg<T>(x);
    }
}

// The kinds follow the order of the FCOP_ values from FCOP_ROL8 on: ROL, ROR, RCL, RCR, three
// widths each.
template <typename T> uint32_t Rotate(unsigned kind, uint32_t a, uint32_t count)
{
    count &= 0xFF;
    switch (kind) {
    case 0:
        return ALU_Rol<T>(T(a), count);
    case 1:
        return ALU_Ror<T>(T(a), count);
    case 2:
        return ALU_Rcl<T>(T(a), count);
    default:
        return ALU_Rcr<T>(T(a), count);
    }
}

// Replaces the low `width` bytes of operand1 with `value`.
inline void SetResult(FullDecodeState& s, unsigned width_index, uint32_t value)
{
    // The bits above the width survive: 0x12345678 with byte value 0xAB becomes 0x123456AB.
    if (width_index == 0)
        s.operand1 = (s.operand1 & ~0xFFu) | (value & 0xFF);
    else if (width_index == 1)
        s.operand1 = (s.operand1 & ~0xFFFFu) | (value & 0xFFFF);
    else
        s.operand1 = value;
}

// Count register of LOOP and JCXZ by address size.
inline uint32_t CountRegister(const FullDecodeState& s)
{
    return (s.prefixes & FULL_PREFIX_ADDR32) ? reg_ecx : reg_cx;
}
// The 16-bit form leaves the upper half of ECX alone and wraps. LOOP entered with CX = 0 goes to
// 0xFFFF, which is not zero, so the loop body repeats 65536 times.
inline uint32_t DecrementCount(const FullDecodeState& s)
{
    if (s.prefixes & FULL_PREFIX_ADDR32)
        return --reg_ecx;
    return --reg_cx;
}

// The time-stamp counter: emulated ticks scaled by the cycles per tick (70000
// in max mode, whose cycle count says nothing about time).
void ReadTimeStampCounter()
{
    // A cycle count of 0 (no slice handed out yet) counts whole ticks only.
    const int32_t per_tick = cpu_cycles_per_tick;
    // Cycles already used in this tick are the full amount minus those not yet handed out and
    // those left in the slice. With 3000 per tick, 1000 unassigned and 500 in the slice, half the
    // tick has passed; after 10 whole ticks that makes 10.5 * 3000 = 31500.
    const float fraction = per_tick > 0
        ? float(per_tick - cpu_tick_cycles_left - cpu_slice_cycles) / float(per_tick)
        : 0.0f;
    const double ticks = double(pic_elapsed_ticks) + fraction;
    const double scale = cpu_max_mode ? 70000.0 : double(per_tick > 0 ? per_tick : 0);
    const int64_t counter = int64_t(ticks * scale);
    // RDTSC returns the 64-bit counter split, with the high half in EDX and the low half in EAX.
    reg_edx = uint32_t(uint64_t(counter) >> 32);
    reg_eax = uint32_t(counter);
}

// Groups 6 and 7 read their memory operand in the handler, where a form reads
// one at all: the stores (SLDT, STR, SGDT, SIDT, SMSW) only write it, and
// INVLPG never touches it.
Flow Group6(FullDecodeState& s)
{
    // These instructions do not exist in real or virtual-8086 mode, and reg values 6 and 7 are
    // undefined in every mode.
    if (!cpu_state.protected_mode || (reg_flags & FLAGBIT_VM) || RegField(s) >= 6)
        return Raise(EXC_INVALID_OPCODE);
    switch (RegField(s)) {
    // The two stores put the selector in operand1 and continue, leaving the write to the save step
    // of the group row.
    case 0:
        s.operand1 = CPU_ReadLdtSelector();
        return Flow::Continue;
    case 1:
        s.operand1 = CPU_ReadTaskRegister();
        return Flow::Continue;
    case 2:
    case 3:
        // The privilege test comes before ReadE, so a denied LLDT or LTR raises its fault without
        // touching the memory operand.
        if (cpu_state.cpl > 0)
            return Raise(EXC_GENERAL_PROTECTION);
        if (RegField(s) == 2 ? CPU_LoadLdt(ReadE<uint16_t>(s))
                             : CPU_LoadTaskRegister(ReadE<uint16_t>(s)))
            return RaisePending();
        return Flow::End;
    // VERR and VERW have no result to store, so they end here and skip the save step.
    case 4:
        CPU_VerifyRead(ReadE<uint16_t>(s));
        return Flow::End;
    default:
        CPU_VerifyWrite(ReadE<uint16_t>(s));
        return Flow::End;
    }
}

Flow Group7(FullDecodeState& s, bool operand_32)
{
    const unsigned reg = RegField(s);
    // The descriptor-table forms and INVLPG need a memory operand; with a
    // register operand the processor raises #UD.
    if (IsRegisterForm(s) && (reg <= 3 || reg == 7))
        return Raise(EXC_INVALID_OPCODE);
    switch (reg) {
    case 0:
    case 1:
        // The memory image is six bytes: a 16-bit limit followed by a 32-bit base at offset 2.
        // LGDT and LIDT below read the same layout.
        MEM_WriteWord(s.ea_linear, uint16_t(reg == 0 ? CPU_GdtLimit() : CPU_IdtLimit()));
        MEM_WriteDword(s.ea_linear + 2, reg == 0 ? CPU_GdtBase() : CPU_IdtBase());
        return Flow::End;
    case 2:
    case 3: {
        if (PrivilegeDenied())
            return Raise(EXC_GENERAL_PROTECTION);
        // Limit and base are both read before the register is loaded, so the table in use does not
        // change halfway through the operand reads.
        const uint32_t limit = MEM_ReadWord(s.ea_linear);
        uint32_t base = MEM_ReadDword(s.ea_linear + 2);
        // With a 16-bit operand size the processor loads 24 bits of base and ignores the top byte:
        // 0x12345678 becomes 0x345678.
        if (!operand_32)
            base &= 0xFFFFFF;
        if (reg == 2)
            CPU_LoadGdtRegister(limit, base);
        else
            CPU_LoadIdtRegister(limit, base);
        return Flow::End;
    }
    case 4:
        // SMSW continues to the save step, which can treat the register and memory forms
        // differently (see FCSAVE_ED_OR_MW).
        s.operand1 = CPU_StoreMachineStatusWord();
        return Flow::Continue;
    case 5:
        return Raise(EXC_INVALID_OPCODE);
    case 6:
        LAZYFLAGS_Materialize();
        if (CPU_LoadMachineStatusWord(ReadE<uint16_t>(s)))
            return RaisePending();
        return Flow::End;
    default:
        if (PrivilegeDenied())
            return Raise(EXC_GENERAL_PROTECTION);
        LAZYFLAGS_Materialize();
        // The flush takes no address: INVLPG is carried out by dropping more than the one page it
        // names. That costs extra table walks later but leaves no stale entry for the page.
        PAGING_FlushTlb();
        return Flow::End;
    }
}

// IN or OUT of the accumulator at the width of T.
template <typename T> void PortTransfer(bool in, uint32_t port)
{
    if (in)
        Accumulator<T>() = core_ops::ReadPort<T>(uint16_t(port));
    else
        core_ops::WritePort<T>(uint16_t(port), Accumulator<T>());
}

// BT, BTS, BTR or BTC (kind 0-3) of operand1 by the bit number in operand2. BT
// leaves the value as it was, and the save step writes it back unchanged.
template <typename T> void BitTest(FullDecodeState& s, unsigned kind)
{
    const T v = T(s.operand1);
    // The width is a power of two, so the mask takes the bit number modulo 16 or 32: 37 becomes 5
    // for a word. For memory operands the whole words skipped by this are already part of
    // ea_linear.
    const uint32_t bit = s.operand2 & (sizeof(T) * 8 - 1);
    const T r = kind == 1 ? ALU_Bts<T>(v, bit)
        : kind == 2       ? ALU_Btr<T>(v, bit)
        : kind == 3       ? ALU_Btc<T>(v, bit)
                          : (ALU_Bt<T>(v, bit), v);
    // Half the size in bytes is the width index here: 2 gives 1 (word) and 4 gives 2 (dword).
    SetResult(s, sizeof(T) / 2, r);
}

// BSF or BSR of the r/m operand (operand1) into the reg register. The other
// flags keep the values of the previous operation: this core materialises them
// before ZF is written. A zero source leaves the destination as it was.
template <typename T> void BitScan(FullDecodeState& s, bool reverse)
{
    LAZYFLAGS_Materialize();
    // The present destination goes into the scan so that it can come back as the result for a zero
    // source. The save step may then write unconditionally.
    const T destination = Reg<T>(RegField(s));
    const T source = T(s.operand1);
    SetResult(s, sizeof(T) / 2,
        reverse ? ALU_Bsr<T>(destination, source) : ALU_Bsf<T>(destination, source));
}

// CMPXCHG of the r/m operand (operand1) with the accumulator: flags as CMP of
// the accumulator with the destination sets them (all six), as the processor
// does. The save step writes the destination in both outcomes, as the 486 does.
template <typename T> Flow CompareExchange(FullDecodeState& s)
{
    // CMPXCHG asks for a later processor kind than XADD and BSWAP, which are accepted from
    // CPUKIND_486_EARLY on.
    if (cpu_kind < CPUKIND_486)
        return Raise(EXC_INVALID_OPCODE);
    const T source = Reg<T>(RegField(s));
    // The value returned is what the destination shall hold: the source register if accumulator
    // and destination were equal, otherwise the destination's old value.
    s.operand1 = ALU_Cmpxchg<T>(Accumulator<T>(), T(s.operand1), source);
    return Flow::Continue;
}

// True means the division cannot deliver a quotient, and the callers turn that into EXC_DIVIDE. It
// happens for a zero divisor and for a quotient too large for its register: AX = 0x0400 divided by
// a byte 2 is 0x200, which does not fit in AL.
template <typename T> inline bool Divide(bool is_signed, uint32_t source)
{
    return is_signed ? ALU_Idiv<T>(T(source)) : ALU_Div<T>(T(source));
}

// The operation step works on the operands the load step left and puts its result in operand1 or
// condition. Continue hands that to the save step; End, Done and Return skip it. The numbered
// ranges are tested first because they map to families by arithmetic; the rest goes through the
// switch.
Flow Operation(FullDecodeState& s)
{
    const uint32_t op = s.entry.op;
    if ((op >= 1 && op <= 42) || (op >= 55 && op <= 57)) {
        // XADD (0F C0, 0F C1) is an ADD row; like the other 486 additions it
        // is an invalid opcode on a 386.
        if ((s.opcode_index & (FULL_PAGE_0F | 0xFE)) == (FULL_PAGE_0F | 0xC0)
            && cpu_kind < CPUKIND_486_EARLY)
            return Raise(EXC_INVALID_OPCODE);
        const unsigned w = WidthIndex(op);
        const uint32_t a = s.operand1;
        const uint32_t b = s.operand2;
        const uint32_t r = w == 0 ? RecordedOperation<uint8_t>(op, a, b)
            : w == 1              ? RecordedOperation<uint16_t>(op, a, b)
                                  : RecordedOperation<uint32_t>(op, a, b);
        SetResult(s, w, r);
        return Flow::Continue;
    }
    if (op >= FCOP_ROL8 && op <= FCOP_RCR32) {
        // The distance from FCOP_ROL8 holds kind and width together. A distance of 7 gives kind 2
        // (RCL) and width 1 (word).
        const unsigned kind = (op - FCOP_ROL8) / 3;
        const unsigned w = (op - FCOP_ROL8) % 3;
        const uint32_t r = w == 0 ? Rotate<uint8_t>(kind, s.operand1, s.operand2)
            : w == 1              ? Rotate<uint16_t>(kind, s.operand1, s.operand2)
                                  : Rotate<uint32_t>(kind, s.operand1, s.operand2);
        SetResult(s, w, r);
        return Flow::Continue;
    }
    if (op >= FCOP_COND_O && op <= FCOP_COND_NLE) {
        // The outcome is only recorded here. The save kind of the row decides whether it becomes a
        // SETcc byte or a taken jump.
        s.condition = ALU_Condition(op - FCOP_COND_O);
        return Flow::Continue;
    }
    switch (op) {
    // operand1 arrives with the other register's value and leaves with the old accumulator, which
    // the save step then writes to that register.
    case FCOP_XCHG_AX16: {
        const uint16_t old = reg_ax;
        reg_ax = uint16_t(s.operand1);
        s.operand1 = old;
        return Flow::Continue;
    }
    case FCOP_XCHG_AX32: {
        const uint32_t old = reg_eax;
        reg_eax = s.operand1;
        s.operand1 = old;
        return Flow::Continue;
    }
    case FCOP_IMUL16:
        SetResult(s, 1, ALU_ImulTruncated<uint16_t>(uint16_t(s.operand1), uint16_t(s.operand2)));
        return Flow::Continue;
    case FCOP_IMUL32:
        s.operand1 = ALU_ImulTruncated<uint32_t>(s.operand1, s.operand2);
        return Flow::Continue;
    case FCOP_BOUND16:
    case FCOP_BOUND32: {
        if (IsRegisterForm(s))
            return Raise(EXC_INVALID_OPCODE); // BOUND needs a memory operand
        // The comparison is signed and both limits belong to the range: with limits 0 and 9, index
        // 9 passes and index 10 raises the exception. The limits lie in memory lower first,
        // directly followed by the upper.
        int32_t index, lower, upper;
        if (op == FCOP_BOUND16) {
            index = int16_t(s.operand1);
            lower = int16_t(MEM_ReadWord(s.ea_linear));
            upper = int16_t(MEM_ReadWord(s.ea_linear + 2));
        } else {
            index = int32_t(Reg<uint32_t>(RegField(s)));
            lower = int32_t(MEM_ReadDword(s.ea_linear));
            upper = int32_t(MEM_ReadDword(s.ea_linear + 4));
        }
        if (index < lower || index > upper)
            return Raise(EXC_BOUND);
        return Flow::End;
    }
    case FCOP_CALL_NEAR16:
        reg_eip = EndOfInstruction(s);
        CPU_PushWord(uint16_t(reg_eip));
        return Flow::Continue;
    case FCOP_CALL_NEAR32:
        reg_eip = EndOfInstruction(s);
        CPU_PushDword(reg_eip);
        return Flow::Continue;
    case FCOP_CALL_FAR16:
    case FCOP_CALL_FAR32:
        // A far transfer can pass through a task gate, which stores the flags in the outgoing
        // task, so reg_flags has to be up to date before the helper runs.
        LAZYFLAGS_Materialize();
        CPU_CallFar(op == FCOP_CALL_FAR32, s.operand2 & 0xFFFF, s.operand1, EndOfInstruction(s));
        return Flow::Done;
    case FCOP_JMP_FAR16:
    case FCOP_JMP_FAR32:
        LAZYFLAGS_Materialize();
        CPU_JumpFar(op == FCOP_JMP_FAR32, s.operand2 & 0xFFFF, s.operand1, EndOfInstruction(s));
        return Flow::Done;
    // The six accumulator moves use the address built by FCLOAD_MOFFS and finish here, with no
    // save step.
    case FCOP_STORE_AL:
        MEM_WriteByte(s.ea_linear, reg_al);
        return Flow::End;
    case FCOP_LOAD_AL:
        reg_al = MEM_ReadByte(s.ea_linear);
        return Flow::End;
    case FCOP_STORE_AX:
        MEM_WriteWord(s.ea_linear, reg_ax);
        return Flow::End;
    case FCOP_LOAD_AX:
        reg_ax = MEM_ReadWord(s.ea_linear);
        return Flow::End;
    case FCOP_STORE_EAX:
        MEM_WriteDword(s.ea_linear, reg_eax);
        return Flow::End;
    case FCOP_LOAD_EAX:
        reg_eax = MEM_ReadDword(s.ea_linear);
        return Flow::End;
    case FCOP_INT:
        // The vector in operand1 can come from an immediate byte, from the row itself or from
        // INTO. The address passed along is the one after the instruction, where the handler will
        // return.
        CPU_EnterInterrupt(s.operand1 & 0xFF, INTKIND_SOFTWARE, EndOfInstruction(s));
        return Flow::Done;
    // The load step has finished with the operand kind in extra, so the field is reused to tell
    // the save step which segment register to load. This alters the copy in s, not the table.
    case FCOP_LDS:
        s.entry.extra = SEG_DS;
        return Flow::Continue;
    case FCOP_LES:
        s.entry.extra = SEG_ES;
        return Flow::Continue;
    case FCOP_LFS:
        s.entry.extra = SEG_FS;
        return Flow::Continue;
    case FCOP_LGS:
        s.entry.extra = SEG_GS;
        return Flow::Continue;
    case FCOP_LSS:
        s.entry.extra = SEG_SS;
        return Flow::Continue;
    case FCOP_LOOP:
        // Continue lets the save step make the jump; End falls through to the next instruction.
        // The counter is decremented without touching the flags.
        return DecrementCount(s) != 0 ? Flow::Continue : Flow::End;
    case FCOP_LOOPZ:
        // The decrement stands on the left of && so that it takes place even when the flag test
        // ends the loop.
        return DecrementCount(s) != 0 && LAZYFLAGS_Zero() ? Flow::Continue : Flow::End;
    case FCOP_LOOPNZ:
        return DecrementCount(s) != 0 && !LAZYFLAGS_Zero() ? Flow::Continue : Flow::End;
    case FCOP_JCXZ:
        return CountRegister(s) == 0 ? Flow::Continue : Flow::End;
    case FCOP_IN8:
    case FCOP_IN16:
    case FCOP_IN32:
    case FCOP_OUT8:
    case FCOP_OUT16:
    case FCOP_OUT32: {
        const uint32_t port = s.operand1 & 0xFFFF;
        // The six port operations are numbered IN then OUT, with byte, word and dword in each, so
        // the remainder gives the width: 0, 1, 2 for 1, 2, 4 bytes.
        const unsigned kind = (op - FCOP_IN8) % 3;
        const uint32_t width = 1u << kind;
        // The permission test covers all bytes of the access and must come before the transfer,
        // since a port read or write may already change a device.
        if (CPU_CheckIoPermission(port, width))
            return RaisePending();
        const bool in = op <= FCOP_IN32;
        if (kind == 0)
            PortTransfer<uint8_t>(in, port);
        else if (kind == 1)
            PortTransfer<uint16_t>(in, port);
        else
            PortTransfer<uint32_t>(in, port);
        return Flow::End;
    }
    case FCOP_NOT:
        // All 32 bits are inverted whatever the operand size, and the save kind writes back the
        // part that belongs to the operand. NOT leaves the flags alone.
        s.operand1 = ~s.operand1;
        return Flow::Continue;
    case FCOP_AAM:
        if (ALU_Aam(uint8_t(s.operand1)))
            return Raise(EXC_DIVIDE);
        return Flow::End;
    case FCOP_AAD:
        ALU_Aad(uint8_t(s.operand1));
        return Flow::End;
    case FCOP_MUL8:
        ALU_Mul<uint8_t>(uint8_t(s.operand1));
        return Flow::Continue;
    case FCOP_MUL16:
        ALU_Mul<uint16_t>(uint16_t(s.operand1));
        return Flow::Continue;
    case FCOP_MUL32:
        ALU_Mul<uint32_t>(s.operand1);
        return Flow::Continue;
    case FCOP_IMUL8:
        ALU_Imul<uint8_t>(uint8_t(s.operand1));
        return Flow::Continue;
    case FCOP_IMUL16_WIDE:
        ALU_Imul<uint16_t>(uint16_t(s.operand1));
        return Flow::Continue;
    case FCOP_IMUL32_WIDE:
        ALU_Imul<uint32_t>(s.operand1);
        return Flow::Continue;
    case FCOP_DIV8:
    case FCOP_IDIV8:
        if (Divide<uint8_t>(op == FCOP_IDIV8, s.operand1))
            return Raise(EXC_DIVIDE);
        return Flow::Continue;
    case FCOP_DIV16:
    case FCOP_IDIV16:
        if (Divide<uint16_t>(op == FCOP_IDIV16, s.operand1))
            return Raise(EXC_DIVIDE);
        return Flow::Continue;
    case FCOP_DIV32:
    case FCOP_IDIV32:
        if (Divide<uint32_t>(op == FCOP_IDIV32, s.operand1))
            return Raise(EXC_DIVIDE);
        return Flow::Continue;
    case FCOP_CALLBACK:
        LAZYFLAGS_Materialize();
        // Flow::Return skips the EIP update at the end of ExecuteInstruction, so EIP has to be
        // moved past the instruction here.
        reg_eip = EndOfInstruction(s);
        // Cut to 16 bits, the number can never be negative, and so COREFULL_Run cannot mistake it
        // for the -1 that means go on.
        s.result = s.operand1 & 0xFFFF;
        return Flow::Return;
    case FCOP_SHLD16:
        SetResult(s, 1, ALU_Shld<uint16_t>(uint16_t(s.operand1), uint16_t(s.operand2), s.operand3));
        return Flow::Continue;
    case FCOP_SHLD32:
        s.operand1 = ALU_Shld<uint32_t>(s.operand1, s.operand2, s.operand3);
        return Flow::Continue;
    case FCOP_SHRD16:
        SetResult(s, 1, ALU_Shrd<uint16_t>(uint16_t(s.operand1), uint16_t(s.operand2), s.operand3));
        return Flow::Continue;
    case FCOP_SHRD32:
        s.operand1 = ALU_Shrd<uint32_t>(s.operand1, s.operand2, s.operand3);
        return Flow::Continue;
    case FCOP_GROUP6_16:
    case FCOP_GROUP6_32:
        return Group6(s);
    case FCOP_GROUP7_16:
    case FCOP_GROUP7_32:
        return Group7(s, op == FCOP_GROUP7_32);
    case FCOP_MOV_TO_CR:
        // In the control, debug and test register moves a true return means an exception is
        // pending. Moves to a special register have nothing left to store and end; moves from one
        // continue, so the save step can write operand1.
        return CPU_MoveToControlRegister(RegField(s), s.operand1) ? RaisePending() : Flow::End;
    case FCOP_MOV_FROM_CR:
        return CPU_MoveFromControlRegister(RegField(s), s.operand1) ? RaisePending()
                                                                    : Flow::Continue;
    case FCOP_MOV_TO_DR:
        return CPU_MoveToDebugRegister(RegField(s), s.operand1) ? RaisePending() : Flow::End;
    case FCOP_MOV_FROM_DR:
        return CPU_MoveFromDebugRegister(RegField(s), s.operand1) ? RaisePending() : Flow::Continue;
    case FCOP_MOV_TO_TR:
        return CPU_MoveToTestRegister(RegField(s), s.operand1) ? RaisePending() : Flow::End;
    case FCOP_MOV_FROM_TR:
        return CPU_MoveFromTestRegister(RegField(s), s.operand1) ? RaisePending() : Flow::Continue;
    case FCOP_LAR:
    case FCOP_LSL: {
        // Starting from operand2 means that if the helper does not supply a value, for instance
        // for a selector it rejects, the save step stores operand2 again.
        uint32_t value = s.operand2;
        if (op == FCOP_LAR)
            CPU_LoadAccessRights(s.operand1 & 0xFFFF, value);
        else
            CPU_LoadSegmentLimit(s.operand1 & 0xFFFF, value);
        s.operand1 = value;
        return Flow::Continue;
    }
    case FCOP_ARPL: {
        uint16_t selector = uint16_t(s.operand1);
        CPU_AdjustRpl(selector, uint16_t(s.operand2));
        s.operand1 = selector;
        return Flow::Continue;
    }
    case FCOP_BT16:
    case FCOP_BTS16:
    case FCOP_BTR16:
    case FCOP_BTC16:
        BitTest<uint16_t>(s, op - FCOP_BT16);
        return Flow::Continue;
    case FCOP_BT32:
    case FCOP_BTS32:
    case FCOP_BTR32:
    case FCOP_BTC32:
        BitTest<uint32_t>(s, op - FCOP_BT32);
        return Flow::Continue;
    case FCOP_BSF16:
    case FCOP_BSR16:
        BitScan<uint16_t>(s, op == FCOP_BSR16);
        return Flow::Continue;
    case FCOP_BSF32:
    case FCOP_BSR32:
        BitScan<uint32_t>(s, op == FCOP_BSR32);
        return Flow::Continue;
    case FCOP_BSWAP16:
    case FCOP_BSWAP32:
        if (cpu_kind < CPUKIND_486_EARLY)
            return Raise(EXC_INVALID_OPCODE);
        s.operand1 = op == FCOP_BSWAP32 ? ALU_Bswap32(s.operand1) : ALU_Bswap16(s.operand1);
        return Flow::Continue;
    case FCOP_CMPXCHG8:
        return CompareExchange<uint8_t>(s);
    case FCOP_CMPXCHG16:
        return CompareExchange<uint16_t>(s);
    case FCOP_CMPXCHG32:
        return CompareExchange<uint32_t>(s);
    case FCOP_FPU_ESCAPE: {
        using MemoryFn = void (*)(uint8_t, LinearAddress);
        using RegisterFn = void (*)(uint8_t);
        static constexpr MemoryFn memory_forms[8]
            = {FPU_Escape0Memory, FPU_Escape1Memory, FPU_Escape2Memory, FPU_Escape3Memory,
                FPU_Escape4Memory, FPU_Escape5Memory, FPU_Escape6Memory, FPU_Escape7Memory};
        static constexpr RegisterFn register_forms[8]
            = {FPU_Escape0Register, FPU_Escape1Register, FPU_Escape2Register, FPU_Escape3Register,
                FPU_Escape4Register, FPU_Escape5Register, FPU_Escape6Register, FPU_Escape7Register};
        // For the FPU rows the save field carries the escape number 0-7 instead of a save kind.
        // This case must therefore end the instruction, or Save would take that number for a
        // store.
        const unsigned escape = s.entry.save & 7;
        if (IsRegisterForm(s))
            register_forms[escape](s.modrm);
        else
            memory_forms[escape](s.modrm, s.ea_linear);
        return Flow::End;
    }
    default:
        return Flow::Continue; // FCOP_NONE and the values that act as it
    }
}

// Save step -------------------------------------------------------------------------

Flow Save(FullDecodeState& s)
{
    // Reached only when the operation step returned Continue. Jump kinds set EIP themselves and
    // return Done; the others fall out of the switch to End, which moves EIP past the instruction.
    const uint32_t cs_base = segment_bases[SEG_CS];
    switch (s.entry.save) {
    case FCSAVE_CONDITION_EB:
        WriteE<uint8_t>(s, s.condition ? 1 : 0);
        break;
    case FCSAVE_EB:
        WriteE<uint8_t>(s, uint8_t(s.operand1));
        break;
    case FCSAVE_GB:
        Reg<uint8_t>(RegField(s)) = uint8_t(s.operand1);
        break;
    // The reg operand receives operand2 and the r/m operand receives operand1. If both name the
    // same register, the r/m write comes second and its value stays.
    case FCSAVE_EB_GB:
        Reg<uint8_t>(RegField(s)) = uint8_t(s.operand2);
        WriteE<uint8_t>(s, uint8_t(s.operand1));
        break;
    case FCSAVE_EW:
        WriteE<uint16_t>(s, uint16_t(s.operand1));
        break;
    case FCSAVE_GW:
        Reg<uint16_t>(RegField(s)) = uint16_t(s.operand1);
        break;
    case FCSAVE_EW_GW:
        Reg<uint16_t>(RegField(s)) = uint16_t(s.operand2);
        WriteE<uint16_t>(s, uint16_t(s.operand1));
        break;
    case FCSAVE_ED:
        WriteE<uint32_t>(s, s.operand1);
        break;
    case FCSAVE_GD:
        Reg<uint32_t>(RegField(s)) = s.operand1;
        break;
    case FCSAVE_ED_GD:
        Reg<uint32_t>(RegField(s)) = s.operand2;
        WriteE<uint32_t>(s, s.operand1);
        break;
    // SMSW stores 32 bits into a register but a single word into memory, whatever the operand
    // size.
    case FCSAVE_ED_OR_MW:
        if (IsRegisterForm(s))
            Reg<uint32_t>(RmField(s)) = s.operand1;
        else
            MEM_WriteWord(s.ea_linear, uint16_t(s.operand1));
        break;
    case FCSAVE_REG8:
        Reg<uint8_t>(s.entry.extra) = uint8_t(s.operand1);
        break;
    case FCSAVE_REG16:
        Reg<uint16_t>(s.entry.extra) = uint16_t(s.operand1);
        break;
    case FCSAVE_REG32:
        Reg<uint32_t>(s.entry.extra) = s.operand1;
        break;
    case FCSAVE_PUSH16:
        CPU_PushWord(uint16_t(s.operand1));
        break;
    case FCSAVE_PUSH32:
        CPU_PushDword(s.operand1);
        break;
    case FCSAVE_SEGREG: {
        const unsigned reg = RegField(s);
        // CS can be changed only by a far transfer, so a MOV to it is an invalid opcode, like the
        // reg values 6 and 7.
        if (reg == SEG_CS || reg >= 6)
            return Raise(EXC_INVALID_OPCODE);
        if (CPU_SetSegGeneral(SegmentIndex(reg), uint16_t(s.operand1)))
            return RaisePending();
        // Programs load SS and then SP in two instructions. Holding interrupts for the moment
        // between them keeps an interrupt from pushing onto the new segment with the old pointer.
        if (reg == SEG_SS)
            CPU_HoldInterruptsAfterStackLoad();
        break;
    }
    case FCSAVE_SEG_GW:
    case FCSAVE_SEG_GD:
        // The segment register is loaded first because it can fail. A rejected selector then
        // leaves the general register untouched, and the instruction can be restarted.
        if (CPU_SetSegGeneral(SegmentIndex(s.entry.extra), uint16_t(s.operand2)))
            return RaisePending();
        if (s.entry.save == FCSAVE_SEG_GW)
            Reg<uint16_t>(RegField(s)) = uint16_t(s.operand1);
        else
            Reg<uint32_t>(RegField(s)) = s.operand1;
        break;
    case FCSAVE_COND_JUMP16:
        // A condition that does not hold leaves through End, so EIP becomes the address after the
        // jump.
        if (!s.condition)
            break;
        [[fallthrough]];
    case FCSAVE_JUMP16:
        // The displacement counts from the end of the instruction, and the 16-bit form wraps
        // within 64 KB. With CS base 0x1000, fetch_linear 0x1102 and displacement -2 the target is
        // 0x100.
        reg_eip = (s.fetch_linear + s.operand1 - cs_base) & 0xFFFF;
        return Flow::Done;
    case FCSAVE_COND_JUMP32:
        if (!s.condition)
            break;
        [[fallthrough]];
    case FCSAVE_JUMP32:
        reg_eip = s.fetch_linear + s.operand1 - cs_base;
        return Flow::Done;
    case FCSAVE_SET_IP:
        reg_eip = s.operand1;
        return Flow::Done;
    case FCSAVE_SET_IP_RELEASE: {
        // The return address was popped in the load step, and the byte count is still waiting in
        // the instruction stream. The count must be added after that pop, since the parameters lie
        // above the return address.
        const uint32_t bytes = FetchWord(s);
        // Only the bits covered by the stack mask move. On a 16-bit stack ESP = 0x0001FFFE plus 4
        // becomes 0x00010002: the low word wraps and the upper half stays.
        reg_esp
            = (reg_esp & cpu_state.stack_keep_mask) | ((reg_esp + bytes) & cpu_state.stack_mask);
        reg_eip = s.operand1;
        return Flow::Done;
    }
    default:
        break;
    }
    return Flow::End;
}

// String instructions ------------------------------------------------------------------

// kind: the string operation without its width (OUTS 0, INS 1, MOVS 2, LODS 3,
// STOS 4, SCAS 5, CMPS 6).
template <typename T> Flow StringOperation(FullDecodeState& s, unsigned kind)
{
    // Runs as many elements as the slice allows in one call, working on local copies of the index
    // registers. The address size picks both the width of SI and DI and whether CX or ECX is the
    // counter.
    const bool addr32 = (s.prefixes & FULL_PREFIX_ADDR32) != 0;
    const uint32_t mask = addr32 ? 0xFFFFFFFFu : 0xFFFFu;
    const uint32_t source_base = DataBase(s, SEG_DS);
    const uint32_t destination_base = segment_bases[SEG_ES];
    // The step is signed but kept unsigned: a direction of -1 with dwords gives 0xFFFFFFFC, and
    // adding that and masking moves the index down by 4.
    const uint32_t step = uint32_t(cpu_state.direction * int32_t(sizeof(T)));
    const bool compare = kind >= 5;

    // One check is enough for the whole block, as DX does not change. It comes before any element
    // is transferred.
    if (kind <= 1 && CPU_CheckIoPermission(reg_dx, sizeof(T)))
        return RaisePending();

    uint32_t si = reg_esi & mask;
    uint32_t di = reg_edi & mask;
    uint32_t count = 1;
    uint32_t left_over = 0;
    bool split = false;
    const bool repeat = (s.prefixes & FULL_PREFIX_REPEAT) != 0;
    if (repeat) {
        const int32_t c = cpu_slice_cycles + 1; // this instruction's own cycle comes back
        cpu_slice_cycles = c;
        count = (addr32 ? reg_ecx : reg_cx) & mask;
        const uint32_t room = c > 0 ? uint32_t(c) : 0;
        // Each element costs one cycle. With 10 cycles of room, a count of 4 leaves 6 cycles,
        // while a count of 25 runs 10 elements now and keeps 15 for later. COREFULL_Run lets an
        // instruction start only with a cycle in hand, so there is room for one element at least
        // and a split block always advances.
        if (count <= room) {
            if (!compare)
                cpu_slice_cycles = c - int32_t(count);
        } else if (!compare) {
            left_over = count - room;
            count = room;
            cpu_slice_cycles = 0;
            split = true;
        }
    }

    bool compared = false;
    T first = 0, second = 0;
    // A repeat count of zero skips the loop completely: no memory or port is accessed, and the
    // flags stay as they were.
    while (count > 0) {
        switch (kind) {
        case 0:
            core_ops::WritePort<T>(reg_dx, ReadMem<T>(source_base + si));
            si = (si + step) & mask;
            break;
        case 1:
            WriteMem<T>(destination_base + di, core_ops::ReadPort<T>(reg_dx));
            di = (di + step) & mask;
            break;
        case 2:
            WriteMem<T>(destination_base + di, ReadMem<T>(source_base + si));
            si = (si + step) & mask;
            di = (di + step) & mask;
            break;
        case 3:
            Accumulator<T>() = ReadMem<T>(source_base + si);
            si = (si + step) & mask;
            break;
        case 4:
            WriteMem<T>(destination_base + di, Accumulator<T>());
            di = (di + step) & mask;
            break;
        case 5:
            // SCAS compares accumulator minus memory, CMPS below source minus destination. The
            // order of first and second decides the carry and sign results.
            first = Accumulator<T>();
            second = ReadMem<T>(destination_base + di);
            di = (di + step) & mask;
            break;
        default:
            first = ReadMem<T>(source_base + si);
            second = ReadMem<T>(destination_base + di);
            si = (si + step) & mask;
            di = (di + step) & mask;
            break;
        }
        // Counting down before the stop test makes the element that ends a compare count as done.
        // REPE with count 5 and a mismatch at the third element leaves 2.
        --count;
        if (compare) {
            compared = true;
            // Compares are not cut at the slice end: saturate, never overflow.
            if (cpu_slice_cycles > INT32_MIN)
                --cpu_slice_cycles;
            // REPE stops at the first unequal pair, REPNE at the first equal one. Without a repeat
            // prefix the count of 1 ends the loop.
            if (repeat && (first == second) != s.repeat_on_equal)
                break;
        }
    }
    // The flags come from the last pair compared, so they are computed once after the loop. With
    // no pair compared they must not change.
    if (compared)
        ALU_Cmp<T>(first, second);

    // With 16-bit addressing the upper halves of ESI and EDI are kept.
    reg_esi = (reg_esi & ~mask) | (si & mask);
    reg_edi = (reg_edi & ~mask) | (di & mask);
    if (repeat) {
        // At most one of the two parts is non-zero: left_over after a split, or count after a
        // compare that stopped early.
        const uint32_t remaining = (left_over + count) & mask;
        if (addr32)
            reg_ecx = remaining;
        else
            reg_cx = uint16_t(remaining);
    }
    if (split)
        return Flow::Done; // EIP stays on the instruction; the rest runs next slice
    return Flow::End;
}

// The row number packs the operation and the width: 8 gives kind 2 and width 2, a MOVS of dwords.
// Numbers past the last CMPS are rejected before they can be split.
Flow StringInstruction(FullDecodeState& s)
{
    const unsigned op = s.entry.op;
    if (op > FCSTR_CMPS32)
        return Raise(EXC_INVALID_OPCODE);
    const unsigned kind = op / 3;
    switch (op % 3) {
    case 0:
        return StringOperation<uint8_t>(s, kind);
    case 1:
        return StringOperation<uint16_t>(s, kind);
    default:
        return StringOperation<uint32_t>(s, kind);
    }
}

// Whole instructions of the load step --------------------------------------------------

// After POPF or IRET: with IF set and an interrupt waiting, leave the run so the
// main loop can deliver it.
inline bool InterruptWaiting()
{
    return (reg_flags & FLAGBIT_IF) != 0 && pic_irq_check_pending;
}

// Carries out instructions that do not fit the three steps. No case returns Continue, so the op
// and save fields of these rows are not used.
Flow WholeInstruction(FullDecodeState& s)
{
    switch (s.entry.load) {
    case FCLOAD_IRET16:
    case FCLOAD_IRET32:
        // The helper sets CS:EIP itself, which is why neither way out of this case writes EIP.
        CPU_ReturnFromInterrupt(s.entry.load == FCLOAD_IRET32, EndOfInstruction(s));
        if (InterruptWaiting()) {
            s.result = 0;
            return Flow::Return;
        }
        return Flow::Done;
    case FCLOAD_PUSHA16: {
        // The value stored for SP is the one from before the first push, so it is saved here while
        // the pushes move the real register.
        const uint16_t sp = reg_sp;
        for (unsigned r = 0; r < 8; ++r)
            CPU_PushWord(r == REG_ESP ? sp : Reg<uint16_t>(r));
        return Flow::End;
    }
    case FCLOAD_PUSHA32: {
        const uint32_t esp = reg_esp;
        for (unsigned r = 0; r < 8; ++r)
            CPU_PushDword(r == REG_ESP ? esp : Reg<uint32_t>(r));
        return Flow::End;
    }
    case FCLOAD_POPA16:
        // Pops in the reverse order of PUSHA. The stored SP is popped and thrown away, because
        // each pop already moves the stack pointer and overwriting it would derail the rest.
        for (int r = 7; r >= 0; --r) {
            const uint16_t v = CPU_PopWord();
            if (r != REG_ESP)
                Reg<uint16_t>(unsigned(r)) = v;
        }
        return Flow::End;
    case FCLOAD_POPA32:
        for (int r = 7; r >= 0; --r) {
            const uint32_t v = CPU_PopDword();
            if (r != REG_ESP)
                Reg<uint32_t>(unsigned(r)) = v;
        }
        return Flow::End;
    case FCLOAD_POPSEG16:
    case FCLOAD_POPSEG32:
        if (CPU_PopSegmentRegister(SegmentIndex(s.entry.extra), s.entry.load == FCLOAD_POPSEG32))
            return RaisePending();
        // POP SS holds interrupts for the same reason as a MOV to SS in the save step.
        if (s.entry.extra == SEG_SS)
            CPU_HoldInterruptsAfterStackLoad();
        return Flow::End;
    case FCLOAD_DAA:
        ALU_Daa();
        return Flow::End;
    case FCLOAD_DAS:
        ALU_Das();
        return Flow::End;
    case FCLOAD_AAA:
        ALU_Aaa();
        return Flow::End;
    case FCLOAD_AAS:
        ALU_Aas();
        return Flow::End;
    case FCLOAD_CBW:
        // Writes AX alone, so the upper half of EAX stays: AL = 0x80 gives AX = 0xFF80.
        reg_ax = uint16_t(SignExtend8(reg_al));
        return Flow::End;
    case FCLOAD_CWDE:
        reg_eax = SignExtend16(reg_ax);
        return Flow::End;
    case FCLOAD_CWD:
        // DX becomes a copy of the sign of AX, so that DX:AX holds the same signed value as AX
        // did. CDQ below does this for EDX:EAX.
        reg_dx = (reg_ax & 0x8000) ? 0xFFFF : 0;
        return Flow::End;
    case FCLOAD_CDQ:
        reg_edx = (reg_eax & 0x80000000u) ? 0xFFFFFFFFu : 0;
        return Flow::End;
    case FCLOAD_SALC:
        reg_al = LAZYFLAGS_Carry() ? 0xFF : 0;
        return Flow::End;
    case FCLOAD_XLAT: {
        const uint32_t base = DataBase(s, SEG_DS);
        // With 16-bit addressing the sum wraps inside the segment: BX = 0xFFF0 and AL = 0x20 read
        // offset 0x0010.
        const uint32_t offset = (s.prefixes & FULL_PREFIX_ADDR32)
            ? reg_ebx + reg_al
            : ((uint32_t(reg_bx) + reg_al) & 0xFFFF);
        reg_al = MEM_ReadByte(base + offset);
        return Flow::End;
    }
    case FCLOAD_CLI:
        return CPU_ClearInterruptFlag() ? RaisePending() : Flow::End;
    case FCLOAD_STI:
        return CPU_SetInterruptFlag() ? RaisePending() : Flow::End;
    case FCLOAD_STC:
        ALU_SetCarry();
        return Flow::End;
    case FCLOAD_CLC:
        ALU_ClearCarry();
        return Flow::End;
    case FCLOAD_CMC:
        ALU_ComplementCarry();
        return Flow::End;
    case FCLOAD_CLD:
        ALU_SetDirection(false);
        return Flow::End;
    case FCLOAD_STD:
        ALU_SetDirection(true);
        return Flow::End;
    case FCLOAD_NOP:
    case FCLOAD_WAIT:
    case FCLOAD_LOCK:
        return Flow::End;
    case FCLOAD_ENTER16:
    case FCLOAD_ENTER32: {
        // The frame size precedes the nesting level in the encoding, so the two fetches cannot
        // change places.
        const uint32_t bytes = FetchWord(s);
        const uint32_t level = FetchByte(s);
        CPU_BuildStackFrame(s.entry.load == FCLOAD_ENTER32, bytes, level);
        return Flow::End;
    }
    case FCLOAD_LEAVE16:
    case FCLOAD_LEAVE32:
        // The stack pointer has to move to the frame before the pop, which then reads the saved BP
        // from there. The width of the stack decides how much of ESP changes, the operand size how
        // much of EBP is restored.
        reg_esp = (reg_esp & cpu_state.stack_keep_mask) | (reg_ebp & cpu_state.stack_mask);
        if (s.entry.load == FCLOAD_LEAVE32)
            reg_ebp = CPU_PopDword();
        else
            reg_bp = CPU_PopWord();
        return Flow::End;
    case FCLOAD_RETF16:
    case FCLOAD_RETF32:
    case FCLOAD_RETF16_IMM:
    case FCLOAD_RETF32_IMM: {
        const bool with_bytes
            = s.entry.load == FCLOAD_RETF16_IMM || s.entry.load == FCLOAD_RETF32_IMM;
        // The byte count must be fetched before the return, because afterwards CS may have another
        // base.
        const uint32_t bytes = with_bytes ? FetchWord(s) : 0;
        LAZYFLAGS_Materialize();
        CPU_ReturnFar(s.entry.load == FCLOAD_RETF32 || s.entry.load == FCLOAD_RETF32_IMM, bytes);
        return Flow::Done;
    }
    case FCLOAD_POPF:
        if (CPU_PopFlags(s.entry.extra != 0))
            return RaisePending();
        if (InterruptWaiting()) {
            // Leaving by Return skips the usual EIP update. Without this line POPF would run a
            // second time when the run is entered again.
            reg_eip = EndOfInstruction(s);
            s.result = 0;
            return Flow::Return;
        }
        return Flow::End;
    case FCLOAD_PUSHF:
        return CPU_PushFlags(s.entry.extra != 0) ? RaisePending() : Flow::End;
    case FCLOAD_SAHF:
        ALU_LoadFlagsFromAh(reg_ah);
        return Flow::End;
    case FCLOAD_LAHF:
        // reg_flags may lag behind the last arithmetic operation until the lazy flags are worked
        // out, and AH needs the real values.
        LAZYFLAGS_Materialize();
        reg_ah = uint8_t(reg_flags);
        return Flow::End;
    case FCLOAD_CPUID:
        return CPU_Identify() ? Flow::End : Raise(EXC_INVALID_OPCODE);
    case FCLOAD_HLT:
        if (PrivilegeDenied())
            return Raise(EXC_GENERAL_PROTECTION);
        LAZYFLAGS_Materialize();
        // Execution resumes after the HLT once an interrupt wakes the processor, so the halt state
        // is given the address of the next instruction.
        CPU_EnterHaltState(EndOfInstruction(s));
        s.result = 0;
        return Flow::Return;
    case FCLOAD_CLTS:
        if (PrivilegeDenied())
            return Raise(EXC_GENERAL_PROTECTION);
        cpu_state.cr0 &= ~0x8u; // CR0.TS
        return Flow::End;
    case FCLOAD_ICEBP:
        // ICEBP enters vector 1 like a software interrupt but without the IOPL check that can stop
        // an INT in virtual-8086 mode.
        CPU_EnterInterrupt(1, INTKIND_SOFTWARE | INTKIND_NO_IOPL_CHECK, EndOfInstruction(s));
        return Flow::Done;
    case FCLOAD_RDTSC:
        if (cpu_kind < CPUKIND_PENTIUM_SLOW)
            return Raise(EXC_INVALID_OPCODE);
        ReadTimeStampCounter();
        return Flow::End;
    default:
        return Raise(EXC_INVALID_OPCODE);
    }
}

// Load step for the operand-fetching kinds --------------------------------------------

Flow Load(FullDecodeState& s)
{
    // This refers to the row inside s, which LoadOperands may replace for a group opcode. Passing
    // extra by value keeps the operand kind stable during that call.
    const FullCoreEntry& e = s.entry;
    switch (e.load) {
    case FCLOAD_MODRM_PROTECTED:
        // Tested before the ModRM byte is fetched, so in the other modes the opcode is invalid
        // whatever operand follows.
        if (!cpu_state.protected_mode || (reg_flags & FLAGBIT_VM))
            return Raise(EXC_INVALID_OPCODE);
        [[fallthrough]];
    case FCLOAD_MODRM:
        // The ModRM byte, the address bytes and the immediates follow each other in the
        // instruction stream, and the three calls consume them in that order.
        s.modrm = FetchByte(s);
        if (!IsRegisterForm(s))
            DecodeAddress(s);
        return LoadOperands(s, e.extra);
    case FCLOAD_POP16_MODRM:
        // The pop comes before the address is decoded because POP to an ESP-based operand uses the
        // stack pointer as it stands after the pop.
        s.operand1 = (s.operand1 & 0xFFFF0000u) | CPU_PopWord();
        s.modrm = FetchByte(s);
        if (!IsRegisterForm(s))
            DecodeAddress(s);
        return LoadOperands(s, e.extra);
    case FCLOAD_POP32_MODRM:
        s.operand1 = CPU_PopDword();
        s.modrm = FetchByte(s);
        if (!IsRegisterForm(s))
            DecodeAddress(s);
        return LoadOperands(s, e.extra);
    case FCLOAD_IMM8:
        s.operand1 = FetchByte(s);
        break;
    case FCLOAD_IMM16:
        s.operand1 = FetchWord(s);
        break;
    case FCLOAD_IMM32:
    case FCLOAD_IMM32_SX:
        s.operand1 = FetchDword(s);
        break;
    case FCLOAD_IMM8_SX:
        s.operand1 = SignExtend8(FetchByte(s));
        break;
    case FCLOAD_IMM16_SX:
        s.operand1 = SignExtend16(FetchWord(s));
        break;
    case FCLOAD_FAR16:
        // Offset first, selector second, as they stand in the instruction.
        s.operand1 = FetchWord(s);
        s.operand2 = FetchWord(s);
        break;
    case FCLOAD_FAR32:
        s.operand1 = FetchDword(s);
        s.operand2 = FetchWord(s);
        break;
    case FCLOAD_MOFFS: {
        // The width of the offset follows the address size, not the operand size: MOV EAX with a
        // direct offset still has a 16-bit one under 16-bit addressing.
        const uint32_t offset
            = (s.prefixes & FULL_PREFIX_ADDR32) ? FetchDword(s) : uint32_t(FetchWord(s));
        s.ea_offset = offset;
        s.ea_linear = DataBase(s, SEG_DS) + offset;
        break;
    }
    case FCLOAD_REG8:
        s.operand1 = Reg<uint8_t>(e.extra);
        break;
    case FCLOAD_REG16:
        s.operand1 = Reg<uint16_t>(e.extra);
        break;
    case FCLOAD_REG32:
        s.operand1 = Reg<uint32_t>(e.extra);
        break;
    case FCLOAD_REG8_IMM8:
        s.operand2 = FetchByte(s);
        s.operand1 = Reg<uint8_t>(e.extra);
        break;
    case FCLOAD_REG16_IMM16:
        s.operand2 = FetchWord(s);
        s.operand1 = Reg<uint16_t>(e.extra);
        break;
    case FCLOAD_REG32_IMM32:
        s.operand2 = FetchDword(s);
        s.operand1 = Reg<uint32_t>(e.extra);
        break;
    case FCLOAD_POP16:
        s.operand1 = CPU_PopWord();
        break;
    case FCLOAD_POP32:
        s.operand1 = CPU_PopDword();
        break;
    case FCLOAD_POP16_POP16:
        s.operand1 = CPU_PopWord();
        s.operand2 = CPU_PopWord();
        break;
    case FCLOAD_POP32_POP16:
        s.operand1 = CPU_PopDword();
        s.operand2 = CPU_PopWord();
        break;
    case FCLOAD_SEGREG:
        s.operand1 = segment_values[e.extra % 6];
        break;
    case FCLOAD_INTO:
        // Without overflow INTO does nothing and ends here. Otherwise vector 4 goes to the
        // operation step as if it had been an immediate.
        if (!LAZYFLAGS_Overflow())
            return Flow::End;
        s.operand1 = 4;
        break;
    case FCLOAD_VALUE:
        s.operand1 = e.extra;
        break;
    case FCLOAD_STRING:
        return StringInstruction(s);
    default:
        // Load kinds numbered above FCLOAD_STRING are whole instructions, so the order of the
        // enumerators matters here. A kind that matches nothing raises an invalid opcode.
        if (e.load > FCLOAD_STRING && e.load <= FCLOAD_LAST)
            return WholeInstruction(s);
        return Raise(EXC_INVALID_OPCODE);
    }
    return Flow::Continue;
}

// One instruction: decode its prefixes and row, run its steps. Returns -1 to go
// on, or the value the run returns.
int64_t ExecuteInstruction()
{
    FullDecodeState s;
    // The base is taken before the steps run and used again for the final EIP. Instructions that
    // change CS return Done or Return and never reach that use.
    const uint32_t cs_base = segment_bases[SEG_CS];
    const bool code32 = cpu_state.code_big;
    s.fetch_linear = cs_base + reg_eip;
    s.opcode_index = code32 ? FULL_HALF_32 : 0;
    s.prefixes = code32 ? FULL_PREFIX_ADDR32 : 0;

    for (;;) {
        const uint8_t byte = FetchByte(s);
        // Just the low byte is replaced, so the page and half chosen by earlier prefixes stay. In
        // 16-bit code the bytes 66 0F AF end at FULL_HALF_32 + FULL_PAGE_0F + 0xAF.
        s.opcode_index = (s.opcode_index & ~0xFFu) | byte;
        s.entry = full_core_opcode_table[s.opcode_index & (FULL_OPCODE_ROWS - 1)];
        switch (s.entry.load) {
        case FCLOAD_PREFIX_SEGMENT:
            s.prefixes |= FULL_PREFIX_OVERRIDE;
            // The base is read when the prefix is met. A later segment prefix overwrites it, so
            // the last one counts.
            s.override_base = segment_bases[s.entry.extra % 6];
            continue;
        case FCLOAD_PREFIX_0F:
            s.opcode_index += FULL_PAGE_0F;
            continue;
        case FCLOAD_PREFIX_OPSIZE:
            // The opposite of the default, not a toggle: 66 66 acts as 66.
            s.opcode_index = (code32 ? 0 : FULL_HALF_32) | (s.opcode_index & FULL_PAGE_0F);
            continue;
        case FCLOAD_PREFIX_ADDRSIZE:
            // As with the operand size, the opposite of the default is chosen, so a repeated 67
            // has no further effect.
            s.prefixes
                = code32 ? (s.prefixes & ~FULL_PREFIX_ADDR32) : (s.prefixes | FULL_PREFIX_ADDR32);
            continue;
        case FCLOAD_PREFIX_REPE:
        case FCLOAD_PREFIX_REPNE:
            // The flag is set for whatever instruction follows, but it is StringOperation that
            // acts on it. If both repeat prefixes appear, the later one sets the stop condition.
            s.prefixes |= FULL_PREFIX_REPEAT;
            s.repeat_on_equal = s.entry.load == FCLOAD_PREFIX_REPE;
            continue;
        default:
            break;
        }
        break;
    }

    // A step runs only if the one before it returned Continue; the last flow value then decides
    // who sets EIP.
    Flow flow = Load(s);
    if (flow == Flow::Continue)
        flow = Operation(s);
    if (flow == Flow::Continue)
        flow = Save(s);
    switch (flow) {
    case Flow::End:
        reg_eip = s.fetch_linear - cs_base;
        return -1;
    case Flow::Return:
        return s.result;
    default:
        return -1;
    }
}

} // namespace

// Runs instructions until the slice is used up, which returns 0, or until one ends the run with
// its own value. The cycle is charged before the instruction runs, so string instructions can take
// it back or use up more. A slice of 2 runs two simple instructions, and the third pass finds 0
// and leaves.
int64_t COREFULL_Run()
{
    for (;;) {
        const int32_t n = cpu_slice_cycles;
        cpu_slice_cycles = n - 1;
        if (n <= 0) {
            // Code outside the core reads reg_flags directly, so pending flag results are written
            // there before the run ends.
            LAZYFLAGS_Materialize();
            return 0;
        }
        const int64_t result = ExecuteInstruction();
        if (result >= 0)
            return result;
    }
}

// Nothing has to be prepared, since decode state is built anew for every instruction.
void COREFULL_Init() { }

int64_t COREFULL_RunOneInstruction()
{
    // The unused slice goes back to the tick and a slice of one cycle replaces it, so the run
    // stops after one instruction; a repeated block transfer moves one element.
    cpu_tick_cycles_left += cpu_slice_cycles;
    cpu_slice_cycles = 1;
    const int64_t result = COREFULL_Run();
    // After a simple instruction the run leaves the slice at -1, and adding that charges the one
    // cycle: 100 left and a slice of 20 become 120, then 119. If the instruction itself ended the
    // run, the slice is 0 and no cycle is charged.
    cpu_tick_cycles_left += cpu_slice_cycles;
    return result;
}
