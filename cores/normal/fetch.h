// cores/normal/fetch.h -- how the normal core reads its instruction stream: a
// linear code pointer read through the guest-memory accessors (and so through
// the paging TLB), with no prefetch queue.
//
// A fetch policy is what the shared instruction handlers are instantiated over.
// Its members: the decoding record `decode`; FetchByte/Word/Dword at the code
// pointer; BeginInstruction (code pointer = CS base + EIP); CodeOffset (the EIP
// that follows the bytes read so far); RewindToInstruction (back to the first
// prefix, for a repeated string instruction cut at the end of the slice);
// AfterBranch (called after every instruction that moved CS:EIP itself);
// ExecuteString (the policy's string executor) and the two halves of the
// policy's effective-address table.
#pragma once

#include "cores/decode.h"
#include "cores/normal/corenormal.h"
#include "machine/memory.h"

struct NormalCoreFetch {
    static inline CoreDecodeState decode;
    static const EffectiveAddressFn* const address_table_16;
    static const EffectiveAddressFn* const address_table_32;

    static uint8_t FetchByte() { return MEM_ReadByte(decode.code_pointer++); }
    static uint16_t FetchWord()
    {
        const uint16_t value = MEM_ReadWord(decode.code_pointer);
        decode.code_pointer += 2;
        return value;
    }
    static uint32_t FetchDword()
    {
        const uint32_t value = MEM_ReadDword(decode.code_pointer);
        decode.code_pointer += 4;
        return value;
    }
    static void Skip(uint32_t bytes) { decode.code_pointer += bytes; }
    static void BeginInstruction() { decode.code_pointer = segment_bases[SEG_CS] + reg_eip; }
    static uint32_t CodeOffset() { return decode.code_pointer - segment_bases[SEG_CS]; }
    static void RewindToInstruction() { BeginInstruction(); }
    static void AfterBranch() { }
    static void ExecuteString(StringOpKind kind) { CORENORMAL_ExecuteString(kind); }
};
