// Control, debug and test registers, the interrupt flag, PUSHF/POPF, the I/O
// permission bitmap, CPUID and HLT. Sources: Intel SDM vol. 3 (2.5 control
// registers, 18.2 debug registers, 20.2 I/O permission bit map), vol. 2 (CLI,
// STI, POPF, PUSHF, CPUID) and the i486 Programmer's Reference Manual (TR6/TR7,
// CPUID signature 0402h).
//
// Not emulated: CR4 (writes are accepted and ignored on the 486 and later kinds),
// breakpoints from the debug registers, and the task-switched bit's effect on
// the FPU.
#include "machine/cpu/control_registers.h"

#include "cores/normal/corenormal.h"
#include "frontend/console.h"
#include "frontend/host_hooks.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/lazyflags.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "recompiler/dynrec.h"

namespace {

constexpr uint32_t CR0_PE = 0x1;
constexpr uint32_t CR0_ET = 0x10; // always reads as set: a 387-class coprocessor
constexpr uint32_t CR0_PG = 0x80000000u;

bool max_cycles_message_shown = false;

bool InV86()
{
    return cpu_state.protected_mode && (reg_flags & FLAGBIT_VM);
}

// MOV to and from CR/DR/TR, LMSW: refused outside ring 0 in protected mode.
bool RefusedPrivileged()
{
    return cpu_state.protected_mode && cpu_state.cpl != 0;
}

bool InterruptFlagChangeAllowed()
{
    if (!cpu_state.protected_mode)
        return true;
    if (reg_flags & FLAGBIT_VM)
        return CPU_Iopl() == 3;
    return CPU_Iopl() >= cpu_state.cpl;
}

// The first entry to protected mode turns "auto" cycles into max mode and the
// "auto" core into the recompiler, once per run.
void RunAutomaticSwitches()
{
    if (cpu_auto_switch & 2) {
        cpu_saved_cycles_per_tick = cpu_cycles_per_tick;
        cpu_max_mode = true;
        cpu_tick_cycles_left = 0;
        cpu_slice_cycles = 0;
        GFX_UpdateWindowCaption(cpu_max_percent, -1, false);
        if (!max_cycles_message_shown) {
            max_cycles_message_shown = true;
            CONSOLE_PrintLine("Quarvo has switched to max cycles, because of the setting: "
                              "cycles=auto.\nIf the game runs too fast, try a fixed cycles "
                              "amount in Quarvo's options.");
        }
    } else if (cpu_auto_switch & 1) {
        GFX_UpdateWindowCaption(-1, -1, false);
    }
    if (cpu_auto_switch & 1) {
        DYNREC_CacheInit(true);
        cpu_active_core = DYNREC_Run;
    }
    if (cpu_auto_switch & 3)
        cpu_auto_switch <<= 2;
}

void StoreCr0(uint32_t value)
{
    value |= CR0_ET;
    if (value == cpu_state.cr0)
        return;
    // Links made under the old WP setting may let supervisor writes through.
    const bool write_protect_changed = ((value ^ cpu_state.cr0) & CR0_WRITE_PROTECT) != 0;
    cpu_state.cr0 = value;
    if (write_protect_changed)
        PAGING_FlushTlb();
    if ((value & CR0_PE) == 0) {
        cpu_state.protected_mode = false;
        if (value & CR0_PG)
            CONSOLE_PrintLine("Paging requested without PE=1");
        PAGING_SetEnabled(false);
        return;
    }
    cpu_state.protected_mode = true;
    PAGING_SetEnabled((value & CR0_PG) != 0);
    RunAutomaticSwitches();
}

} // namespace

bool CPU_ClearInterruptFlag()
{
    if (!InterruptFlagChangeAllowed())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    reg_flags &= ~FLAGBIT_IF;
    return false;
}

bool CPU_SetInterruptFlag()
{
    if (!InterruptFlagChangeAllowed())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    if (reg_flags & FLAGBIT_IF)
        return false; // IF was set already: no shadow
    reg_flags |= FLAGBIT_IF;
    // The interrupt shadow of STI (Intel SDM vol. 2, STI): a maskable interrupt
    // is recognised only after the next instruction, and so is the trap of a
    // single step. Interrupts are taken between slices, so that instruction
    // must run in this one (and in the same step): a spent slice gets a cycle
    // back, and when a request already waits the slice ends right after it.
    if (pic_irq_check_pending && cpu_slice_cycles > 1) {
        cpu_tick_cycles_left += cpu_slice_cycles - 1;
        cpu_slice_cycles = 1;
    } else if (cpu_slice_cycles < 1) {
        cpu_slice_cycles = 1;
    }
    return false;
}

bool CPU_SingleStepping()
{
    return cpu_active_core == CORENORMAL_RunTrapStep || cpu_active_core == DYNREC_RunTrapStep;
}

bool CPU_PopFlags(bool operand_32)
{
    uint32_t mask;
    if (!cpu_state.protected_mode) {
        mask = FLAGMASK_ALL;
    } else if (reg_flags & FLAGBIT_VM) {
        if (CPU_Iopl() != 3)
            return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
        mask = FLAGMASK_NO_IOPL;
    } else {
        mask = CPU_ProtectedFlagMask();
    }
    const uint32_t value = operand_32 ? CPU_PopDword() : CPU_PopWord();
    CPU_MergeFlags(value, mask);
    LAZYFLAGS_Discard();
    return false;
}

bool CPU_PushFlags(bool operand_32)
{
    if (InV86() && CPU_Iopl() != 3)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    const uint32_t flags = LAZYFLAGS_Materialize();
    if (operand_32)
        CPU_PushDword(flags & 0xFCFFFF); // VM and RF are never seen by PUSHFD
    else
        CPU_PushWord(uint16_t(flags));
    return false;
}

bool CPU_CheckIoPermission(uint32_t port, uint32_t width)
{
    if (!cpu_state.protected_mode)
        return false;
    if (!(reg_flags & FLAGBIT_VM) && CPU_Iopl() >= cpu_state.cpl)
        return false;
    const TaskRegister& tr = cpu_task_register;
    bool allowed = false;
    if (tr.valid && tr.is_32bit) {
        cpu_state.memory_privilege = 0;
        // Both bitmap bytes read must lie within the TSS limit; a port whose
        // bits lie beyond it is refused (Intel SDM vol. 1, "I/O permission bit
        // map").
        const uint32_t map_offset = MEM_ReadWord(tr.base + TSS32_IO_MAP);
        const uint32_t byte = map_offset + ((port & 0xFFFF) >> 3);
        if (byte + 1 <= tr.limit) {
            const uint32_t bits = MEM_ReadWord(tr.base + byte);
            const uint32_t mask = ((1u << width) - 1) << (port & 7);
            allowed = (bits & mask) == 0;
        }
        cpu_state.memory_privilege = 3;
    }
    if (!allowed)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    return false;
}

bool CPU_MoveToControlRegister(uint32_t index, uint32_t value)
{
    if (RefusedPrivileged())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    if (index == 1 || index > 4)
        return CPU_SetPendingFault(EXC_INVALID_OPCODE, 0);
    if (index == 4 && cpu_kind < CPUKIND_486_EARLY)
        return CPU_SetPendingFault(EXC_INVALID_OPCODE, 0);
    CPU_StoreControlRegister(index, value);
    return false;
}

void CPU_StoreControlRegister(uint32_t index, uint32_t value)
{
    switch (index) {
    case 0:
        StoreCr0(value);
        break;
    case 2:
        paging_tables.cr2 = value;
        break;
    case 3:
        PAGING_SetDirectory(value);
        break;
    default:
        break; // CR1, CR4: no state
    }
}

uint32_t CPU_ControlRegisterValue(uint32_t index)
{
    switch (index) {
    case 0:
        // The 386 reads its reserved bits as ones; the 486 reads the bits it
        // defines (PE MP EM TS ET NE, WP, AM, NW CD PG).
        if (cpu_kind < CPUKIND_486_EARLY)
            return cpu_state.cr0 | 0x7FFFFFF0u;
        if (cpu_kind < CPUKIND_PENTIUM_SLOW)
            return cpu_state.cr0 & 0xE005003Fu;
        return cpu_state.cr0;
    case 2:
        return uint32_t(paging_tables.cr2);
    case 3:
        return PAGING_GetDirectory() & 0xFFFFF000u;
    default:
        return 0;
    }
}

bool CPU_MoveFromControlRegister(uint32_t index, uint32_t& out)
{
    if (RefusedPrivileged())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    if (index == 1 || index > 4)
        return CPU_SetPendingFault(EXC_INVALID_OPCODE, 0);
    out = CPU_ControlRegisterValue(index);
    return false;
}

uint32_t CPU_StoreMachineStatusWord()
{
    return cpu_state.cr0;
}

bool CPU_LoadMachineStatusWord(uint32_t value)
{
    if (RefusedPrivileged())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    // LMSW sets PE but cannot clear it (Intel SDM vol. 2, LMSW).
    const uint32_t cr0 = cpu_state.cr0;
    CPU_StoreControlRegister(0, (value & 0xF) | (cr0 & 1) | (cr0 & 0xFFFFFFF0u));
    return false;
}

bool CPU_MoveToDebugRegister(uint32_t index, uint32_t value)
{
    if (RefusedPrivileged())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    uint32_t* dr = cpu_state.debug_registers;
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
        dr[index] = value;
        break;
    case 4:
    case 6:
        dr[6] = (value & 0xE00F) | 0xFFFF0FF0u;
        break;
    case 5:
    case 7:
        if (cpu_kind >= CPUKIND_PENTIUM_SLOW)
            dr[7] = value | 0x400;
        else
            dr[7] = (value & ~0xD000u) | 0x400;
        break;
    default:
        break;
    }
    return false;
}

bool CPU_MoveFromDebugRegister(uint32_t index, uint32_t& out)
{
    if (RefusedPrivileged())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    const uint32_t* dr = cpu_state.debug_registers;
    switch (index) {
    case 4:
        out = dr[6];
        break;
    case 5:
        out = dr[7];
        break;
    default:
        out = index < 8 ? dr[index] : 0;
        break;
    }
    return false;
}

bool CPU_MoveToTestRegister(uint32_t index, uint32_t value)
{
    if (RefusedPrivileged())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    if (index != 6 && index != 7)
        return CPU_SetPendingFault(EXC_INVALID_OPCODE, 0);
    cpu_state.test_registers[index] = value;
    return false;
}

bool CPU_MoveFromTestRegister(uint32_t index, uint32_t& out)
{
    if (RefusedPrivileged())
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    if (index != 6 && index != 7)
        return CPU_SetPendingFault(EXC_INVALID_OPCODE, 0);
    out = cpu_state.test_registers[index];
    return false;
}

bool CPU_Identify()
{
    if (cpu_kind <= 0x44)
        return false;
    switch (reg_eax) {
    case 0:
        reg_eax = 1;
        reg_ebx = 0x756E6547; // "Genu"
        reg_edx = 0x49656E69; // "ineI"
        reg_ecx = 0x6C65746E; // "ntel"
        break;
    case 1:
        if (cpu_kind == CPUKIND_PENTIUM_SLOW) {
            reg_eax = 0x513;
            reg_edx = 0x11; // FPU, TSC
        } else {
            reg_eax = 0x402;
            reg_edx = 0x1; // FPU
        }
        reg_ebx = 0;
        reg_ecx = 0;
        break;
    default:
        reg_eax = reg_ebx = reg_ecx = reg_edx = 0;
        break;
    }
    return true;
}

void CPU_IdleRestOfSlice()
{
    cpu_io_delay_cycles += cpu_slice_cycles;
    cpu_slice_cycles = 0;
}

void CPU_EnterHaltState(uint32_t next_eip)
{
    CPU_IdleRestOfSlice();
    reg_eip = next_eip;
    cpu_state.halt_eip = next_eip;
    cpu_state.halt_cs = segment_values[SEG_CS];
    cpu_state.halt_saved_core = cpu_active_core;
    cpu_active_core = CPU_RunHalted;
}

int64_t CPU_RunHalted()
{
    if (reg_eip == cpu_state.halt_eip && segment_values[SEG_CS] == cpu_state.halt_cs) {
        CPU_IdleRestOfSlice();
        return 0;
    }
    cpu_active_core = cpu_state.halt_saved_core;
    return 0;
}
