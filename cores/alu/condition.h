// cores/alu/condition.h -- the sixteen conditions of Jcc, SETcc and CMOVcc.
//
// How a core uses it: pass the low four bits of the opcode (70-7F, 0F 80-8F,
// 0F 90-9F); the answer is computed from the lazy flags, asking only the
// getters the condition needs. Each odd code is the negation of the even one
// before it (Intel SDM vol. 1, appendix B).
#pragma once

#include <cstdint>

#include "machine/cpu/lazyflags.h"

enum AluConditionCode : uint32_t {
    COND_O = 0x0,
    COND_NO = 0x1,
    COND_B = 0x2,
    COND_NB = 0x3,
    COND_Z = 0x4,
    COND_NZ = 0x5,
    COND_BE = 0x6,
    COND_NBE = 0x7,
    COND_S = 0x8,
    COND_NS = 0x9,
    COND_P = 0xA,
    COND_NP = 0xB,
    COND_L = 0xC,
    COND_NL = 0xD,
    COND_LE = 0xE,
    COND_NLE = 0xF,
};

namespace alu_detail {

// SF differs from OF; both are reduced to truth values before the comparison.
inline bool Less()
{
    return LAZYFLAGS_Sign() != LAZYFLAGS_Overflow();
}

} // namespace alu_detail

inline bool ALU_Condition(uint32_t cc)
{
    switch (cc & 0xF) {
    case COND_O:
        return LAZYFLAGS_Overflow();
    case COND_NO:
        return !LAZYFLAGS_Overflow();
    case COND_B:
        return LAZYFLAGS_Carry();
    case COND_NB:
        return !LAZYFLAGS_Carry();
    case COND_Z:
        return LAZYFLAGS_Zero();
    case COND_NZ:
        return !LAZYFLAGS_Zero();
    case COND_BE:
        return LAZYFLAGS_Carry() || LAZYFLAGS_Zero();
    case COND_NBE:
        return !LAZYFLAGS_Carry() && !LAZYFLAGS_Zero();
    case COND_S:
        return LAZYFLAGS_Sign();
    case COND_NS:
        return !LAZYFLAGS_Sign();
    case COND_P:
        return LAZYFLAGS_Parity();
    case COND_NP:
        return !LAZYFLAGS_Parity();
    case COND_L:
        return alu_detail::Less();
    case COND_NL:
        return !alu_detail::Less();
    case COND_LE:
        return LAZYFLAGS_Zero() || alu_detail::Less();
    default:
        return !LAZYFLAGS_Zero() && !alu_detail::Less();
    }
}

// The same with the code known at compile time, for handlers generated per
// opcode.
template <uint32_t CC> inline bool ALU_ConditionOf()
{
    return ALU_Condition(CC);
}
