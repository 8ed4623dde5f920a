// cores/normal/corenormal.h -- the normal core: the default interpreter of guest
// x86 code. It reads every code byte through the guest-memory accessors, so it
// sees code through paging and the page handlers exactly as data is seen.
#pragma once

#include <array>
#include <cstdint>

#include "cores/decode.h"

// The string operation a string instruction asks of the executor.
enum StringOpKind : uint32_t {
    STRING_OUTSB = 0,
    STRING_OUTSW = 1,
    STRING_OUTSD = 2,
    STRING_INSB = 3,
    STRING_INSW = 4,
    STRING_INSD = 5,
    STRING_MOVSB = 6,
    STRING_MOVSW = 7,
    STRING_MOVSD = 8,
    STRING_LODSB = 9,
    STRING_LODSW = 10,
    STRING_LODSD = 11,
    STRING_STOSB = 12,
    STRING_STOSW = 13,
    STRING_STOSD = 14,
    STRING_SCASB = 15,
    STRING_SCASW = 16,
    STRING_SCASD = 17,
    STRING_CMPSB = 18,
    STRING_CMPSW = 19,
    STRING_CMPSD = 20,
};

// Runs the cycles in cpu_slice_cycles. Returns 0 when the slice is used up (the
// counter is then -1) or the core left early, or the number of a callback
// instruction the guest executed.
int64_t CORENORMAL_Run();

// Init hook of the core; there is nothing to set up.
void CORENORMAL_Init();

// The single-step wrapper: runs one instruction on the normal core, then enters
// the debug exception unless the instruction suppressed it (trap_skip).
int64_t CORENORMAL_RunTrapStep();
// The same step for any core that single-steps through the normal core; charges
// the instruction to the slice and installs `next_core` afterwards.
int64_t CORENORMAL_TrapStepThen(CoreRunFunction next_core);

// The normal core's string executor: the string instruction of the current
// code and address size at CS:EIP, without prefixes.
void CORENORMAL_ExecuteString(StringOpKind kind);

// 512 effective-address functions: 16-bit addressing by ModRM byte, then 32-bit.
extern const std::array<EffectiveAddressFn, 512> corenormal_ea_table;
