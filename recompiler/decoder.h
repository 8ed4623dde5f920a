// recompiler/decoder.h -- reading guest code for translation: the decoding
// state of the instruction being translated, the code fetch with the coverage
// bookkeeping that self-modifying code needs, immediates read through a
// pointer at run time, and the ModRM split.
//
// Every byte a block is built from is counted once in its page's coverage,
// so that a guest write to any of them finds translated code there. A fetch
// past the end of the page continues the block on the next page; when that
// page cannot be read without a fault, or cannot hold translated code, the
// fetch throws DynrecFetchRefused and the decode loop ends the block before
// the instruction (the normal core then runs it, with its own faults).
#pragma once

#include <cstdint>

#include "machine/cpu/registers.h"
#include "machine/types.h"

struct CacheBlock;
class CodePageHandlerDynRec;

struct DynrecDecodeState {
    uint32_t code = 0;        // linear address of the next code byte
    uint32_t code_start = 0;  // linear address of the block's first instruction
    uint32_t op_start = 0;    // first byte (first prefix) of the instruction being translated
    bool big_op = false;      // 32-bit operand size
    bool big_addr = false;    // 32-bit address size
    uint8_t rep = 0;          // 0 none, 1 after F2, 2 after F3
    uint32_t instr_count = 0; // instructions of the block so far, the current one included
    bool seg_override = false;
    SegmentIndex seg_index = SEG_DS;
    CacheBlock* block = nullptr;  // the block being written
    uint8_t* body = nullptr;      // its host code after the prologue
    CacheBlock* active = nullptr; // the record of the page being read: block or continuation
    CodePageHandlerDynRec* page_handler = nullptr;
    uint32_t page_number = 0; // linear page now being read
    uint32_t page_offset = 0; // next byte within it, 0..4096
    uint8_t* coverage = nullptr;
    uint8_t* invalidation = nullptr; // none until the page's first rewrite
    uint8_t modrm = 0;
    uint8_t mod = 0;
    uint8_t reg = 0;
    uint8_t rm = 0;
};
extern DynrecDecodeState dynrec_decode;

// Thrown by the fetches when the next byte cannot join the block.
struct DynrecFetchRefused { };

// Decoding of a new block `block` at linear `address` of `page`.
void DYNREC_BeginDecode(CodePageHandlerDynRec* page, LinearAddress address, CacheBlock* block);
// The per-instruction start: sizes from the code segment, prefixes cleared,
// one more instruction, op_start = code.
void DYNREC_StartInstruction();

// True when the byte at the fetch position may start an instruction or be one
// of its prefix or opcode bytes: not rewritten more than DYNREC_REWRITE_LIMIT
// times. Moves on to the next page first when the page is read to its end.
bool DYNREC_NextOpcodeByteUsable();

uint8_t DYNREC_FetchCodeByte();
uint16_t DYNREC_FetchCodeWord();
uint32_t DYNREC_FetchCodeDword();
// An immediate the guest has rewritten before (a byte of it has a non-zero
// rewrite count) and that lies within the page is read at run time: the
// result is true and `pointer` is the host address of its bytes, counted in
// the block's own counters instead of the page's coverage. Otherwise false
// with the immediate in `value`.
bool DYNREC_FetchByteOrPointer(uint32_t& value, const uint8_t*& pointer);
bool DYNREC_FetchWordOrPointer(uint32_t& value, const uint8_t*& pointer);
bool DYNREC_FetchDwordOrPointer(uint32_t& value, const uint8_t*& pointer);

// Whether an INC or DEC comes within the next few instructions, after
// nothing but moves (MOV, LEA), which leave the flags alone; a look at the
// bytes of the page being read that fetches nothing. Only a hint: the
// translators that use it stay right when it is wrong.
bool DYNREC_IncOrDecFollows();

// Whether the next instruction, at the fetch position within the page, sets
// all six flags from registers before anything can read them or fault: ADD,
// OR, AND, SUB, XOR or CMP with two register operands or of a register and
// an immediate (the AL and eAX forms and group 1), or SHL, SHR, SAL or
// SAR of a register by 1 or by a constant of 1-31 the guest has not
// rewritten; with `after_inc_dec` also INC and DEC of a register, which
// overwrite all but the CF that an INC or DEC leaves in the flags word. A
// look at the bytes that fetches nothing.
bool DYNREC_FlagsOverwrittenNext(bool after_inc_dec = false);

// The six arithmetic flags as the liveness look below counts them.
constexpr uint32_t DYNREC_FLAG_CF = 1;
constexpr uint32_t DYNREC_FLAGS_ALL = 0x3F; // CF, PF, AF, ZF, SF, OF
constexpr uint32_t DYNREC_FLAGS_BUT_CF = DYNREC_FLAGS_ALL & ~DYNREC_FLAG_CF;
constexpr uint32_t DYNREC_FLAGS_CF_OF = DYNREC_FLAG_CF | 0x20;

// Where the flags `written` (of the bits above) that the instruction just
// fetched sets are read: a look at the bytes ahead within the page that
// fetches nothing. `dead`: later instructions set them all again before
// anything reads them, within this block, or across a Jcc that ends it by
// jumping back to its first instruction and reads none of them: then the
// instructions from the block's start set them again, and `at_loop_exits`
// holds those the Jcc's way out and the exit of a used-up slice still take.
// Between may be only instructions this block translates that neither read
// the flags nor end it (moves, LEA, register pushes and pops, NOT, and the
// flag-writing ALU and shift forms, which count as writers), within the
// block's instruction limit, in bytes never rewritten before. A fault
// between the instruction and the writers finds in the flags word what it
// held before the instruction, as a downgraded record leaves it (the
// instruction restarts, and the writers set the flags again).
struct DynrecFlagLook {
    bool dead = false;
    uint32_t at_loop_exits = 0;
};
DynrecFlagLook DYNREC_LookAtFlags(uint32_t written);
// Dead with nothing taken at loop exits.
bool DYNREC_FlagsDeadAfter(uint32_t written);
// Whether the next instruction is a JZ, JNZ, JS or JNS back to the block's
// first instruction, from which the instructions set the flags `written`
// again before anything reads them.
bool DYNREC_LoopJccNext(uint32_t written);

// Fetches the ModRM byte and splits it into mod, reg and rm.
void DYNREC_FetchModrm();

// The fetch reached the end of its page: the block continues on the next
// linear page (a continuation record there). The page is probed with a
// checked read, so no guest fault runs in the middle of a translation.
void DYNREC_ContinueOnNextPage();

// The distance from the block's first instruction to the current one, in the
// width EIP is advanced by (cut to 16 bits in 16-bit code).
uint32_t DYNREC_EipAdvanceToInstruction();
