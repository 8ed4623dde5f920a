// The memory forms of the escapes D9h, DBh, DDh and DFh: loads and stores in
// every memory format, the control word, the status word and the environment
// and register images (Intel SDM vol. 2, opcode map tables,
// Encodings the 387 does not define, and FISTTP, which later processors
// added there, do nothing.
#include "machine/cpu/fpu.h"
#include "machine/cpu/fpu_guest_memory.h"
#include "machine/cpu/fpu_ops.h"
#include "machine/cpu/fpu_state.h"

// Each decoder switches on the ModRM reg field alone and hands the linear address to one load,
// store or image routine; the register stack in fpu_state is what they share. Popping forms store
// first and pop second, because the store finds its value through TOP. Reg values without a case
// touch neither guest memory nor the stack.
void FPU_Escape1Memory(uint8_t modrm, LinearAddress address)
{
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        FPU_LoadReal32(address);
        break;
    case 2:
        FPU_StoreReal32(address);
        break;
    case 3:
        FPU_StoreReal32(address);
        FPU_PopStack();
        break;
    case 4:
        FPU_LoadEnvironment(address);
        break;
    case 5:
        FPU_LoadControlWord(address);
        break;
    case 6:
        FPU_StoreEnvironmentAndMask(address);
        break;
    case 7:
        // The guest's own control word is stored, not control_word_masked, which the host
        // instructions run under.
        MEM_WriteWord(address, fpu_state.control_word);
        break;
    default:
        break;
    }
}

void FPU_Escape3Memory(uint8_t modrm, LinearAddress address)
{
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        FPU_LoadInt32(address);
        break;
    case 2:
        FPU_StoreInt32(address);
        break;
    case 3:
        // With ST(0) empty, the store writes the integer indefinite and records a stack underflow,
        // and the pop still follows.
        FPU_StoreInt32(address);
        FPU_PopStack();
        break;
    case 5:
        FPU_LoadReal80(address);
        break;
    case 7:
        FPU_StoreReal80(address);
        FPU_PopStack();
        break;
    default:
        break;
    }
}

void FPU_Escape5Memory(uint8_t modrm, LinearAddress address)
{
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        FPU_LoadReal64(address);
        break;
    case 2:
        FPU_StoreReal64(address);
        break;
    case 3:
        FPU_StoreReal64(address);
        FPU_PopStack();
        break;
    case 4:
        FPU_RestoreState(address);
        break;
    case 6:
        FPU_SaveState(address);
        break;
    case 7:
        // TOP is kept in fpu_state.top, so status_word alone would not do here.
        MEM_WriteWord(address, FPU_StatusWithTop());
        break;
    default:
        break;
    }
}

// 16-bit integers have both plain and popping stores, but BCD and 64-bit integers only popping
// ones: ModRM 3Eh gives reg 7, a 64-bit store and a pop.
void FPU_Escape7Memory(uint8_t modrm, LinearAddress address)
{
    switch (FPU_ModrmReg(modrm)) {
    case 0:
        FPU_LoadInt16(address);
        break;
    case 2:
        FPU_StoreInt16(address);
        break;
    case 3:
        FPU_StoreInt16(address);
        FPU_PopStack();
        break;
    case 4:
        FPU_LoadBcd(address);
        break;
    case 5:
        FPU_LoadInt64(address);
        break;
    case 6:
        FPU_StoreBcd(address);
        FPU_PopStack();
        break;
    case 7:
        FPU_StoreInt64(address);
        FPU_PopStack();
        break;
    default:
        break;
    }
}

void FPU_StoreEnvironmentAndMask(LinearAddress address)
{
    FPU_SaveEnvironment(address);
    // Masking comes after the save so that the image keeps the old masks: with control word 0340h,
    // the image gets 0340h and the unit continues with 037Fh.
    FPU_SetControlWord(fpu_state.control_word | 0x3F);
}
