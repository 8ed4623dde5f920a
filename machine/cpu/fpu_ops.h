// machine/cpu/fpu_ops.h -- register-level x87 operations shared by the escape
// decoders.
#pragma once

#include <cstdint>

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

// dest = dest op source (Subr and Divr: source op dest), physical indices or
// the transfer slot; guest rounding and precision, status merged.
void FPU_Arith(FpuArithOp op, uint32_t dest, uint32_t source);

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

// The arithmetic group of the memory forms of D8h, DAh, DCh and DEh between
// ST(0) and the operand staged raw in the transfer slot in `format`.
void FPU_ApplyGroupOperation(uint8_t modrm, FpuMemoryFormat format);
