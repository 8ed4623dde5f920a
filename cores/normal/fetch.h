// cores/normal/fetch.h -- how the normal core reads its instruction stream:
// through the guest-memory accessors (and so through the paging TLB), with no
// prefetch queue, and a window onto the host memory of the current code page.
//
// A fetch policy is what the shared instruction handlers are instantiated over;
// the run loop keeps one as a local and hands it to every handler by reference,
// so its record and code pointer can live in registers. Its members: the types
// CodePointer (the record's code pointer) and CodePosition (what its address
// functions take and return, with Position/SetPosition converting); the
// decoding record `decode`; FetchByte/Word/Dword at the code pointer;
// BeginInstruction (code pointer = CS base + EIP); CodeOffset (the EIP that
// follows the bytes read so far); RewindToInstruction (back to the first prefix,
// for a repeated string instruction cut at the end of the slice); AfterBranch
// (called after every instruction that moved CS:EIP itself); ExecuteString (the
// policy's string executor) and the two halves of the policy's
// effective-address table.
#pragma once

#include <cstring>

#include "cores/decode.h"
#include "cores/normal/corenormal.h"
#include "cores/normal/ops_string.h"
#include "machine/memory.h"
#include "machine/paging.h"

// What the normal core's address functions read SIB bytes and displacements
// through: a linear position and the memory accessors.
struct NormalAddressFetch {
    using CodePointer = LinearAddress;
    CoreDecodeState decode;

    template <typename T> [[gnu::always_inline]] T FetchCode()
    {
        const T value = ReadMem<T>(decode.code_pointer);
        decode.code_pointer += sizeof(T);
        return value;
    }
    [[gnu::always_inline]] uint8_t FetchByte() { return FetchCode<uint8_t>(); }
    [[gnu::always_inline]] uint16_t FetchWord() { return FetchCode<uint16_t>(); }
    [[gnu::always_inline]] uint32_t FetchDword() { return FetchCode<uint32_t>(); }

    // The host address of `count` code bytes at `linear` when they lie in host
    // memory of one page (what the accessors would read them from), else 0.
    [[gnu::always_inline]] static uintptr_t HostBytes(LinearAddress linear, unsigned count)
    {
        const uint8_t* host = PAGING_ReadHostPointer(linear);
        return host && (linear & (MEM_PAGE_SIZE - 1)) <= MEM_PAGE_SIZE - count
            ? reinterpret_cast<uintptr_t>(host)
            : 0;
    }
};

// The code window. The code pointer is a linear address plus `bias`; while the
// bytes to read end at or below `limit` they are host memory of the page the
// window was taken for (the bias is that page's TLB host bias), read with one
// load. Otherwise -- past the page's end, or a page without host memory, where
// the limit is 0 -- the fetch goes through the accessors and takes the window
// again. The window is taken at every transfer and whenever the TLB's links
// changed since (paging_tables.link_generation), so it never outlives the link
// it was made from.
struct NormalCodeWindow {
    uintptr_t bias = 0;
    uintptr_t limit = 0;
    uint32_t generation = 0;
};

// A window for the page of `linear`, and the code pointer for `linear` in it.
struct NormalCodeWindowAt {
    NormalCodeWindow window;
    uintptr_t code_pointer;
};
inline NormalCodeWindowAt CORENORMAL_WindowAt(LinearAddress linear)
{
    const uintptr_t bias = paging_tables.read_host[linear >> 12];
    const uintptr_t page_end = (uintptr_t(linear) | (MEM_PAGE_SIZE - 1)) + 1;
    return {{bias, bias ? bias + page_end : 0, paging_tables.link_generation}, bias + linear};
}

// A fetch the window does not cover: the value, and the window and code pointer
// after it. Out of line; it takes and returns everything by value.
template <typename T> struct NormalCodeFetchAcross {
    T value;
    NormalCodeWindowAt next;
};
template <typename T>
[[gnu::noinline]] NormalCodeFetchAcross<T> CORENORMAL_FetchAcross(LinearAddress linear)
{
    NormalCodeFetchAcross<T> result {T(0), CORENORMAL_WindowAt(linear)};
    const uintptr_t at = result.next.code_pointer;
    if (at + sizeof(T) <= result.next.window.limit)
        std::memcpy(&result.value, reinterpret_cast<const void*>(at), sizeof(T));
    else
        result.value = ReadMem<T>(linear); // a link it makes retakes the window
    result.next.code_pointer = at + sizeof(T);
    return result;
}

struct NormalCoreFetch {
    using CodePointer = uintptr_t;
    using CodePosition = LinearAddress;
    static constexpr bool keeps_code_pointer = true;
    CoreDecodeStateOf<uintptr_t, LinearAddress> decode;
    NormalCodeWindow window;
    static const EffectiveAddressFn* const address_table_16;
    static const EffectiveAddressFn* const address_table_32;

    [[gnu::always_inline]] LinearAddress Position() const
    {
        return LinearAddress(decode.code_pointer - window.bias);
    }
    [[gnu::always_inline]] void SetPosition(LinearAddress position)
    {
        decode.code_pointer = window.bias + position;
    }
    // Field by field: a copy of the whole record made the compiler store the
    // fields one by one and load them back as one wider value, which stalls
    // store forwarding on every branch.
    [[gnu::always_inline]] void TakeWindow(LinearAddress linear)
    {
        const NormalCodeWindowAt at = CORENORMAL_WindowAt(linear);
        window.bias = at.window.bias;
        window.limit = at.window.limit;
        window.generation = at.window.generation;
        decode.code_pointer = at.code_pointer;
    }

    template <typename T> [[gnu::always_inline]] T FetchCode()
    {
        const uintptr_t at = decode.code_pointer;
        if (at + sizeof(T) <= window.limit) [[likely]] {
            decode.code_pointer = at + sizeof(T);
            T value;
            std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof(T));
            return value;
        }
        const NormalCodeFetchAcross<T> across = CORENORMAL_FetchAcross<T>(Position());
        window = across.next.window;
        decode.code_pointer = across.next.code_pointer;
        return across.value;
    }
    [[gnu::always_inline]] uint8_t FetchByte() { return FetchCode<uint8_t>(); }
    [[gnu::always_inline]] uint16_t FetchWord() { return FetchCode<uint16_t>(); }
    [[gnu::always_inline]] uint32_t FetchDword() { return FetchCode<uint32_t>(); }
    [[gnu::always_inline]] void Skip(uint32_t bytes) { decode.code_pointer += bytes; }
    [[gnu::always_inline]] void BeginInstruction() { TakeWindow(segment_bases[SEG_CS] + reg_eip); }
    [[gnu::always_inline]] void KeepCodePointer()
    {
        if (window.generation != paging_tables.link_generation) [[unlikely]]
            TakeWindow(Position());
    }
    [[gnu::always_inline]] uint32_t CodeOffset() const
    {
        return Position() - segment_bases[SEG_CS];
    }
    [[gnu::always_inline]] void RewindToInstruction() { BeginInstruction(); }
    [[gnu::always_inline]] void AfterBranch() { }
    // Inline, so that a string instruction reaches its own loop directly.
    [[gnu::always_inline]] void ExecuteString(StringOpKind kind)
    {
        core_ops::ExecuteString<NormalCoreFetch>(*this, kind);
    }
};
