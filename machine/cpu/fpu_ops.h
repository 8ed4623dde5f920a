// machine/cpu/fpu_ops.h -- register-level x87 operations: what the escape
// decoders of the interpreter cores do, and what the recompiler's FPU routines
// call, so that both engines run one x87. Register arguments are physical
// indices (0-7, or the transfer slot where said); the operations that work on
// ST(0) and ST(1) read TOP themselves. None raises a guest exception: stack
// faults get the masked invalid-operation response.
#pragma once

#include <cstdint>

#include "machine/types.h"

// The ModRM fields the escape decoders use: reg (bits 3-5) and rm (bits 0-2).
inline uint32_t FPU_ModrmReg(uint8_t modrm)
{
    return (modrm >> 3) & 7;
}
inline uint32_t FPU_ModrmRm(uint8_t modrm)
{
    return modrm & 7;
}

enum class FpuArithOp : uint8_t { Add, Mul, Sub, Subr, Div, Divr };

// Operation of the reg field of the arithmetic escapes when ST(0) is the
// destination (D8h, the memory group) and when ST(i) is (DCh, DEh): the x87
// swaps the plain and reversed subtract and divide between the two (Intel SDM
// vol. 2, opcode map tables ). Fields 2 and 3 are the compares.
inline constexpr FpuArithOp FPU_ST0_DEST_OPS[8]
    = {FpuArithOp::Add, FpuArithOp::Mul, FpuArithOp::Add, FpuArithOp::Add, FpuArithOp::Sub,
        FpuArithOp::Subr, FpuArithOp::Div, FpuArithOp::Divr};
inline constexpr FpuArithOp FPU_STI_DEST_OPS[8]
    = {FpuArithOp::Add, FpuArithOp::Mul, FpuArithOp::Add, FpuArithOp::Add, FpuArithOp::Subr,
        FpuArithOp::Sub, FpuArithOp::Divr, FpuArithOp::Div};

// dest = dest op source (Subr and Divr: source op dest), physical indices or
// the transfer slot; guest rounding and precision, status merged.
void FPU_Arith(FpuArithOp op, uint32_t dest, uint32_t source);
// The same with the operation fixed, for a caller that knows it: one routine
// per operation (instantiated for each FpuArithOp).
template <FpuArithOp op> void FPU_ArithAs(uint32_t dest, uint32_t source);

// C3 C2 C0 from comparing slot a with slot b, status merged; `unordered` takes
// FUCOM, which raises IE only for signalling NaNs. An empty register is a
// stack underflow, which compares as unordered (FPU_CompareUnordered).
void FPU_Compare(uint32_t a, uint32_t b, bool unordered);
void FPU_CompareUnordered();

// The memory formats of the arithmetic group's operand.
enum FpuMemoryFormat : uint8_t {
    FPU_FORMAT_REAL32 = 0,
    FPU_FORMAT_REAL64 = 1,
    FPU_FORMAT_INT16 = 2,
    FPU_FORMAT_INT32 = 3,
};

// The operation on ST(0) and the operand staged raw in the transfer slot in
// `format` (FPU_Fetch*): dest must be ST(0)'s index; the compare leaves ST(0)
// as it is and does not pop.
void FPU_ArithOperand(FpuArithOp op, uint32_t dest, FpuMemoryFormat format);
void FPU_CompareOperand(uint32_t a, FpuMemoryFormat format);

// The arithmetic group of the memory forms of D8h, DAh, DCh and DEh between
// ST(0) and the operand staged raw in the transfer slot in `format`.
void FPU_ApplyGroupOperation(uint8_t modrm, FpuMemoryFormat format);

// FST ST(i) and its kin: value and tag copied, C1 cleared; an empty source is a
// stack underflow (the destination takes the real indefinite).
void FPU_CopyRegister(uint32_t from, uint32_t to);
// D9h D8h-DFh, the other encoding of FSTP ST(i): ST(0) into `to`, then the pop,
// with no stack underflow when ST(0) is empty.
void FPU_StoreAndPopAlias(uint32_t to);
// FLD ST(i) of the register `source`, named before the push.
void FPU_LoadRegister(uint32_t source);
// FFREE, and FFREEP (which also pops, checking no tag).
void FPU_FreeRegister(uint32_t reg);
void FPU_FreeAndPop(uint32_t reg);
// FDECSTP, FINCSTP: TOP moved, C1 cleared.
void FPU_DecrementTop();
void FPU_IncrementTop();
// FNCLEX: the exception flags, ES and B cleared; condition bits and TOP kept.
void FPU_ClearExceptions();
// FNSTSW AX.
void FPU_StoreStatusToAx();

// The constants of D9h E8h-EEh by their index: 0 FLD1, 1 FLDL2T, 2 FLDL2E,
// 3 FLDPI, 4 FLDLG2, 5 FLDLN2, 6 FLDZ; pushed, rounded by the rounding control.
void FPU_LoadConstant(uint32_t index);

// ST(0) = op ST(0).
void FPU_ChangeSign();
void FPU_Abs();
void FPU_Sqrt();
void FPU_RoundToInteger();
void FPU_Sine();
void FPU_Cosine();
void FPU_TwoToXMinus1();
// FTST and FXAM: condition bits only.
void FPU_Test();
void FPU_Examine();
// ST(0) = ST(0) op ST(1).
void FPU_PartialRemainder();
void FPU_PartialRemainderIeee();
void FPU_Scale();
// ST(1) = ST(1) op ST(0), then the pop.
void FPU_Yl2x();
void FPU_Yl2xp1();
void FPU_PartialArctangent();
// Two results, the second pushed: FPTAN, FSINCOS, FXTRACT.
void FPU_PartialTangent();
void FPU_SineCosine();
void FPU_Extract();

// FNSTENV: the environment stored, then every exception masked (Intel SDM
// vol. 2, FSTENV), as a handler that saved the environment expects.
void FPU_StoreEnvironmentAndMask(LinearAddress address);
