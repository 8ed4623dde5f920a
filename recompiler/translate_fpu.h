// recompiler/translate_fpu.h -- the translator of the x87 escape opcodes
// D8h-DFh.
#pragma once

#include <cstdint>

#include "recompiler/translators.h"

// Every form becomes calls of the FPU routines of recompiler/helpers_fpu.h;
// the forms the 387 leaves undefined (DBh E6h and E7h among them) emit no
// code, as the interpreter FPU ignores them. No form ends the block.
DynrecStep DYNREC_TranslateFpuEscape(uint8_t opcode);
