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

// FST ST(i) and its kin: value and tag of ST(0) copied, C1 cleared.
void CopyStackRegister(uint32_t from, uint32_t to)
{
    fpu_state.regs[to] = fpu_state.regs[from];
    fpu_state.tags[to] = fpu_state.tags[from];
    FPU_ClearC1();
}

// FLD ST(i): the source is named before the push moves TOP.
void LoadStackRegister(uint32_t i)
{
    const uint32_t source = FPU_Sti(i);
    if (FPU_ReserveTop())
        return;
    CopyStackRegister(source, fpu_state.top);
}

using HostUnaryFn = uint16_t (*)(FpuRegister*, uint16_t);
void Unary(HostUnaryFn fn, uint16_t control_word)
{
    FPU_MergeStatus(fn(&St(0), control_word));
}

using HostBinaryFn = uint16_t (*)(FpuRegister*, const FpuRegister*, const FpuRegister*, uint16_t);

// FPREM, FPREM1, FSCALE: ST(0) = ST(0) op ST(1).
void IntoSt0(HostBinaryFn fn)
{
    FPU_MergeStatus(fn(&St(0), &St(0), &St(1), FPU_DEFAULT_CONTROL_WORD));
}

// FYL2X, FYL2XP1, FPATAN: ST(1) = ST(1) op ST(0), then pop.
void IntoSt1AndPop(HostBinaryFn fn)
{
    FPU_MergeStatus(fn(&St(1), &St(0), &St(1), FPU_DEFAULT_CONTROL_WORD));
    FPU_PopStack();
}

using HostConstantFn = void (*)(FpuRegister*);
constexpr HostConstantFn CONSTANTS[7] = {HostX87_Fld1, HostX87_Fldl2t, HostX87_Fldl2e,
    HostX87_Fldpi, HostX87_Fldlg2, HostX87_Fldln2, HostX87_Fldz};

// D9h E8h-EEh. The status is not merged: a constant load changes no flag.
void LoadConstant(uint32_t i)
{
    if (FPU_ReserveTop())
        return;
    CONSTANTS[i](&St(0));
    if (i == 6)
        fpu_state.tags[fpu_state.top] = FPU_TAG_ZERO;
}

// D9h E0h-E7h.
void SignAndClass(uint32_t i)
{
    switch (i) {
    case 0:
        Unary(HostX87_Fchs, FPU_DEFAULT_CONTROL_WORD);
        break;
    case 1:
        Unary(HostX87_Fabs, FPU_DEFAULT_CONTROL_WORD);
        break;
    case 4:
        FPU_MergeStatus(HostX87_Ftst(&St(0)));
        break;
    case 5:
        FPU_MergeStatus(HostX87_Fxam(&St(0)));
        // The slot's contents know nothing of the tag: an empty register is
        // reported as such, with the sign of whatever the slot holds.
        if (fpu_state.tags[fpu_state.top] == FPU_TAG_EMPTY) {
            fpu_state.status_word &= uint16_t(~(FPU_SW_C3 | FPU_SW_C2 | FPU_SW_C0));
            fpu_state.status_word |= FPU_SW_C3 | FPU_SW_C0;
        }
        break;
    default:
        break;
    }
}

// FPTAN and FSINCOS leave two results when the operand is in range: the lower
// one goes to ST(0), the upper one into the register above it, then the push.
using HostTwoResultFn = uint16_t (*)(FpuRegister*, FpuRegister*);
void TwoResults(HostTwoResultFn fn)
{
    FpuRegister upper;
    const uint16_t status = fn(&St(0), &upper);
    FPU_MergeStatus(status);
    if (status & FPU_SW_C2)
        return;
    fpu_state.regs[(fpu_state.top - 1) & 7] = upper;
    FPU_ReserveTop();
}

// D9h F0h-F7h.
void TranscendentalsF0(uint32_t i)
{
    switch (i) {
    case 0:
        Unary(HostX87_F2xm1, FPU_DEFAULT_CONTROL_WORD);
        break;
    case 1:
        IntoSt1AndPop(HostX87_Fyl2x);
        break;
    case 2:
        TwoResults(HostX87_Fptan);
        break;
    case 3:
        IntoSt1AndPop(HostX87_Fpatan);
        break;
    case 4: {
        FpuRegister significand;
        FPU_MergeStatus(HostX87_Fxtract(&St(0), &significand));
        fpu_state.regs[(fpu_state.top - 1) & 7] = significand;
        FPU_ReserveTop();
        break;
    }
    case 5:
        IntoSt0(HostX87_Fprem1);
        break;
    case 6:
        fpu_state.top = (fpu_state.top - 1) & 7;
        break;
    case 7:
        fpu_state.top = (fpu_state.top + 1) & 7;
        break;
    }
}

// D9h F8h-FFh.
void TranscendentalsF8(uint32_t i)
{
    switch (i) {
    case 0:
        IntoSt0(HostX87_Fprem);
        break;
    case 1:
        IntoSt1AndPop(HostX87_Fyl2xp1);
        break;
    case 2:
        Unary(HostX87_Fsqrt, fpu_state.control_word_masked);
        break;
    case 3:
        TwoResults(HostX87_Fsincos);
        break;
    case 4:
        Unary(HostX87_Frndint, fpu_state.control_word_masked);
        break;
    case 5:
        IntoSt0(HostX87_Fscale);
        break;
    case 6:
        Unary(HostX87_Fsin, FPU_DEFAULT_CONTROL_WORD);
        break;
    case 7:
        Unary(HostX87_Fcos, FPU_DEFAULT_CONTROL_WORD);
        break;
    }
}
} // namespace

void FPU_Escape1Register(uint8_t modrm)
{
    const uint32_t i = FPU_ModrmRm(modrm);
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        LoadStackRegister(i);
        break;
    case 1:
        FPU_ExchangeRegisters(FPU_Sti(0), FPU_Sti(i));
        break;
    case 2:
        break; // FNOP and D1h-D7h
    case 3:
        CopyStackRegister(FPU_Sti(0), FPU_Sti(i));
        FPU_PopStack();
        break;
    case 4:
        SignAndClass(i);
        break;
    case 5:
        if (i < 7)
            LoadConstant(i);
        break;
    case 6:
        TranscendentalsF0(i);
        break;
    case 7:
        TranscendentalsF8(i);
        break;
    }
}

// DBh: only E2h (FNCLEX) and E3h (FNINIT) do something.
void FPU_Escape3Register(uint8_t modrm)
{
    if (modrm == 0xE2)
        fpu_state.status_word &= 0x7F00;
    else if (modrm == 0xE3)
        FPU_Reset();
}

void FPU_Escape5Register(uint8_t modrm)
{
    const uint32_t i = FPU_ModrmRm(modrm);
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        fpu_state.tags[FPU_Sti(i)] = FPU_TAG_EMPTY;
        break;
    case 1:
        FPU_ExchangeRegisters(FPU_Sti(0), FPU_Sti(i));
        break;
    case 2:
        CopyStackRegister(FPU_Sti(0), FPU_Sti(i));
        break;
    case 3:
        CopyStackRegister(FPU_Sti(0), FPU_Sti(i));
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
        // FFREEP: frees ST(i) and moves TOP up. The x87 checks no tag here, so
        // FFREEP ST(0) (the common use) is no stack underflow.
        fpu_state.tags[FPU_Sti(i)] = FPU_TAG_EMPTY;
        fpu_state.tags[fpu_state.top] = FPU_TAG_EMPTY;
        fpu_state.top = (fpu_state.top + 1) & 7;
        break;
    case 1:
        FPU_ExchangeRegisters(FPU_Sti(0), FPU_Sti(i));
        break;
    case 2:
    case 3:
        CopyStackRegister(FPU_Sti(0), FPU_Sti(i));
        FPU_PopStack();
        break;
    case 4:
        if (i == 0)
            reg_ax = FPU_StatusWithTop();
        break;
    default:
        break;
    }
}
