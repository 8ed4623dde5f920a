// The ALU and shift helper-call generators and the pending flag-call list.
#include "recompiler/flag_calls.h"

#include <cstring>

#include "config/fatal_error.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/helpers_alu.h"
#include "recompiler/helpers_shift.h"

DynrecFlagCallList dynrec_flag_calls;

namespace {

// What lazy_flag_record holds where the next code is written, when known.
struct KnownRecord {
    bool known = false;
    uint32_t tag = 0;
    uint32_t count = 0; // a 32-bit shift's count when translating; 0 when not known
};
KnownRecord known_record;

// A record of an inline operation kept in edi (operand 1), esi or the
// constant (operand 2) and eax (result) instead of stored, by the instruction
// `instruction` of the block; the next one overwrites it.
// `loop`: the next instruction is a Jcc back to the block's start, whose way
// back needs no record; its other ways store it (DYNREC_EmitLoopExitRecord).
struct DeferredRecord {
    bool pending = false;
    uint32_t tag = 0;
    uint32_t instruction = 0;
    DynrecSecondOperand second;
    bool loop = false;
};
DeferredRecord deferred_record;

// INC8 to DEC32: the operations whose CF is the one in the flags word. Their
// other flags come from the result alone, so their records hold no operands.
bool KeepsCarry(uint32_t tag)
{
    return tag >= LF_INC8 && tag <= LF_DEC32;
}

void EmitRecordOfOperands(uint32_t tag, DynrecSecondOperand second = {})
{
    if (KeepsCarry(tag)) {
        DYNREC_EmitStoreVariable(HOST_EAX, &lazy_flag_record.result, true);
        DYNREC_EmitVariableOperation({0xC7}, 0, false, &lazy_flag_record.op, 4, tag);
        return;
    }
    DYNREC_EmitStoreVariable(HOST_EDI, &lazy_flag_record.operand1, true);
    if (second.constant)
        DYNREC_EmitVariableOperation({0xC7}, 0, false, &lazy_flag_record.operand2, 4, second.value);
    else if (second.guest >= 0)
        DYNREC_EmitStoreGuestRegisterTo(unsigned(second.guest), &lazy_flag_record.operand2);
    else
        DYNREC_EmitStoreVariable(HOST_ESI, &lazy_flag_record.operand2, true);
    DYNREC_EmitStoreVariable(HOST_EAX, &lazy_flag_record.result, true);
    DYNREC_EmitVariableOperation({0xC7}, 0, false, &lazy_flag_record.op, 4, tag);
}

// Where the result of the operation the record holds is still in eax, cut to
// its width (1, 2 or 4 bytes): the end of the translator that left it there.
struct ResultInEax {
    const uint8_t* at = nullptr;
    unsigned size = 0;
};
ResultInEax result_in_eax;

void SetKnownRecord(uint32_t tag, uint32_t count = 0)
{
    known_record = KnownRecord {true, tag, count};
}

enum class Rule : uint8_t { Record, Replace, Append, Empty, None };

using Binary = uint32_t (*)(uint32_t, uint32_t) noexcept;
using Unary = uint32_t (*)(uint32_t) noexcept;

template <typename Fn> struct Helper {
    Fn recording;
    Fn flag_free; // null: the operation has one form only
    uint32_t tag; // at width 8; +1 for 16, +2 for 32
    Rule rule;
};

// Rows by operation number, columns by width 8, 16, 32.
const Helper<Binary> DOP_HELPERS[9][3] = {
    {{DYNREC_Add8, DYNREC_Add8NoFlags, LF_ADD8, Rule::Record},
        {DYNREC_Add16, DYNREC_Add16NoFlags, LF_ADD8, Rule::Record},
        {DYNREC_Add32, DYNREC_Add32NoFlags, LF_ADD8, Rule::Record}},
    {{DYNREC_Adc8, DYNREC_Adc8NoFlags, LF_ADC8, Rule::Replace},
        {DYNREC_Adc16, DYNREC_Adc16NoFlags, LF_ADC8, Rule::Replace},
        {DYNREC_Adc32, DYNREC_Adc32NoFlags, LF_ADC8, Rule::Replace}},
    {{DYNREC_Sub8, DYNREC_Sub8NoFlags, LF_SUB8, Rule::Record},
        {DYNREC_Sub16, DYNREC_Sub16NoFlags, LF_SUB8, Rule::Record},
        {DYNREC_Sub32, DYNREC_Sub32NoFlags, LF_SUB8, Rule::Record}},
    {{DYNREC_Sbb8, DYNREC_Sbb8NoFlags, LF_SBB8, Rule::Replace},
        {DYNREC_Sbb16, DYNREC_Sbb16NoFlags, LF_SBB8, Rule::Replace},
        {DYNREC_Sbb32, DYNREC_Sbb32NoFlags, LF_SBB8, Rule::Replace}},
    {{DYNREC_Cmp8, DYNREC_Cmp8NoFlags, LF_CMP8, Rule::Record},
        {DYNREC_Cmp16, DYNREC_Cmp16NoFlags, LF_CMP8, Rule::Record},
        {DYNREC_Cmp32, DYNREC_Cmp32NoFlags, LF_CMP8, Rule::Record}},
    {{DYNREC_Xor8, DYNREC_Xor8NoFlags, LF_XOR8, Rule::Record},
        {DYNREC_Xor16, DYNREC_Xor16NoFlags, LF_XOR8, Rule::Record},
        {DYNREC_Xor32, DYNREC_Xor32NoFlags, LF_XOR8, Rule::Record}},
    {{DYNREC_And8, DYNREC_And8NoFlags, LF_AND8, Rule::Record},
        {DYNREC_And16, DYNREC_And16NoFlags, LF_AND8, Rule::Record},
        {DYNREC_And32, DYNREC_And32NoFlags, LF_AND8, Rule::Record}},
    {{DYNREC_Or8, DYNREC_Or8NoFlags, LF_OR8, Rule::Record},
        {DYNREC_Or16, DYNREC_Or16NoFlags, LF_OR8, Rule::Record},
        {DYNREC_Or32, DYNREC_Or32NoFlags, LF_OR8, Rule::Record}},
    {{DYNREC_Test8, DYNREC_Test8NoFlags, LF_TEST8, Rule::Record},
        {DYNREC_Test16, DYNREC_Test16NoFlags, LF_TEST8, Rule::Record},
        {DYNREC_Test32, DYNREC_Test32NoFlags, LF_TEST8, Rule::Record}},
};

const Helper<Unary> SINGLE_HELPERS[4][3] = {
    {{DYNREC_Inc8, DYNREC_Inc8NoFlags, LF_INC8, Rule::Append},
        {DYNREC_Inc16, DYNREC_Inc16NoFlags, LF_INC8, Rule::Append},
        {DYNREC_Inc32, DYNREC_Inc32NoFlags, LF_INC8, Rule::Append}},
    {{DYNREC_Dec8, DYNREC_Dec8NoFlags, LF_DEC8, Rule::Append},
        {DYNREC_Dec16, DYNREC_Dec16NoFlags, LF_DEC8, Rule::Append},
        {DYNREC_Dec32, DYNREC_Dec32NoFlags, LF_DEC8, Rule::Append}},
    {{DYNREC_Not8, nullptr, 0, Rule::None}, {DYNREC_Not16, nullptr, 0, Rule::None},
        {DYNREC_Not32, nullptr, 0, Rule::None}},
    {{DYNREC_Neg8, DYNREC_Neg8NoFlags, LF_NEG8, Rule::Record},
        {DYNREC_Neg16, DYNREC_Neg16NoFlags, LF_NEG8, Rule::Record},
        {DYNREC_Neg32, DYNREC_Neg32NoFlags, LF_NEG8, Rule::Record}},
};

const Helper<Binary> SHIFT_HELPERS[8][3] = {
    {{DYNREC_Rol8, DYNREC_Rol8NoFlags, DYNREC_TAG_ROL8, Rule::Append},
        {DYNREC_Rol16, DYNREC_Rol16NoFlags, DYNREC_TAG_ROL8, Rule::Append},
        {DYNREC_Rol32, DYNREC_Rol32NoFlags, DYNREC_TAG_ROL8, Rule::Append}},
    {{DYNREC_Ror8, DYNREC_Ror8NoFlags, DYNREC_TAG_ROR8, Rule::Append},
        {DYNREC_Ror16, DYNREC_Ror16NoFlags, DYNREC_TAG_ROR8, Rule::Append},
        {DYNREC_Ror32, DYNREC_Ror32NoFlags, DYNREC_TAG_ROR8, Rule::Append}},
    {{DYNREC_Rcl8, nullptr, 0, Rule::Empty}, {DYNREC_Rcl16, nullptr, 0, Rule::Empty},
        {DYNREC_Rcl32, nullptr, 0, Rule::Empty}},
    {{DYNREC_Rcr8, nullptr, 0, Rule::Empty}, {DYNREC_Rcr16, nullptr, 0, Rule::Empty},
        {DYNREC_Rcr32, nullptr, 0, Rule::Empty}},
    {{DYNREC_Shl8, DYNREC_Shl8NoFlags, LF_SHL8, Rule::Append},
        {DYNREC_Shl16, DYNREC_Shl16NoFlags, LF_SHL8, Rule::Append},
        {DYNREC_Shl32, DYNREC_Shl32NoFlags, LF_SHL8, Rule::Append}},
    {{DYNREC_Shr8, DYNREC_Shr8NoFlags, LF_SHR8, Rule::Append},
        {DYNREC_Shr16, DYNREC_Shr16NoFlags, LF_SHR8, Rule::Append},
        {DYNREC_Shr32, DYNREC_Shr32NoFlags, LF_SHR8, Rule::Append}},
    {{DYNREC_Shl8, DYNREC_Shl8NoFlags, LF_SHL8, Rule::Append},
        {DYNREC_Shl16, DYNREC_Shl16NoFlags, LF_SHL8, Rule::Append},
        {DYNREC_Shl32, DYNREC_Shl32NoFlags, LF_SHL8, Rule::Append}},
    {{DYNREC_Sar8, DYNREC_Sar8NoFlags, LF_SAR8, Rule::Append},
        {DYNREC_Sar16, DYNREC_Sar16NoFlags, LF_SAR8, Rule::Append},
        {DYNREC_Sar32, DYNREC_Sar32NoFlags, LF_SAR8, Rule::Append}},
};

template <typename Fn> const void* Address(Fn fn)
{
    return reinterpret_cast<const void*>(fn);
}

// Enters the call about to be written at write_pos by its rule, then writes it.
template <typename Fn> void EmitGencall(const Helper<Fn>& helper, unsigned width_index)
{
    const uint32_t tag = helper.tag + width_index;
    switch (helper.rule) {
    case Rule::Record:
        DYNREC_RecordFlagCall(Address(helper.flag_free), tag);
        break;
    case Rule::Replace:
        DYNREC_ReplaceFlagCalls(Address(helper.flag_free), tag);
        break;
    case Rule::Append:
        DYNREC_AppendFlagCall(Address(helper.flag_free), tag);
        break;
    case Rule::Empty:
        DYNREC_ForgetPendingFlagCalls();
        break;
    case Rule::None:
        break;
    }
    DYNREC_EmitPureCall(Address(helper.recording));
}

unsigned WidthIndex(bool dword)
{
    return dword ? 2 : 1;
}

// The result in eax cut to the width, as the helper's operand type cuts it.
void EmitCutToWidth(unsigned width_index)
{
    if (width_index == 0)
        DYNREC_EmitBytes({0x0F, 0xB6, 0xC0}); // movzx eax, al
    else if (width_index == 1)
        DYNREC_EmitBytes({0x0F, 0xB7, 0xC0}); // movzx eax, ax
}

// The newest call's inline code runs from `from` to write_pos: a downgrade
// jumps over it. An INC or DEC whose record stayed in registers may have
// written nothing there: it leaves the list, with nothing to jump over.
void MarkInlineStores(const uint8_t* from)
{
    DynrecFlagCallList& list = dynrec_flag_calls;
    const uint32_t length = uint32_t(dynrec_cache.write_pos - from);
    if (length == 0)
        --list.count;
    else
        list.entries[list.count - 1].inline_stores = length;
}

// The host's two-operand instruction (op eax, esi) by operation number; 0
// where the operation stays a call.
constexpr uint8_t INLINE_OPCODE[9] = {0x01, 0, 0x29, 0, 0x29, 0x31, 0x21, 0x09, 0x21};

// The group-1 extension (ADD 0, OR 1, AND 4, SUB 5, XOR 6) of the host's
// operation with an immediate, by operation number; CMP subtracts and TEST
// ands. Unused for ADC and SBB.
constexpr uint8_t IMMEDIATE_EXTENSION[9] = {0, 0, 5, 0, 5, 6, 4, 1, 4};

// eax = edi op the constant.
void EmitOperationWithConstant(unsigned op, uint32_t value)
{
    if (op == 0) {
        DYNREC_EmitBytes({0x8D, 0x87}); // lea eax, [rdi + value]
        DYNREC_EmitDword(value);
        return;
    }
    DYNREC_EmitBytes({0x89, 0xF8}); // mov eax, edi
    const int32_t signed_value = int32_t(value);
    if (signed_value >= -128 && signed_value <= 127) {
        // op eax, imm8 (sign-extended)
        DYNREC_EmitBytes(
            {0x83, uint8_t(0xC0 | (IMMEDIATE_EXTENSION[op] << 3)), uint8_t(signed_value)});
    } else {
        DYNREC_EmitByte(uint8_t(0x05 | (IMMEDIATE_EXTENSION[op] << 3))); // op eax, imm32
        DYNREC_EmitDword(value);
    }
}

// mov eax, edi; op eax, esi (or the constant); the result cut to the width,
// as the helper's operand type cuts it; then the record: operands, result
// and operation.
void EmitInlineDop(unsigned op, unsigned width_index, bool to_register, DynrecSecondOperand second)
{
    const Helper<Binary>& helper = DOP_HELPERS[op][width_index];
    if (INLINE_OPCODE[op] == 0) {
        if (second.constant)
            DYNREC_EmitLoadImmediate(HOST_ESI, second.value);
        EmitGencall(helper, width_index); // ADC and SBB, which always record
        SetKnownRecord(helper.tag + width_index);
        return;
    }
    const uint32_t tag = helper.tag + width_index;
    // The flags come from the record, never from the host's instruction, so
    // ADD may be a LEA.
    if (second.constant) {
        EmitOperationWithConstant(op, second.value);
    } else if (second.guest >= 0) {
        // mov eax, edi; op eax, the register (the op r32, r/m32 form)
        DYNREC_EmitBytes({0x89, 0xF8});
        DYNREC_EmitOperationWithGuestRegister(
            uint8_t(INLINE_OPCODE[op] + 2), HOST_EAX, unsigned(second.guest));
    } else if (op == 0)
        DYNREC_EmitBytes({0x8D, 0x04, 0x37}); // lea eax, [rdi + rsi]
    else
        DYNREC_EmitBytes({0x89, 0xF8, INLINE_OPCODE[op], 0xF0});
    EmitCutToWidth(width_index);
    if (DYNREC_FlagsUnread(DYNREC_FLAGS_ALL))
        return;
    const bool defer = to_register && (second.guest < 0 || second.kept);
    const bool overwritten = defer && DYNREC_FlagsOverwrittenNext();
    const bool loop = defer && !overwritten && DYNREC_LoopJccNext(DYNREC_FLAGS_ALL);
    if (overwritten || loop) {
        // This record overwrites the pending ones, and the next instruction
        // this one (or it is left to the ways out of the loop).
        DYNREC_DowngradePendingFlagCalls();
        deferred_record = DeferredRecord {true, tag, dynrec_decode.instr_count, second, loop};
        SetKnownRecord(tag);
        return;
    }
    DYNREC_RecordFlagCall(Address(helper.flag_free), tag);
    uint8_t* const stores = dynrec_cache.write_pos;
    EmitRecordOfOperands(tag, second);
    MarkInlineStores(stores);
    SetKnownRecord(tag);
}

// A downgrade made while the current instruction was translated: where, and
// the bytes of the call it replaced.
struct Undo {
    uint8_t* position;
    uint8_t bytes[DYNREC_ALIGNED_CALL_SIZE];
};
Undo undo_log[DYNREC_FLAG_CALL_CAPACITY];
uint32_t undo_count = 0;
DynrecFlagCallList checkpoint;
KnownRecord known_checkpoint;
DeferredRecord deferred_checkpoint;

// Inline forms of the downgrade: mov eax, edi; the operation; jmp over the rest.
constexpr uint8_t NOP = 0x90;
constexpr uint8_t OPERAND_SIZE_PREFIX = 0x66;
void WriteInline(uint8_t* position, uint8_t op1, uint8_t op2)
{
    uint8_t bytes[DYNREC_ALIGNED_CALL_SIZE];
    std::memset(bytes, NOP, sizeof(bytes));
    bytes[0] = 0x89;
    bytes[1] = 0xF8;
    bytes[2] = op1;
    bytes[3] = op2;
    bytes[4] = 0xEB;
    bytes[5] = DYNREC_ALIGNED_CALL_SIZE - 6;
    DYNREC_PatchBytes(position, bytes, sizeof(bytes));
}

void LogForUndo(uint8_t* position)
{
    if (undo_count < DYNREC_FLAG_CALL_CAPACITY) {
        Undo& undo = undo_log[undo_count++];
        undo.position = position;
        std::memcpy(
            undo.bytes, DYNREC_WritableByte(dynrec_cache.area, position), sizeof(undo.bytes));
    }
}

// jmp over the stores of an inline operation (rel8, or rel32 beyond its
// reach).
void SkipInlineStores(uint8_t* position, uint32_t length)
{
    LogForUndo(position);
    if (length - 2 <= 127) {
        const uint8_t bytes[2] = {0xEB, uint8_t(length - 2)};
        DYNREC_PatchBytes(position, bytes, sizeof(bytes));
        return;
    }
    const uint32_t distance = length - 5;
    const uint8_t bytes[5] = {0xE9, uint8_t(distance), uint8_t(distance >> 8),
        uint8_t(distance >> 16), uint8_t(distance >> 24)};
    DYNREC_PatchBytes(position, bytes, sizeof(bytes));
}

// The host instruction `opcode32` (its dword form) with `modrm` at the width:
// the byte forms have the opcode one below (00/01, 28/29, FE/FF ...), the
// word forms the 66h prefix.
void EmitSized(unsigned width_index, uint8_t opcode32, uint8_t modrm)
{
    if (width_index == 0)
        DYNREC_EmitBytes({uint8_t(opcode32 - 1), modrm});
    else if (width_index == 1)
        DYNREC_EmitBytes({OPERAND_SIZE_PREFIX, opcode32, modrm});
    else
        DYNREC_EmitBytes({opcode32, modrm});
}

// The conditions (Jcc order) that read CF, and those that read OF.
bool ReadsCarry(unsigned condition)
{
    const unsigned c = condition & 15;
    return c == 2 || c == 3 || c == 6 || c == 7;
}

bool ReadsOverflow(unsigned condition)
{
    const unsigned c = condition & 15;
    return c <= 1 || c >= 12;
}

// With LF_NONE in the record the flags word is current: its low byte goes
// into the host's flags through AH (SAHF takes SF, ZF, AF, PF and CF; OF is
// left to the helper).
void EmitFlagsWordToHost()
{
    DYNREC_EmitLoadByteVariable(HOST_EAX, &reg_flags);
    DYNREC_EmitBytes({0x88, 0xC4, 0x9E}); // mov ah, al; sahf
}

// Whether the host, redoing the operation of `tag` from the record (or
// loading the flags word for LF_NONE), gets the guest's flags for
// `condition`: not for INC and DEC, which keep CF in the flags word; OF after
// a shift by more than one and the 8- and 16-bit shifts follow the guest's
// own rules; ROL, ROR and the double shifts record nothing to redo; OF is
// not in the byte SAHF loads.
bool Redoable(uint32_t tag, unsigned condition)
{
    if (tag == LF_NONE)
        return !ReadsOverflow(condition);
    if (tag > LF_NEG32 || (tag > LF_SAR32 && tag < LF_NEG8))
        return false;
    const uint32_t family = tag - (tag - 1) % 3;
    const unsigned width_index = (tag - 1) % 3;
    const bool shift = family == LF_SHL8 || family == LF_SHR8 || family == LF_SAR8;
    if (shift && (width_index != 2 || ReadsOverflow(condition)))
        return false;
    return !((family == LF_INC8 || family == LF_DEC8) && ReadsCarry(condition));
}

// The redo itself (Redoable said yes): the recorded operands in eax and ecx,
// the operation, its flags left in the host's.
void EmitRedo(uint32_t tag)
{
    if (tag == LF_NONE) {
        EmitFlagsWordToHost();
        return;
    }
    const uint32_t family = tag - (tag - 1) % 3;
    const unsigned width_index = (tag - 1) % 3;
    const LazyFlagRecord& r = lazy_flag_record;
    switch (family) {
    case LF_OR8:
    case LF_AND8:
    case LF_XOR8:
    case LF_TEST8:
        DYNREC_EmitLoadVariable(HOST_EAX, &r.result, true);
        EmitSized(width_index, 0x85, 0xC0); // test eax, eax
        return;
    case LF_INC8:
    case LF_DEC8:
        // The operand from the result (result - 1 for INC, + 1 for DEC; the
        // sized operation takes only its low bits), then the operation.
        DYNREC_EmitLoadVariable(HOST_EAX, &r.result, true);
        DYNREC_EmitBytes(
            {0x8D, 0x40, uint8_t(family == LF_INC8 ? 0xFF : 0x01)}); // lea eax, [rax -+ 1]
        EmitSized(width_index, 0xFF, family == LF_INC8 ? 0xC0 : 0xC8);
        return;
    case LF_NEG8:
        DYNREC_EmitLoadVariable(HOST_EAX, &r.operand1, true);
        EmitSized(width_index, 0xF7, 0xD8);
        return;
    default:
        break;
    }
    DYNREC_EmitLoadVariable(HOST_EAX, &r.operand1, true);
    DYNREC_EmitLoadVariable(HOST_ECX, &r.operand2, true);
    switch (family) {
    case LF_ADD8:
        EmitSized(width_index, 0x01, 0xC8); // add eax, ecx
        break;
    case LF_ADC8:
    case LF_SBB8:
        // bt dword [carry_in], 0: CF = the carry the operation took in
        DYNREC_EmitVariableOperation({0x0F, 0xBA}, 4, false, &r.carry_in, 1, 0);
        EmitSized(width_index, family == LF_ADC8 ? 0x11 : 0x19, 0xC8); // adc/sbb eax, ecx
        break;
    case LF_SUB8:
    case LF_CMP8:
        EmitSized(width_index, 0x29, 0xC8); // sub eax, ecx
        break;
    default: // 32-bit shifts by cl
        DYNREC_EmitBytes({0xD3,
            uint8_t(family == LF_SHL8   ? 0xE0
                    : family == LF_SHR8 ? 0xE8
                                        : 0xF8)});
        break;
    }
}

// The record of INC or DEC: the operand in edi, 1, the result in eax; the
// newest entry of the list is the instruction's own. `may_defer`: on the
// instruction's one way, into a register; the record stays in edi and eax
// when the next instruction overwrites it (see DYNREC_EmitInlineDopWord).
void EmitRecordStores(uint32_t tag, bool may_defer = false)
{
    if (may_defer) {
        const bool overwritten = DYNREC_FlagsOverwrittenNext(true);
        const bool loop = !overwritten && DYNREC_LoopJccNext(DYNREC_FLAGS_BUT_CF);
        if (overwritten || loop) {
            deferred_record = DeferredRecord {true, tag, dynrec_decode.instr_count, {}, loop};
            return;
        }
    }
    uint8_t* const stores = dynrec_cache.write_pos;
    EmitRecordOfOperands(tag);
    DynrecFlagCall& own = dynrec_flag_calls.entries[dynrec_flag_calls.count - 1];
    own.record_stores = stores;
    own.record_size = uint32_t(dynrec_cache.write_pos - stores);
}

// An INC or DEC after the INC or DEC that wrote the record, with nothing
// between that read it: the new one takes CF from the flags word and
// overwrites every field, so the record stores of the one before are jumped
// over (the CF it put into the flags word stays).
void SkipOverwrittenRecord()
{
    DynrecFlagCallList& list = dynrec_flag_calls;
    if (list.count < 2 || !known_record.known || !KeepsCarry(known_record.tag))
        return;
    DynrecFlagCall& before = list.entries[list.count - 2];
    if (before.tag != known_record.tag || !before.record_stores)
        return;
    SkipInlineStores(before.record_stores, before.record_size);
    before.record_stores = nullptr;
}

// An INC or DEC right after a 32-bit shift that put its CF into the flags
// word, with nothing between that read the flags (the shift is the list's
// entry before the INC's own): the INC or DEC overwrites every other flag of
// the shift's, so of the shift's record only the operation stays, as
// LF_NONE: the flags word, with the shift's CF, is current. A fault between
// the two sees the others as the flags word holds them, as a downgraded
// record leaves them (the INC or DEC after the fault sets them again).
bool SkipRecordForKeptCarry()
{
    DynrecFlagCallList& list = dynrec_flag_calls;
    if (list.count < 2)
        return false;
    DynrecFlagCall& shift = list.entries[list.count - 2];
    if (shift.tag != known_record.tag || !shift.operation_store)
        return false;
    const uint32_t distance = uint32_t(shift.operation_store - shift.position);
    LogForUndo(shift.position);
    if (distance - 2 <= 127) {
        const uint8_t bytes[2] = {0xEB, uint8_t(distance - 2)};
        DYNREC_PatchBytes(shift.position, bytes, sizeof(bytes));
    } else {
        DYNREC_PatchDword(shift.position + 1, distance - 5);
        const uint8_t jump = 0xE9;
        DYNREC_PatchBytes(shift.position, &jump, 1);
    }
    LogForUndo(shift.operation_field);
    DYNREC_PatchDword(shift.operation_field, LF_NONE);
    shift.operation_store = nullptr;
    return true;
}

// CF from the host's flags into the flags word (edx is kept), on the way to
// the record of INC or DEC. That record defines PF, AF, ZF and SF, so the
// whole low byte of the word is written: CF, the reserved bit 1 and zeros the
// record overrides. A store that does not read the word keeps a loop of INC
// and DEC off a chain through memory.
void EmitCarryToFlagsWord()
{
    DYNREC_EmitBytes({0x0F, 0x92, 0xC1}); // setc cl
    DYNREC_EmitBytes({0x80, 0xC9, 0x02}); // or cl, 2
    DYNREC_EmitStoreByteVariable(HOST_ECX, &reg_flags);
}

// INC and DEC done by the host: the value in eax, then the record the helper
// makes. The CF they keep is the pending operation's: when the record already
// holds an INC or DEC it is in the flags word; when it holds the operation
// pending at translation time the host redoes that and sets CF from its own;
// otherwise the recording helper does the whole instruction. Where
// translation knows what the record holds, only the way that applies is
// written, with no test of the record. A downgrade jumps over all of it but
// the value.
void EmitInlineIncDec(unsigned op, unsigned width_index, bool to_register)
{
    const Helper<Unary>& helper = SINGLE_HELPERS[op][width_index];
    const uint32_t tag = helper.tag + width_index;
    const uint32_t previous = DYNREC_PendingFlagTag();
    const KnownRecord known = known_record;
    DYNREC_EmitBytes({0x8D, 0x47, uint8_t(op == 0 ? 0x01 : 0xFF)}); // lea eax, [rdi +- 1]
    EmitCutToWidth(width_index);
    DYNREC_AppendFlagCall(Address(helper.flag_free), tag);
    uint8_t* const region = dynrec_cache.write_pos;

    // The record's operation known here: CF is in the flags word already, or
    // the host redoes that operation. A CF nobody reads is left as it is.
    if ((known.known && (KeepsCarry(known.tag) || known.tag == LF_NONE))
        || DYNREC_FlagsDeadAfter(DYNREC_FLAG_CF)) {
        SkipOverwrittenRecord();
        EmitRecordStores(tag, to_register);
        MarkInlineStores(region);
        SetKnownRecord(tag);
        return;
    }
    const uint32_t known_family = known.tag - (known.tag - 1) % 3;
    if (known.known && known.tag >= LF_ADD8 && known.tag <= LF_TEST32
        && (known_family == LF_OR8 || known_family == LF_AND8 || known_family == LF_XOR8
            || known_family == LF_TEST8)) {
        // After OR, AND, XOR and TEST CF is 0 (Intel SDM vol. 2): the low
        // byte of the flags word as EmitCarryToFlagsWord leaves it.
        DYNREC_EmitVariableOperation({0xC6}, 0, false, &reg_flags, 1, 0x02); // mov byte [A], 2
        EmitRecordStores(tag, to_register);
        MarkInlineStores(region);
        SetKnownRecord(tag);
        return;
    }
    if (known.known && known.count != 0 && SkipRecordForKeptCarry()) {
        EmitRecordStores(tag, to_register);
        MarkInlineStores(region);
        SetKnownRecord(tag);
        return;
    }
    if (known.known && known.count != 0) {
        // A 32-bit shift by a count known here: CF is the last bit shifted
        // out of the recorded operand (Intel SDM vol. 2, SAL/SAR/SHL/SHR).
        const bool left = known.tag == LF_SHL32;
        const uint32_t bit = left ? 32 - known.count : known.count - 1;
        // bt dword [operand1], bit
        DYNREC_EmitVariableOperation({0x0F, 0xBA}, 4, false, &lazy_flag_record.operand1, 1, bit);
        EmitCarryToFlagsWord();
        EmitRecordStores(tag, to_register);
        MarkInlineStores(region);
        SetKnownRecord(tag);
        return;
    }
    if (known.known && Redoable(known.tag, 2)) {
        DYNREC_EmitMove(HOST_EDX, HOST_EAX);
        EmitRedo(known.tag);
        EmitCarryToFlagsWord();
        DYNREC_EmitMove(HOST_EAX, HOST_EDX);
        EmitRecordStores(tag, to_register);
        MarkInlineStores(region);
        SetKnownRecord(tag);
        return;
    }

    // With LF_NONE (the flags word current) CF is in the flags word as well.
    DYNREC_EmitLoadVariable(HOST_ECX, &lazy_flag_record.op, true);
    DYNREC_EmitBytes({0x83, 0xE9, uint8_t(LF_INC8)});                  // sub ecx, LF_INC8
    DYNREC_EmitBytes({0x83, 0xF9, uint8_t(LF_DEC32 - LF_INC8)});       // cmp ecx, 5
    uint8_t* const carry_kept = DYNREC_EmitJumpField({0x0F, 0x86});    // jbe
    DYNREC_EmitBytes({0x83, 0xF9, uint8_t(LF_NONE - LF_INC8)});        // cmp ecx, -LF_INC8
    uint8_t* const carry_current = DYNREC_EmitJumpField({0x0F, 0x84}); // je
    uint8_t* carry_redone = nullptr;
    if (!KeepsCarry(previous) && previous != LF_NONE) {
        DYNREC_EmitMove(HOST_EDX, HOST_EAX);
        uint8_t* const other = DYNREC_EmitHostFlagsOfRecord(previous, 2);
        if (other) {
            EmitCarryToFlagsWord();
            DYNREC_EmitMove(HOST_EAX, HOST_EDX);
            carry_redone = DYNREC_EmitJumpField({0xE9});
            DYNREC_PatchJumpToHere(other);
        }
    }
    DYNREC_EmitPureCall(Address(helper.recording)); // edi still holds the operand
    uint8_t* const done = DYNREC_EmitJumpField({0xE9});
    DYNREC_PatchJumpToHere(carry_kept);
    DYNREC_PatchJumpToHere(carry_current);
    DYNREC_PatchJumpToHere(carry_redone);
    EmitRecordStores(tag);
    DYNREC_PatchJumpToHere(done);
    MarkInlineStores(region);
    SetKnownRecord(tag);
}

} // namespace

void dyn_dop_byte_gencall(unsigned op)
{
    if (op > 8)
        DYNREC_IllegalOption("dyn_dop_byte_gencall");
    EmitGencall(DOP_HELPERS[op][0], 0);
}

void dyn_dop_word_gencall(unsigned op, bool dword)
{
    if (op > 8)
        DYNREC_IllegalOption(dword ? "dyn_dop_dword_gencall" : "dyn_dop_word_gencall");
    EmitGencall(DOP_HELPERS[op][WidthIndex(dword)], WidthIndex(dword));
}

void DYNREC_EmitInlineDopByte(unsigned op, bool to_register)
{
    if (op > 8)
        DYNREC_IllegalOption("dyn_dop_byte_gencall");
    EmitInlineDop(op, 0, to_register, {});
}

void DYNREC_EmitInlineDopWord(unsigned op, bool dword, bool to_register)
{
    if (op > 8)
        DYNREC_IllegalOption(dword ? "dyn_dop_dword_gencall" : "dyn_dop_word_gencall");
    EmitInlineDop(op, WidthIndex(dword), to_register, {});
}

void DYNREC_EmitInlineDopOf(
    unsigned op, unsigned size, const DynrecSecondOperand& second, bool to_register)
{
    if (op > 8 || (second.guest >= 0 && (INLINE_OPCODE[op] == 0 || size != 4)))
        DYNREC_IllegalOption("dyn_dop_gencall");
    EmitInlineDop(op, size == 1 ? 0 : WidthIndex(size == 4), to_register, second);
}

bool DYNREC_FlagsUnread(uint32_t written)
{
    if (!DYNREC_FlagsDeadAfter(written))
        return false;
    if (written == DYNREC_FLAGS_ALL) {
        DYNREC_DowngradePendingFlagCalls();
        known_record = {};
    }
    return true;
}

bool DYNREC_EmitUnreadOperation(
    unsigned op, unsigned destination, const DynrecSecondOperand& second, unsigned size)
{
    // A guest register of `size` bytes the host names as a held register of
    // that size: not AH, CH, DH or BH.
    const auto named = [size](unsigned number) { return size != 1 || number < 4; };
    if (op > 8 || INLINE_OPCODE[op] == 0 || !named(destination)
        || (second.guest >= 0 ? !named(unsigned(second.guest)) : !second.constant)
        || !DYNREC_FlagsUnread(DYNREC_FLAGS_ALL))
        return false;
    if (op == 4 || op == 8) // CMP, TEST
        return true;
    if (second.guest >= 0) {
        DYNREC_EmitOnGuestRegister(
            INLINE_OPCODE[op], unsigned(second.guest), true, destination, size);
        return true;
    }
    const int32_t value = int32_t(second.value);
    if (size != 1 && value >= -128 && value <= 127) {
        DYNREC_EmitOnGuestRegister(0x83, IMMEDIATE_EXTENSION[op], false, destination, size);
        DYNREC_EmitByte(uint8_t(value));
        return true;
    }
    DYNREC_EmitOnGuestRegister(0x81, IMMEDIATE_EXTENSION[op], false, destination, size);
    if (size == 1)
        DYNREC_EmitByte(uint8_t(second.value));
    else if (size == 2)
        DYNREC_EmitWord(uint16_t(second.value));
    else
        DYNREC_EmitDword(second.value);
    return true;
}

void DYNREC_EmitDeferredRecord()
{
    if (!deferred_record.pending)
        return;
    EmitRecordOfOperands(deferred_record.tag, deferred_record.second);
    deferred_record.pending = false;
}

void DYNREC_EmitLoopExitRecord()
{
    if (deferred_record.pending && deferred_record.loop)
        EmitRecordOfOperands(deferred_record.tag, deferred_record.second);
}

bool DYNREC_CarryOnlyForLoopExits()
{
    const DynrecFlagLook look = DYNREC_LookAtFlags(DYNREC_FLAGS_ALL);
    return look.dead && look.at_loop_exits == DYNREC_FLAG_CF;
}

void DYNREC_EmitCarryForLoopExits()
{
    DYNREC_DowngradePendingFlagCalls();
    EmitCarryToFlagsWord();
    SetKnownRecord(LF_NONE);
}

void DYNREC_EndInstructionRecords()
{
    if (deferred_record.pending && deferred_record.instruction < dynrec_decode.instr_count)
        deferred_record.pending = false;
}

void DYNREC_ForgetDeferredRecord()
{
    deferred_record = DeferredRecord {};
}

void DYNREC_EmitShiftByConstant(unsigned op, unsigned width_bits, uint32_t count)
{
    const unsigned width_index = width_bits == 8 ? 0 : width_bits == 16 ? 1 : 2;
    if (op < 2) {
        // ROL and ROR: the host rotates (the count modulo the width, as the
        // guest's), then the recording helper, which a downgrade jumps over,
        // sets CF and OF from the same operands and returns the same value.
        const Helper<Binary>& helper = SHIFT_HELPERS[op][width_index];
        DYNREC_EmitBytes({0x89, 0xF8}); // mov eax, edi
        EmitSized(width_index, 0xC1, op == 0 ? 0xC0 : 0xC8);
        DYNREC_EmitByte(uint8_t(count));
        EmitCutToWidth(width_index);
        DYNREC_AppendFlagCall(Address(helper.flag_free), helper.tag + width_index);
        uint8_t* const region = dynrec_cache.write_pos;
        DYNREC_EmitLoadImmediate(HOST_ESI, count);
        DYNREC_EmitPureCall(Address(helper.recording));
        MarkInlineStores(region);
        return;
    }
    if (op < 4) {
        DYNREC_EmitLoadImmediate(HOST_ESI, count);
        if (width_index == 0)
            dyn_shift_byte_gencall(op);
        else
            dyn_shift_word_gencall(op, width_index == 2);
        return;
    }
    const Helper<Binary>& helper = SHIFT_HELPERS[op][width_index];
    // SAR of a byte or word by more than its width records the width, as the
    // shared operation does (cores/alu/shift.h).
    const uint32_t recorded = (op == 7 && count > width_bits) ? width_bits : count;
    const bool carry_to_word = width_index == 2 && DYNREC_IncOrDecFollows();
    if (op == 7 && width_index == 0)
        DYNREC_EmitBytes({0x40, 0x0F, 0xBE, 0xC7}); // movsx eax, dil
    else if (op == 7 && width_index == 1)
        DYNREC_EmitBytes({0x0F, 0xBF, 0xC7}); // movsx eax, di
    else
        DYNREC_EmitBytes({0x89, 0xF8});                           // mov eax, edi
    const uint8_t modrm = op == 5 ? 0xE8 : op == 7 ? 0xF8 : 0xE0; // shr, sar, shl eax
    DYNREC_EmitBytes({0xC1, modrm, uint8_t(recorded)});
    EmitCutToWidth(width_index);
    // The host's CF of a 32-bit shift by 1-31 is the guest's: the INC or DEC
    // seen ahead finds it in the flags word, where it stays when the record
    // does not (SkipRecordForKeptCarry).
    if (carry_to_word)
        EmitCarryToFlagsWord();
    // A count of 1-31 sets all six flags from this record alone: the
    // operations pending before are overwritten unread.
    DYNREC_RecordFlagCall(Address(helper.flag_free), helper.tag + width_index);
    uint8_t* const stores = dynrec_cache.write_pos;
    DYNREC_EmitStoreVariable(HOST_EDI, &lazy_flag_record.operand1, true);
    DYNREC_EmitVariableOperation({0xC7}, 0, false, &lazy_flag_record.operand2, 4, recorded);
    DYNREC_EmitStoreVariable(HOST_EAX, &lazy_flag_record.result, true);
    uint8_t* const operation_store = dynrec_cache.write_pos;
    DYNREC_EmitVariableOperation(
        {0xC7}, 0, false, &lazy_flag_record.op, 4, helper.tag + width_index);
    if (carry_to_word) {
        DynrecFlagCall& own = dynrec_flag_calls.entries[dynrec_flag_calls.count - 1];
        own.operation_store = operation_store;
        own.operation_field = dynrec_cache.write_pos - 4;
    }
    MarkInlineStores(stores);
    SetKnownRecord(helper.tag + width_index, width_index == 2 ? recorded : 0);
}

void DYNREC_EmitSingleOpByteCall(unsigned op)
{
    if (op > 3)
        DYNREC_IllegalOption("DYNREC_EmitSingleOpByteCall");
    if (op <= 1)
        EmitInlineIncDec(op, 0, false);
    else
        EmitGencall(SINGLE_HELPERS[op][0], 0);
}

void DYNREC_EmitSingleOpWordCall(unsigned op, bool dword, bool to_register)
{
    if (op > 3)
        DYNREC_IllegalOption("DYNREC_EmitSingleOpWordCall");
    if (op <= 1)
        EmitInlineIncDec(op, WidthIndex(dword), to_register);
    else
        EmitGencall(SINGLE_HELPERS[op][WidthIndex(dword)], WidthIndex(dword));
}

uint32_t DYNREC_PendingFlagTag()
{
    const DynrecFlagCallList& list = dynrec_flag_calls;
    return list.count ? list.entries[list.count - 1].tag : 0;
}

uint8_t* DYNREC_EmitHostFlagsOfRecord(uint32_t tag, unsigned condition)
{
    if (!Redoable(tag, condition))
        return nullptr;
    // cmp dword [op], tag; jne away
    DYNREC_EmitVariableOperation({0x83}, 7, false, &lazy_flag_record.op, 1, tag);
    uint8_t* const away = DYNREC_EmitJumpField({0x0F, 0x85});
    EmitRedo(tag);
    return away;
}

bool DYNREC_EmitHostFlagsOfKnownRecord(unsigned condition)
{
    if (!known_record.known || !Redoable(known_record.tag, condition))
        return false;
    EmitRedo(known_record.tag);
    return true;
}

void DYNREC_NoteResultInEax(unsigned size)
{
    result_in_eax = ResultInEax {dynrec_cache.write_pos, size};
}

bool DYNREC_EmitHostFlagsOfResult(unsigned condition)
{
    const unsigned c = condition & 15;
    if (result_in_eax.at != dynrec_cache.write_pos || !known_record.known
        || (c != 4 && c != 5 && c != 8 && c != 9))
        return false;
    // test al, al / test ax, ax / test eax, eax: ZF and SF of the result
    EmitSized(result_in_eax.size == 1 ? 0 : result_in_eax.size == 2 ? 1 : 2, 0x85, 0xC0);
    return true;
}

bool DYNREC_KnownRecordTag(uint32_t& tag)
{
    tag = known_record.tag;
    return known_record.known;
}

void DYNREC_ForgetKnownRecord()
{
    known_record = KnownRecord {};
}

void dyn_shift_byte_gencall(unsigned op)
{
    if (op > 7)
        DYNREC_IllegalOption("dyn_shift_byte_gencall");
    EmitGencall(SHIFT_HELPERS[op][0], 0);
}

void dyn_shift_word_gencall(unsigned op, bool dword)
{
    if (op > 7)
        DYNREC_IllegalOption(dword ? "dyn_shift_dword_gencall" : "dyn_shift_word_gencall");
    EmitGencall(SHIFT_HELPERS[op][WidthIndex(dword)], WidthIndex(dword));
}

// ---------------------------------------------------------------------------
// The list.
// ---------------------------------------------------------------------------
void DYNREC_RecordFlagCall(const void* flag_free, uint32_t tag)
{
    DYNREC_DowngradePendingFlagCalls();
    DYNREC_AppendFlagCall(flag_free, tag);
}

void DYNREC_ReplaceFlagCalls(const void* flag_free, uint32_t tag)
{
    DYNREC_ForgetPendingFlagCalls();
    DYNREC_AppendFlagCall(flag_free, tag);
}

void DYNREC_AppendFlagCall(const void* flag_free, uint32_t tag)
{
    if (dynrec_flag_calls.count >= DYNREC_FLAG_CALL_CAPACITY)
        UTIL_FatalError("DYNREC: more than %u pending flag calls", DYNREC_FLAG_CALL_CAPACITY);
    dynrec_flag_calls.entries[dynrec_flag_calls.count++]
        = DynrecFlagCall {dynrec_cache.write_pos, flag_free, tag};
}

void DYNREC_DowngradePendingFlagCalls()
{
    for (uint32_t i = 0; i < dynrec_flag_calls.count; ++i) {
        const DynrecFlagCall& call = dynrec_flag_calls.entries[i];
        if (call.inline_stores)
            SkipInlineStores(call.position, call.inline_stores);
        else
            DYNREC_DowngradeFlagCall(call.position, call.flag_free, call.tag);
    }
    dynrec_flag_calls.count = 0;
}

void DYNREC_ForgetPendingFlagCalls()
{
    dynrec_flag_calls.count = 0;
}

void DYNREC_DowngradeFlagCall(uint8_t* position, const void* flag_free, uint32_t tag)
{
    LogForUndo(position);
    switch (tag) {
    case LF_ADD8:
    case LF_ADD16:
    case LF_ADD32:
        WriteInline(position, 0x01, 0xF0); // add eax, esi
        return;
    case LF_OR8:
    case LF_OR16:
    case LF_OR32:
        WriteInline(position, 0x09, 0xF0);
        return;
    case LF_AND8:
    case LF_AND16:
    case LF_AND32:
        WriteInline(position, 0x21, 0xF0);
        return;
    case LF_SUB8:
    case LF_SUB16:
    case LF_SUB32:
        WriteInline(position, 0x29, 0xF0);
        return;
    case LF_XOR8:
    case LF_XOR16:
    case LF_XOR32:
        WriteInline(position, 0x31, 0xF0);
        return;
    case LF_INC8:
    case LF_INC16:
    case LF_INC32:
        WriteInline(position, 0xFF, 0xC0); // inc eax
        return;
    case LF_DEC8:
    case LF_DEC16:
    case LF_DEC32:
        WriteInline(position, 0xFF, 0xC8); // dec eax
        return;
    case LF_NEG8:
    case LF_NEG16:
    case LF_NEG32:
        WriteInline(position, 0xF7, 0xD8); // neg eax
        return;
    case LF_CMP8:
    case LF_CMP16:
    case LF_CMP32:
    case LF_TEST8:
    case LF_TEST16:
    case LF_TEST32: {
        // No result: jump over the whole sequence.
        uint8_t bytes[DYNREC_ALIGNED_CALL_SIZE];
        std::memset(bytes, NOP, sizeof(bytes));
        bytes[0] = 0xEB;
        bytes[1] = DYNREC_ALIGNED_CALL_SIZE - 2;
        DYNREC_PatchBytes(position, bytes, sizeof(bytes));
        return;
    }
    default: {
        const uint64_t address = reinterpret_cast<uintptr_t>(flag_free);
        DYNREC_PatchBytes(position + DYNREC_ALIGNED_CALL_TARGET,
            reinterpret_cast<const uint8_t*>(&address), sizeof(address));
        return;
    }
    }
}

void DYNREC_CheckpointFlagCalls()
{
    known_checkpoint = known_record;
    deferred_checkpoint = deferred_record;
    checkpoint.count = dynrec_flag_calls.count;
    std::memcpy(checkpoint.entries, dynrec_flag_calls.entries,
        sizeof(DynrecFlagCall) * dynrec_flag_calls.count);
    undo_count = 0;
}

void DYNREC_RollBackFlagCalls()
{
    while (undo_count > 0) {
        const Undo& undo = undo_log[--undo_count];
        DYNREC_PatchBytes(undo.position, undo.bytes, sizeof(undo.bytes));
    }
    known_record = known_checkpoint;
    deferred_record = deferred_checkpoint;
    dynrec_flag_calls.count = checkpoint.count;
    std::memcpy(
        dynrec_flag_calls.entries, checkpoint.entries, sizeof(DynrecFlagCall) * checkpoint.count);
}
