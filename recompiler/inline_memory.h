// recompiler/inline_memory.h -- guest memory at the address register with the
// fast path of the checked helpers written into the block itself.
//
// On a page whose TLB entry holds a host pointer, and for an access that
// stays within its page, the code reads or writes the host bytes directly:
// one page-offset test (words and dwords), one table load, one load or
// store. Everything else takes the helper call of recompiler/emitter.h with
// its fault check, so the value, the fault points and what is left pending
// are those of the helper path. The same test decides in the helpers
// themselves (recompiler/checked_memory.h).
#pragma once

#include "recompiler/emitter.h"

// r = the byte, word or dword (`size` 1, 2 or 4) at the address register,
// zero-extended.
void DYNREC_EmitInlineRead(HostReg r, unsigned size);
// The low `size` bytes of r to the address register. Uses eax, ecx and esi.
void DYNREC_EmitInlineWrite(HostReg r, unsigned size);
