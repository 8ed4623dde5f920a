// machine/cpu/control_registers.h -- the privileged and flag-changing
// operations behind CLI, STI, POPF, PUSHF, the I/O permission test, MOV to and
// from CR/DR/TR, SMSW, LMSW, CPUID and HLT. Register layouts and masks follow
// the Intel SDM vol. 3 (chapter 2, control registers; chapter 17, debug
// registers) and the i486 Programmer's Reference Manual for TR6/TR7.
//
// Except for HLT, each operation returns true when it left an exception pending
// (nothing was changed) and false when it completed.
#pragma once

#include <cstdint>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"

bool CPU_ClearInterruptFlag(); // CLI
// STI. Setting IF holds interrupts and the single-step trap off until the
// next instruction has run.
bool CPU_SetInterruptFlag();

// MOV SS and POP SS hold interrupts and the single-step trap off until the next
// instruction has run (Intel SDM vol. 3, 6.8.3): a successful load of SS gives
// its cycle back, so that instruction (normally the load of SP) runs in the
// same slice and, under the trap flag, in the same step.
inline void CPU_HoldInterruptsAfterStackLoad()
{
    ++cpu_slice_cycles;
}

// The single-step wrapper is the running decoder: no hardware interrupt is
// delivered until it has raised its trap.
bool CPU_SingleStepping();
bool CPU_PopFlags(bool operand_32);
bool CPU_PushFlags(bool operand_32);

// IN/OUT/INS/OUTS permission for `width` bytes (1, 2 or 4) at `port`.
bool CPU_CheckIoPermission(uint32_t port, uint32_t width);

bool CPU_MoveToControlRegister(uint32_t index, uint32_t value);
bool CPU_MoveFromControlRegister(uint32_t index, uint32_t& out);
// Stores a control register without a privilege test; the road by which host
// code (the BIOS) switches protected mode on and off.
void CPU_StoreControlRegister(uint32_t index, uint32_t value);
// The value a MOV from CRn reads, shaped by the CPU kind.
uint32_t CPU_ControlRegisterValue(uint32_t index);

uint32_t CPU_StoreMachineStatusWord();          // SMSW: the stored CR0
bool CPU_LoadMachineStatusWord(uint32_t value); // LMSW

bool CPU_MoveToDebugRegister(uint32_t index, uint32_t value);
bool CPU_MoveFromDebugRegister(uint32_t index, uint32_t& out);
bool CPU_MoveToTestRegister(uint32_t index, uint32_t value);
bool CPU_MoveFromTestRegister(uint32_t index, uint32_t& out);

// CPUID; false when the CPU kind has no CPUID (the caller raises #UD).
bool CPU_Identify();

// Gives the rest of the running slice up as idle time: the guest waits for
// an interrupt or an event, and the run loop goes on to the next one.
void CPU_IdleRestOfSlice();

// HLT: gives the rest of the slice up and installs CPU_RunHalted, which keeps
// the CPU halted until an interrupt moves CS:EIP away from the halt address.
void CPU_EnterHaltState(uint32_t next_eip);
int64_t CPU_RunHalted();
