// machine/cpu/far_transfers.h -- far JMP, far CALL, far RET and the hardware
// task switch (Intel SDM vol. 3, chapter 5 "Protection" for call gates and
// privilege changes, chapter 7 "Task management" for the TSS and task switch).
// Protection faults are delivered at once; configurations the machine does not
// support (16-bit task switches and the like) end the run.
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

void CPU_JumpFar(bool operand_32, uint32_t selector, uint32_t offset, uint32_t return_eip);
void CPU_CallFar(bool operand_32, uint32_t selector, uint32_t offset, uint32_t return_eip);
void CPU_ReturnFar(bool operand_32, uint32_t bytes);

// Always true; callers ignore the result.
bool CPU_PerformTaskSwitch(uint32_t selector, TaskSwitchKind kind, uint32_t return_eip);
