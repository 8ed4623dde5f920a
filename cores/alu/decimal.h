// cores/alu/decimal.h -- DAA, DAS, AAA, AAS, AAM and AAD.
//
// How a core uses it: call the operation; it works on AL/AX and sets its flags
// directly in the flags word (the record ends at LF_NONE). ALU_Aam returns true
// for an immediate of 0, having changed nothing: the core raises EXC_DIVIDE.
//
// The architecture defines CF and AF (and SF, ZF, PF for DAA, DAS, AAM, AAD);
// the rest are undefined in the Intel SDM. The rules below give the values a
// 386/486 produces, so programs that probe them see what they expect.
#pragma once

#include <cstdint>

#include "cores/alu/flag_write.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"

// DAA: OF is left as the instruction before it set it (made current first, so
// it does not depend on whether that instruction's flags were still pending).
inline void ALU_Daa()
{
    const uint8_t old = reg_al;
    const bool carry = LAZYFLAGS_Carry();
    const bool adjust = (old & 0x0F) > 9 || LAZYFLAGS_Adjust();
    LAZYFLAGS_Materialize();
    const bool high = old > 0x99 || carry;
    uint8_t al = old;
    if (high)
        al = static_cast<uint8_t>(al + 0x60);
    if (adjust)
        al = static_cast<uint8_t>(al + 6);
    reg_al = al;
    ALU_WriteFlags(FLAGBIT_CF | FLAGBIT_AF | FLAGBIT_SF | FLAGBIT_ZF | FLAGBIT_PF,
        ALU_FlagIf(high, FLAGBIT_CF) | ALU_FlagIf(adjust, FLAGBIT_AF) | ALU_SignZeroParity8(al));
}

// DAS: OF is set when the adjustment took AL from negative to non-negative.
inline void ALU_Das()
{
    const uint8_t old = reg_al;
    const bool carry = LAZYFLAGS_Carry();
    const bool adjust = (old & 0x0F) > 9 || LAZYFLAGS_Adjust();
    bool new_carry = false;
    uint8_t al = old;
    if (old > 0x99 || carry) {
        al = static_cast<uint8_t>(al - 0x60);
        new_carry = true;
    } else if (adjust) {
        new_carry = old <= 5; // the borrow of AL - 6
    }
    if (adjust)
        al = static_cast<uint8_t>(al - 6);
    reg_al = al;
    const bool overflow = (old & 0x80) != 0 && (al & 0x80) == 0;
    ALU_WriteFlags(FLAGMASK_ARITH,
        ALU_FlagIf(new_carry, FLAGBIT_CF) | ALU_FlagIf(adjust, FLAGBIT_AF)
            | ALU_FlagIf(overflow, FLAGBIT_OF) | ALU_SignZeroParity8(al));
}

// AAA: AX += 106h when the low digit is above 9 or AF is set; AL keeps its low
// digit. SF, ZF, OF and PF follow the processor's internal addition.
inline void ALU_Aaa()
{
    const uint8_t old = reg_al;
    const bool sign = old >= 0x7A && old <= 0xF9;
    bool carry, zero, overflow = false;
    if ((old & 0x0F) > 9) {
        overflow = (old & 0xF0) == 0x70;
        reg_ax = static_cast<uint16_t>(reg_ax + 0x106);
        carry = true;
        zero = reg_al == 0;
    } else if (LAZYFLAGS_Adjust()) {
        reg_ax = static_cast<uint16_t>(reg_ax + 0x106);
        carry = true;
        zero = false;
    } else {
        carry = false;
        zero = old == 0;
    }
    const uint32_t parity = parity_table[reg_al];
    reg_al &= 0x0F;
    ALU_WriteFlags(FLAGMASK_ARITH,
        ALU_FlagIf(carry, FLAGBIT_CF | FLAGBIT_AF) | ALU_FlagIf(sign, FLAGBIT_SF)
            | ALU_FlagIf(zero, FLAGBIT_ZF) | ALU_FlagIf(overflow, FLAGBIT_OF) | parity);
}

// AAS: AX -= 106h when the low digit is above 9 or AF is set; AL keeps its low
// digit.
inline void ALU_Aas()
{
    const uint8_t old = reg_al;
    bool carry, sign, overflow = false;
    if ((old & 0x0F) > 9) {
        sign = old > 0x85;
        reg_ax = static_cast<uint16_t>(reg_ax - 0x106);
        carry = true;
    } else if (LAZYFLAGS_Adjust()) {
        overflow = old >= 0x80 && old <= 0x85;
        sign = (static_cast<uint8_t>(old - 6) & 0x80) != 0;
        reg_ax = static_cast<uint16_t>(reg_ax - 0x106);
        carry = true;
    } else {
        sign = (old & 0x80) != 0;
        carry = false;
    }
    const uint8_t al = reg_al;
    reg_al &= 0x0F;
    ALU_WriteFlags(FLAGMASK_ARITH,
        ALU_FlagIf(carry, FLAGBIT_CF | FLAGBIT_AF) | ALU_FlagIf(sign, FLAGBIT_SF)
            | ALU_FlagIf(al == 0, FLAGBIT_ZF) | ALU_FlagIf(overflow, FLAGBIT_OF)
            | parity_table[al]);
}

// AAM ib: AH = AL / ib, AL = AL mod ib. True (nothing changed) for ib = 0.
[[nodiscard]] inline bool ALU_Aam(uint8_t base)
{
    if (base == 0)
        return true;
    const uint8_t old = reg_al;
    reg_ah = static_cast<uint8_t>(old / base);
    reg_al = static_cast<uint8_t>(old % base);
    ALU_WriteFlags(FLAGMASK_ARITH, ALU_SignZeroParity8(reg_al));
    return false;
}

// AAD ib: AL = AL + AH * ib (low byte), AH = 0.
inline void ALU_Aad(uint8_t base)
{
    const auto al = static_cast<uint8_t>(reg_al + reg_ah * base);
    reg_ax = al;
    ALU_WriteFlags(FLAGMASK_ARITH, ALU_SignZeroParity8(al));
}
