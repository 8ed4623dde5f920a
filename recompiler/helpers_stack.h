// recompiler/helpers_stack.h -- run-time helpers of pushes and pops whose stack
// arithmetic depends on the stack size, PUSHA, POPA and LEAVE, and of the
// string instructions LODS, STOS and MOVS with or without REP.
//
// The top of stack is the SS base plus ESP masked with the stack-size mask, and
// only the masked bits of ESP move (cpu_state.stack_mask / stack_keep_mask).
// Memory goes through the plain accessors: a page fault in them is delivered
// to the guest by the paging unit's nested run and the access then completes,
// so these helpers never report a fault; since that run may throw, they guard
// themselves (helper_guard.h).
//
// String helpers take (count, direction step +1 or -1 as a 32-bit value,
// source or destination segment base[, destination base]) and return the
// count still to go. They run at most as many elements as the slice has
// cycles: with n elements and k cycles left, n >= k runs k elements, sets the
// slice to 0 and returns n - k; otherwise all n run, the slice is unchanged
// and 0 comes back. With 16-bit addressing the count is CX, SI and DI wrap
// within 64 KB and their upper halves stay; with 32-bit addressing ECX, ESI and
// EDI are used whole.
#pragma once

#include <cstdint>

uint32_t DYNREC_Push16(uint32_t value);
uint32_t DYNREC_Push32(uint32_t value);
uint32_t DYNREC_Pop16();
uint32_t DYNREC_Pop32();
uint32_t DYNREC_Pusha16();
uint32_t DYNREC_Pusha32();
uint32_t DYNREC_Popa16();
uint32_t DYNREC_Popa32();
uint32_t DYNREC_Leave16();
uint32_t DYNREC_Leave32();

uint32_t DYNREC_RepLodsbA16(uint32_t count, uint32_t step, uint32_t source_base);
uint32_t DYNREC_RepLodswA16(uint32_t count, uint32_t step, uint32_t source_base);
uint32_t DYNREC_RepLodsdA16(uint32_t count, uint32_t step, uint32_t source_base);
uint32_t DYNREC_RepLodsbA32(uint32_t count, uint32_t step, uint32_t source_base);
uint32_t DYNREC_RepLodswA32(uint32_t count, uint32_t step, uint32_t source_base);
uint32_t DYNREC_RepLodsdA32(uint32_t count, uint32_t step, uint32_t source_base);

uint32_t DYNREC_RepStosbA16(uint32_t count, uint32_t step, uint32_t destination_base);
uint32_t DYNREC_RepStoswA16(uint32_t count, uint32_t step, uint32_t destination_base);
uint32_t DYNREC_RepStosdA16(uint32_t count, uint32_t step, uint32_t destination_base);
uint32_t DYNREC_RepStosbA32(uint32_t count, uint32_t step, uint32_t destination_base);
uint32_t DYNREC_RepStoswA32(uint32_t count, uint32_t step, uint32_t destination_base);
uint32_t DYNREC_RepStosdA32(uint32_t count, uint32_t step, uint32_t destination_base);

uint32_t DYNREC_RepMovsbA16(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base);
uint32_t DYNREC_RepMovswA16(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base);
uint32_t DYNREC_RepMovsdA16(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base);
uint32_t DYNREC_RepMovsbA32(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base);
uint32_t DYNREC_RepMovswA32(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base);
uint32_t DYNREC_RepMovsdA32(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base);
