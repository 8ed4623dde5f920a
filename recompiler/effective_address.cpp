// Effective addresses of the ModRM and SIB forms (Intel SDM vol. 2, tables
// 2-1 to 2-3).
#include "recompiler/effective_address.h"

#include "machine/cpu/registers.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/entry_tests.h"

namespace {

// The address also identifies the register to the emitter, which uses the host register holding it
// if there is one. The mask keeps the index within the eight registers.
const uint32_t* Register(unsigned number)
{
    return &guest_registers.gpr[number & 7].dword;
}

// Returns where the base is stored, not its value, so the emitted code sees the base current when
// it runs.
const uint32_t* SegmentBase(SegmentIndex default_segment)
{
    const DynrecDecodeState& d = dynrec_decode;
    return &segment_bases[d.seg_override ? d.seg_index : default_segment];
}

// A displacement fixed at translation time, or one the code reads through a
// pointer when it runs (bytes the guest has rewritten before).
struct Displacement {
    int32_t value = 0;
    // When set, it takes precedence and value stays 0.
    const uint8_t* pointer = nullptr;
};

Displacement FetchDword()
{
    Displacement displacement;
    uint32_t value = 0;
    if (!DYNREC_FetchDwordOrPointer(value, displacement.pointer))
        displacement.value = int32_t(value);
    return displacement;
}

// A byte displacement is sign-extended, so F0h adds -16. With mod 0 nothing is fetched.
Displacement FetchDisplacement32()
{
    if (dynrec_decode.mod == 1)
        return {int8_t(DYNREC_FetchCodeByte()), nullptr};
    if (dynrec_decode.mod == 2)
        return FetchDword();
    return {};
}

void AddDisplacement(HostReg r, const Displacement& displacement)
{
    // The value behind a pointer is unknown now, so that add is emitted even if it may turn out to
    // be zero; a constant zero needs no code.
    if (displacement.pointer)
        DYNREC_EmitAddVariable(r, displacement.pointer);
    else if (displacement.value != 0)
        DYNREC_EmitAddImmediate(r, uint32_t(displacement.value));
}

// r = the displacement alone.
void LoadDisplacement(HostReg r, const Displacement& displacement)
{
    // Unlike in AddDisplacement, a zero must be loaded too, because r holds nothing yet.
    if (displacement.pointer)
        DYNREC_EmitLoadVariable(r, displacement.pointer, true);
    else
        DYNREC_EmitLoadImmediate(r, uint32_t(displacement.value));
}

void EmitAddress16(HostReg r, bool add_segment)
{
    const DynrecDecodeState& d = dynrec_decode;
    // This encoding is a bare 16-bit displacement without BP, hence DS as its default and not SS.
    if (d.mod == 0 && d.rm == 6) {
        DYNREC_EmitLoadImmediate(r, DYNREC_FetchCodeWord());
        if (add_segment)
            DYNREC_EmitAddVariable(r, SegmentBase(SEG_DS));
        return;
    }
    int32_t displacement = 0;
    if (d.mod == 1)
        displacement = int8_t(DYNREC_FetchCodeByte());
    else if (d.mod == 2)
        displacement = int16_t(DYNREC_FetchCodeWord());
    // By rm: BX+SI, BX+DI, BP+SI, BP+DI, SI, DI, BP, BX; the first term is
    // absent in the one-register forms.
    static constexpr int8_t FIRST[8] = {REG_EBX, REG_EBX, REG_EBP, REG_EBP, -1, -1, -1, -1};
    static constexpr uint8_t SECOND[8]
        = {REG_ESI, REG_EDI, REG_ESI, REG_EDI, REG_ESI, REG_EDI, REG_EBP, REG_EBX};
    // The sum in 32 bits from the host registers the guest registers live
    // in, cut to 16: one LEA, or a word load for a register alone.
    const void* const second = Register(SECOND[d.rm]);
    // The cut to 16 bits must come before the segment base is added: BX=FFFFh plus SI=2 gives
    // 10001h, which wraps to 0001h. The sum and plus calls emit nothing and return false for a
    // register not held in a host register, so these forms rely on BX, BP, SI and DI being held.
    if (FIRST[d.rm] >= 0) {
        DYNREC_EmitLoadRegisterSum(r, Register(unsigned(FIRST[d.rm])), second, displacement);
        DYNREC_EmitZeroExtendWord(r);
    } else if (displacement != 0) {
        DYNREC_EmitLoadRegisterPlus(r, second, displacement);
        DYNREC_EmitZeroExtendWord(r);
    } else {
        // The word load zero-extends, so no separate cut is needed.
        DYNREC_EmitLoadVariable(r, second, false);
    }
    if (add_segment) {
        const bool stack_based = d.rm == 2 || d.rm == 3 || d.rm == 6;
        DYNREC_EmitAddVariable(r, SegmentBase(stack_based ? SEG_SS : SEG_DS));
    }
}

void EmitSibAddress(HostReg r, bool add_segment)
{
    const DynrecDecodeState& d = dynrec_decode;
    const uint8_t sib = DYNREC_FetchCodeByte();
    // For example, SIB 4Bh splits into scale 1, index 1 and base 3, which is EBX + ECX * 2.
    const unsigned scale = sib >> 6;
    const unsigned index = (sib >> 3) & 7;
    const unsigned base = sib & 7;
    // Base 5 with mod 0 means no base but a dword displacement, which FetchDisplacement32 would
    // not fetch for mod 0.
    const bool has_base = !(base == 5 && d.mod == 0);
    const Displacement displacement = has_base ? FetchDisplacement32() : FetchDword();
    // Only the base selects SS; EBP as an index leaves the default at DS.
    const bool stack_based = has_base && (base == REG_ESP || base == REG_EBP);
    const uint32_t* const segment = SegmentBase(stack_based ? SEG_SS : SEG_DS);

    if (index != REG_ESP) {
        // The address sum takes one plain term besides the scaled index. The segment base gets
        // that place when it is wanted, and the guest base is then added afterwards; 32-bit
        // wrapping makes the order irrelevant. With a first term, r must not be esi, which the sum
        // may use for the index.
        const void* first = add_segment ? segment : has_base ? Register(base) : nullptr;
        const int32_t fixed = displacement.pointer ? 0 : displacement.value;
        DYNREC_EmitAddressSum(r, first, Register(index), scale, fixed);
        if (add_segment && has_base)
            DYNREC_EmitAddVariable(r, Register(base));
        if (displacement.pointer)
            DYNREC_EmitAddVariable(r, displacement.pointer);
        return;
    }
    // No index: as the forms without SIB.
    if (add_segment) {
        DYNREC_EmitLoadVariable(r, segment, true);
        if (has_base)
            DYNREC_EmitAddVariable(r, Register(base));
        AddDisplacement(r, displacement);
    } else if (has_base) {
        // The order of the tests matters: the LEA is tried only for a known nonzero displacement,
        // and when it returns false it has emitted nothing, so the plain load can start from
        // scratch.
        if (displacement.pointer || displacement.value == 0
            || !DYNREC_EmitLoadRegisterPlus(r, Register(base), displacement.value)) {
            DYNREC_EmitLoadVariable(r, Register(base), true);
            AddDisplacement(r, displacement);
        }
    } else {
        LoadDisplacement(r, displacement);
    }
}

void EmitAddress32(HostReg r, bool add_segment)
{
    const DynrecDecodeState& d = dynrec_decode;
    // rm 4 announces a SIB byte and does not name ESP, so ESP can be a base only through
    // EmitSibAddress.
    if (d.rm == 4) {
        EmitSibAddress(r, add_segment);
        return;
    }
    if (d.mod == 0 && d.rm == 5) {
        DYNREC_EmitLoadImmediate(r, DYNREC_FetchCodeDword());
        if (add_segment)
            DYNREC_EmitAddVariable(r, SegmentBase(SEG_DS));
        return;
    }
    // Fetched once, ahead of both paths below, since fetching consumes code bytes.
    const Displacement displacement = FetchDisplacement32();
    if (!displacement.pointer && displacement.value != 0
        && DYNREC_EmitLoadRegisterPlus(r, Register(d.rm), displacement.value)) {
        if (add_segment)
            DYNREC_EmitAddVariable(r, SegmentBase(d.rm == REG_EBP ? SEG_SS : SEG_DS));
        return;
    }
    if (add_segment) {
        // ESP needs no test here because rm 4 has already left for the SIB path.
        DYNREC_EmitLoadVariable(r, SegmentBase(d.rm == REG_EBP ? SEG_SS : SEG_DS), true);
        DYNREC_EmitAddVariable(r, Register(d.rm));
    } else {
        DYNREC_EmitLoadVariable(r, Register(d.rm), true);
    }
    AddDisplacement(r, displacement);
}

} // namespace

void DYNREC_EmitEffectiveAddress(HostReg r, bool add_segment)
{
    // With flat segments the linear address is the offset (FS and GS aside;
    // the form's default segment is DS or SS).
    const DynrecDecodeState& d = dynrec_decode;
    // Dropping the segment term also lets a held base, a held index and a fixed displacement fit
    // in one LEA.
    if (add_segment && DYNREC_SegmentBaseZero(d.seg_override ? d.seg_index : SEG_DS))
        add_segment = false;
    // Either path consumes the remaining operand bytes, so this runs once per operand, before any
    // immediate that follows is fetched.
    if (dynrec_decode.big_addr)
        EmitAddress32(r, add_segment);
    else
        EmitAddress16(r, add_segment);
}
