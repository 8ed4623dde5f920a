#include "cores/normal/corenormal.h"

#include "cores/normal/dispatch.h"
#include "cores/normal/effective_address.h"
#include "cores/normal/fetch.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/interrupts.h"

constinit const std::array<EffectiveAddressFn, 512> corenormal_ea_table
    = CORE_BuildAddressTable<NormalAddressFetch>();
const EffectiveAddressFn* const NormalCoreFetch::address_table_16 = corenormal_ea_table.data();
const EffectiveAddressFn* const NormalCoreFetch::address_table_32
    = corenormal_ea_table.data() + 256;

int64_t CORENORMAL_Run()
{
    return CORE_RunSlice<NormalCoreFetch>();
}

void CORENORMAL_Init() { }

// A string instruction of the current code size without prefixes, at CS:EIP.
void CORENORMAL_ExecuteString(StringOpKind kind)
{
    NormalCoreFetch p;
    CORE_BeginInstruction(p);
    core_ops::ExecuteString(p, kind);
}

// One instruction, then the debug exception (Intel SDM vol. 3, 17.3.1.4: single
// step) with EIP after it. MOV SS and POP SS give their cycle back, so the
// instruction after them runs in the same step; software interrupts set
// trap_skip because entering the handler has already cleared TF.
int64_t CORENORMAL_TrapStepThen(CoreRunFunction next_core)
{
    const int32_t saved = cpu_slice_cycles;
    cpu_state.trap_skip = false;
    cpu_slice_cycles = 1;
    const int64_t result = CORENORMAL_Run();
    if (!cpu_state.trap_skip)
        CPU_EnterInterrupt(EXC_DEBUG, 0, reg_eip);
    cpu_slice_cycles = saved - 1;
    cpu_active_core = next_core;
    return result;
}

int64_t CORENORMAL_RunTrapStep()
{
    return CORENORMAL_TrapStepThen(CORENORMAL_Run);
}
