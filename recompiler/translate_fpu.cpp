// Translation of the x87 escapes D8h-DFh (Intel SDM vol. 2, opcode map tables
// The translator picks, per form, which FPU routine runs with
// which arguments; register indices are formed from TOP when the code runs
// (TOP loaded, i added, the sum masked to 0-7), since blocks do not know the
// stack depth they run at. The choice of operations per reg field and the
// pops follow the interpreter FPU's decoders exactly, so both engines leave
// the same state.
#include "recompiler/translate_fpu.h"

#include "machine/cpu/fpu_ops.h"
#include "machine/cpu/fpu_state.h"
#include "machine/cpu/registers.h"
#include "machine/paging.h"
#include "recompiler/decoder.h"
#include "recompiler/effective_address.h"
#include "recompiler/emitter.h"
#include "recompiler/exit_list.h"
#include "recompiler/helpers_fpu.h"

namespace {

using RegisterPairFn = void (*)(uint32_t, uint32_t);
using RegisterFn = void (*)(uint32_t);
using OperationFn = void (*)();

// r = (TOP + i) & 7, the physical index of ST(i).
void EmitStackIndex(HostReg r, uint32_t i)
{
    DYNREC_EmitLoadVariable(r, &fpu_state.top, true);
    if (i != 0) {
        DYNREC_EmitAddImmediate(r, i);
        DYNREC_EmitBytes({0x83, uint8_t(0xE0 | r), 0x07}); // and r, 7
    }
}

// The routines of the register forms work on the FPU state alone: the guest
// registers held in host registers stay valid across them (no reload).
void EmitPop()
{
    DYNREC_EmitPureCall(DYNREC_FpuPop);
}

void EmitCall(OperationFn fn)
{
    DYNREC_EmitPureCall(fn);
}

// fn(ST(a), ST(b)).
void EmitPair(RegisterPairFn fn, uint32_t a, uint32_t b)
{
    EmitStackIndex(DYNREC_ARG1, a);
    EmitStackIndex(DYNREC_ARG2, b);
    DYNREC_EmitPureCall(fn);
}

// fn(ST(i)).
void EmitOne(RegisterFn fn, uint32_t i)
{
    EmitStackIndex(DYNREC_ARG1, i);
    DYNREC_EmitPureCall(fn);
}

// FNSTSW AX, as FPU_StatusWithTop: TOP folded into bits 11-13 of the status
// word, which keeps the result, and the word into AX; no call.
void EmitStoreStatusToAx()
{
    DYNREC_EmitLoadVariable(HOST_EAX, &fpu_state.top, true);
    DYNREC_EmitBytes({0xC1, 0xE0, 0x0B}); // shl eax, 11
    DYNREC_EmitLoadVariable(HOST_EDI, &fpu_state.status_word, false);
    DYNREC_EmitBytes({0x81, 0xE7}); // and edi, ~TOP
    DYNREC_EmitDword(uint16_t(~FPU_SW_TOP));
    DYNREC_EmitBytes({0x09, 0xF8}); // or eax, edi
    DYNREC_EmitStoreVariable(HOST_EAX, &fpu_state.status_word, false);
    DYNREC_EmitStoreVariable(HOST_EAX, &reg_ax, false);
}

constexpr RegisterPairFn ARITH[6]
    = {DYNREC_FpuAdd, DYNREC_FpuMul, DYNREC_FpuSub, DYNREC_FpuSubr, DYNREC_FpuDiv, DYNREC_FpuDivr};
// D8h, DCh and DEh between registers: reg 2 compares ST(0) with ST(i), 3 also
// pops; the others compute into ST(0) (D8h) or ST(i) (DCh, DEh).
void EmitArithmeticRegister(uint8_t opcode, uint32_t reg, uint32_t i)
{
    if (reg == 2 || reg == 3) {
        EmitPair(DYNREC_FpuCompare, 0, i);
        if (reg == 3)
            EmitPop();
        return;
    }
    if (opcode == 0xD8)
        EmitPair(ARITH[unsigned(FPU_ST0_DEST_OPS[reg])], 0, i);
    else
        EmitPair(ARITH[unsigned(FPU_STI_DEST_OPS[reg])], i, 0);
}

// The ST(i) forms of D8h-DFh.
void EmitRegisterForm(uint8_t opcode, uint8_t modrm, uint32_t reg, uint32_t i)
{
    switch (opcode) {
    case 0xD8:
    case 0xDC:
        EmitArithmeticRegister(opcode, reg, i);
        break;
    case 0xDE: // as DCh with a pop; of /3 only D9h (FCOMPP), which pops twice
        if (reg == 3) {
            if (i == 1) {
                EmitPair(DYNREC_FpuCompare, 0, 1);
                EmitPop();
                EmitPop();
            }
            break;
        }
        EmitArithmeticRegister(opcode, reg, i);
        EmitPop();
        break;
    case 0xDA: // only E9h, FUCOMPP
        if (modrm == 0xE9) {
            EmitPair(DYNREC_FpuCompareUnordered, 0, 1);
            EmitPop();
            EmitPop();
        }
        break;
    case 0xD9: {
        static constexpr OperationFn E0_FF[32] = {
            DYNREC_FpuChangeSign, DYNREC_FpuAbs, nullptr, nullptr, DYNREC_FpuTest,
            DYNREC_FpuExamine, nullptr, nullptr, // E0
            DYNREC_FpuLoadOne, DYNREC_FpuLoadL2t, DYNREC_FpuLoadL2e, DYNREC_FpuLoadPi,
            DYNREC_FpuLoadLg2, DYNREC_FpuLoadLn2, DYNREC_FpuLoadZero, nullptr, // E8
            DYNREC_Fpu2xm1, DYNREC_FpuYl2x, DYNREC_FpuPtan, DYNREC_FpuPatan, DYNREC_FpuExtract,
            DYNREC_FpuPrem1, DYNREC_FpuDecTop, DYNREC_FpuIncTop, // F0
            DYNREC_FpuPrem, DYNREC_FpuYl2xp1, DYNREC_FpuSqrt, DYNREC_FpuSinCos, DYNREC_FpuRoundInt,
            DYNREC_FpuScale, DYNREC_FpuSin, DYNREC_FpuCos, // F8
        };
        if (reg == 0)
            EmitOne(DYNREC_FpuLoadRegister, i); // the source before the push
        else if (reg == 1)
            EmitPair(DYNREC_FpuExchange, 0, i);
        else if (reg == 3)
            EmitOne(DYNREC_FpuStoreAndPopAlias, i);
        else if (reg >= 4 && E0_FF[modrm - 0xE0])
            EmitCall(E0_FF[modrm - 0xE0]); // D0h-D7h (FNOP) emit nothing
        break;
    }
    case 0xDB:
        if (modrm == 0xE2)
            EmitCall(DYNREC_FpuClearExceptions);
        else if (modrm == 0xE3)
            EmitCall(DYNREC_FpuInit);
        break;
    case 0xDD:
        switch (reg) {
        case 0:
            EmitOne(DYNREC_FpuFree, i);
            break;
        case 1:
            EmitPair(DYNREC_FpuExchange, 0, i);
            break;
        case 2:
        case 3:
            EmitPair(DYNREC_FpuCopy, 0, i);
            break;
        case 4:
        case 5:
            EmitPair(DYNREC_FpuCompareUnordered, 0, i);
            break;
        default:
            break;
        }
        if (reg == 3 || reg == 5)
            EmitPop();
        break;
    case 0xDF:
        switch (reg) {
        case 0:
            EmitOne(DYNREC_FpuFreeAndPop, i);
            break;
        case 1:
            EmitPair(DYNREC_FpuExchange, 0, i);
            break;
        case 2:
        case 3:
            EmitPair(DYNREC_FpuCopy, 0, i);
            EmitPop();
            break;
        case 4:
            if (i == 0)
                EmitStoreStatusToAx();
            break;
        default:
            break;
        }
        break;
    }
}

// Every defined memory form is one routine on the linear address. A page
// fault inside runs the guest's handler, which may leave other register
// values: with paging on, the guest registers held in host registers are
// loaded again after the call. Without paging no access faults, and the
// routine leaves the registers alone.
void EmitMemoryForm(uint8_t opcode, uint32_t reg)
{
    const DynrecFpuMemoryFn fn = DYNREC_FpuMemoryForm(opcode, reg);
    uint8_t* const mark = dynrec_cache.write_pos;
    DYNREC_EmitEffectiveAddress(DYNREC_ARG1, true);
    if (!fn) {
        // Nothing runs, but the operand's bytes (SIB, displacement) are part
        // of the instruction: fetched, and their code dropped again.
        dynrec_cache.write_pos = mark;
        return;
    }
    DYNREC_EmitWriteBackForRoutine(); // for the guest's page-fault handler
    DYNREC_EmitPureCall(fn);
    static_assert(sizeof paging_tables.enabled == 1);
    DYNREC_EmitVariableOperation({0x80}, 7, false, &paging_tables.enabled, 1, 0); // cmp byte, 0
    uint8_t* const unpaged = DYNREC_EmitJumpField({0x0F, 0x84});                  // je
    DYNREC_EmitReloadGuestRegisters();
    DYNREC_PatchJumpToHere(unpaged);
    // The stores: FST, FSTP, FIST, FISTP, FISTTP, FBSTP, FSTENV, FSAVE, FSTCW
    // and FSTSW (D9, DB, DD and DF with reg 1, 2, 3, 6 or 7).
    if ((opcode & 0xF9) == 0xD9 && reg != 0 && reg != 4 && reg != 5)
        DYNREC_EmitOverwriteCheck();
}

} // namespace

DynrecStep DYNREC_TranslateFpuEscape(uint8_t opcode)
{
    DYNREC_FetchModrm();
    const DynrecDecodeState& d = dynrec_decode;
    if (d.mod == 3)
        EmitRegisterForm(opcode, d.modrm, d.reg, d.rm);
    else
        EmitMemoryForm(opcode, d.reg);
    return DynrecStep::Continue;
}
