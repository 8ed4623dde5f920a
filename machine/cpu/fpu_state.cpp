// x87 state: reset, the register stack, the control and tag words, and the
// environment and register images of FLDENV/FNSTENV and FRSTOR/FNSAVE.
//
// Image layouts: Intel SDM vol. 1, 8.1.10 (figures 8-9 to 8-12). The
// instruction and operand pointer fields are not emulated: FNSTENV leaves the
// guest's bytes there as they were and FLDENV ignores them. Reading an empty
// register, or pushing onto a full one, is a stack fault with the masked
// response of an invalid operation.
#include "machine/cpu/fpu_state.h"

#include <utility>

#include "frontend/console.h"
#include "machine/cpu/fpu.h"
#include "machine/cpu/fpu_guest_memory.h"
#include "machine/cpu/registers.h"

FpuState fpu_state;

namespace {
bool overflow_logged = false;
bool underflow_logged = false;

// Stack overflow and underflow are masked invalid operations (Intel SDM vol. 1,
// 8.5.1.1): IE and SF set, C1 tells which, the indefinite takes the value.
void StackFault(FpuRegister& slot, bool overflow)
{
    fpu_state.status_word |= FPU_SW_IE | FPU_SW_SF;
    if (overflow)
        fpu_state.status_word |= FPU_SW_C1;
    else
        FPU_ClearC1();
    slot = FPU_REAL_INDEFINITE;
    bool& logged = overflow ? overflow_logged : underflow_logged;
    if (!logged) {
        logged = true;
        CONSOLE_PrintLine(overflow ? "FPU stack overflow" : "FPU stack underflow");
    }
}

// 16-bit layout: three words at +0, +2, +4, the pointers up to +13. 32-bit
// layout: three dwords at +0, +4, +8, the pointers up to +27.
uint32_t EnvironmentSize()
{
    return cpu_state.code_big ? 28 : 14;
}

} // namespace

void FPU_SetControlWord(uint16_t value)
{
    fpu_state.control_word = value;
    fpu_state.control_word_masked = value | 0x3F;
    fpu_state.rounding_mode = (value >> 10) & 3;
}

void FPU_Reset()
{
    FPU_SetControlWord(FPU_DEFAULT_CONTROL_WORD);
    fpu_state.status_word = 0;
    fpu_state.top = 0;
    for (uint32_t i = 0; i < 8; ++i)
        fpu_state.tags[i] = FPU_TAG_EMPTY;
    fpu_state.tags[FPU_TRANSFER_SLOT] = FPU_TAG_VALID;
}

void FPU_Startup(Section* /*section*/)
{
    FPU_Reset();
}

void FPU_StackFaultAt(uint32_t physical, bool overflow)
{
    StackFault(fpu_state.regs[physical], overflow);
}

void FPU_StackUnderflow()
{
    FpuRegister ignored;
    StackFault(ignored, false);
}

void FPU_StackUnderflowInto(uint32_t dest)
{
    StackFault(fpu_state.regs[dest], false);
    fpu_state.tags[dest] = FPU_TAG_VALID;
}

void FPU_ExchangeRegisters(uint32_t a, uint32_t b)
{
    const bool empty_a = FPU_IsEmpty(a);
    const bool empty_b = FPU_IsEmpty(b);
    if (empty_a)
        FPU_StackUnderflowInto(a);
    if (empty_b)
        FPU_StackUnderflowInto(b);
    std::swap(fpu_state.regs[a], fpu_state.regs[b]);
    std::swap(fpu_state.tags[a], fpu_state.tags[b]);
    FPU_ClearC1();
}

uint16_t FPU_PackTagWord()
{
    uint16_t word = 0;
    for (uint32_t i = 0; i < 8; ++i)
        word |= uint16_t((fpu_state.tags[i] & 3) << (2 * i));
    return word;
}

uint16_t FPU_ContentsTagWord()
{
    uint16_t word = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t tag = FPU_TAG_EMPTY;
        if (!FPU_IsEmpty(i)) {
            const FpuRegister& r = fpu_state.regs[i];
            const uint32_t exponent = r.sign_exponent & 0x7FFF;
            const bool integer_bit = (r.significand >> 63) != 0;
            if (exponent == 0)
                tag = r.significand == 0 ? FPU_TAG_ZERO : FPU_TAG_SPECIAL;
            else if (exponent == 0x7FFF || !integer_bit)
                tag = FPU_TAG_SPECIAL;
            else
                tag = FPU_TAG_VALID;
        }
        word |= uint16_t(tag << (2 * i));
    }
    return word;
}

uint16_t FPU_StatusWithTop()
{
    fpu_state.status_word = uint16_t((fpu_state.status_word & ~FPU_SW_TOP) | (fpu_state.top << 11));
    return fpu_state.status_word;
}

void FPU_LoadControlWord(LinearAddress address)
{
    FPU_SetControlWord(MEM_ReadWord(address));
}

void FPU_LoadEnvironment(LinearAddress address)
{
    uint16_t control, status, tags;
    if (cpu_state.code_big) {
        control = uint16_t(MEM_ReadDword(address));
        status = uint16_t(MEM_ReadDword(address + 4));
        tags = uint16_t(MEM_ReadDword(address + 8));
    } else {
        control = MEM_ReadWord(address);
        status = MEM_ReadWord(address + 2);
        tags = MEM_ReadWord(address + 4);
    }
    FPU_SetControlWord(control);
    fpu_state.status_word = status;
    fpu_state.top = (status >> 11) & 7;
    for (uint32_t i = 0; i < 8; ++i)
        fpu_state.tags[i] = FpuTag((tags >> (2 * i)) & 3);
}

void FPU_SaveEnvironment(LinearAddress address)
{
    const uint16_t status = FPU_StatusWithTop();
    const uint16_t tags = FPU_ContentsTagWord();
    if (cpu_state.code_big) {
        // The reserved upper halves of the three dwords are stored as ones.
        MEM_WriteDword(address, 0xFFFF0000u | fpu_state.control_word);
        MEM_WriteDword(address + 4, 0xFFFF0000u | status);
        MEM_WriteDword(address + 8, 0xFFFF0000u | tags);
    } else {
        MEM_WriteWord(address, fpu_state.control_word);
        MEM_WriteWord(address + 2, status);
        MEM_WriteWord(address + 4, tags);
    }
}

void FPU_RestoreState(LinearAddress address)
{
    FPU_LoadEnvironment(address);
    const LinearAddress regs = address + EnvironmentSize();
    for (uint32_t k = 0; k < 8; ++k)
        FPU_ReadReal80(fpu_state.regs[FPU_Sti(k)], regs + 10 * k);
}

void FPU_SaveState(LinearAddress address)
{
    FPU_SaveEnvironment(address);
    const LinearAddress regs = address + EnvironmentSize();
    for (uint32_t k = 0; k < 8; ++k)
        FPU_WriteReal80(fpu_state.regs[FPU_Sti(k)], regs + 10 * k);
    FPU_Reset();
}
