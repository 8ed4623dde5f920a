// Multiply and divide helpers over the shared multiply and divide operations.
#include "recompiler/helpers_muldiv.h"

#include "cores/alu/muldiv.h"
#include "machine/cpu/registers.h"

// Narrows operands to the instruction's width and passes them to the shared multiply and divide
// operations. One-operand multiplies leave their result in the guest registers and return 0, while
// the truncated IMUL forms return the product. Divides turn a failure reported by the shared
// operation into a pending divide error, and generated code must test their return value before it
// goes on.
uint32_t DYNREC_Mul8(uint32_t source) noexcept
{
    ALU_Mul<uint8_t>(uint8_t(source));
    return 0;
}
uint32_t DYNREC_Mul16(uint32_t source) noexcept
{
    ALU_Mul<uint16_t>(uint16_t(source));
    return 0;
}
uint32_t DYNREC_Mul32(uint32_t source) noexcept
{
    ALU_Mul<uint32_t>(uint32_t(source));
    return 0;
}
uint32_t DYNREC_Imul8(uint32_t source) noexcept
{
    ALU_Imul<uint8_t>(uint8_t(source));
    return 0;
}
uint32_t DYNREC_Imul16(uint32_t source) noexcept
{
    ALU_Imul<uint16_t>(uint16_t(source));
    return 0;
}
uint32_t DYNREC_Imul32(uint32_t source) noexcept
{
    ALU_Imul<uint32_t>(uint32_t(source));
    return 0;
}

uint32_t DYNREC_ImulFlags16(uint32_t a, uint32_t b) noexcept
{
    // For 0x4000 times 4 the product 0x10000 does not fit, so the low half returned is 0 and CF
    // and OF are set.
    return ALU_ImulTruncated<uint16_t>(uint16_t(a), uint16_t(b));
}

uint32_t DYNREC_ImulFlags32(uint32_t a, uint32_t b) noexcept
{
    return ALU_ImulTruncated<uint32_t>(a, b);
}

uint32_t DYNREC_Div8(uint32_t divisor) noexcept
{
    // A true result means that the division cannot be done, either for a zero divisor or for a
    // quotient too wide: AX = 0x0200 divided by 1 gives 512, which AL cannot hold.
    return ALU_Div<uint8_t>(uint8_t(divisor)) ? DYNREC_RaiseDivideError() : 0;
}
uint32_t DYNREC_Div16(uint32_t divisor) noexcept
{
    return ALU_Div<uint16_t>(uint16_t(divisor)) ? DYNREC_RaiseDivideError() : 0;
}
uint32_t DYNREC_Div32(uint32_t divisor) noexcept
{
    return ALU_Div<uint32_t>(uint32_t(divisor)) ? DYNREC_RaiseDivideError() : 0;
}
uint32_t DYNREC_Idiv8(uint32_t divisor) noexcept
{
    return ALU_Idiv<uint8_t>(uint8_t(divisor)) ? DYNREC_RaiseDivideError() : 0;
}
uint32_t DYNREC_Idiv16(uint32_t divisor) noexcept
{
    return ALU_Idiv<uint16_t>(uint16_t(divisor)) ? DYNREC_RaiseDivideError() : 0;
}
uint32_t DYNREC_Idiv32(uint32_t divisor) noexcept
{
    return ALU_Idiv<uint32_t>(uint32_t(divisor)) ? DYNREC_RaiseDivideError() : 0;
}

uint32_t DYNREC_SetCarryOverflow() noexcept
{
    alu_detail::SetCarryOverflow(true);
    return 0;
}

uint32_t DYNREC_RaiseDivideError() noexcept
{
    return CPU_SetPendingFault(EXC_DIVIDE, 0) ? 1 : 0;
}
