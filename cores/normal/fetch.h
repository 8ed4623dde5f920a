// cores/normal/fetch.h -- how the normal core reads its instruction stream: a
// linear code pointer read through the guest-memory accessors (and so through
// the paging TLB), with no prefetch queue.
//
// A fetch policy is what the shared instruction handlers are instantiated over;
// the run loop keeps one as a local and hands it to every handler by reference,
// so its record and code pointer can live in registers. Its members: the
// code-pointer type CodePointer; the decoding record `decode`; FetchByte/Word/Dword at the code
// pointer; BeginInstruction (code pointer = CS base + EIP); CodeOffset (the EIP
// that follows the bytes read so far); RewindToInstruction (back to the first
// prefix, for a repeated string instruction cut at the end of the slice);
// AfterBranch (called after every instruction that moved CS:EIP itself);
// ExecuteString (the policy's string executor) and the two halves of the
// policy's effective-address table.
#pragma once

#include "cores/decode.h"
#include "cores/normal/corenormal.h"
#include "cores/normal/ops_string.h"
#include "machine/memory.h"

struct NormalCoreFetch {
    using CodePointer = LinearAddress;
    static constexpr bool keeps_code_pointer = true;
    CoreDecodeState decode;
    static const EffectiveAddressFn* const address_table_16;
    static const EffectiveAddressFn* const address_table_32;

    [[gnu::always_inline]] uint8_t FetchByte() { return MEM_ReadByteInline(decode.code_pointer++); }
    [[gnu::always_inline]] uint16_t FetchWord()
    {
        const uint16_t value = MEM_ReadWordInline(decode.code_pointer);
        decode.code_pointer += 2;
        return value;
    }
    [[gnu::always_inline]] uint32_t FetchDword()
    {
        const uint32_t value = MEM_ReadDwordInline(decode.code_pointer);
        decode.code_pointer += 4;
        return value;
    }
    [[gnu::always_inline]] void Skip(uint32_t bytes) { decode.code_pointer += bytes; }
    [[gnu::always_inline]] void BeginInstruction()
    {
        decode.code_pointer = segment_bases[SEG_CS] + reg_eip;
    }
    [[gnu::always_inline]] uint32_t CodeOffset() const
    {
        return decode.code_pointer - segment_bases[SEG_CS];
    }
    [[gnu::always_inline]] void RewindToInstruction() { BeginInstruction(); }
    [[gnu::always_inline]] void AfterBranch() { }
    // Inline, so that a string instruction reaches its own loop directly.
    [[gnu::always_inline]] void ExecuteString(StringOpKind kind)
    {
        core_ops::ExecuteString<NormalCoreFetch>(*this, kind);
    }
};
