// cores/prefetch/fetch.h -- the prefetch core's fetch policy: every code byte
// comes from the instruction queue (cores/prefetch/queue.h), and the run loop's
// hooks keep the queue as the processor does. The opcode byte of a branch-type
// instruction, and #UD, leave the queue to be flushed before the next
// instruction's first fetch, in the same run or the next one: Jcc, CALL, RET,
// ENTER, LEAVE, INT, INTO, IRET, LOOP, JCXZ, JMP, every FF form and every 0F
// opcode, whether or not a branch is taken. Nothing else flushes it: not an
// exception of another instruction, an interrupt request between runs, a
// callback, HLT or the end of a run; CS:EIP that moved into the window then
// runs the queued bytes.
#pragma once

#include <array>

#include "cores/decode.h"
#include "cores/normal/ops_string.h"
#include "cores/prefetch/coreprefetch.h"
#include "cores/prefetch/queue.h"
#include "machine/cpu/registers.h"

// Whether an opcode index (opcode base + byte: below 400h) flushes the queue:
// the one-byte branch-type opcodes, and every index after 0F, the ones beyond
// the dispatch range included. The same in both operand-size halves.
inline constexpr std::array<bool, 0x400> prefetch_flushing_opcodes = [] {
    std::array<bool, 0x400> flushing {};
    for (const unsigned half : {0u, OPCODE_BASE_32}) {
        for (unsigned op = 0x70; op <= 0x7F; ++op)
            flushing[half + op] = true;
        for (const unsigned op : {0x9A, 0xC2, 0xC3, 0xFF})
            flushing[half + op] = true;
        for (unsigned op = 0xC8; op <= 0xCF; ++op)
            flushing[half + op] = true;
        for (unsigned op = 0xE0; op <= 0xE3; ++op)
            flushing[half + op] = true;
        for (unsigned op = 0xE8; op <= 0xEB; ++op)
            flushing[half + op] = true;
        for (unsigned op = 0; op < 0x100; ++op)
            flushing[half + OPCODE_BASE_0F + op] = true;
    }
    return flushing;
}();

struct PrefetchCoreFetch {
    using CodePointer = LinearAddress;
    using CodePosition = LinearAddress;
    static constexpr bool keeps_code_pointer = true;
    CoreDecodeState decode;
    // prefetch_queue.start, held here so that a fetch compares registers. The
    // queue changes only through this object's fetches and hooks, and through
    // the address functions' fetches (on objects of their own), after which
    // SetPosition takes it again.
    uint64_t window_start = prefetch_queue.start;
    static const EffectiveAddressFn* const address_table_16;
    static const EffectiveAddressFn* const address_table_32;

    [[gnu::always_inline]] LinearAddress Position() const { return decode.code_pointer; }
    [[gnu::always_inline]] void SetPosition(LinearAddress position)
    {
        decode.code_pointer = position;
        window_start = prefetch_queue.start;
    }
    [[gnu::always_inline]] uint8_t FetchByte()
    {
        return COREPREFETCH_FetchByte(decode.code_pointer, window_start);
    }
    [[gnu::always_inline]] uint16_t FetchWord()
    {
        return COREPREFETCH_FetchWord(decode.code_pointer, window_start);
    }
    [[gnu::always_inline]] uint32_t FetchDword()
    {
        return COREPREFETCH_FetchDword(decode.code_pointer, window_start);
    }
    // Bytes an instruction does not use (the displacement of a Jcc not taken)
    // still pass through the queue, as every code byte does.
    [[gnu::always_inline]] void Skip(uint32_t bytes)
    {
        if (bytes == 1)
            FetchByte();
        else if (bytes == 2)
            FetchWord();
        else
            FetchDword();
    }
    [[gnu::always_inline]] void BeginInstruction()
    {
        decode.code_pointer = segment_bases[SEG_CS] + reg_eip;
    }
    [[gnu::always_inline]] void KeepCodePointer() { }
    [[gnu::always_inline]] uint32_t CodeOffset() const
    {
        return decode.code_pointer - segment_bases[SEG_CS];
    }
    [[gnu::always_inline]] void RewindToInstruction() { BeginInstruction(); }
    [[gnu::always_inline]] void AfterBranch() { }
    [[gnu::always_inline]] void ExecuteString(StringOpKind kind)
    {
        core_ops::ExecuteString<PrefetchCoreFetch>(*this, kind);
    }

    // Run-loop hooks.
    [[gnu::always_inline]] void StartInstruction()
    {
        if (prefetch_invalidate_pending) {
            COREPREFETCH_Invalidate();
            window_start = PREFETCH_NO_WINDOW;
        }
    }
    [[gnu::always_inline]] void OpcodeByte(OpcodeIndex index)
    {
        prefetch_invalidate_pending = prefetch_flushing_opcodes[index];
    }
    [[gnu::always_inline]] void AfterInvalidOpcode() { prefetch_invalidate_pending = true; }
};
