// The arithmetic escapes D8h, DAh, DCh and DEh: add, multiply, subtract and
// divide in both operand orders, and the ordered and unordered compares, with
// memory operands of four formats and register operands (Intel SDM vol. 2,
// FADD ... FDIVR, FCOM, FUCOM, opcode map table ). A memory
// operand goes to the host instruction in its own format, so that it is
// converted exactly, rounded once with the result, and chosen among NaNs as
// the x87 chooses; an empty register is a stack underflow.
#include "machine/cpu/fpu.h"
#include "machine/cpu/fpu_exact.h"
#include "machine/cpu/fpu_ops.h"
#include "machine/cpu/fpu_state.h"
#include "machine/cpu/host_x87.h"

namespace {

// One line of an arithmetic table: reg 2 compares, 3 compares and pops, the
// rest compute into dest.
void ApplyLine(uint32_t reg, FpuArithOp op, uint32_t dest, uint32_t source)
{
    const uint32_t st0 = FPU_Sti(0);
    const uint32_t other = dest == st0 ? source : dest;
    switch (reg) {
    case 2:
        FPU_Compare(st0, other, false);
        break;
    case 3:
        FPU_Compare(st0, other, false);
        FPU_PopStack();
        break;
    default:
        FPU_Arith(op, dest, source);
        break;
    }
}
} // namespace

template <FpuArithOp op> void FPU_ArithAs(uint32_t dest, uint32_t source)
{
    if (FPU_IsEmpty(dest) || FPU_IsEmpty(source)) {
        FPU_StackUnderflowInto(dest);
        return;
    }
    FpuRegister* d = &fpu_state.regs[dest];
    const FpuRegister* s = &fpu_state.regs[source];
    const uint16_t cw = fpu_state.control_word_masked;
    uint16_t status = 0;
    if constexpr (op == FpuArithOp::Add)
        status = HostX87_Fadd(d, d, s, cw);
    else if constexpr (op == FpuArithOp::Mul)
        status = HostX87_Fmul(d, d, s, cw);
    else if constexpr (op == FpuArithOp::Sub)
        status = HostX87_Fsub(d, d, s, cw);
    else if constexpr (op == FpuArithOp::Subr)
        status = HostX87_Fsub(d, s, d, cw);
    else if constexpr (op == FpuArithOp::Div)
        status = HostX87_Fdiv(d, d, s, cw);
    else
        status = HostX87_Fdiv(d, s, d, cw);
    FPU_MergeStatus(status, FPU_DEFINES_C1);
}
template void FPU_ArithAs<FpuArithOp::Add>(uint32_t, uint32_t);
template void FPU_ArithAs<FpuArithOp::Mul>(uint32_t, uint32_t);
template void FPU_ArithAs<FpuArithOp::Sub>(uint32_t, uint32_t);
template void FPU_ArithAs<FpuArithOp::Subr>(uint32_t, uint32_t);
template void FPU_ArithAs<FpuArithOp::Div>(uint32_t, uint32_t);
template void FPU_ArithAs<FpuArithOp::Divr>(uint32_t, uint32_t);

void FPU_Arith(FpuArithOp op, uint32_t dest, uint32_t source)
{
    switch (op) {
    case FpuArithOp::Add:
        FPU_ArithAs<FpuArithOp::Add>(dest, source);
        break;
    case FpuArithOp::Mul:
        FPU_ArithAs<FpuArithOp::Mul>(dest, source);
        break;
    case FpuArithOp::Sub:
        FPU_ArithAs<FpuArithOp::Sub>(dest, source);
        break;
    case FpuArithOp::Subr:
        FPU_ArithAs<FpuArithOp::Subr>(dest, source);
        break;
    case FpuArithOp::Div:
        FPU_ArithAs<FpuArithOp::Div>(dest, source);
        break;
    case FpuArithOp::Divr:
        FPU_ArithAs<FpuArithOp::Divr>(dest, source);
        break;
    }
}

void FPU_CompareUnordered()
{
    fpu_state.status_word |= FPU_SW_C3 | FPU_SW_C2 | FPU_SW_C0;
    FPU_StackUnderflow();
}

void FPU_Compare(uint32_t a, uint32_t b, bool unordered)
{
    if (FPU_IsEmpty(a) || FPU_IsEmpty(b)) {
        FPU_CompareUnordered();
        return;
    }
    const FpuRegister* x = &fpu_state.regs[a];
    const FpuRegister* y = &fpu_state.regs[b];
    // Ordinary values compare alike either way and raise nothing.
    if (FPU_IsOrdinary(*x) && FPU_IsOrdinary(*y)) {
        FPU_MergeStatus(HostX87_QuietCompare(x, y), FPU_DEFINES_ALL);
        return;
    }
    const uint16_t cw = fpu_state.control_word_masked;
    FPU_MergeStatus(unordered ? HostX87_Fucom(x, y, cw) : HostX87_Fcom(x, y, cw), FPU_DEFINES_ALL);
}

namespace {
using HostMemoryFn = uint16_t (*)(FpuRegister*, const FpuRegister*, uint16_t);

// By format, then by operation (FpuArithOp order), with the operand in its
// memory format.
constexpr HostMemoryFn MEMORY_ARITH[4][6] = {
    {HostX87_Real32Add, HostX87_Real32Mul, HostX87_Real32Sub, HostX87_Real32Subr, HostX87_Real32Div,
        HostX87_Real32Divr},
    {HostX87_Real64Add, HostX87_Real64Mul, HostX87_Real64Sub, HostX87_Real64Subr, HostX87_Real64Div,
        HostX87_Real64Divr},
    {HostX87_Int16Add, HostX87_Int16Mul, HostX87_Int16Sub, HostX87_Int16Subr, HostX87_Int16Div,
        HostX87_Int16Divr},
    {HostX87_Int32Add, HostX87_Int32Mul, HostX87_Int32Sub, HostX87_Int32Subr, HostX87_Int32Div,
        HostX87_Int32Divr},
};
constexpr HostMemoryFn MEMORY_COMPARE[4]
    = {HostX87_Real32Com, HostX87_Real64Com, HostX87_Int16Com, HostX87_Int32Com};

// The staged operand is a zero, normal or infinity of its format (integers
// always are), and the condition bits of comparing x with it.
bool IsOrdinaryOperand(const FpuRegister& staged, FpuMemoryFormat format)
{
    switch (format) {
    case FPU_FORMAT_REAL32:
        return FPU_IsOrdinaryReal32(uint32_t(staged.significand));
    case FPU_FORMAT_REAL64:
        return FPU_IsOrdinaryReal64(staged.significand);
    default:
        return true;
    }
}
using QuietCompareFn = uint16_t (*)(const FpuRegister*, const FpuRegister*);
constexpr QuietCompareFn QUIET_MEMORY_COMPARE[4] = {HostX87_QuietCompareReal32,
    HostX87_QuietCompareReal64, HostX87_QuietCompareInt16, HostX87_QuietCompareInt32};
} // namespace

void FPU_ArithOperand(FpuArithOp op, uint32_t dest, FpuMemoryFormat format)
{
    if (FPU_IsEmpty(dest)) {
        FPU_StackUnderflowInto(dest);
        return;
    }
    FPU_MergeStatus(MEMORY_ARITH[format][unsigned(op)](&fpu_state.regs[dest],
                        &fpu_state.regs[FPU_TRANSFER_SLOT], fpu_state.control_word_masked),
        FPU_DEFINES_C1);
}

void FPU_CompareOperand(uint32_t a, FpuMemoryFormat format)
{
    if (FPU_IsEmpty(a)) {
        FPU_CompareUnordered();
        return;
    }
    const FpuRegister& operand = fpu_state.regs[FPU_TRANSFER_SLOT];
    if (FPU_IsOrdinary(fpu_state.regs[a]) && IsOrdinaryOperand(operand, format)) {
        FPU_MergeStatus(
            QUIET_MEMORY_COMPARE[format](&fpu_state.regs[a], &operand), FPU_DEFINES_ALL);
        return;
    }
    // A compare leaves the register as it was: the host's copy is not taken back.
    FpuRegister value = fpu_state.regs[a];
    FPU_MergeStatus(MEMORY_COMPARE[format](
                        &value, &fpu_state.regs[FPU_TRANSFER_SLOT], fpu_state.control_word_masked),
        FPU_DEFINES_ALL);
}

void FPU_ApplyGroupOperation(uint8_t modrm, FpuMemoryFormat format)
{
    const uint32_t reg = FPU_ModrmReg(modrm);
    if (reg == 2 || reg == 3)
        FPU_CompareOperand(FPU_Sti(0), format);
    else
        FPU_ArithOperand(FPU_ST0_DEST_OPS[reg], FPU_Sti(0), format);
    if (reg == 3)
        FPU_PopStack();
}

void FPU_Escape0Memory(uint8_t modrm, LinearAddress address)
{
    FPU_FetchReal32(address);
    FPU_ApplyGroupOperation(modrm, FPU_FORMAT_REAL32);
}

void FPU_Escape2Memory(uint8_t modrm, LinearAddress address)
{
    FPU_FetchInt32(address);
    FPU_ApplyGroupOperation(modrm, FPU_FORMAT_INT32);
}

void FPU_Escape4Memory(uint8_t modrm, LinearAddress address)
{
    FPU_FetchReal64(address);
    FPU_ApplyGroupOperation(modrm, FPU_FORMAT_REAL64);
}

void FPU_Escape6Memory(uint8_t modrm, LinearAddress address)
{
    FPU_FetchInt16(address);
    FPU_ApplyGroupOperation(modrm, FPU_FORMAT_INT16);
}

// D8h: ST(0) = ST(0) op ST(i).
void FPU_Escape0Register(uint8_t modrm)
{
    const uint32_t reg = FPU_ModrmReg(modrm);
    ApplyLine(reg, FPU_ST0_DEST_OPS[reg], FPU_Sti(0), FPU_Sti(FPU_ModrmRm(modrm)));
}

// DAh: only E9h, FUCOMPP; the rest (FCMOVcc on later processors) is ignored.
void FPU_Escape2Register(uint8_t modrm)
{
    if (modrm != 0xE9)
        return;
    FPU_Compare(FPU_Sti(0), FPU_Sti(1), true);
    FPU_PopStack();
    FPU_PopStack();
}

// DCh: ST(i) = ST(i) op ST(0); /2 and /3 compare ST(0) with ST(i) as D8h does.
void FPU_Escape4Register(uint8_t modrm)
{
    const uint32_t reg = FPU_ModrmReg(modrm);
    ApplyLine(reg, FPU_STI_DEST_OPS[reg], FPU_Sti(FPU_ModrmRm(modrm)), FPU_Sti(0));
}

// DEh: as DCh followed by a pop; /3 is only FCOMPP (D9h), which pops twice.
void FPU_Escape6Register(uint8_t modrm)
{
    const uint32_t reg = FPU_ModrmReg(modrm);
    const uint32_t i = FPU_ModrmRm(modrm);
    if (reg == 3) {
        if (i != 1)
            return;
        FPU_Compare(FPU_Sti(0), FPU_Sti(1), false);
        FPU_PopStack();
        FPU_PopStack();
        return;
    }
    if (reg == 2)
        FPU_Compare(FPU_Sti(0), FPU_Sti(i), false);
    else
        FPU_Arith(FPU_STI_DEST_OPS[reg], FPU_Sti(i), FPU_Sti(0));
    FPU_PopStack();
}
