// machine/cpu/far_transfers.h -- far JMP, far CALL, far RET and the hardware
// task switch (Intel SDM vol. 3, chapter 5 "Protection" for call gates and
// privilege changes, chapter 7 "Task management" for the TSS and task switch).
// Protection faults are delivered at once, as a real 386 raises them.
#pragma once

#include <cstdint>

enum TaskSwitchKind : uint32_t {
    TASKSWITCH_JMP = 0,
    TASKSWITCH_CALL = 1, // far CALL, or an interrupt through a task gate
    TASKSWITCH_IRET = 2,
};

// Offsets into a 32-bit task-state segment.
constexpr uint32_t TSS32_BACK_LINK = 0;
constexpr uint32_t TSS32_CR3 = 28;
constexpr uint32_t TSS32_EIP = 32;
constexpr uint32_t TSS32_EFLAGS = 36;
constexpr uint32_t TSS32_EAX = 40; // then ECX, EDX, EBX, ESP, EBP, ESI, EDI
constexpr uint32_t TSS32_ES = 72;  // then CS, SS, DS, FS, GS, 4 bytes apart
constexpr uint32_t TSS32_LDT = 96;
constexpr uint32_t TSS32_IO_MAP = 102;
// Offsets into a 16-bit (80286) task-state segment; the back link is at 0 too.
constexpr uint32_t TSS16_IP = 14;
constexpr uint32_t TSS16_FLAGS = 16;
constexpr uint32_t TSS16_AX = 18; // then CX, DX, BX, SP, BP, SI, DI
constexpr uint32_t TSS16_ES = 34; // then CS, SS, DS, 2 bytes apart
constexpr uint32_t TSS16_LDT = 42;

void CPU_JumpFar(bool operand_32, uint32_t selector, uint32_t offset, uint32_t return_eip);
void CPU_CallFar(bool operand_32, uint32_t selector, uint32_t offset, uint32_t return_eip);
void CPU_ReturnFar(bool operand_32, uint32_t bytes);

// The TSS a task switch of `kind` enters (Intel SDM vol. 3, 7.3): in the GDT, a
// TSS descriptor, available (busy for IRET), present, with a limit that holds
// the TSS. True when refused, with the fault pending: #GP(selector) for JMP,
// CALL and interrupts, #TS(selector) for IRET, #NP(selector) when not present,
// #TS(selector) for a short limit; `ext` is added to the error code.
bool CPU_CheckTaskSwitchTarget(uint32_t selector, TaskSwitchKind kind, uint32_t ext);

// The switch to the task `selector` names, 32-bit or 16-bit TSS. A refused TSS
// is delivered as its fault and changes nothing. Faults of the incoming code
// segment strike after the switch, in the new task. True when the new task
// runs at its own CS:EIP, false when a fault was delivered instead.
bool CPU_PerformTaskSwitch(uint32_t selector, TaskSwitchKind kind, uint32_t return_eip);
