// The code fetch of the translator. Code bytes are read from the host memory
// of the code page being read (the page the paging tables gave for the linear
// page when the code page was found), so a fetch never goes through a page
// handler and never starts a nested run of the guest.
#include "recompiler/decoder.h"

#include <cstring>

#include "machine/cpu/cpu_globals.h"
#include "machine/paging.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "recompiler/translate_block.h"

DynrecDecodeState dynrec_decode;

namespace {

constexpr uint32_t PAGE_SIZE = 4096;

const uint8_t* PageBytes()
{
    return dynrec_decode.page_handler->host_memory;
}

// Counts `width` bytes at the fetch position in the page's coverage. A counter
// that would wrap refuses the fetch: the byte is already covered by 255
// blocks, and the decode loop ends this one before the instruction.
void Cover(uint32_t width)
{
    DynrecDecodeState& d = dynrec_decode;
    for (uint32_t i = 0; i < width; ++i) {
        if (d.coverage[d.page_offset + i] == UINT8_MAX)
            throw DynrecFetchRefused {};
    }
    for (uint32_t i = 0; i < width; ++i)
        ++d.coverage[d.page_offset + i];
}

template <typename T> T ReadAndAdvance()
{
    DynrecDecodeState& d = dynrec_decode;
    T value;
    std::memcpy(&value, PageBytes() + d.page_offset, sizeof(T));
    d.page_offset += sizeof(T);
    d.code += sizeof(T);
    return value;
}

// Multi-byte immediates within the page are counted in one step; those that
// run over the page end are fetched byte by byte, each counted in its page.
template <typename T> T FetchCode()
{
    DynrecDecodeState& d = dynrec_decode;
    if (d.page_offset + sizeof(T) > PAGE_SIZE) {
        T value = 0;
        for (uint32_t i = 0; i < sizeof(T); ++i)
            value = T(value | (T(DYNREC_FetchCodeByte()) << (8 * i)));
        return value;
    }
    Cover(sizeof(T));
    return ReadAndAdvance<T>();
}

bool Rewritten(uint32_t offset, uint32_t width)
{
    const uint8_t* const counts = dynrec_decode.invalidation;
    if (!counts)
        return false;
    for (uint32_t i = 0; i < width; ++i) {
        if (counts[offset + i])
            return true;
    }
    return false;
}

template <typename T> bool FetchOrPointer(uint32_t& value, const uint8_t*& pointer)
{
    DynrecDecodeState& d = dynrec_decode;
    if (sizeof(T) == 1 && d.page_offset >= PAGE_SIZE)
        DYNREC_ContinueOnNextPage();
    if (d.page_offset + sizeof(T) <= PAGE_SIZE && Rewritten(d.page_offset, sizeof(T))) {
        pointer = PageBytes() + d.page_offset;
        d.active->CountOwnBytes(uint16_t(d.page_offset), sizeof(T));
        d.page_offset += sizeof(T);
        d.code += sizeof(T);
        return true;
    }
    if constexpr (sizeof(T) == 1)
        value = DYNREC_FetchCodeByte();
    else
        value = FetchCode<T>();
    return false;
}

} // namespace

void DYNREC_BeginDecode(CodePageHandlerDynRec* page, LinearAddress address, CacheBlock* block)
{
    DynrecDecodeState& d = dynrec_decode;
    d = DynrecDecodeState {};
    d.code = address;
    d.code_start = address;
    d.op_start = address;
    d.block = block;
    d.active = block;
    d.page_handler = page;
    d.page_number = address >> 12;
    d.page_offset = address & 0xFFF;
    d.coverage = page->coverage;
    d.invalidation = page->invalidation.get();
}

void DYNREC_StartInstruction()
{
    DynrecDecodeState& d = dynrec_decode;
    d.big_op = cpu_state.code_big;
    d.big_addr = cpu_state.code_big;
    d.seg_override = false;
    d.seg_index = SEG_DS;
    d.rep = 0;
    ++d.instr_count;
    d.op_start = d.code;
}

bool DYNREC_NextOpcodeByteUsable()
{
    DynrecDecodeState& d = dynrec_decode;
    if (d.page_offset >= PAGE_SIZE)
        DYNREC_ContinueOnNextPage();
    return !d.invalidation || d.invalidation[d.page_offset] <= DYNREC_REWRITE_LIMIT;
}

uint8_t DYNREC_FetchCodeByte()
{
    DynrecDecodeState& d = dynrec_decode;
    if (d.page_offset >= PAGE_SIZE)
        DYNREC_ContinueOnNextPage();
    Cover(1);
    return ReadAndAdvance<uint8_t>();
}

uint16_t DYNREC_FetchCodeWord()
{
    return FetchCode<uint16_t>();
}

uint32_t DYNREC_FetchCodeDword()
{
    return FetchCode<uint32_t>();
}

bool DYNREC_FetchByteOrPointer(uint32_t& value, const uint8_t*& pointer)
{
    return FetchOrPointer<uint8_t>(value, pointer);
}

bool DYNREC_FetchWordOrPointer(uint32_t& value, const uint8_t*& pointer)
{
    return FetchOrPointer<uint16_t>(value, pointer);
}

bool DYNREC_FetchDwordOrPointer(uint32_t& value, const uint8_t*& pointer)
{
    return FetchOrPointer<uint32_t>(value, pointer);
}

void DYNREC_FetchModrm()
{
    DynrecDecodeState& d = dynrec_decode;
    d.modrm = DYNREC_FetchCodeByte();
    d.mod = d.modrm >> 6;
    d.reg = (d.modrm >> 3) & 7;
    d.rm = d.modrm & 7;
}

// The probe must not deliver its fault: the guest is not running. Whatever it
// recorded (CR2, the pending exception) is put back, and the normal core
// meets the fault itself when it runs the instruction.
void DYNREC_ContinueOnNextPage()
{
    DynrecDecodeState& d = dynrec_decode;
    const uint32_t next = d.page_number + 1;
    if (next >= PAGING_TLB_ENTRIES)
        throw DynrecFetchRefused {};
    const uint64_t cr2 = paging_tables.cr2;
    const uint32_t exception_number = cpu_state.exception_number;
    const uint32_t exception_error = cpu_state.exception_error;
    CodePageHandlerDynRec* page = nullptr;
    if (DYNREC_FindCodePage(next << 12, page, d.page_handler)) {
        paging_tables.cr2 = cr2;
        cpu_state.exception_number = exception_number;
        cpu_state.exception_error = exception_error;
        throw DynrecFetchRefused {};
    }
    if (!page)
        throw DynrecFetchRefused {};
    d.active = DYNREC_AttachContinuation(d.active, page);
    d.page_handler = page;
    d.page_number = next;
    d.page_offset = 0;
    d.coverage = page->coverage;
    d.invalidation = page->invalidation.get();
}

uint32_t DYNREC_EipAdvanceToInstruction()
{
    const uint32_t advance = dynrec_decode.op_start - dynrec_decode.code_start;
    return cpu_state.code_big ? advance : (advance & 0xFFFF);
}

namespace {

// A look at the bytes ahead of the fetch position within the page, which
// fetches nothing (the hints below).
struct Lookahead {
    uint32_t at = dynrec_decode.page_offset;
    bool big_op = cpu_state.code_big;
    bool big_addr = cpu_state.code_big;

    // Nothing to look at outside a translation (no page being read).
    bool Peek(uint32_t& byte)
    {
        if (at >= PAGE_SIZE || !dynrec_decode.page_handler)
            return false;
        byte = PageBytes()[at++];
        return true;
    }

    // Steps over a ModRM byte and its SIB byte and displacement; the ModRM's
    // reg field in `reg`.
    bool SkipModrm(uint32_t& reg)
    {
        uint32_t modrm = 0;
        if (!Peek(modrm))
            return false;
        reg = (modrm >> 3) & 7;
        const uint32_t mod = modrm >> 6;
        const uint32_t rm = modrm & 7;
        if (mod == 3)
            return true;
        if (big_addr) {
            uint32_t sib = 0;
            if (rm == 4 && !Peek(sib))
                return false;
            if (mod == 0 && (rm == 5 || (rm == 4 && (sib & 7) == 5)))
                at += 4;
            at += mod == 1 ? 1 : mod == 2 ? 4 : 0;
        } else {
            if (mod == 0 && rm == 6)
                at += 2;
            at += mod == 1 ? 1 : mod == 2 ? 2 : 0;
        }
        return at <= PAGE_SIZE;
    }

    // The next instruction's opcode byte after at most four prefixes, with
    // the operand and address sizes they give.
    bool Opcode(uint32_t& op)
    {
        big_op = big_addr = cpu_state.code_big;
        for (int prefixes = 0;; ++prefixes) {
            if (prefixes > 4 || !Peek(op))
                return false;
            if (op == 0x66)
                big_op = !cpu_state.code_big;
            else if (op == 0x67)
                big_addr = !cpu_state.code_big;
            else if (op != 0x26 && op != 0x2E && op != 0x36 && op != 0x3E && op != 0x64
                && op != 0x65)
                return true;
        }
    }
};

} // namespace

bool DYNREC_IncOrDecFollows()
{
    Lookahead ahead;
    for (int instruction = 0; instruction < 4; ++instruction) {
        uint32_t op = 0;
        if (!ahead.Opcode(op))
            return false;
        uint32_t modrm = 0;
        if (op >= 0x40 && op <= 0x4F)
            return true;
        if (op == 0xFE || op == 0xFF)
            return ahead.Peek(modrm) && ((modrm >> 3) & 7) <= 1;
        if (op >= 0xB0 && op <= 0xBF) { // MOV r, imm
            ahead.at += op < 0xB8 ? 1 : ahead.big_op ? 4 : 2;
            continue;
        }
        uint32_t reg = 0;
        if (((op < 0x88 || op > 0x8B) && op != 0x8D) || !ahead.SkipModrm(reg))
            return false;
    }
    return false;
}

namespace {

// The flags one instruction reads and writes, as far as the look ahead
// knows it; `through` false where it cannot look past it.
struct FlagEffect {
    bool through = false;
    uint32_t reads = 0;
    uint32_t writes = 0;
};

constexpr FlagEffect NEUTRAL {true, 0, 0};
constexpr FlagEffect STOP {};

FlagEffect Writes(uint32_t flags, uint32_t reads = 0)
{
    return {true, reads, flags};
}

// Group 2 with a count known from the code: ROL and ROR set CF and OF, RCL
// and RCR read CF as well, the shifts all six; a count of 0 sets nothing.
FlagEffect ShiftEffect(uint32_t sub, uint32_t count)
{
    if ((count & 0x1F) == 0)
        return sub == 2 || sub == 3 ? Writes(0, DYNREC_FLAG_CF) : NEUTRAL;
    if (sub < 2)
        return Writes(DYNREC_FLAGS_CF_OF);
    if (sub < 4)
        return Writes(DYNREC_FLAGS_CF_OF, DYNREC_FLAG_CF);
    return Writes(DYNREC_FLAGS_ALL);
}

// The effect of the instruction at the look's position, which it steps over.
FlagEffect NextEffect(Lookahead& ahead)
{
    const uint32_t start = ahead.at;
    uint32_t op = 0;
    uint32_t reg = 0;
    if (!ahead.Opcode(op))
        return STOP;
    const uint32_t operand = ahead.big_op ? 4 : 2;
    FlagEffect effect = STOP;
    if (op < 0x40 && (op & 7) <= 5) {
        // ADD, OR, ADC, SBB, AND, SUB, XOR, CMP; ADC and SBB read CF.
        const uint32_t group = op >> 3;
        effect = Writes(DYNREC_FLAGS_ALL, group == 2 || group == 3 ? DYNREC_FLAG_CF : 0);
        if ((op & 7) <= 3 && !ahead.SkipModrm(reg))
            return STOP;
        ahead.at += (op & 7) == 4 ? 1 : (op & 7) == 5 ? operand : 0;
    } else if (op >= 0x40 && op <= 0x4F) {
        effect = Writes(DYNREC_FLAGS_BUT_CF);
    } else if (op >= 0x50 && op <= 0x5F) {
        effect = NEUTRAL;
    } else if (op >= 0x80 && op <= 0x83) {
        if (!ahead.SkipModrm(reg))
            return STOP;
        effect = Writes(DYNREC_FLAGS_ALL, reg == 2 || reg == 3 ? DYNREC_FLAG_CF : 0);
        ahead.at += op == 0x81 ? operand : 1;
    } else if (op == 0x84 || op == 0x85) {
        if (!ahead.SkipModrm(reg))
            return STOP;
        effect = Writes(DYNREC_FLAGS_ALL);
    } else if ((op >= 0x86 && op <= 0x8B) || op == 0x8D) {
        if (!ahead.SkipModrm(reg))
            return STOP;
        effect = NEUTRAL;
    } else if (op >= 0x90 && op <= 0x99) {
        effect = NEUTRAL;
    } else if (op == 0xA8 || op == 0xA9) {
        effect = Writes(DYNREC_FLAGS_ALL);
        ahead.at += op == 0xA8 ? 1 : operand;
    } else if (op >= 0xB0 && op <= 0xBF) {
        effect = NEUTRAL;
        ahead.at += op < 0xB8 ? 1 : operand;
    } else if (op == 0xC0 || op == 0xC1) {
        if (!ahead.SkipModrm(reg))
            return STOP;
        uint32_t count = 0;
        if (ahead.at >= PAGE_SIZE || Rewritten(ahead.at, 1) || !ahead.Peek(count))
            return STOP;
        effect = ShiftEffect(reg, count);
    } else if (op == 0xD0 || op == 0xD1) {
        if (!ahead.SkipModrm(reg))
            return STOP;
        effect = ShiftEffect(reg, 1);
    } else if (op == 0xC6 || op == 0xC7) {
        if (!ahead.SkipModrm(reg) || reg != 0)
            return STOP;
        effect = NEUTRAL;
        ahead.at += op == 0xC6 ? 1 : operand;
    } else if (op == 0xF6 || op == 0xF7) {
        if (!ahead.SkipModrm(reg))
            return STOP;
        if (reg == 0) {
            effect = Writes(DYNREC_FLAGS_ALL);
            ahead.at += op == 0xF6 ? 1 : operand;
        } else if (reg == 2)
            effect = NEUTRAL;
        else if (reg == 3)
            effect = Writes(DYNREC_FLAGS_ALL);
    } else if (op == 0xFE || op == 0xFF) {
        if (!ahead.SkipModrm(reg))
            return STOP;
        if (reg <= 1)
            effect = Writes(DYNREC_FLAGS_BUT_CF);
    } else if (op == 0xF8 || op == 0xF9) {
        effect = Writes(DYNREC_FLAG_CF); // CLC, STC
    } else if (op == 0x0F) {
        if (!ahead.Peek(op))
            return STOP;
        if (op == 0xB6 || op == 0xB7 || op == 0xBE || op == 0xBF) {
            if (!ahead.SkipModrm(reg))
                return STOP;
            effect = NEUTRAL;
        }
    }
    if (!effect.through || ahead.at > PAGE_SIZE || Rewritten(start, ahead.at - start))
        return STOP;
    return effect;
}

} // namespace

namespace {

// The flags a condition (0-15, Jcc order) reads.
constexpr uint32_t FLAG_PF = 2;
constexpr uint32_t FLAG_ZF = 8;
constexpr uint32_t FLAG_SF = 16;
constexpr uint32_t FLAG_OF = 32;
constexpr uint32_t CONDITION_FLAGS[8] = {FLAG_OF, DYNREC_FLAG_CF, FLAG_ZF, DYNREC_FLAG_CF | FLAG_ZF,
    FLAG_SF, FLAG_PF, FLAG_SF | FLAG_OF, FLAG_ZF | FLAG_SF | FLAG_OF};

// A Jcc at the look's position, which it steps over: its condition, and
// whether it jumps to the block's first instruction (a loop of one block).
bool JccAt(Lookahead& ahead, unsigned& condition, bool& to_start)
{
    const DynrecDecodeState& d = dynrec_decode;
    const uint32_t start = ahead.at;
    uint32_t op = 0;
    if (!ahead.Opcode(op))
        return false;
    uint32_t displacement = 0;
    if (op >= 0x70 && op <= 0x7F) {
        uint32_t byte = 0;
        if (!ahead.Peek(byte))
            return false;
        displacement = uint32_t(int32_t(int8_t(byte)));
    } else if (op == 0x0F) {
        if (!ahead.Peek(op) || op < 0x80 || op > 0x8F)
            return false;
        for (unsigned i = 0; i < (ahead.big_op ? 4u : 2u); ++i) {
            uint32_t byte = 0;
            if (!ahead.Peek(byte))
                return false;
            displacement |= byte << (8 * i);
        }
        if (!ahead.big_op)
            displacement = uint32_t(int32_t(int16_t(displacement)));
    } else
        return false;
    if (Rewritten(start, ahead.at - start))
        return false;
    condition = op & 15;
    // From the block's first instruction to the one after the Jcc, as the
    // Jcc's translation measures it.
    const uint32_t distance = d.code - d.code_start + (ahead.at - d.page_offset);
    to_start = distance + displacement == 0 && d.active == d.block;
    return true;
}

// The look from the block's first instruction, within its page.
Lookahead AtBlockStart()
{
    Lookahead ahead;
    ahead.at = dynrec_decode.code_start & (PAGE_SIZE - 1);
    return ahead;
}

// Whether the instructions from the look's position set the flags `live`
// again before anything reads them, within a block's instruction limit, with
// no Jcc between.
bool SetAgain(Lookahead ahead, uint32_t live)
{
    for (uint32_t left = DYNREC_BLOCK_INSTRUCTIONS; left > 0; --left) {
        const FlagEffect effect = NextEffect(ahead);
        if (!effect.through || (effect.reads & live))
            return false;
        live &= ~effect.writes;
        if (!live)
            return true;
    }
    return false;
}

} // namespace

DynrecFlagLook DYNREC_LookAtFlags(uint32_t written)
{
    const DynrecDecodeState& d = dynrec_decode;
    if (d.instr_count >= DYNREC_BLOCK_INSTRUCTIONS || !written)
        return {};
    Lookahead ahead;
    uint32_t live = written;
    for (uint32_t left = DYNREC_BLOCK_INSTRUCTIONS - d.instr_count; left > 0; --left) {
        const Lookahead before = ahead;
        unsigned condition = 0;
        bool to_start = false;
        if (JccAt(ahead, condition, to_start)) {
            // A loop: the way round goes on at the block's start; the way
            // out, and the exit of a slice used up, take what is live here.
            if (!to_start || (CONDITION_FLAGS[condition >> 1] & live)
                || !SetAgain(AtBlockStart(), live))
                return {};
            return {true, live};
        }
        ahead = before;
        const FlagEffect effect = NextEffect(ahead);
        if (!effect.through || (effect.reads & live))
            return {};
        live &= ~effect.writes;
        if (!live)
            return {true, 0};
    }
    return {};
}

bool DYNREC_FlagsDeadAfter(uint32_t written)
{
    const DynrecFlagLook look = DYNREC_LookAtFlags(written);
    return look.dead && !look.at_loop_exits;
}

bool DYNREC_LoopJccNext(uint32_t written)
{
    Lookahead ahead;
    unsigned condition = 0;
    bool to_start = false;
    return JccAt(ahead, condition, to_start) && to_start
        && ((condition >> 1) == 2 || (condition >> 1) == 4) && SetAgain(AtBlockStart(), written);
}

bool DYNREC_FlagsOverwrittenNext(bool after_inc_dec)
{
    Lookahead ahead;
    uint32_t op = 0;
    if (!ahead.Opcode(op))
        return false;
    if (after_inc_dec && op >= 0x40 && op <= 0x4F)
        return true;
    uint32_t modrm = 0;
    if (op < 0x40 && (op & 7) <= 5) {
        const uint32_t group = op >> 3; // ADC and SBB read CF
        if (group == 2 || group == 3)
            return false;
        // AL or eAX with an immediate, or two registers.
        return (op & 7) >= 4 || (ahead.Peek(modrm) && (modrm >> 6) == 3);
    }
    if (op == 0x80 || op == 0x81 || op == 0x83) {
        // Group 1 with a register and an immediate, but for ADC and SBB.
        if (!ahead.Peek(modrm) || (modrm >> 6) != 3)
            return false;
        const uint32_t group = (modrm >> 3) & 7;
        return group != 2 && group != 3;
    }
    if (op != 0xC0 && op != 0xC1 && op != 0xD0 && op != 0xD1)
        return false;
    if (!ahead.Peek(modrm) || (modrm >> 6) != 3 || ((modrm >> 3) & 7) < 4)
        return false;
    if (op >= 0xD0)
        return true;
    uint32_t count = 0;
    return ahead.at < PAGE_SIZE && !Rewritten(ahead.at, 1) && ahead.Peek(count)
        && (count & 0x1F) != 0;
}
