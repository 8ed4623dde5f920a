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

// FST ST(i) and its kin: value and tag of ST(0) copied, C1 cleared. An empty
// ST(0) is a stack underflow: the destination takes the real indefinite.
void CopyStackRegister(uint32_t from, uint32_t to)
{
    if (FPU_IsEmpty(from)) {
        FPU_StackUnderflowInto(to);
        return;
    }
    fpu_state.regs[to] = fpu_state.regs[from];
    fpu_state.tags[to] = fpu_state.tags[from];
    FPU_ClearC1();
}

// D9h D8h-DFh, another encoding of FSTP ST(i). Unlike FSTP (and its other
// encodings at DFh D0h-DFh) it makes no stack underflow of an empty ST(0): the
// destination then keeps its value, and the pop happens all the same.
void StoreAndPopAlias(uint32_t i)
{
    const uint32_t st0 = FPU_Sti(0);
    if (!FPU_IsEmpty(st0))
        CopyStackRegister(st0, FPU_Sti(i));
    FPU_ClearC1();
    fpu_state.tags[st0] = FPU_TAG_EMPTY;
    fpu_state.top = (fpu_state.top + 1) & 7;
}

// FLD ST(i): the source is named before the push moves TOP. An empty source
// is a stack underflow, which the x87 reports before a stack overflow: the
// new ST(0) takes the real indefinite.
void LoadStackRegister(uint32_t i)
{
    const uint32_t source = FPU_Sti(i);
    if (FPU_IsEmpty(source)) {
        fpu_state.top = (fpu_state.top - 1) & 7;
        FPU_StackUnderflowInto(fpu_state.top);
        return;
    }
    if (FPU_ReserveTop())
        return;
    CopyStackRegister(source, fpu_state.top);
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

// FPREM, FPREM1, FSCALE: ST(0) = ST(0) op ST(1).
void IntoSt0(HostBinaryFn fn, uint16_t defined)
{
    if (FPU_IsEmpty(FPU_Sti(0)) || FPU_IsEmpty(FPU_Sti(1))) {
        FPU_StackUnderflowInto(FPU_Sti(0));
        return;
    }
    FPU_MergeStatus(fn(&St(0), &St(0), &St(1), GuestControlWord()), defined);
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

// D9h E8h-EEh: rounded by the rounding control, C1 telling a round-up.
void LoadConstant(uint32_t i)
{
    if (FPU_ReserveTop())
        return;
    FPU_MergeStatus(CONSTANTS[i](&St(0), GuestControlWord()), FPU_DEFINES_C1);
    if (i == 6)
        fpu_state.tags[fpu_state.top] = FPU_TAG_ZERO;
}

// D9h E0h-E7h.
void SignAndClass(uint32_t i)
{
    switch (i) {
    case 0:
        Unary(HostX87_Fchs);
        break;
    case 1:
        Unary(HostX87_Fabs);
        break;
    case 4:
        if (FPU_IsEmpty(fpu_state.top))
            FPU_CompareUnordered();
        else
            FPU_MergeStatus(HostX87_Ftst(&St(0), GuestControlWord()), FPU_DEFINES_ALL);
        break;
    case 5:
        FPU_MergeStatus(HostX87_Fxam(&St(0), GuestControlWord()), FPU_DEFINES_ALL);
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

// D9h F0h-F7h.
void TranscendentalsF0(uint32_t i)
{
    switch (i) {
    case 0:
        Unary(HostX87_F2xm1);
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
        if (TwoResultsRefused())
            break;
        FpuRegister significand;
        FPU_MergeStatus(HostX87_Fxtract(&St(0), &significand, GuestControlWord()), FPU_DEFINES_C1);
        fpu_state.regs[(fpu_state.top - 1) & 7] = significand;
        FPU_ReserveTop();
        break;
    }
    case 5:
        IntoSt0(HostX87_Fprem1, FPU_DEFINES_ALL);
        break;
    case 6:
        fpu_state.top = (fpu_state.top - 1) & 7;
        FPU_ClearC1();
        break;
    case 7:
        fpu_state.top = (fpu_state.top + 1) & 7;
        FPU_ClearC1();
        break;
    }
}

// D9h F8h-FFh.
void TranscendentalsF8(uint32_t i)
{
    switch (i) {
    case 0:
        IntoSt0(HostX87_Fprem, FPU_DEFINES_ALL);
        break;
    case 1:
        IntoSt1AndPop(HostX87_Fyl2xp1);
        break;
    case 2:
        Unary(HostX87_Fsqrt);
        break;
    case 3:
        TwoResults(HostX87_Fsincos);
        break;
    case 4:
        Unary(HostX87_Frndint);
        break;
    case 5:
        IntoSt0(HostX87_Fscale, FPU_DEFINES_C1);
        break;
    case 6:
        Unary(HostX87_Fsin, FPU_DEFINES_C1_C2);
        break;
    case 7:
        Unary(HostX87_Fcos, FPU_DEFINES_C1_C2);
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
        StoreAndPopAlias(i);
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
