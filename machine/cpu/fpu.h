// machine/cpu/fpu.h -- what the interpreter cores call for the x87 escape
// opcodes D8h-DFh, and the FPU module's init function.
//
// Hand-over from a core: after the escape opcode the core fetches the ModRM
// byte. A ModRM of C0h or above is a register form: the core calls the escape's
// Register decoder with the ModRM byte. Anything below is a memory form: the core
// computes the operand's linear address (segment base plus effective address,
// exactly as for any other memory operand, prefixes applied) and calls the
// escape's Memory decoder with the ModRM byte and that address.
//
// The decoders use only the reg field (bits 3-5) and the rm field (bits 0-2) of
// the ModRM byte. They return nothing and never raise a guest exception; guest
// memory is read and written through the memory unit while they run. The one
// size they depend on is the code size: FLDENV, FNSTENV, FRSTOR and FNSAVE use
// the 32-bit image layout when the current code segment is 32-bit
// (cpu_state.code_big) and the 16-bit layout otherwise; an operand-size prefix
// does not change that, so the cores pass no size.
#pragma once

#include <cstdint>

#include "machine/types.h"

class Section;

// Resets the unit (control word 037Fh, status 0, TOP 0, every register empty).
void FPU_Startup(Section* section);

void FPU_Escape0Memory(uint8_t modrm, LinearAddress address); // D8h
void FPU_Escape0Register(uint8_t modrm);
void FPU_Escape1Memory(uint8_t modrm, LinearAddress address); // D9h
void FPU_Escape1Register(uint8_t modrm);
void FPU_Escape2Memory(uint8_t modrm, LinearAddress address); // DAh
void FPU_Escape2Register(uint8_t modrm);
void FPU_Escape3Memory(uint8_t modrm, LinearAddress address); // DBh
void FPU_Escape3Register(uint8_t modrm);
void FPU_Escape4Memory(uint8_t modrm, LinearAddress address); // DCh
void FPU_Escape4Register(uint8_t modrm);
void FPU_Escape5Memory(uint8_t modrm, LinearAddress address); // DDh
void FPU_Escape5Register(uint8_t modrm);
void FPU_Escape6Memory(uint8_t modrm, LinearAddress address); // DEh
void FPU_Escape6Register(uint8_t modrm);
void FPU_Escape7Memory(uint8_t modrm, LinearAddress address); // DFh
void FPU_Escape7Register(uint8_t modrm);
