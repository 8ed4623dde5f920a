// Temporary stand-ins so the FPU tests link before the paging unit and the CPU
// register definitions exist. Weak: the real definitions win.
#include "machine/cpu/registers.h"
#include "machine/paging.h"

__attribute__((weak)) GuestRegisters guest_registers;
__attribute__((weak)) CpuState cpu_state;
__attribute__((weak)) PagingTables paging_tables;

#include "machine/memory.h"

__attribute__((weak)) uint16_t MEM_ReadWordSplit(LinearAddress address)
{
    return uint16_t(MEM_ReadByte(address) | (MEM_ReadByte(address + 1) << 8));
}
__attribute__((weak)) uint32_t MEM_ReadDwordSplit(LinearAddress address)
{
    return MEM_ReadWordSplit(address) | (uint32_t(MEM_ReadWordSplit(address + 2)) << 16);
}
__attribute__((weak)) void MEM_WriteWordSplit(LinearAddress address, uint16_t value)
{
    MEM_WriteByte(address, uint8_t(value));
    MEM_WriteByte(address + 1, uint8_t(value >> 8));
}
__attribute__((weak)) void MEM_WriteDwordSplit(LinearAddress address, uint32_t value)
{
    MEM_WriteWordSplit(address, uint16_t(value));
    MEM_WriteWordSplit(address + 2, uint16_t(value >> 16));
}
__attribute__((weak)) uint8_t* MEM_HostBase()
{
    return nullptr;
}
