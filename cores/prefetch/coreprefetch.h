// cores/prefetch/coreprefetch.h -- the prefetch core: the normal core's
// instruction set read through an emulated instruction queue (16 bytes like the
// 80386's, or 32 like the 80486's; cpu_prefetch_size), for programs that patch
// their own code just ahead of the running instruction and count on the
// processor executing the bytes it had already fetched. The queue is flushed
// after every branch-type instruction and after #UD (cores/prefetch/queue.h).
#pragma once

#include <array>
#include <cstdint>

#include "cores/decode.h"
#include "cores/normal/corenormal.h"

// A CoreRunFunction with the contract of CORENORMAL_Run. The queue it reads
// through survives the end of the run.
int64_t COREPREFETCH_Run();

// The prefetch core's string executor: the string instruction of the current
// code and address size at CS:EIP, without prefixes.
void COREPREFETCH_ExecuteString(StringOpKind kind);

// 512 effective-address functions in the layout of corenormal_ea_table, reading
// their SIB bytes and displacements through the queue.
extern const std::array<EffectiveAddressFn, 512> coreprefetch_ea_table;
