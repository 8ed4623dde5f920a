// The recompiler's x87 routines that reach guest memory: the operands of the
// arithmetic group, loads and stores in every memory format, the control and
// status words and the environment and state images, each the interpreter
// FPU's own under the guard of generated code.
#include "machine/cpu/fpu_guest_memory.h"
#include "machine/cpu/fpu_ops.h"
#include "machine/cpu/fpu_state.h"
#include "recompiler/helper_guard.h"
#include "recompiler/helpers_fpu.h"

void DYNREC_FpuOperandReal32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_FetchReal32(address); });
}

void DYNREC_FpuOperandInt32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_FetchInt32(address); });
}

void DYNREC_FpuOperandReal64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_FetchReal64(address); });
}

void DYNREC_FpuOperandInt16(uint32_t address)
{
    DYNREC_Guard([&] { FPU_FetchInt16(address); });
}

void DYNREC_FpuLoadReal32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadReal32(address); });
}

void DYNREC_FpuLoadReal64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadReal64(address); });
}

void DYNREC_FpuLoadReal80(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadReal80(address); });
}

void DYNREC_FpuLoadInt16(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadInt16(address); });
}

void DYNREC_FpuLoadInt32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadInt32(address); });
}

void DYNREC_FpuLoadInt64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadInt64(address); });
}

void DYNREC_FpuLoadBcd(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadBcd(address); });
}

void DYNREC_FpuStoreReal32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreReal32(address); });
}

void DYNREC_FpuStoreReal64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreReal64(address); });
}

void DYNREC_FpuStoreReal80(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreReal80(address); });
}

void DYNREC_FpuStoreInt16(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreInt16(address); });
}

void DYNREC_FpuStoreInt32(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreInt32(address); });
}

void DYNREC_FpuStoreInt64(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreInt64(address); });
}

void DYNREC_FpuStoreBcd(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreBcd(address); });
}

void DYNREC_FpuLoadControlWord(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadControlWord(address); });
}

void DYNREC_FpuStoreControlWord(uint32_t address)
{
    DYNREC_Guard([&] { MEM_WriteWord(address, fpu_state.control_word); });
}

void DYNREC_FpuStoreStatusWord(uint32_t address)
{
    DYNREC_Guard([&] { MEM_WriteWord(address, FPU_StatusWithTop()); });
}

void DYNREC_FpuLoadEnvironment(uint32_t address)
{
    DYNREC_Guard([&] { FPU_LoadEnvironment(address); });
}

void DYNREC_FpuStoreEnvironment(uint32_t address)
{
    DYNREC_Guard([&] { FPU_StoreEnvironmentAndMask(address); });
}

void DYNREC_FpuRestoreState(uint32_t address)
{
    DYNREC_Guard([&] { FPU_RestoreState(address); });
}

void DYNREC_FpuSaveState(uint32_t address)
{
    DYNREC_Guard([&] { FPU_SaveState(address); });
}
