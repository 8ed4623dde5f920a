// Condition and flag-word helpers over the shared condition test and flag
// writers of the interpreter cores.
#include "recompiler/helpers_flags.h"

#include "cores/alu/condition.h"
#include "cores/alu/flag_write.h"

// Gives translated code one plain function per condition code and per single-flag instruction, so
// a call needs no selector argument. Each condition helper fixes its code as a template argument
// of ALU_ConditionOf and turns the bool into 1 or 0. The flag setters hand over to the shared
// writers and return a constant 0, which keeps them in the same uint32_t form as the tests.
// Nothing is stored here: all state lives in the lazy flags and the flags word behind the shared
// operations.
uint32_t DYNREC_ConditionO() noexcept
{
    return ALU_ConditionOf<COND_O>() ? 1 : 0;
}
uint32_t DYNREC_ConditionNO() noexcept
{
    return ALU_ConditionOf<COND_NO>() ? 1 : 0;
}
uint32_t DYNREC_ConditionB() noexcept
{
    return ALU_ConditionOf<COND_B>() ? 1 : 0;
}
uint32_t DYNREC_ConditionNB() noexcept
{
    return ALU_ConditionOf<COND_NB>() ? 1 : 0;
}
uint32_t DYNREC_ConditionZ() noexcept
{
    return ALU_ConditionOf<COND_Z>() ? 1 : 0;
}
uint32_t DYNREC_ConditionNZ() noexcept
{
    return ALU_ConditionOf<COND_NZ>() ? 1 : 0;
}
uint32_t DYNREC_ConditionBE() noexcept
{
    return ALU_ConditionOf<COND_BE>() ? 1 : 0;
}
uint32_t DYNREC_ConditionNBE() noexcept
{
    return ALU_ConditionOf<COND_NBE>() ? 1 : 0;
}
uint32_t DYNREC_ConditionS() noexcept
{
    return ALU_ConditionOf<COND_S>() ? 1 : 0;
}
uint32_t DYNREC_ConditionNS() noexcept
{
    return ALU_ConditionOf<COND_NS>() ? 1 : 0;
}
uint32_t DYNREC_ConditionP() noexcept
{
    return ALU_ConditionOf<COND_P>() ? 1 : 0;
}
uint32_t DYNREC_ConditionNP() noexcept
{
    return ALU_ConditionOf<COND_NP>() ? 1 : 0;
}
uint32_t DYNREC_ConditionL() noexcept
{
    return ALU_ConditionOf<COND_L>() ? 1 : 0;
}
uint32_t DYNREC_ConditionNL() noexcept
{
    return ALU_ConditionOf<COND_NL>() ? 1 : 0;
}
uint32_t DYNREC_ConditionLE() noexcept
{
    return ALU_ConditionOf<COND_LE>() ? 1 : 0;
}
uint32_t DYNREC_ConditionNLE() noexcept
{
    return ALU_ConditionOf<COND_NLE>() ? 1 : 0;
}

uint32_t DYNREC_Stc() noexcept
{
    ALU_SetCarry();
    return 0;
}

uint32_t DYNREC_Clc() noexcept
{
    ALU_ClearCarry();
    return 0;
}

uint32_t DYNREC_Cmc() noexcept
{
    ALU_ComplementCarry();
    return 0;
}

uint32_t DYNREC_Cld() noexcept
{
    ALU_SetDirection(false);
    return 0;
}

uint32_t DYNREC_Std() noexcept
{
    ALU_SetDirection(true);
    return 0;
}

uint32_t DYNREC_Sahf(uint32_t ax) noexcept
{
    // The shift brings AH down and the cast drops all above it, so bits 16-31 of the argument do
    // not matter: 0x12344567 passes 0x45.
    ALU_LoadFlagsFromAh(uint8_t(ax >> 8));
    return 0;
}
