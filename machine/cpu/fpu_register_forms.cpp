// The register forms of the escapes D9h, DBh, DDh and DFh: register copies and
// exchanges, sign and class operations, constants, the transcendental
// instructions, stack-pointer moves, FNCLEX/FNINIT and FNSTSW AX (Intel SDM
// vol. 2, opcode map tables ). Encodings that the 387
// leaves undefined, and those later processors added (FCOMI, FUCOMI, FCMOVcc),
// do nothing. FENI, FDISI and FSETPM are no-ops on a 387 as well.
#include "machine/cpu/fpu.h"
#include "machine/cpu/fpu_ops.h"
#include "machine/cpu/fpu_state.h"
#include "machine/cpu/host_x87.h"
#include "machine/cpu/registers.h"

namespace {

FpuRegister& St(uint32_t i)
{
    return fpu_state.regs[FPU_Sti(i)];
}

// The guest's control word as the host runs it: the precision and rounding
// control of the guest, every exception masked.
uint16_t GuestControlWord()
{
    return fpu_state.control_word_masked;
}

using HostUnaryFn = uint16_t (*)(FpuRegister*, uint16_t);
void Unary(HostUnaryFn fn, uint16_t defined = FPU_DEFINES_C1)
{
    if (FPU_IsEmpty(fpu_state.top)) {
        FPU_StackUnderflowInto(fpu_state.top);
        return;
    }
    FPU_MergeStatus(fn(&St(0), GuestControlWord()), defined);
}

using HostBinaryFn = uint16_t (*)(FpuRegister*, const FpuRegister*, const FpuRegister*, uint16_t);

// FSCALE: ST(0) = ST(0) op ST(1).
void IntoSt0(HostBinaryFn fn, uint16_t defined)
{
    if (FPU_IsEmpty(FPU_Sti(0)) || FPU_IsEmpty(FPU_Sti(1))) {
        FPU_StackUnderflowInto(FPU_Sti(0));
        return;
    }
    FPU_MergeStatus(fn(&St(0), &St(0), &St(1), GuestControlWord()), defined);
}

// FPREM, FPREM1. Operands they cannot reduce (a NaN, an infinite dividend, a
// zero divisor) give a NaN and no quotient bits: the x87 clears C1 and C2 and
// leaves C0 and C3 as they were, so they are the guest's, not what the host
// unit last held.
void Remainder(HostBinaryFn fn)
{
    if (FPU_IsEmpty(FPU_Sti(0)) || FPU_IsEmpty(FPU_Sti(1))) {
        FPU_StackUnderflowInto(FPU_Sti(0));
        return;
    }
    const uint16_t status = fn(&St(0), &St(0), &St(1), GuestControlWord());
    const FpuRegister& result = St(0);
    const bool nan = (result.sign_exponent & 0x7FFF) == 0x7FFF && (result.significand << 1) != 0;
    if (nan)
        FPU_MergeStatus(uint16_t(status & ~(FPU_SW_C1 | FPU_SW_C2)), FPU_SW_C1 | FPU_SW_C2);
    else
        FPU_MergeStatus(status, FPU_DEFINES_ALL);
}

// FYL2X, FYL2XP1, FPATAN: ST(1) = ST(1) op ST(0), then pop.
void IntoSt1AndPop(HostBinaryFn fn)
{
    if (FPU_IsEmpty(FPU_Sti(0)) || FPU_IsEmpty(FPU_Sti(1)))
        FPU_StackUnderflowInto(FPU_Sti(1));
    else
        FPU_MergeStatus(fn(&St(1), &St(0), &St(1), GuestControlWord()), FPU_DEFINES_C1);
    FPU_PopStack();
}

using HostConstantFn = uint16_t (*)(FpuRegister*, uint16_t);
constexpr HostConstantFn CONSTANTS[7] = {HostX87_Fld1, HostX87_Fldl2t, HostX87_Fldl2e,
    HostX87_Fldpi, HostX87_Fldlg2, HostX87_Fldln2, HostX87_Fldz};

// FPTAN and FSINCOS leave two results when the operand is in range: the lower
// one goes to ST(0), the upper one into the register above it, then the push.
using HostTwoResultFn = uint16_t (*)(FpuRegister*, FpuRegister*, uint16_t);
// FPTAN, FSINCOS and FXTRACT write ST(0) and push: an empty ST(0) (a stack
// underflow) or a full register above it (an overflow, the underflow taking
// precedence) puts the real indefinite in both places instead, as the x87's
// masked response does, and nothing is computed.
bool TwoResultsRefused()
{
    const uint32_t st0 = fpu_state.top;
    const uint32_t above = (st0 - 1) & 7;
    if (FPU_IsEmpty(st0)) {
        FPU_StackUnderflowInto(st0);
        fpu_state.top = above;
        FPU_StackUnderflowInto(above);
        return true;
    }
    if (!FPU_IsEmpty(above)) {
        fpu_state.regs[st0] = FPU_REAL_INDEFINITE;
        FPU_ReserveTop();
        return true;
    }
    return false;
}

void TwoResults(HostTwoResultFn fn)
{
    if (TwoResultsRefused())
        return;
    FpuRegister upper;
    const uint16_t status = fn(&St(0), &upper, GuestControlWord());
    FPU_MergeStatus(status, FPU_DEFINES_C1_C2);
    if (status & FPU_SW_C2)
        return;
    fpu_state.regs[(fpu_state.top - 1) & 7] = upper;
    FPU_ReserveTop();
}

} // namespace

void FPU_CopyRegister(uint32_t from, uint32_t to)
{
    if (FPU_IsEmpty(from)) {
        FPU_StackUnderflowInto(to);
        return;
    }
    fpu_state.regs[to] = fpu_state.regs[from];
    fpu_state.tags[to] = fpu_state.tags[from];
    FPU_ClearC1();
}

// Unlike FSTP (and its other encodings at DFh D0h-DFh) this encoding makes no
// stack underflow of an empty ST(0): the destination then keeps its value,
// and the pop happens all the same.
void FPU_StoreAndPopAlias(uint32_t to)
{
    const uint32_t st0 = FPU_Sti(0);
    if (!FPU_IsEmpty(st0))
        FPU_CopyRegister(st0, to);
    FPU_ClearC1();
    fpu_state.tags[st0] = FPU_TAG_EMPTY;
    fpu_state.top = (fpu_state.top + 1) & 7;
}

// An empty source is a stack underflow, which the x87 reports before a stack
// overflow: the new ST(0) takes the real indefinite.
void FPU_LoadRegister(uint32_t source)
{
    if (FPU_IsEmpty(source)) {
        fpu_state.top = (fpu_state.top - 1) & 7;
        FPU_StackUnderflowInto(fpu_state.top);
        return;
    }
    if (FPU_ReserveTop())
        return;
    FPU_CopyRegister(source, fpu_state.top);
}

void FPU_FreeRegister(uint32_t reg)
{
    fpu_state.tags[reg] = FPU_TAG_EMPTY;
}

// The x87 checks no tag here, so FFREEP ST(0) (the common use) is no stack
// underflow.
void FPU_FreeAndPop(uint32_t reg)
{
    fpu_state.tags[reg] = FPU_TAG_EMPTY;
    fpu_state.tags[fpu_state.top] = FPU_TAG_EMPTY;
    fpu_state.top = (fpu_state.top + 1) & 7;
}

void FPU_DecrementTop()
{
    fpu_state.top = (fpu_state.top - 1) & 7;
    FPU_ClearC1();
}

void FPU_IncrementTop()
{
    fpu_state.top = (fpu_state.top + 1) & 7;
    FPU_ClearC1();
}

void FPU_ClearExceptions()
{
    fpu_state.status_word &= 0x7F00;
}

void FPU_StoreStatusToAx()
{
    reg_ax = FPU_StatusWithTop();
}

// Rounded by the rounding control, C1 telling a round-up.
void FPU_LoadConstant(uint32_t index)
{
    if (FPU_ReserveTop())
        return;
    FPU_MergeStatus(CONSTANTS[index](&St(0), GuestControlWord()), FPU_DEFINES_C1);
    if (index == 6)
        fpu_state.tags[fpu_state.top] = FPU_TAG_ZERO;
}

void FPU_ChangeSign()
{
    Unary(HostX87_Fchs);
}
void FPU_Abs()
{
    Unary(HostX87_Fabs);
}
void FPU_Sqrt()
{
    Unary(HostX87_Fsqrt);
}
void FPU_RoundToInteger()
{
    Unary(HostX87_Frndint);
}
void FPU_Sine()
{
    Unary(HostX87_Fsin, FPU_DEFINES_C1_C2);
}
void FPU_Cosine()
{
    Unary(HostX87_Fcos, FPU_DEFINES_C1_C2);
}
void FPU_TwoToXMinus1()
{
    Unary(HostX87_F2xm1);
}

void FPU_Test()
{
    if (FPU_IsEmpty(fpu_state.top))
        FPU_CompareUnordered();
    else
        FPU_MergeStatus(HostX87_Ftst(&St(0), GuestControlWord()), FPU_DEFINES_ALL);
}

void FPU_Examine()
{
    FPU_MergeStatus(HostX87_Fxam(&St(0), GuestControlWord()), FPU_DEFINES_ALL);
    // The slot's contents know nothing of the tag: an empty register is
    // reported as such, with the sign of whatever the slot holds.
    if (fpu_state.tags[fpu_state.top] == FPU_TAG_EMPTY) {
        fpu_state.status_word &= uint16_t(~(FPU_SW_C3 | FPU_SW_C2 | FPU_SW_C0));
        fpu_state.status_word |= FPU_SW_C3 | FPU_SW_C0;
    }
}

void FPU_PartialRemainder()
{
    Remainder(HostX87_Fprem);
}
void FPU_PartialRemainderIeee()
{
    Remainder(HostX87_Fprem1);
}
void FPU_Scale()
{
    IntoSt0(HostX87_Fscale, FPU_DEFINES_C1);
}

void FPU_Yl2x()
{
    IntoSt1AndPop(HostX87_Fyl2x);
}
void FPU_Yl2xp1()
{
    IntoSt1AndPop(HostX87_Fyl2xp1);
}
void FPU_PartialArctangent()
{
    IntoSt1AndPop(HostX87_Fpatan);
}

void FPU_PartialTangent()
{
    TwoResults(HostX87_Fptan);
}
void FPU_SineCosine()
{
    TwoResults(HostX87_Fsincos);
}

void FPU_Extract()
{
    if (TwoResultsRefused())
        return;
    FpuRegister significand;
    FPU_MergeStatus(HostX87_Fxtract(&St(0), &significand, GuestControlWord()), FPU_DEFINES_C1);
    fpu_state.regs[(fpu_state.top - 1) & 7] = significand;
    FPU_ReserveTop();
}

namespace {
using FpuOperationFn = void (*)();

void LoadOne()
{
    FPU_LoadConstant(0);
}
void LoadL2t()
{
    FPU_LoadConstant(1);
}
void LoadL2e()
{
    FPU_LoadConstant(2);
}
void LoadPi()
{
    FPU_LoadConstant(3);
}
void LoadLg2()
{
    FPU_LoadConstant(4);
}
void LoadLn2()
{
    FPU_LoadConstant(5);
}
void LoadZero()
{
    FPU_LoadConstant(6);
}

// D9h E0h-FFh by ModRM - E0h; null where the 387 defines nothing.
constexpr FpuOperationFn D9_E0_FF[32] = {
    FPU_ChangeSign, FPU_Abs, nullptr, nullptr, FPU_Test, FPU_Examine, nullptr, nullptr, // E0
    LoadOne, LoadL2t, LoadL2e, LoadPi, LoadLg2, LoadLn2, LoadZero, nullptr,             // E8
    FPU_TwoToXMinus1, FPU_Yl2x, FPU_PartialTangent, FPU_PartialArctangent, FPU_Extract,
    FPU_PartialRemainderIeee, FPU_DecrementTop, FPU_IncrementTop, // F0
    FPU_PartialRemainder, FPU_Yl2xp1, FPU_Sqrt, FPU_SineCosine, FPU_RoundToInteger, FPU_Scale,
    FPU_Sine, FPU_Cosine, // F8
};
} // namespace

void FPU_Escape1Register(uint8_t modrm)
{
    const uint32_t i = FPU_ModrmRm(modrm);
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        FPU_LoadRegister(FPU_Sti(i));
        break;
    case 1:
        FPU_ExchangeRegisters(FPU_Sti(0), FPU_Sti(i));
        break;
    case 2:
        break; // FNOP and D1h-D7h
    case 3:
        FPU_StoreAndPopAlias(FPU_Sti(i));
        break;
    default:
        if (const FpuOperationFn operation = D9_E0_FF[modrm - 0xE0])
            operation();
        break;
    }
}

// DBh: only E2h (FNCLEX) and E3h (FNINIT) do something.
void FPU_Escape3Register(uint8_t modrm)
{
    if (modrm == 0xE2)
        FPU_ClearExceptions();
    else if (modrm == 0xE3)
        FPU_Reset();
}

void FPU_Escape5Register(uint8_t modrm)
{
    const uint32_t i = FPU_ModrmRm(modrm);
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        FPU_FreeRegister(FPU_Sti(i));
        break;
    case 1:
        FPU_ExchangeRegisters(FPU_Sti(0), FPU_Sti(i));
        break;
    case 2:
        FPU_CopyRegister(FPU_Sti(0), FPU_Sti(i));
        break;
    case 3:
        FPU_CopyRegister(FPU_Sti(0), FPU_Sti(i));
        FPU_PopStack();
        break;
    case 4:
        FPU_Compare(FPU_Sti(0), FPU_Sti(i), true);
        break;
    case 5:
        FPU_Compare(FPU_Sti(0), FPU_Sti(i), true);
        FPU_PopStack();
        break;
    default:
        break;
    }
}

void FPU_Escape7Register(uint8_t modrm)
{
    const uint32_t i = FPU_ModrmRm(modrm);
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        FPU_FreeAndPop(FPU_Sti(i));
        break;
    case 1:
        FPU_ExchangeRegisters(FPU_Sti(0), FPU_Sti(i));
        break;
    case 2:
    case 3:
        FPU_CopyRegister(FPU_Sti(0), FPU_Sti(i));
        FPU_PopStack();
        break;
    case 4:
        if (i == 0)
            FPU_StoreStatusToAx();
        break;
    default:
        break;
    }
}
