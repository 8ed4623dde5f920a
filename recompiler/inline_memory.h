// recompiler/inline_memory.h -- guest memory at the address register with the
// fast path of the checked helpers written into the block itself.
//
// On a page whose TLB entry holds a host pointer, and for an access that
// stays within its page, the code reads or writes the host bytes directly:
// one page-offset test (words and dwords), one table load, one load or
// store. Everything else takes the helper call of recompiler/emitter.h with
// its fault check, so the value, the fault points and what is left pending
// are those of the helper path. The same test decides in the helpers
// themselves (recompiler/checked_memory.h). That slow way is written after
// the block's end among its deferred exits, so the fast one runs straight on.
#pragma once

#include "recompiler/emitter.h"

// r = the byte, word or dword (`size` 1, 2 or 4) at the address register,
// zero-extended.
void DYNREC_EmitInlineRead(HostReg r, unsigned size);
// The low `size` bytes of r to the address register. Uses eax, ecx and esi.
void DYNREC_EmitInlineWrite(HostReg r, unsigned size);

// The read and the write of a read-modify-write operand, with one lookup:
// the read leaves the write entry of the page in rdx (none, after its own
// slow way), and the write of the low `size` bytes of r stores through it.
// Between the two nothing may change rdx or the address register (the ALU
// operations done inline, the loads of their second operand). The read uses
// eax, ecx and edx; the write eax, ecx, edx and esi.
void DYNREC_EmitInlineReadForWrite(HostReg r, unsigned size);
void DYNREC_EmitInlineWriteBack(HostReg r, unsigned size);

// The start of the slow way of a write that found no host write pointer for
// its page (and does not cross it): a page holding translated code takes a
// store that covers no translated byte at once, as the checked helper would,
// without the call, and the code goes on at `resume`. A stack or variables
// beside the code (a boot sector's stack below 7C00h, a COM program's data
// among its instructions) stay on the block's own way. The returned fields,
// every other case, lead on to the helper. Uses eax, ecx and edx.
struct DynrecCodePageStore {
    uint8_t* to_helper[4];
};
DynrecCodePageStore DYNREC_EmitCodePageStore(unsigned size, const uint8_t* resume);

// PUSH and POP of a word or dword at SS base + (ESP AND the stack-size mask),
// as the stack helpers do them but with the checked access: the memory
// access comes first, ESP changes only after it, so a fault leaves ESP as it
// was and the instruction restarts. The push takes its value in edi; the pop
// leaves it in eax, zero-extended. Both use every register of the roles
// (eax, ebx, ecx, edx, esi, edi).
void DYNREC_EmitInlinePush(bool dword);
void DYNREC_EmitInlinePop(bool dword);
