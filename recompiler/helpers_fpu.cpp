// The recompiler's x87 routines of the register stack, the register
// arithmetic and the operations on ST(0): each runs the interpreter FPU's
// operation under the guard of generated code.
#include "recompiler/helpers_fpu.h"

#include "machine/cpu/fpu_ops.h"
#include "machine/cpu/fpu_state.h"
#include "recompiler/helper_guard.h"

// Wraps the register-stack, arithmetic and ST(0) operations of the interpreter FPU in functions
// that generated code can call. Apart from the status word read, each body is a lambda run by
// DYNREC_Guard, so an abort inside the operation unwinds through the guard and not through
// generated code. Operands arrive as physical register indices, or not at all where the operation
// finds ST(0) itself. The memory-operand arithmetic depends on an earlier call having staged the
// operand in the transfer slot. Results stay in the shared FPU state.
void DYNREC_FpuPop()
{
    DYNREC_Guard([&] { FPU_PopStack(); });
}

// On the x87 this moves TOP alone. It is no substitute for a push, nor FpuIncTop for a pop,
// because the register tags stay as they are.
void DYNREC_FpuDecTop()
{
    DYNREC_Guard([&] { FPU_DecrementTop(); });
}

void DYNREC_FpuIncTop()
{
    DYNREC_Guard([&] { FPU_IncrementTop(); });
}

void DYNREC_FpuFree(uint32_t reg)
{
    DYNREC_Guard([&] { FPU_FreeRegister(reg); });
}

void DYNREC_FpuFreeAndPop(uint32_t reg)
{
    DYNREC_Guard([&] { FPU_FreeAndPop(reg); });
}

void DYNREC_FpuInit()
{
    DYNREC_Guard([&] { FPU_Reset(); });
}

void DYNREC_FpuClearExceptions()
{
    DYNREC_Guard([&] { FPU_ClearExceptions(); });
}

void DYNREC_FpuExchange(uint32_t a, uint32_t b)
{
    DYNREC_Guard([&] { FPU_ExchangeRegisters(a, b); });
}

// The source index comes first, the reverse of the (destination, source) order of the arithmetic
// helpers.
void DYNREC_FpuCopy(uint32_t from, uint32_t to)
{
    DYNREC_Guard([&] { FPU_CopyRegister(from, to); });
}

void DYNREC_FpuStoreAndPopAlias(uint32_t to)
{
    DYNREC_Guard([&] { FPU_StoreAndPopAlias(to); });
}

void DYNREC_FpuLoadRegister(uint32_t source)
{
    DYNREC_Guard([&] { FPU_LoadRegister(source); });
}

// Returns its value directly instead of working through a guarded lambda; it takes no operand and
// reaches no guest memory through an address argument.
uint32_t DYNREC_FpuStatusWithTop()
{
    return FPU_StatusWithTop();
}

void DYNREC_FpuAdd(uint32_t a, uint32_t b)
{
    DYNREC_Guard([&] { FPU_ArithAs<FpuArithOp::Add>(a, b); });
}

void DYNREC_FpuMul(uint32_t a, uint32_t b)
{
    DYNREC_Guard([&] { FPU_ArithAs<FpuArithOp::Mul>(a, b); });
}

void DYNREC_FpuSub(uint32_t a, uint32_t b)
{
    DYNREC_Guard([&] { FPU_ArithAs<FpuArithOp::Sub>(a, b); });
}

// The reversed form still writes to a, only the operand order changes: with a = 2 and b = 5,
// FpuSub leaves -3 in a and FpuSubr leaves 3.
void DYNREC_FpuSubr(uint32_t a, uint32_t b)
{
    DYNREC_Guard([&] { FPU_ArithAs<FpuArithOp::Subr>(a, b); });
}

void DYNREC_FpuDiv(uint32_t a, uint32_t b)
{
    DYNREC_Guard([&] { FPU_ArithAs<FpuArithOp::Div>(a, b); });
}

// With a = 2 and b = 8, FpuDiv leaves 0.25 in a and FpuDivr leaves 4.
void DYNREC_FpuDivr(uint32_t a, uint32_t b)
{
    DYNREC_Guard([&] { FPU_ArithAs<FpuArithOp::Divr>(a, b); });
}

void DYNREC_FpuCompare(uint32_t a, uint32_t b)
{
    DYNREC_Guard([&] { FPU_Compare(a, b, false); });
}

void DYNREC_FpuCompareUnordered(uint32_t a, uint32_t b)
{
    // The last argument is the only difference from FpuCompare. It selects the unordered compare,
    // which on the x87 does not signal an invalid operation for a quiet NaN.
    DYNREC_Guard([&] { FPU_Compare(a, b, true); });
}

// The operand must already be in the transfer slot, and format must name the layout it was fetched
// in: the cast to FpuMemoryFormat checks nothing, and a wrong value would read the same bytes as
// another type. The same holds for the other operand forms below.
void DYNREC_FpuAddOperand(uint32_t a, uint32_t format)
{
    DYNREC_Guard([&] { FPU_ArithOperand(FpuArithOp::Add, a, FpuMemoryFormat(format)); });
}

void DYNREC_FpuMulOperand(uint32_t a, uint32_t format)
{
    DYNREC_Guard([&] { FPU_ArithOperand(FpuArithOp::Mul, a, FpuMemoryFormat(format)); });
}

void DYNREC_FpuSubOperand(uint32_t a, uint32_t format)
{
    DYNREC_Guard([&] { FPU_ArithOperand(FpuArithOp::Sub, a, FpuMemoryFormat(format)); });
}

void DYNREC_FpuSubrOperand(uint32_t a, uint32_t format)
{
    DYNREC_Guard([&] { FPU_ArithOperand(FpuArithOp::Subr, a, FpuMemoryFormat(format)); });
}

void DYNREC_FpuDivOperand(uint32_t a, uint32_t format)
{
    DYNREC_Guard([&] { FPU_ArithOperand(FpuArithOp::Div, a, FpuMemoryFormat(format)); });
}

void DYNREC_FpuDivrOperand(uint32_t a, uint32_t format)
{
    DYNREC_Guard([&] { FPU_ArithOperand(FpuArithOp::Divr, a, FpuMemoryFormat(format)); });
}

void DYNREC_FpuCompareOperand(uint32_t a, uint32_t format)
{
    DYNREC_Guard([&] { FPU_CompareOperand(a, FpuMemoryFormat(format)); });
}

void DYNREC_FpuChangeSign()
{
    DYNREC_Guard([&] { FPU_ChangeSign(); });
}

void DYNREC_FpuAbs()
{
    DYNREC_Guard([&] { FPU_Abs(); });
}

void DYNREC_FpuTest()
{
    DYNREC_Guard([&] { FPU_Test(); });
}

void DYNREC_FpuExamine()
{
    DYNREC_Guard([&] { FPU_Examine(); });
}

void DYNREC_FpuSqrt()
{
    DYNREC_Guard([&] { FPU_Sqrt(); });
}

void DYNREC_FpuRoundInt()
{
    DYNREC_Guard([&] { FPU_RoundToInteger(); });
}

void DYNREC_FpuSin()
{
    DYNREC_Guard([&] { FPU_Sine(); });
}

void DYNREC_FpuCos()
{
    DYNREC_Guard([&] { FPU_Cosine(); });
}

// Computes 2 to the power ST(0), minus 1, so an input of 1 gives 1.
void DYNREC_Fpu2xm1()
{
    DYNREC_Guard([&] { FPU_TwoToXMinus1(); });
}

// The quotient is cut toward zero here and rounded to nearest in FpuPrem1: for 5 and 3, this one
// gives 2 and the other -1. Both are partial on the x87, so a guest repeats the instruction while
// C2 is set.
void DYNREC_FpuPrem()
{
    DYNREC_Guard([&] { FPU_PartialRemainder(); });
}

void DYNREC_FpuPrem1()
{
    DYNREC_Guard([&] { FPU_PartialRemainderIeee(); });
}

// The x87 cuts ST(1) to an integer before using it as the power of two: 3 scaled by 2.7 gives 12.
void DYNREC_FpuScale()
{
    DYNREC_Guard([&] { FPU_Scale(); });
}

// The x87 instruction itself pops after storing its result, so a caller must not add a FpuPop; the
// same goes for FpuYl2xp1 and FpuPatan.
void DYNREC_FpuYl2x()
{
    DYNREC_Guard([&] { FPU_Yl2x(); });
}

void DYNREC_FpuYl2xp1()
{
    DYNREC_Guard([&] { FPU_Yl2xp1(); });
}

void DYNREC_FpuPatan()
{
    DYNREC_Guard([&] { FPU_PartialArctangent(); });
}

void DYNREC_FpuSinCos()
{
    DYNREC_Guard([&] { FPU_SineCosine(); });
}

void DYNREC_FpuPtan()
{
    DYNREC_Guard([&] { FPU_PartialTangent(); });
}

void DYNREC_FpuExtract()
{
    DYNREC_Guard([&] { FPU_Extract(); });
}

// The constant numbers 0 to 6 in this group follow the x87 encoding order D9h E8h to EEh, so each
// is the low three bits of the second opcode byte: FLDPI is EBh, hence 3.
void DYNREC_FpuLoadOne()
{
    DYNREC_Guard([&] { FPU_LoadConstant(0); });
}

void DYNREC_FpuLoadL2t()
{
    DYNREC_Guard([&] { FPU_LoadConstant(1); });
}

void DYNREC_FpuLoadL2e()
{
    DYNREC_Guard([&] { FPU_LoadConstant(2); });
}

void DYNREC_FpuLoadPi()
{
    DYNREC_Guard([&] { FPU_LoadConstant(3); });
}

void DYNREC_FpuLoadLg2()
{
    DYNREC_Guard([&] { FPU_LoadConstant(4); });
}

void DYNREC_FpuLoadLn2()
{
    DYNREC_Guard([&] { FPU_LoadConstant(5); });
}

void DYNREC_FpuLoadZero()
{
    DYNREC_Guard([&] { FPU_LoadConstant(6); });
}
