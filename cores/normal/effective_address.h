// cores/normal/effective_address.h -- the 48 ModRM memory addressing forms as
// functions of a fetch policy, and the 512-entry table that indexes them by
// address size and ModRM byte. Every interpreter core with its own way of reading
// code bytes instantiates them over its own policy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "cores/decode.h"

namespace core_ea {

template <class P> using Result = EffectiveAddressOf<typename P::CodePointer>;

// A policy object reading at `code`, with the two operand segments in its record.
template <class P>
[[gnu::always_inline]] inline P At(
    typename P::CodePointer code, SegmentIndex default_segment, SegmentIndex stack_segment)
{
    P p;
    p.decode.code_pointer = code;
    p.decode.default_segment = default_segment;
    p.decode.stack_segment = stack_segment;
    return p;
}

// 16-bit forms (Intel SDM vol. 2, table 2-1): the offset is summed modulo 64 KB
// first, then the segment base is added as a 32-bit value.
template <class P, unsigned Mod, unsigned Rm>
[[gnu::always_inline]] inline Result<P> Address16Form(
    typename P::CodePointer code, SegmentIndex data, SegmentIndex stack)
{
    P p = At<P>(code, data, stack);
    auto& d = p.decode;
    uint16_t offset = 0;
    SegmentIndex segment = d.default_segment;
    switch (Rm) {
    case 0:
        offset = uint16_t(reg_bx + reg_si);
        break;
    case 1:
        offset = uint16_t(reg_bx + reg_di);
        break;
    case 2:
        offset = uint16_t(reg_bp + reg_si), segment = d.stack_segment;
        break;
    case 3:
        offset = uint16_t(reg_bp + reg_di), segment = d.stack_segment;
        break;
    case 4:
        offset = reg_si;
        break;
    case 5:
        offset = reg_di;
        break;
    case 6:
        if (Mod == 0)
            offset = p.FetchWord();
        else
            offset = reg_bp, segment = d.stack_segment;
        break;
    default:
        offset = reg_bx;
        break;
    }
    if (Mod == 1)
        offset = uint16_t(offset + int8_t(p.FetchByte()));
    else if (Mod == 2)
        offset = uint16_t(offset + p.FetchWord());
    return {segment_bases[segment] + offset, d.code_pointer};
}

// SIB byte (Intel SDM vol. 2, table 2-3). Base 5 with mod 0 is a bare displacement.
template <class P, unsigned Mod> [[gnu::always_inline]] inline LinearAddress ScaledIndex(P& p)
{
    auto& d = p.decode;
    const uint8_t sib = p.FetchByte();
    uint32_t address;
    switch (sib & 7) {
    case 4:
        address = segment_bases[d.stack_segment] + reg_esp;
        break;
    case 5:
        if (Mod == 0)
            address = segment_bases[d.default_segment] + p.FetchDword();
        else
            address = segment_bases[d.stack_segment] + reg_ebp;
        break;
    default:
        address = segment_bases[d.default_segment] + guest_registers.gpr[sib & 7].dword;
        break;
    }
    return address + (*corenormal_sib_index_regs[(sib >> 3) & 7] << (sib >> 6));
}

template <class P, unsigned Mod, unsigned Rm>
[[gnu::always_inline]] inline Result<P> Address32Form(
    typename P::CodePointer code, SegmentIndex data, SegmentIndex stack)
{
    P p = At<P>(code, data, stack);
    auto& d = p.decode;
    uint32_t address;
    if (Rm == 4)
        address = ScaledIndex<P, Mod>(p);
    else if (Rm == 5 && Mod == 0)
        return {segment_bases[d.default_segment] + p.FetchDword(), d.code_pointer};
    else if (Rm == 5)
        address = segment_bases[d.stack_segment] + reg_ebp;
    else
        address = segment_bases[d.default_segment] + guest_registers.gpr[Rm].dword;
    if (Mod == 1)
        address += uint32_t(int32_t(int8_t(p.FetchByte())));
    else if (Mod == 2)
        address += p.FetchDword();
    return {address, d.code_pointer};
}

// The most code bytes a form reads after its ModRM byte: SIB byte and
// displacement (a SIB form with mod 0 may have base 5 and so a disp32).
template <bool Is32, unsigned Mod, unsigned Rm> constexpr unsigned FormBytes()
{
    const unsigned sib = Is32 && Rm == 4 ? 1 : 0;
    const unsigned wide = Is32 ? 4 : 2;
    if (Mod == 1)
        return sib + 1;
    if (Mod == 2)
        return sib + wide;
    if ((Is32 && (Rm == 5 || Rm == 4)) || (!Is32 && Rm == 6))
        return sib + wide;
    return sib;
}

// The reader of a policy's fast path: bytes straight from a host pointer.
struct HostCodeReader {
    using CodePointer = uintptr_t;
    CoreDecodeStateOf<uintptr_t> decode;

    template <typename T> [[gnu::always_inline]] T FetchCode()
    {
        T value;
        std::memcpy(&value, reinterpret_cast<const void*>(decode.code_pointer), sizeof(T));
        decode.code_pointer += sizeof(T);
        return value;
    }
    [[gnu::always_inline]] uint8_t FetchByte() { return FetchCode<uint8_t>(); }
    [[gnu::always_inline]] uint16_t FetchWord() { return FetchCode<uint16_t>(); }
    [[gnu::always_inline]] uint32_t FetchDword() { return FetchCode<uint32_t>(); }
};

template <class P, bool Is32, unsigned Mod, unsigned Rm>
[[gnu::always_inline]] inline Result<P> Form(
    typename P::CodePointer code, SegmentIndex data, SegmentIndex stack)
{
    if constexpr (Is32)
        return Address32Form<P, Mod, Rm>(code, data, stack);
    else
        return Address16Form<P, Mod, Rm>(code, data, stack);
}

// The policy's own reads, kept out of line: the fast path then needs no
// registers saved around calls.
template <class P, bool Is32, unsigned Mod, unsigned Rm>
[[gnu::noinline]] Result<P> FormThrough(
    typename P::CodePointer code, SegmentIndex data, SegmentIndex stack)
{
    return Form<P, Is32, Mod, Rm>(code, data, stack);
}

// One table entry. A policy with HostBytes (code position, count: the host
// address of that many code bytes when they lie in host memory of one page,
// else 0) has them read from there, and only a form whose bytes it cannot
// give that way goes through the policy's own reads.
template <class P, bool Is32, unsigned Mod, unsigned Rm>
Result<P> Address(typename P::CodePointer code, SegmentIndex data, SegmentIndex stack)
{
    constexpr unsigned bytes = FormBytes<Is32, Mod, Rm>();
    if constexpr (bytes != 0 && requires { P::HostBytes(code, bytes); }) {
        if (const uintptr_t host = P::HostBytes(code, bytes)) {
            const Result<HostCodeReader> form
                = Form<HostCodeReader, Is32, Mod, Rm>(host, data, stack);
            return {form.address, typename P::CodePointer(code + (form.next - host))};
        }
        return FormThrough<P, Is32, Mod, Rm>(code, data, stack);
    } else {
        return Form<P, Is32, Mod, Rm>(code, data, stack);
    }
}

template <class P, std::size_t... I>
constexpr std::array<EffectiveAddressFnOf<typename P::CodePointer>, 48> Forms(
    std::index_sequence<I...>)
{
    return {{&Address<P, (I >= 24), (I % 24) / 8, I % 8>...}};
}

} // namespace core_ea

// Entries 0-255: 16-bit addressing by ModRM byte; 256-511: 32-bit addressing.
// Register forms (ModRM C0-FF) are null in both halves.
template <class P>
constexpr std::array<EffectiveAddressFnOf<typename P::CodePointer>, 512> CORE_BuildAddressTable()
{
    constexpr auto forms = core_ea::Forms<P>(std::make_index_sequence<48>());
    std::array<EffectiveAddressFnOf<typename P::CodePointer>, 512> table {};
    for (unsigned i = 0; i < 512; ++i) {
        const unsigned modrm = i & 0xFF;
        const unsigned mod = modrm >> 6;
        if (mod != 3)
            table[i] = forms[(i >> 8) * 24 + mod * 8 + (modrm & 7)];
    }
    return table;
}
