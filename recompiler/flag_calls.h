// recompiler/flag_calls.h -- helper calls of the ALU and shift instructions,
// and the list of pending flag-recording calls.
//
// A flag-recording helper writes lazy_flag_record; when the next flag-writing
// instruction of the block overwrites all six arithmetic flags before anything
// reads them, that work was wasted. Each generator keeps its call on the list
// by its instruction's rule, and a call the list drops as overwritten is
// downgraded in place: its bytes become the operation inline (ADD, OR,
// AND, SUB, XOR, INC, DEC, NEG), nothing at all (CMP, TEST), or a call of the
// helper's flag-free twin.
#pragma once

#include <cstdint>

//   ADD, SUB, CMP, XOR, AND, OR, TEST, NEG   record: downgrade all, this call alone pending
//   ADC, SBB                                 replace: this call alone, the others keep recording
//   INC, DEC, ROL, ROR, SHL, SAL, SHR, SAR   append: this call joins the pending ones
//   RCL, RCR                                 empty the list, downgrading nothing
//   NOT                                      no change
//
// Translators of other instructions follow the same logic: one that reads the
// flags empties the list without downgrading (or ends the block), one that
// overwrites them unread downgrades; the list is empty at every block start,
// so nothing pending crosses a block boundary.
//
// The operands are in edi and esi (edi alone for one operand; the count in
// esi for shifts); the result comes back in eax.

// Tags: the LazyFlagOp of the operation at width 8, 16 or 32 (machine/cpu/
// lazyflags.h); ROL and ROR record no LazyFlagOp and take 43-45 and 46-48.
constexpr uint32_t DYNREC_TAG_ROL8 = 43;
constexpr uint32_t DYNREC_TAG_ROR8 = 46;

struct DynrecFlagCall {
    uint8_t* position = nullptr;     // first byte of the aligned call
    const void* flag_free = nullptr; // the helper's twin that records nothing
    uint32_t tag = 0;
    // Not 0: at `position` are the record stores of an operation done
    // inline, this many bytes, which a downgrade jumps over.
    uint32_t inline_stores = 0;
    // INC and DEC: their four stores of the record at the end of that code
    // (`record_size` bytes), which the next INC or DEC may jump over.
    uint8_t* record_stores = nullptr;
    uint32_t record_size = 0;
    // A 32-bit shift by a constant that also put its CF into the flags word
    // (an INC or DEC was seen ahead): its store of the operation, and that
    // store's immediate. The INC or DEC, which keeps that CF, turns the
    // record into LF_NONE (the stores before that one jumped over).
    uint8_t* operation_store = nullptr;
    uint8_t* operation_field = nullptr;
};

constexpr uint32_t DYNREC_FLAG_CALL_CAPACITY = 64;
struct DynrecFlagCallList {
    DynrecFlagCall entries[DYNREC_FLAG_CALL_CAPACITY];
    uint32_t count = 0;
};
extern DynrecFlagCallList dynrec_flag_calls;

// Generators. Two-operand ALU operations: 0 ADD, 1 ADC, 2 SUB, 3 SBB, 4 CMP,
// 5 XOR, 6 AND, 7 OR, 8 TEST.
void dyn_dop_byte_gencall(unsigned op);
void dyn_dop_word_gencall(unsigned op, bool dword);
// The same operations with the host doing the work of the helper where it
// computes what the helper computes (ADD, OR, AND, SUB, XOR, CMP, TEST): the
// result in eax, then the stores of lazy_flag_record the helper makes, which
// a downgrade skips. ADC and SBB, which read the pending carry, stay calls.
// `to_register`: nothing but a store into a guest register follows in the
// instruction; then, when the next instruction overwrites all six flags
// before anything reads them (DYNREC_FlagsOverwrittenNext), the record stays
// in edi, esi and eax and is written only where the block ends before that
// instruction after all (DYNREC_EmitDeferredRecord).
void DYNREC_EmitInlineDopByte(unsigned op, bool to_register = false);
void DYNREC_EmitInlineDopWord(unsigned op, bool dword, bool to_register = false);
// The second operand of a two-operand operation: in esi (the default), a
// constant known when translating (an immediate, zero-extended to 32 bits),
// which the host takes as its own immediate and the record as a constant, or
// a 32-bit guest register read from its host register (`kept`: the
// instruction does not write that register; not for ADC and SBB).
struct DynrecSecondOperand {
    bool constant = false;
    uint32_t value = 0;
    int guest = -1;
    bool kept = false;
};
// The same of `size` bytes (1, 2 or 4) with that second operand; esi is left
// alone unless it holds it.
void DYNREC_EmitInlineDopOf(
    unsigned op, unsigned size, const DynrecSecondOperand& second, bool to_register = false);
// The stores of a record left in registers, where the block ends with it
// pending (a full block, an instruction not translated); nothing otherwise.
void DYNREC_EmitDeferredRecord();
// The stores of a record left in registers for the ways out of a loop (the
// Jcc after it jumps back to the block's start, where the flags are set
// again before anything reads them); nothing otherwise. The record stays
// pending for the next way out.
void DYNREC_EmitLoopExitRecord();
// Whether of the six flags the instruction being translated sets only CF is
// read, and only on the ways out of a loop, after INC or DEC
// (DYNREC_LookAtFlags). Then a 32-bit shift by 1-31, whose host CF is the
// guest's, may be done on a held register with no record, and
// DYNREC_EmitCarryForLoopExits right after it puts that CF into the flags
// word, which the record of the INC or DEC takes it from.
bool DYNREC_CarryOnlyForLoopExits();
void DYNREC_EmitCarryForLoopExits();
// After each translated instruction: a record left pending by an earlier one
// was overwritten by it.
void DYNREC_EndInstructionRecords();
void DYNREC_ForgetDeferredRecord();
// A shift of the group-2 order by a count known when translating (1-31):
// SHL, SAL, SHR and SAR done by the host with the helper's record stores
// after them, the others as dyn_shift_*_gencall with the count in esi.
void DYNREC_EmitShiftByConstant(unsigned op, unsigned width_bits, uint32_t count);
// One operand: 0 INC, 1 DEC, 2 NOT, 3 NEG.
// `to_register` as for the ALU operations, for INC and DEC (an INC or DEC of
// a register after them also overwrites their record).
void DYNREC_EmitSingleOpByteCall(unsigned op);
void DYNREC_EmitSingleOpWordCall(unsigned op, bool dword, bool to_register = false);
// Group 2 order: 0 ROL, 1 ROR, 2 RCL, 3 RCR, 4 SHL, 5 SHR, 6 SAL (= SHL), 7 SAR.
void dyn_shift_byte_gencall(unsigned op);
void dyn_shift_word_gencall(unsigned op, bool dword);

// The tag of the newest pending call: the operation the record holds after
// it, unless something since wrote the record without joining the list; 0
// when nothing is pending.
uint32_t DYNREC_PendingFlagTag();
// Host flags from the record, for one condition (0-15 as in Jcc): the
// record's operation is compared with `tag`, the returned jne rel32 field
// leads away when it differs, and otherwise the host redoes the recorded
// operation on the recorded operands (in eax and ecx), leaving its own flags
// as the guest's for that condition; with tag 0 (LF_NONE) the flags word's
// low byte is loaded into them instead. Null, with nothing emitted, where the
// host's flags of that operation do not match the guest's for the condition
// (INC and DEC keep CF in the flags word; OF after a multi-bit shift; ROL,
// ROR, the double shifts and the 8- and 16-bit shifts).
uint8_t* DYNREC_EmitHostFlagsOfRecord(uint32_t tag, unsigned condition);

// The same for the operation the record is known to hold where the next code
// is written, with no test of the record at run time: false, with nothing
// emitted, when that is not known or the host's flags of it do not match.
bool DYNREC_EmitHostFlagsOfKnownRecord(unsigned condition);

// After an ALU, INC or DEC translator that leaves the result of the
// operation the record holds in eax (cut to `size` bytes) and writes nothing
// after it: a Jcc right behind on ZF or SF (Z, NZ, S, NS) then tests eax for
// its host flags, with no redo of the operation; false, with nothing emitted,
// where that does not hold.
void DYNREC_NoteResultInEax(unsigned size);
bool DYNREC_EmitHostFlagsOfResult(unsigned condition);

// Whether the flags `written` (decoder.h's bits) that the instruction being
// translated sets are read by nobody (DYNREC_FlagsDeadAfter): then it may
// leave them unrecorded. One that sets all six makes the records pending
// before dead as well, and the record's operation unknown.
bool DYNREC_FlagsUnread(uint32_t written);
// ADD, SUB, CMP, XOR, AND, OR or TEST (the numbers above) of `size` bytes on
// guest register `destination` with a register or constant second operand,
// whose flags nobody reads: the host does it on the held register itself and
// records nothing; CMP and TEST leave nothing to do. False, with nothing
// emitted, where that does not apply (ADC, SBB, AH to BH, an operand read at
// run time, flags someone reads).
bool DYNREC_EmitUnreadOperation(
    unsigned op, unsigned destination, const DynrecSecondOperand& second, unsigned size);

// The operation lazy_flag_record holds where the next code is written, as
// translation knows it: the generators above set it after the operations they
// emit inline and after ADC and SBB; every call of a compiled function but
// the checked memory helpers forgets it (the function may record flags of
// its own or make the flags word current), and so does the start of a block.
// False when it is not known.
bool DYNREC_KnownRecordTag(uint32_t& tag);
void DYNREC_ForgetKnownRecord();

// List operations for the call about to be written at write_pos.
void DYNREC_RecordFlagCall(const void* flag_free, uint32_t tag);
void DYNREC_ReplaceFlagCalls(const void* flag_free, uint32_t tag);
void DYNREC_AppendFlagCall(const void* flag_free, uint32_t tag);
void DYNREC_DowngradePendingFlagCalls();
// Empties the list; the calls it held keep their flag recording.
void DYNREC_ForgetPendingFlagCalls();
void DYNREC_DowngradeFlagCall(uint8_t* position, const void* flag_free, uint32_t tag);

// What an instruction that is abandoned half-way must undo: the list as it
// was and every downgrade made since (the decode loop takes one before each
// instruction).
void DYNREC_CheckpointFlagCalls();
void DYNREC_RollBackFlagCalls();
