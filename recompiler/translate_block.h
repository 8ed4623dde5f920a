// recompiler/translate_block.h -- making one block of host code from the guest
// code at a linear address.
//
// A block starts with the cycle test (a block entered with no cycles left in
// the slice returns BLOCK_EXIT_CYCLES at once) and holds up to 32 guest
// instructions, LOCK, WAIT and NOP counted, prefixes as part of their
// instruction; the instruction after STI always joins its block, so a block
// ending in that pair may hold 33. It ends early before an instruction that
// is not translated, at a byte the guest has rewritten more than three times,
// at a page it cannot continue onto, or when its code space could not take
// one more instruction, and right after the instruction that follows STI or
// POP SS, where an interrupt held back by them may be taken.
#pragma once

#include "machine/types.h"
#include "recompiler/block_exit.h"

struct CacheBlock;
class CodePageHandlerDynRec;

constexpr uint32_t DYNREC_BLOCK_INSTRUCTIONS = 32;

// The new block, entered in the page's hash and ready to run; none when the
// byte at `address` may not start a block (the normal core runs it).
CacheBlock* DYNREC_TranslateBlock(CodePageHandlerDynRec* page, LinearAddress address);

// The end of a transfer whose target is known only at run time, after its
// cycles are charged: on to the block now at CS:EIP when its page is in the
// TLB with translated code and the block is there, else BLOCK_EXIT_NORMAL
// for the run loop (no block yet, another core, a page to resolve). The
// block's own prologue tests the slice.
// The first target found in the block's own page is linked to exit slot 0,
// and an inline test of the slot goes straight to it whenever the transfer
// lands there again (a RET to its call site, an IRET to the instruction after
// INT); `routine` (a CPU routine made the transfer) takes that way only in
// real mode and at the block's own code size.
void DYNREC_EmitContinueAtEip(bool routine);

// EIP past the current instruction, the block's instructions charged, and
// `exit` returned to the run loop.
void DYNREC_EmitExitAfterInstruction(BlockExit exit);
// The same when eax is not zero after a call; with eax zero the block goes on.
void DYNREC_EmitExitAfterInstructionIf(BlockExit exit);
