// machine/cpu/interrupts.h -- the single road to a guest interrupt or exception
// handler, and IRET, in real, protected and virtual-8086 mode (Intel SDM vol. 3,
// chapter 6 "Interrupt and exception handling", and vol. 2, INT n and IRET).
#pragma once

#include <cstdint>

#include "machine/cpu/registers.h"

// Bit set passed with every delivery; hardware interrupts pass 0.
enum InterruptKind : uint32_t {
    INTKIND_SOFTWARE = 1,      // INT n: gate DPL tested; in V86 IOPL must be 3
    INTKIND_EXCEPTION = 2,     // a CPU exception
    INTKIND_ERRORCODE = 4,     // push exception_error after the return address
    INTKIND_NO_IOPL_CHECK = 8, // software interrupt allowed in V86 whatever IOPL
};

// Delivers interrupt `vector`. `return_eip` is where the handler returns to.
// Protection faults raised while delivering are delivered at once (nested).
void CPU_EnterInterrupt(uint32_t vector, uint32_t kind, uint32_t return_eip);

// IRET (operand_32 false) or IRETD. `return_eip` is saved in the outgoing TSS
// when the return goes through a task switch.
void CPU_ReturnFromInterrupt(bool operand_32, uint32_t return_eip);

// CPU_RaiseException (vector, error) is declared in machine/cpu/registers.h.
