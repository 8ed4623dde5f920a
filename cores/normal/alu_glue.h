// cores/normal/alu_glue.h -- the few ALU entry points the core frame itself
// needs outside the arithmetic handlers.
#pragma once

#include "cores/alu/arith.h"

// The flags of the last comparison of a repeated scan or compare: CMP first, second.
template <typename T>
inline void CORE_RecordCompare(T first, T second)
{
    ALU_Cmp<T>(first, second);
}
