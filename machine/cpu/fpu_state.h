// machine/cpu/fpu_state.h -- the x87 state record shared by the interpreter's
// FPU and the recompiler's FPU routines, and the operations on it that both use.
//
// Register values are kept in the x87's own 80-bit extended format (Intel SDM
// vol. 1, 4.2.2 and 8.2): a 64-bit significand with an explicit integer bit,
// then a word with the sign in bit 15 and the exponent biased by 16383. Each
// value sits in the first 10 bytes of a 16-byte slot, so the host x87 loads and
// stores it directly.
#pragma once

#include <cstdint>

#include "machine/types.h"

struct alignas(16) FpuRegister {
    uint64_t significand;   // bit 63 is the explicit integer bit
    uint16_t sign_exponent; // bit 15 sign, bits 0-14 biased exponent
    uint16_t unused[3];
};
static_assert(sizeof(FpuRegister) == 16);

enum FpuTag : uint32_t {
    FPU_TAG_VALID = 0,
    FPU_TAG_ZERO = 1,    // only FLDZ produces it
    FPU_TAG_SPECIAL = 2, // kept when a loaded tag word brings it
    // (The tag word FNSTENV and FNSAVE store classifies the registers by their
    // contents; inside, a tag only tells an empty register from a full one.)
    FPU_TAG_EMPTY = 3,
};

constexpr uint32_t FPU_TRANSFER_SLOT = 8; // regs[8]: memory operands are staged here

struct FpuState {
    FpuRegister regs[9]; // R0-R7 (physical), then the transfer slot
    FpuTag tags[9];
    uint16_t control_word;        // as last loaded by the guest
    uint16_t control_word_masked; // control_word | 003Fh: the host runs with every exception masked
    uint16_t status_word;         // bits 11-13 (TOP) are only valid after FPU_StatusWithTop
    uint32_t top;                 // physical index of ST(0), 0-7
    uint32_t rounding_mode;       // control word bits 10-11
};
extern FpuState fpu_state;

// Status word bits (Intel SDM vol. 1, 8.1.3).
constexpr uint16_t FPU_SW_IE = 0x0001;
constexpr uint16_t FPU_SW_DE = 0x0002;
constexpr uint16_t FPU_SW_ZE = 0x0004;
constexpr uint16_t FPU_SW_OE = 0x0008;
constexpr uint16_t FPU_SW_UE = 0x0010;
constexpr uint16_t FPU_SW_PE = 0x0020;
constexpr uint16_t FPU_SW_SF = 0x0040;
constexpr uint16_t FPU_SW_ES = 0x0080;
constexpr uint16_t FPU_SW_C0 = 0x0100;
constexpr uint16_t FPU_SW_C1 = 0x0200;
constexpr uint16_t FPU_SW_C2 = 0x0400;
constexpr uint16_t FPU_SW_TOP = 0x3800;
constexpr uint16_t FPU_SW_C3 = 0x4000;
constexpr uint16_t FPU_SW_B = 0x8000;

constexpr uint16_t FPU_DEFAULT_CONTROL_WORD = 0x037F;

// C1 cleared: after raw copies and exchanges, and on a stack underflow.
inline void FPU_ClearC1()
{
    fpu_state.status_word &= uint16_t(~FPU_SW_C1);
}

// The real indefinite, the x87's masked response to an invalid operation: a
// negative quiet NaN with only the two top significand bits set.
constexpr FpuRegister FPU_REAL_INDEFINITE = {0xC000000000000000ULL, 0xFFFF, {0, 0, 0}};

inline bool FPU_IsEmpty(uint32_t physical)
{
    return fpu_state.tags[physical] == FPU_TAG_EMPTY;
}

// Physical register index of ST(i).
inline uint32_t FPU_Sti(uint32_t i)
{
    return (fpu_state.top + i) & 7;
}

// The reset of FNINIT: control word 037Fh, status 0, TOP 0, R0-R7 empty, the
// transfer slot's tag valid. Register contents stay.
void FPU_Reset();

// The masked response to a stack overflow (`overflow`) or underflow at the
// physical register `physical`: IE and SF set, C1 set on overflow and cleared
// on underflow, the real indefinite written into the register, logged once.
void FPU_StackFaultAt(uint32_t physical, bool overflow);

// Push: TOP moves down first. When the new ST(0) is not empty the stack has
// overflowed: the masked invalid-operation response follows and the result
// is true, telling the caller not to write its value. Otherwise the new ST(0)
// becomes valid and the caller writes the value.
inline bool FPU_ReserveTop()
{
    fpu_state.top = (fpu_state.top - 1) & 7;
    FpuTag& tag = fpu_state.tags[fpu_state.top];
    const bool overflow = tag != FPU_TAG_EMPTY;
    tag = FPU_TAG_VALID;
    if (overflow) [[unlikely]]
        FPU_StackFaultAt(fpu_state.top, true);
    return overflow;
}

// Pop: ST(0) becomes empty and TOP moves up; the new TOP is returned. Popping an
// empty ST(0) is a stack underflow, with the masked response in the slot; the
// pop still happens.
inline uint32_t FPU_PopStack()
{
    const uint32_t top = fpu_state.top;
    if (fpu_state.tags[top] == FPU_TAG_EMPTY) [[unlikely]]
        FPU_StackFaultAt(top, false);
    fpu_state.tags[top] = FPU_TAG_EMPTY;
    fpu_state.top = (top + 1) & 7;
    return fpu_state.top;
}

// A read of an empty register, a stack underflow: the masked response of an
// invalid operation (Intel SDM vol. 1, 8.5.1.1, 8.5.1.2), IE and SF set and C1
// cleared, logged once. The Into form also writes the real indefinite into the
// physical register `dest`, which becomes valid.
void FPU_StackUnderflow();
void FPU_StackUnderflowInto(uint32_t dest);

// Swaps two physical registers' values and tags; clears C1. An empty one is a
// stack underflow: it takes the real indefinite before the exchange.
void FPU_ExchangeRegisters(uint32_t a, uint32_t b);

// The tag word: physical register i's tag in bits 2i and 2i+1.
uint16_t FPU_PackTagWord();

// The tag word FNSTENV and FNSAVE store: empty registers as 3, the others
// classified by their contents (Intel SDM vol. 1, 8.1.7): 0 valid, 1 zero, 2
// special (NaN, infinity, denormal, unsupported).
uint16_t FPU_ContentsTagWord();

// The status word as the guest sees it: TOP folded into bits 11-13 and the
// result kept in status_word.
uint16_t FPU_StatusWithTop();

// FLDCW from guest memory.
void FPU_LoadControlWord(LinearAddress address);
// Sets the control word and the fields derived from it.
void FPU_SetControlWord(uint16_t value);

// FLDENV / FNSTENV and FRSTOR / FNSAVE. The layout (14 or 28 bytes of
// environment) follows the code size of cpu_state.code_big.
void FPU_LoadEnvironment(LinearAddress address);
void FPU_SaveEnvironment(LinearAddress address);
void FPU_RestoreState(LinearAddress address);
void FPU_SaveState(LinearAddress address); // ends with the FNINIT reset

// Stores of ST(0) under the guest's rounding control; they do not pop.
void FPU_StoreInt16(LinearAddress address);
void FPU_StoreInt32(LinearAddress address);
void FPU_StoreInt64(LinearAddress address);
void FPU_StoreReal32(LinearAddress address);
void FPU_StoreReal64(LinearAddress address);
void FPU_StoreReal80(LinearAddress address); // raw copy, clears C1
void FPU_StoreBcd(LinearAddress address);

// Loads: push, then read guest memory and convert into the new ST(0). On a
// stack overflow guest memory is not read.
void FPU_LoadInt16(LinearAddress address);
void FPU_LoadInt32(LinearAddress address);
void FPU_LoadInt64(LinearAddress address);
void FPU_LoadReal32(LinearAddress address);
void FPU_LoadReal64(LinearAddress address);
void FPU_LoadReal80(LinearAddress address); // raw copy, clears C1
void FPU_LoadBcd(LinearAddress address);

// Memory operands of the arithmetic group: read raw into the transfer slot,
// in their own format, without touching the register stack; the operation
// converts them (Intel SDM vol. 1, 8.3.6: one rounding, in the operation).
void FPU_FetchInt16(LinearAddress address);
void FPU_FetchInt32(LinearAddress address);
void FPU_FetchReal32(LinearAddress address);
void FPU_FetchReal64(LinearAddress address);

// The condition bits an operation defines (Intel SDM vol. 2, "FPU flags
// affected" of each instruction). The others keep their values: what the host
// leaves there is its own history, not the guest's.
constexpr uint16_t FPU_DEFINES_C1 = FPU_SW_C1; // arithmetic, loads, stores, constants
constexpr uint16_t FPU_DEFINES_C1_C2 = FPU_SW_C1 | FPU_SW_C2; // FPTAN, FSIN, FCOS, FSINCOS
constexpr uint16_t FPU_DEFINES_ALL
    = FPU_SW_C0 | FPU_SW_C1 | FPU_SW_C2 | FPU_SW_C3; // compares, FXAM, FPREM, FPREM1

// The status merge after a host operation: the host's new exception flags add
// to the guest's accumulated ones (its stack fault is not taken: the guest's
// stack is not the host's), the condition bits in `defined` are the host's,
// and everything else stays.
inline void FPU_MergeStatus(uint16_t host_status, uint16_t defined)
{
    fpu_state.status_word
        = uint16_t((fpu_state.status_word & ~defined) | (host_status & (0x003F | defined)));
}
