// recompiler/effective_address.h -- host code that forms the address of a
// memory operand.
//
// Called after the ModRM split (recompiler/decoder.h), it fetches the rest of
// the operand's encoding (SIB byte, displacement) and emits code that leaves
// the linear address (segment base plus offset), or for LEA the offset alone,
// in a host register. Register values and segment bases are read when the
// code runs; only the displacement and the choice of registers are fixed at
// translation time. 16-bit offsets wrap at 64 KB, 32-bit ones at 4 GB.
//
// Default segment (Intel SDM vol. 2, 2.1.5): SS for the forms based on BP,
// EBP or ESP, DS for the others; a segment prefix replaces it in every form.
// The code may use esi as scratch: compute the address before loading an
// operand into esi.
#pragma once

#include "recompiler/emitter.h"

void DYNREC_EmitEffectiveAddress(HostReg r, bool add_segment);
