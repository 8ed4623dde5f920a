#include "cores/simple/coresimple.h"

#include "cores/normal/dispatch.h"
#include "cores/normal/effective_address.h"
#include "cores/simple/fetch.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/paging.h"

constinit const std::array<EffectiveAddressFnOf<const uint8_t*>, 512> coresimple_ea_table
    = CORE_BuildAddressTable<SimpleCoreFetch>();
const SimpleCoreFetch::AddressFn* const SimpleCoreFetch::address_table_16
    = coresimple_ea_table.data();
const SimpleCoreFetch::AddressFn* const SimpleCoreFetch::address_table_32
    = coresimple_ea_table.data() + 256;

int64_t CORESIMPLE_Run()
{
    // Linear addresses are offsets into the RAM array only while paging is off.
    // Turning paging on replaces this core; this covers a machine whose paging
    // was already on when the core was selected.
    if (PAGING_IsEnabled()) {
        cpu_active_core = CORENORMAL_Run;
        return CORENORMAL_Run();
    }
    SimpleCoreFetch::TakeRam();
    return CORE_RunSlice<SimpleCoreFetch>();
}

void CORESIMPLE_Init() { }

// A string instruction of the current code size without prefixes, at CS:EIP.
void CORESIMPLE_ExecuteString(StringOpKind kind)
{
    SimpleCoreFetch::TakeRam();
    SimpleCoreFetch p;
    CORE_BeginInstruction(p);
    core_ops::ExecuteString(p, kind);
}
