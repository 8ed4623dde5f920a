// cores/normal/effective_address.h -- the 48 ModRM memory addressing forms as
// functions of a fetch policy, and the 512-entry table that indexes them by
// address size and ModRM byte. Every interpreter core with its own way of reading
// code bytes instantiates them over its own policy.
#pragma once

#include <array>
#include <cstddef>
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
Result<P> Address16(typename P::CodePointer code, SegmentIndex data, SegmentIndex stack)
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
Result<P> Address32(typename P::CodePointer code, SegmentIndex data, SegmentIndex stack)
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

template <class P, std::size_t... I>
constexpr std::array<EffectiveAddressFnOf<typename P::CodePointer>, 48> Forms(
    std::index_sequence<I...>)
{
    return {
        {(I < 24 ? &Address16<P, (I % 24) / 8, I % 8> : &Address32<P, (I % 24) / 8, I % 8>)...}};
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
