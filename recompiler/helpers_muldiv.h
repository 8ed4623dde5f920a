// recompiler/helpers_muldiv.h -- run-time helpers of MUL, IMUL, DIV and IDIV.
//
// The one-operand forms take the source operand and work on AL/AX, DX:AX or
// EDX:EAX themselves, as the shared operations of cores/alu/muldiv.h do: CF
// and OF tell whether the upper half is significant, MUL sets ZF from the low
// half, and the other flags are made current. The two- and three-operand IMUL
// helpers return the product (its low 16 or 32 bits are the destination) and
// set CF and OF. The divide helpers are the only arithmetic helpers that can
// fail: 1 with the divide error (exception 0, error code 0) pending and no
// register changed, decided before the host divides, or 0 when done.
#pragma once

#include <cstdint>

uint32_t DYNREC_Mul8(uint32_t source) noexcept;
uint32_t DYNREC_Mul16(uint32_t source) noexcept;
uint32_t DYNREC_Mul32(uint32_t source) noexcept;

uint32_t DYNREC_Imul8(uint32_t source) noexcept;
uint32_t DYNREC_Imul16(uint32_t source) noexcept;
uint32_t DYNREC_Imul32(uint32_t source) noexcept;

uint32_t DYNREC_ImulFlags16(uint32_t a, uint32_t b) noexcept;
uint32_t DYNREC_ImulFlags32(uint32_t a, uint32_t b) noexcept;

uint32_t DYNREC_Div8(uint32_t divisor) noexcept;
uint32_t DYNREC_Div16(uint32_t divisor) noexcept;
uint32_t DYNREC_Div32(uint32_t divisor) noexcept;
uint32_t DYNREC_Idiv8(uint32_t divisor) noexcept;
uint32_t DYNREC_Idiv16(uint32_t divisor) noexcept;
uint32_t DYNREC_Idiv32(uint32_t divisor) noexcept;

// CF = OF = 1, the shared tail of the multiplies that overflow.
uint32_t DYNREC_SetCarryOverflow() noexcept;
// Records the divide error as pending; returns 1.
uint32_t DYNREC_RaiseDivideError() noexcept;
