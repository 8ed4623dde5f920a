// recompiler/helpers_fpu.h -- the x87 routines translated code calls for the
// escape opcodes D8h-DFh.
//
// Each is a thin wrapper over the interpreter FPU's own operation
// (machine/cpu/fpu_state.h, fpu_ops.h), so the two engines keep one FPU state
// and compute on one x87: a guest program gets the same bits whichever core
// runs it, and a block may be followed by interpreted x87 code at any point.
// Register arguments are physical indices, which generated code computes from
// TOP when it runs; the routines that work on ST(0) and ST(1) read TOP
// themselves. Every host operation loads the control word it needs (the
// guest's precision and rounding with every exception masked) and leaves the
// host x87 stack empty, as the System V convention asks at every call.
//
// Guest memory is reached through the plain accessors (a page fault runs the
// guest's handler in a nested run and the access then completes), so none of
// them reports a fault and none ends the block. Each runs under DYNREC_Guard:
// a fatal error or the quit request inside leaves the generated code through
// the run level that entered it.
#pragma once

#include <cstdint>

// Stack bookkeeping and register moves (FSTP, FCOMP ... pop after the
// operation; loads push themselves).
void DYNREC_FpuPop();
void DYNREC_FpuDecTop();
void DYNREC_FpuIncTop();
void DYNREC_FpuFree(uint32_t reg);
void DYNREC_FpuFreeAndPop(uint32_t reg);
void DYNREC_FpuInit();
void DYNREC_FpuClearExceptions();
void DYNREC_FpuExchange(uint32_t a, uint32_t b);
void DYNREC_FpuCopy(uint32_t from, uint32_t to);
void DYNREC_FpuStoreAndPopAlias(uint32_t to); // D9h D8h-DFh
void DYNREC_FpuLoadRegister(uint32_t source); // FLD ST(i), source named before the push
// FNSTSW AX: the status word with TOP folded in, for AX.
uint32_t DYNREC_FpuStatusWithTop();

// Register arithmetic: a = a op b (Subr, Divr: b op a); the compares set
// C3 C2 C0 from a against b.
void DYNREC_FpuAdd(uint32_t a, uint32_t b);
void DYNREC_FpuMul(uint32_t a, uint32_t b);
void DYNREC_FpuSub(uint32_t a, uint32_t b);
void DYNREC_FpuSubr(uint32_t a, uint32_t b);
void DYNREC_FpuDiv(uint32_t a, uint32_t b);
void DYNREC_FpuDivr(uint32_t a, uint32_t b);
void DYNREC_FpuCompare(uint32_t a, uint32_t b);
void DYNREC_FpuCompareUnordered(uint32_t a, uint32_t b);

// The operand of the arithmetic group's memory forms, read raw into the
// transfer slot in its own format (D8h m32 real, DAh m32 integer, DCh m64
// real, DEh m16 integer) ...
void DYNREC_FpuOperandReal32(uint32_t address);
void DYNREC_FpuOperandInt32(uint32_t address);
void DYNREC_FpuOperandReal64(uint32_t address);
void DYNREC_FpuOperandInt16(uint32_t address);
// ... and the operation on ST(0) (`a`, its index) and that operand, which the
// host converts exactly and rounds once; `format` is an FpuMemoryFormat.
void DYNREC_FpuAddOperand(uint32_t a, uint32_t format);
void DYNREC_FpuMulOperand(uint32_t a, uint32_t format);
void DYNREC_FpuSubOperand(uint32_t a, uint32_t format);
void DYNREC_FpuSubrOperand(uint32_t a, uint32_t format);
void DYNREC_FpuDivOperand(uint32_t a, uint32_t format);
void DYNREC_FpuDivrOperand(uint32_t a, uint32_t format);
void DYNREC_FpuCompareOperand(uint32_t a, uint32_t format);

// On ST(0), or ST(0) and ST(1), as the instruction of the same name.
void DYNREC_FpuChangeSign();
void DYNREC_FpuAbs();
void DYNREC_FpuTest();
void DYNREC_FpuExamine();
void DYNREC_FpuSqrt();
void DYNREC_FpuRoundInt();
void DYNREC_FpuSin();
void DYNREC_FpuCos();
void DYNREC_Fpu2xm1();
void DYNREC_FpuPrem();
void DYNREC_FpuPrem1();
void DYNREC_FpuScale();
void DYNREC_FpuYl2x();
void DYNREC_FpuYl2xp1();
void DYNREC_FpuPatan();
void DYNREC_FpuSinCos();
void DYNREC_FpuPtan();
void DYNREC_FpuExtract();

// The constants (pushed).
void DYNREC_FpuLoadOne();
void DYNREC_FpuLoadL2t();
void DYNREC_FpuLoadL2e();
void DYNREC_FpuLoadPi();
void DYNREC_FpuLoadLg2();
void DYNREC_FpuLoadLn2();
void DYNREC_FpuLoadZero();

// Loads into a new ST(0) (pushed; on a stack overflow guest memory is not
// read) and stores of ST(0) (no pop), by linear address.
void DYNREC_FpuLoadReal32(uint32_t address);
void DYNREC_FpuLoadReal64(uint32_t address);
void DYNREC_FpuLoadReal80(uint32_t address);
void DYNREC_FpuLoadInt16(uint32_t address);
void DYNREC_FpuLoadInt32(uint32_t address);
void DYNREC_FpuLoadInt64(uint32_t address);
void DYNREC_FpuLoadBcd(uint32_t address);
void DYNREC_FpuStoreReal32(uint32_t address);
void DYNREC_FpuStoreReal64(uint32_t address);
void DYNREC_FpuStoreReal80(uint32_t address);
void DYNREC_FpuStoreInt16(uint32_t address);
void DYNREC_FpuStoreInt32(uint32_t address);
void DYNREC_FpuStoreInt64(uint32_t address);
void DYNREC_FpuStoreBcd(uint32_t address);

// Control and status words, environment and state images (the layout by the
// code size, as the interpreter FPU chooses it).
void DYNREC_FpuLoadControlWord(uint32_t address);
void DYNREC_FpuStoreControlWord(uint32_t address);
void DYNREC_FpuStoreStatusWord(uint32_t address);
void DYNREC_FpuLoadEnvironment(uint32_t address);
void DYNREC_FpuStoreEnvironment(uint32_t address);
void DYNREC_FpuRestoreState(uint32_t address);
void DYNREC_FpuSaveState(uint32_t address);

// A whole memory form in one call, the one translated code makes: escape
// `opcode` (D8h-DFh) with reg field `reg` on the operand at the linear address
// it is given. An arithmetic form stages its operand in the transfer slot and
// applies its operation from there (operand and operation routine above in
// one), a store that pops pops (FSTP, FISTP, FBSTP). Null for the forms the
// 387 leaves undefined.
using DynrecFpuMemoryFn = void (*)(uint32_t address);
DynrecFpuMemoryFn DYNREC_FpuMemoryForm(uint8_t opcode, uint32_t reg);
