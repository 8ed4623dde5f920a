// cores/simple/fetch.h -- how the simple core reads its instruction stream: a
// host pointer into the guest RAM array, one plain load per code byte.
//
// The pointer is kept as a host address even when it lies beyond the array (code
// above the installed memory, or an instruction running off its end); every fetch
// compares it with the array's end, and a fetch that would read past the end goes
// through the memory accessors at the linear address instead, so the host never
// reads outside the array and such code behaves as on the normal core.
#pragma once

#include <cstdint>
#include <cstring>

#include "cores/decode.h"
#include "cores/normal/ops_string.h"
#include "cores/simple/coresimple.h"
#include "machine/memory.h"

struct SimpleCoreFetch {
    using CodePointer = const uint8_t*;
    using CodePosition = CodePointer;
    [[gnu::always_inline]] CodePosition Position() const { return decode.code_pointer; }
    [[gnu::always_inline]] void SetPosition(CodePosition position)
    {
        decode.code_pointer = position;
    }
    CoreDecodeStateOf<CodePointer> decode;
    // Host address of the RAM array and of its end, taken at the start of every
    // slice (the array is allocated once, when the machine is built).
    static inline uintptr_t ram_base = 0;
    static inline uintptr_t ram_end = 0;
    using AddressFn = EffectiveAddressFnOf<CodePointer>;
    static const AddressFn* const address_table_16;
    static const AddressFn* const address_table_32;

    static void TakeRam()
    {
        ram_base = reinterpret_cast<uintptr_t>(MEM_HostBase());
        ram_end = ram_base + uintptr_t(MEM_PageCount()) * MEM_PAGE_SIZE;
    }

    // Pointer arithmetic is done on the address so that a pointer past the array
    // is never formed by stepping an array pointer.
    [[gnu::always_inline]] uintptr_t At() const
    {
        return reinterpret_cast<uintptr_t>(decode.code_pointer);
    }
    [[gnu::always_inline]] void SetAt(uintptr_t at)
    {
        decode.code_pointer = reinterpret_cast<CodePointer>(at);
    }
    static LinearAddress Linear(uintptr_t at) { return LinearAddress(at - ram_base); }

    template <typename T> [[gnu::always_inline]] T Fetch()
    {
        const uintptr_t at = At();
        SetAt(at + sizeof(T));
        if (at + sizeof(T) <= ram_end) [[likely]] {
            T value;
            std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof(T));
            return value;
        }
        return ReadMem<T>(Linear(at));
    }

    [[gnu::always_inline]] uint8_t FetchByte() { return Fetch<uint8_t>(); }
    [[gnu::always_inline]] uint16_t FetchWord() { return Fetch<uint16_t>(); }
    [[gnu::always_inline]] uint32_t FetchDword() { return Fetch<uint32_t>(); }
    [[gnu::always_inline]] void Skip(uint32_t bytes) { SetAt(At() + bytes); }
    [[gnu::always_inline]] void BeginInstruction()
    {
        SetAt(ram_base + LinearAddress(segment_bases[SEG_CS] + reg_eip));
    }
    [[gnu::always_inline]] uint32_t CodeOffset() const
    {
        return Linear(At()) - segment_bases[SEG_CS];
    }
    [[gnu::always_inline]] void RewindToInstruction() { BeginInstruction(); }
    [[gnu::always_inline]] void AfterBranch() { }
    [[gnu::always_inline]] void ExecuteString(StringOpKind kind)
    {
        core_ops::ExecuteString<SimpleCoreFetch>(*this, kind);
    }
};
