// machine/cpu/host_x87.h -- the host processor's x87 unit, reached through g++
// inline assembly. Every guest FPU operation is the host instruction of the same
// name applied to 80-bit values held in 16-byte slots, so results, condition
// codes and exception flags are the x87's own (Intel SDM vol. 1, chapter 8).
//
// Each function (but the quiet forms at the end, for operations the caller
// knows to be exact) is one asm block that saves the host control word, loads the
// one it is given (the guest's precision and rounding control with every
// exception masked), loads its operands with 80-bit loads (exact), executes
// the instruction, reads the status word, stores the results with 80-bit
// stores and restores the saved control word. Nothing else runs under the
// guest's rounding or precision, and the host register stack is empty again
// afterwards. The result of each function is the host status word, whose
// exception flags are those the operation raised plus flags the guest's
// status word already holds (see HostX87_Run).
// Memory operands of the arithmetic group stay in their own format.
//
// x86-64 only: the operations use the x87 register stack, which the System V
// ABI leaves empty across calls; the clobber list tells the compiler so.
#pragma once

#include <cstdint>

#include "machine/cpu/fpu_state.h"

#if !defined(__GNUC__) || !(defined(__x86_64__) || defined(__i386__))
#error "the FPU needs an x86 host and a GNU-compatible compiler"
#endif

#define HOST_X87_CLOBBERS                                                                          \
    "ax", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// The control word: loaded only when the host's differs, and put back after
// the operation the same way (FLDCW costs more than the compare).
#define HOST_X87_ENTER                                                                             \
    "fnstcw %[saved]\n\tmovw %[saved], %%ax\n\tcmpw %[cw], %%ax\n\tje 8f\n\tfldcw %[cw]\n8:\n\t"
#define HOST_X87_LEAVE "\n\tmovw %[saved], %%ax\n\tcmpw %[cw], %%ax\n\tje 9f\n\tfldcw %[saved]\n9:"

// The exception flags of the host are sticky, and clearing them (FNCLEX)
// costs more than most operations; so does reading them before an operation,
// which waits for the one before. So the flags are read once, after the
// operation: when every flag the host holds then is already among the guest's
// accumulated flags, the status an operation returns (the host's flags, old
// and new) adds to the guest's exactly what the operation raised, the status
// merge only ever adding flags. Otherwise the status is in doubt (the
// operation raised a flag new to the guest, or the flag was left by other
// code or from before the guest cleared its own): the host's flags are
// cleared and the operation runs once more on the same inputs, which it
// leaves alone, so that its status holds only what it raised. Exceptions are
// masked, so the flags never change a result.
inline bool HostX87_InDoubt(uint16_t status)
{
    return (status & 0x003F & ~fpu_state.status_word) != 0;
}

// `operation` is one asm block that returns the host status word.
template <typename Operation> inline uint16_t HostX87_Run(Operation&& operation)
{
    const uint16_t status = operation();
    if (!HostX87_InDoubt(status)) [[likely]]
        return status;
    asm volatile("fnclex");
    return operation();
}

// Values are copied field by field, in the sizes of the host's two stores of
// FSTP m80 (a 16-byte copy of a value it just wrote would miss store
// forwarding).
inline void HostX87_Move(FpuRegister* to, const FpuRegister& from)
{
    to->significand = from.significand;
    to->sign_exponent = from.sign_exponent;
}

// The same for an operation that stores its result over one of its operands,
// straight into the register (the next operation mostly reads it at once, and
// a copy in between would delay it): a copy of what the register held is kept
// beside it, for the second run.
template <typename Operation>
inline uint16_t HostX87_RunInPlace(FpuRegister* result, Operation&& operation)
{
    FpuRegister before;
    HostX87_Move(&before, *result);
    const uint16_t status = operation();
    if (!HostX87_InDoubt(status)) [[likely]]
        return status;
    HostX87_Move(result, before);
    asm volatile("fnclex");
    return operation();
}

// One operand, replaced by the result (FCHS, FSQRT, FRNDINT, FSIN ...).
#define HOST_X87_UNARY(name, insn)                                                                 \
    inline uint16_t name(FpuRegister* value, uint16_t control_word)                                \
    {                                                                                              \
        return HostX87_RunInPlace(value, [&] {                                                     \
            uint16_t saved, status;                                                                \
            asm volatile(HOST_X87_ENTER "fldt %[v]\n\t" insn                                       \
                                        "\n\tfnstsw %[st]\n\tfstpt %[v]" HOST_X87_LEAVE            \
                         : [v] "+m"(*value), [saved] "=m"(saved), [st] "=m"(status)                \
                         : [cw] "m"(control_word)                                                  \
                         : HOST_X87_CLOBBERS);                                                     \
            return status;                                                                         \
        });                                                                                        \
    }

// result = x op y, with x on top of the host stack and y below it. `cleanup`
// pops whatever the instruction left below the result: one slot for the
// plain forms, nothing for FYL2X, FYL2XP1 and FPATAN, which pop once
// themselves.
#define HOST_X87_TWO_OPERAND(name, insn, cleanup)                                                  \
    inline uint16_t name(                                                                          \
        FpuRegister* result, const FpuRegister* x, const FpuRegister* y, uint16_t control_word)    \
    {                                                                                              \
        return HostX87_RunInPlace(result, [&] {                                                    \
            uint16_t saved, st;                                                                    \
            asm volatile(HOST_X87_ENTER "fldt %[y]\n\tfldt %[x]\n\t" insn                          \
                                        "\n\tfnstsw %[st]\n\tfstpt %[out]" cleanup HOST_X87_LEAVE  \
                         : [out] "=m"(*result), [saved] "=m"(saved), [st] "=m"(st)                 \
                         : [cw] "m"(control_word), [x] "m"(*x), [y] "m"(*y)                        \
                         : HOST_X87_CLOBBERS);                                                     \
            return st;                                                                             \
        });                                                                                        \
    }
#define HOST_X87_BINARY(name, insn)     HOST_X87_TWO_OPERAND(name, insn, "\n\tfstp %%st(0)")
#define HOST_X87_BINARY_POP(name, insn) HOST_X87_TWO_OPERAND(name, insn, "")

// Flags only: x on top, y below, both popped by the instruction.
#define HOST_X87_COMPARE(name, insn)                                                               \
    inline uint16_t name(const FpuRegister* x, const FpuRegister* y, uint16_t control_word)        \
    {                                                                                              \
        return HostX87_Run([&] {                                                                   \
            uint16_t saved, status;                                                                \
            asm volatile(HOST_X87_ENTER "fldt %[y]\n\tfldt %[x]\n\t" insn                          \
                                        "\n\tfnstsw %[st]" HOST_X87_LEAVE                          \
                         : [saved] "=m"(saved), [st] "=m"(status)                                  \
                         : [cw] "m"(control_word), [x] "m"(*x), [y] "m"(*y)                        \
                         : HOST_X87_CLOBBERS);                                                     \
            return status;                                                                         \
        });                                                                                        \
    }

// Flags only, one operand left on the stack (FTST, FXAM).
#define HOST_X87_EXAMINE(name, insn)                                                               \
    inline uint16_t name(const FpuRegister* x, uint16_t control_word)                              \
    {                                                                                              \
        return HostX87_Run([&] {                                                                   \
            uint16_t saved, status;                                                                \
            asm volatile(HOST_X87_ENTER "fldt %[x]\n\t" insn                                       \
                                        "\n\tfnstsw %[st]\n\tfstp %%st(0)" HOST_X87_LEAVE          \
                         : [saved] "=m"(saved), [st] "=m"(status)                                  \
                         : [cw] "m"(control_word), [x] "m"(*x)                                     \
                         : HOST_X87_CLOBBERS);                                                     \
            return status;                                                                         \
        });                                                                                        \
    }

// A constant (FLD1 ...), rounded by the control word's rounding control.
#define HOST_X87_CONSTANT(name, insn)                                                              \
    inline uint16_t name(FpuRegister* result, uint16_t control_word)                               \
    {                                                                                              \
        return HostX87_Run([&] {                                                                   \
            uint16_t saved, status;                                                                \
            asm volatile(HOST_X87_ENTER insn "\n\tfnstsw %[st]\n\tfstpt %[out]" HOST_X87_LEAVE     \
                         : [out] "=m"(*result), [saved] "=m"(saved), [st] "=m"(status)             \
                         : [cw] "m"(control_word)                                                  \
                         : HOST_X87_CLOBBERS);                                                     \
            return status;                                                                         \
        });                                                                                        \
    }

// A guest memory format staged in the first bytes of `raw`, converted into
// `result` in the 80-bit format (FILD, FLD m32/m64, FBLD).
#define HOST_X87_LOAD(name, insn)                                                                  \
    inline uint16_t name(FpuRegister* result, const FpuRegister* raw, uint16_t control_word)       \
    {                                                                                              \
        return HostX87_Run([&] {                                                                   \
            uint16_t saved, status;                                                                \
            asm volatile(HOST_X87_ENTER insn                                                       \
                         " %[raw]\n\tfnstsw %[st]\n\tfstpt %[out]" HOST_X87_LEAVE                  \
                         : [out] "=m"(*result), [saved] "=m"(saved), [st] "=m"(status)             \
                         : [cw] "m"(control_word), [raw] "m"(*raw)                                 \
                         : HOST_X87_CLOBBERS);                                                     \
            return status;                                                                         \
        });                                                                                        \
    }

// An 80-bit value converted to a guest memory format in the first bytes of
// `result` (FIST, FST m32/m64, FBSTP).
#define HOST_X87_STORE(name, insn)                                                                 \
    inline uint16_t name(FpuRegister* result, const FpuRegister* value, uint16_t control_word)     \
    {                                                                                              \
        return HostX87_Run([&] {                                                                   \
            uint16_t saved, status;                                                                \
            asm volatile(HOST_X87_ENTER "fldt %[v]\n\t" insn                                       \
                                        " %[out]\n\tfnstsw %[st]" HOST_X87_LEAVE                   \
                         : [out] "=m"(*result), [saved] "=m"(saved), [st] "=m"(status)             \
                         : [cw] "m"(control_word), [v] "m"(*value)                                 \
                         : HOST_X87_CLOBBERS);                                                     \
            return status;                                                                         \
        });                                                                                        \
    }

// ST(0) op M with the memory operand in its own format (m32 and m64 real, m16
// and m32 integer) in the first bytes of `operand`: the x87 converts it
// exactly and rounds once, and picks NaN operands by its own rules.
#define HOST_X87_MEMORY(name, insn)                                                                \
    inline uint16_t name(FpuRegister* value, const FpuRegister* operand, uint16_t control_word)    \
    {                                                                                              \
        return HostX87_RunInPlace(value, [&] {                                                     \
            uint16_t saved, st;                                                                    \
            asm volatile(HOST_X87_ENTER "fldt %[v]\n\t" insn                                       \
                                        " %[m]\n\tfnstsw %[st]\n\tfstpt %[v]" HOST_X87_LEAVE       \
                         : [v] "+m"(*value), [saved] "=m"(saved), [st] "=m"(st)                    \
                         : [cw] "m"(control_word), [m] "m"(*operand)                               \
                         : HOST_X87_CLOBBERS);                                                     \
            return st;                                                                             \
        });                                                                                        \
    }

// The eight lines of the arithmetic group on one memory format. FCOM and
// FCOMP are the same to the host: the caller pops.
#define HOST_X87_MEMORY_GROUP(prefix, real, integer)                                               \
    HOST_X87_MEMORY(prefix##Add, "f" integer "add" real)                                           \
    HOST_X87_MEMORY(prefix##Mul, "f" integer "mul" real)                                           \
    HOST_X87_MEMORY(prefix##Com, "f" integer "com" real)                                           \
    HOST_X87_MEMORY(prefix##Sub, "f" integer "sub" real)                                           \
    HOST_X87_MEMORY(prefix##Subr, "f" integer "subr" real)                                         \
    HOST_X87_MEMORY(prefix##Div, "f" integer "div" real)                                           \
    HOST_X87_MEMORY(prefix##Divr, "f" integer "divr" real)

HOST_X87_MEMORY_GROUP(HostX87_Real32, "s", "")
HOST_X87_MEMORY_GROUP(HostX87_Real64, "l", "")
HOST_X87_MEMORY_GROUP(HostX87_Int16, "s", "i")
HOST_X87_MEMORY_GROUP(HostX87_Int32, "l", "i")

HOST_X87_UNARY(HostX87_Fchs, "fchs")
HOST_X87_UNARY(HostX87_Fabs, "fabs")
HOST_X87_UNARY(HostX87_F2xm1, "f2xm1")
HOST_X87_UNARY(HostX87_Fsqrt, "fsqrt")
HOST_X87_UNARY(HostX87_Frndint, "frndint")
HOST_X87_UNARY(HostX87_Fsin, "fsin")
HOST_X87_UNARY(HostX87_Fcos, "fcos")

// In AT&T syntax "fsub %st(1), %st" is ST(0) = ST(0) - ST(1), as in Intel's.
HOST_X87_BINARY(HostX87_Fadd, "fadd %%st(1), %%st")
HOST_X87_BINARY(HostX87_Fsub, "fsub %%st(1), %%st")
HOST_X87_BINARY(HostX87_Fmul, "fmul %%st(1), %%st")
HOST_X87_BINARY(HostX87_Fdiv, "fdiv %%st(1), %%st")
HOST_X87_BINARY(HostX87_Fprem, "fprem")
HOST_X87_BINARY(HostX87_Fprem1, "fprem1")
HOST_X87_BINARY(HostX87_Fscale, "fscale")
HOST_X87_BINARY_POP(HostX87_Fyl2x, "fyl2x")
HOST_X87_BINARY_POP(HostX87_Fyl2xp1, "fyl2xp1")
HOST_X87_BINARY_POP(HostX87_Fpatan, "fpatan")

HOST_X87_COMPARE(HostX87_Fcom, "fcompp")
HOST_X87_COMPARE(HostX87_Fucom, "fucompp")
HOST_X87_EXAMINE(HostX87_Ftst, "ftst")
HOST_X87_EXAMINE(HostX87_Fxam, "fxam")

HOST_X87_CONSTANT(HostX87_Fld1, "fld1")
HOST_X87_CONSTANT(HostX87_Fldl2t, "fldl2t")
HOST_X87_CONSTANT(HostX87_Fldl2e, "fldl2e")
HOST_X87_CONSTANT(HostX87_Fldpi, "fldpi")
HOST_X87_CONSTANT(HostX87_Fldlg2, "fldlg2")
HOST_X87_CONSTANT(HostX87_Fldln2, "fldln2")
HOST_X87_CONSTANT(HostX87_Fldz, "fldz")

HOST_X87_LOAD(HostX87_LoadInt16, "filds")
HOST_X87_LOAD(HostX87_LoadInt32, "fildl")
HOST_X87_LOAD(HostX87_LoadInt64, "fildll")
HOST_X87_LOAD(HostX87_LoadReal32, "flds")
HOST_X87_LOAD(HostX87_LoadReal64, "fldl")
HOST_X87_LOAD(HostX87_LoadBcd, "fbld")

HOST_X87_STORE(HostX87_StoreInt16, "fistps")
HOST_X87_STORE(HostX87_StoreInt32, "fistpl")
HOST_X87_STORE(HostX87_StoreInt64, "fistpll")
HOST_X87_STORE(HostX87_StoreReal32, "fstps")
HOST_X87_STORE(HostX87_StoreReal64, "fstpl")
HOST_X87_STORE(HostX87_StoreBcd, "fbstp")

// FPTAN and FSINCOS: on success `value` receives the first result (tan(x),
// sin(x)) and `second` the second (1.0, cos(x)); when the host reports C2
// (operand out of range) `value` is left as it was and `second` is not written.
#define HOST_X87_PAIR_UNLESS_C2(name, insn)                                                        \
    inline uint16_t name(FpuRegister* value, FpuRegister* second, uint16_t control_word)           \
    {                                                                                              \
        FpuRegister first = *value, other;                                                         \
        const uint16_t status = HostX87_Run([&] {                                                  \
            uint16_t saved, st;                                                                    \
            asm volatile(                                                                          \
                HOST_X87_ENTER                                                                     \
                "fldt %[v]\n\t" insn                                                               \
                "\n\tfnstsw %%ax\n\tmovw %%ax, %[st]\n\ttestw $0x400, %%ax\n\tjnz 1f\n\t"          \
                "fstpt %[second]\n1:\n\tfstpt %[first]" HOST_X87_LEAVE                             \
                : [first] "+m"(first), [second] "=m"(other), [saved] "=m"(saved), [st] "=m"(st)    \
                : [cw] "m"(control_word), [v] "m"(*value)                                          \
                : HOST_X87_CLOBBERS);                                                              \
            return st;                                                                             \
        });                                                                                        \
        HostX87_Move(value, first);                                                                \
        if (!(status & 0x400))                                                                     \
            HostX87_Move(second, other);                                                           \
        return status;                                                                             \
    }

HOST_X87_PAIR_UNLESS_C2(HostX87_Fptan, "fptan")
HOST_X87_PAIR_UNLESS_C2(HostX87_Fsincos, "fsincos")

// FXTRACT: `value` receives the exponent, `significand` the significand.
inline uint16_t HostX87_Fxtract(FpuRegister* value, FpuRegister* significand, uint16_t control_word)
{
    FpuRegister exponent, fraction;
    const uint16_t status = HostX87_Run([&] {
        uint16_t saved, st;
        asm volatile(
            HOST_X87_ENTER
            "fldt %[v]\n\tfxtract\n\tfnstsw %[st]\n\tfstpt %[sig]\n\tfstpt %[exp]" HOST_X87_LEAVE
            : [exp] "=m"(exponent), [sig] "=m"(fraction), [saved] "=m"(saved), [st] "=m"(st)
            : [cw] "m"(control_word), [v] "m"(*value)
            : HOST_X87_CLOBBERS);
        return st;
    });
    HostX87_Move(value, exponent);
    HostX87_Move(significand, fraction);
    return status;
}

// Loads, stores and compares of operands the caller has found to raise
// nothing and round nothing (machine/cpu/fpu_exact.h): the instruction alone,
// with no status read and under whatever control word the host holds, which
// cannot change an exact result. The status such an operation adds is known:
// no flag and C1 clear, and for a compare the condition bits, read from the
// host's EFLAGS through FCOMIP (ZF, PF and CF are C3, C2 and C0 of FCOM,
// Intel SDM vol. 2, FCOMI).
#define HOST_X87_QUIET_CLOBBERS "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

#define HOST_X87_EXACT_LOAD(name, insn)                                                            \
    inline void name(FpuRegister* result, const FpuRegister* raw)                                  \
    {                                                                                              \
        asm volatile(insn " %[raw]\n\tfstpt %[out]"                                                \
                     : [out] "=m"(*result)                                                         \
                     : [raw] "m"(*raw)                                                             \
                     : HOST_X87_QUIET_CLOBBERS);                                                   \
    }

#define HOST_X87_EXACT_STORE(name, insn)                                                           \
    inline void name(FpuRegister* result, const FpuRegister* value)                                \
    {                                                                                              \
        asm volatile("fldt %[v]\n\t" insn " %[out]"                                                \
                     : [out] "=m"(*result)                                                         \
                     : [v] "m"(*value)                                                             \
                     : HOST_X87_QUIET_CLOBBERS);                                                   \
    }

HOST_X87_EXACT_LOAD(HostX87_ExactLoadInt16, "filds")
HOST_X87_EXACT_LOAD(HostX87_ExactLoadInt32, "fildl")
HOST_X87_EXACT_LOAD(HostX87_ExactLoadInt64, "fildll")
HOST_X87_EXACT_LOAD(HostX87_ExactLoadReal32, "flds")
HOST_X87_EXACT_LOAD(HostX87_ExactLoadReal64, "fldl")

HOST_X87_EXACT_STORE(HostX87_ExactStoreInt16, "fistps")
HOST_X87_EXACT_STORE(HostX87_ExactStoreInt32, "fistpl")
HOST_X87_EXACT_STORE(HostX87_ExactStoreInt64, "fistpll")
HOST_X87_EXACT_STORE(HostX87_ExactStoreReal32, "fstps")
HOST_X87_EXACT_STORE(HostX87_ExactStoreReal64, "fstpl")

// The condition bits of comparing x with y, y loaded by `load_y` (fldt for a
// register, a memory format's own load for an operand staged raw).
#define HOST_X87_QUIET_COMPARE(name, load_y)                                                       \
    inline uint16_t name(const FpuRegister* x, const FpuRegister* y)                               \
    {                                                                                              \
        bool below, equal, unordered;                                                              \
        asm volatile(load_y " %[y]\n\tfldt %[x]\n\tfcomip %%st(1), %%st\n\tfstp %%st(0)"           \
                     : "=@ccb"(below), "=@ccz"(equal), "=@ccp"(unordered)                          \
                     : [x] "m"(*x), [y] "m"(*y)                                                    \
                     : HOST_X87_QUIET_CLOBBERS);                                                   \
        return uint16_t(                                                                           \
            (below ? FPU_SW_C0 : 0) | (equal ? FPU_SW_C3 : 0) | (unordered ? FPU_SW_C2 : 0));      \
    }

HOST_X87_QUIET_COMPARE(HostX87_QuietCompare, "fldt")
HOST_X87_QUIET_COMPARE(HostX87_QuietCompareReal32, "flds")
HOST_X87_QUIET_COMPARE(HostX87_QuietCompareReal64, "fldl")
HOST_X87_QUIET_COMPARE(HostX87_QuietCompareInt16, "filds")
HOST_X87_QUIET_COMPARE(HostX87_QuietCompareInt32, "fildl")
