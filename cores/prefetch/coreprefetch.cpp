/*
 * Instantiates the normal core's address table, run loop and string executor with
 * PrefetchCoreFetch, so the same handlers read their code through the instruction queue.
 */
#include "cores/prefetch/coreprefetch.h"

#include "cores/normal/dispatch.h"
#include "cores/normal/effective_address.h"
#include "cores/prefetch/fetch.h"

constinit const std::array<EffectiveAddressFn, 512> coreprefetch_ea_table
    = CORE_BuildAddressTable<PrefetchCoreFetch>();
// Entries 0 to 255 serve 16-bit addressing, 256 to 511 32-bit addressing.
const EffectiveAddressFn* const PrefetchCoreFetch::address_table_16 = coreprefetch_ea_table.data();
const EffectiveAddressFn* const PrefetchCoreFetch::address_table_32
    = coreprefetch_ea_table.data() + 256;

int64_t COREPREFETCH_Run()
{
    return CORE_RunSlice<PrefetchCoreFetch>();
}

// A string instruction of the current code size without prefixes, at CS:EIP.
void COREPREFETCH_ExecuteString(StringOpKind kind)
{
    PrefetchCoreFetch p;
    CORE_BeginInstruction(p);
    core_ops::ExecuteString(p, kind);
}
