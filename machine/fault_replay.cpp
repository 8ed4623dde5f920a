// Nested replays of page faults and of port accesses denied in virtual-8086
// mode. Both save what the interrupted instruction still needs (the lazy-flag
// record, the active core), enter the guest's handler, and step the guest with
// the full core, whose decode state lives only for one run, until the guest has
// returned to the interrupted instruction.
#include "machine/fault_replay.h"

#include <exception>

#include "config/fatal_error.h"
#include "cores/full/corefull.h"
#include "cores/prefetch/queue.h"
#include "machine/callbacks.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/main_loop.h"
#include "machine/paging.h"

IoFaultStack io_fault_stack;

namespace {

// Saves the lazy-flag record and the active core, installs `replay_core`, and
// puts the core back however the nested run ends. The flags are put back only
// when the interrupted instruction goes on: a run that unwinds (a fatal error,
// or the guest leaving its handler elsewhere) keeps the guest's flags as they
// now are.
class ReplayScope {
public:
    explicit ReplayScope(CoreRunFunction replay_core)
        : m_flags(lazy_flag_record)
        , m_core(cpu_active_core)
        , m_unwinding(std::uncaught_exceptions())
    {
        cpu_active_core = replay_core;
    }
    ~ReplayScope()
    {
        cpu_active_core = m_core;
        if (std::uncaught_exceptions() == m_unwinding)
            lazy_flag_record = m_flags;
    }
    ReplayScope(const ReplayScope&) = delete;
    ReplayScope& operator=(const ReplayScope&) = delete;

private:
    LazyFlagRecord m_flags;
    CoreRunFunction m_core;
    int m_unwinding;
};

// The guest is back at the faulting instruction without having made the entry
// present (it will fault again, one level up), or it has left the handler some
// other way: a mode or task switch, the exception frame popped off its stack,
// or the privilege of the faulting code taken up again elsewhere. The access
// that raised the fault does not complete.
bool HandlerLeft(const PageFaultRecord& fault, bool at_fault)
{
    if (at_fault)
        return true;
    if (!cpu_state.protected_mode || cpu_task_register.selector != fault.task)
        return true;
    const bool vm = (reg_flags & FLAGBIT_VM) != 0;
    // Error code, EIP, CS and EFLAGS of a 32-bit frame: what IRET pops.
    constexpr uint32_t FRAME_BYTES = 16;
    if (!vm && segment_values[SEG_SS] == fault.frame_ss
        && int32_t(reg_esp - fault.frame_esp) >= int32_t(FRAME_BYTES))
        return true;
    return fault.handler_cpl != fault.context_cpl && cpu_state.cpl == fault.context_cpl
        && uint32_t(vm) == fault.context_vm;
}

[[noreturn]] void AbandonRun()
{
    COREPREFETCH_Invalidate();
    throw MachineRunAbandoned {MACHINE_RunDepth() - 1};
}

// Offset of the IN or OUT in the port-I/O stub: IN AL, AX, EAX at 0, 2, 4;
// OUT at 8, 10, 12.
uint32_t StubOffset(bool write, uint32_t width)
{
    const uint32_t k = width == 1 ? 0 : width == 2 ? 2 : 4;
    return CALLBACK_StubOffset(callback_portio_slot) + k + (write ? 8 : 0);
}

uint32_t Accumulator(uint32_t width)
{
    return width == 1 ? reg_al : width == 2 ? reg_ax : reg_eax;
}
void SetAccumulator(uint32_t width, uint32_t value)
{
    if (width == 1)
        reg_al = uint8_t(value);
    else if (width == 2)
        reg_ax = uint16_t(value);
    else
        reg_eax = value;
}

// Runs the access's replay; returns the accumulator as the guest left it.
uint32_t ReplayPortAccess(bool write, uint32_t port, uint32_t value, uint32_t width)
{
    if (io_fault_stack.depth >= IO_FAULT_STACK_LIMIT)
        UTIL_FatalError("Port accesses replayed nested more than %u deep", IO_FAULT_STACK_LIMIT);
    ReplayScope scope(IO_ReplayCoreStep);
    IoFaultRecord& record = io_fault_stack.records[io_fault_stack.depth++];
    record.cs = segment_values[SEG_CS];
    record.eip = reg_eip;
    struct Pop {
        ~Pop() { --io_fault_stack.depth; }
    } pop;

    // A far return address back to the access, for the stub's RETF.
    CPU_PushWord(segment_values[SEG_CS]);
    CPU_PushWord(reg_ip);

    const uint32_t saved_accumulator = Accumulator(width);
    const uint16_t saved_dx = reg_dx;
    if (write)
        SetAccumulator(width, value);
    reg_dx = uint16_t(port);

    segment_values[SEG_CS] = CALLBACK_SEGMENT;
    segment_bases[SEG_CS] = uint32_t(CALLBACK_SEGMENT) << 4;
    reg_eip = StubOffset(write, width);
    CPU_RaiseException(cpu_state.exception_number, cpu_state.exception_error);
    MACHINE_RunLoop();

    // A read hands back what the guest left in the accumulator; the guest's
    // own accumulator is put back in both directions, since the access was the
    // host's and not an instruction of the interrupted code.
    const uint32_t result = Accumulator(width);
    reg_dx = saved_dx;
    SetAccumulator(width, saved_accumulator);
    return result;
}

} // namespace

void FAULT_RunPageFault(uint32_t error_code)
{
    ReplayScope scope(PAGING_ReplayCoreStep);
    PageFaultRecord& record = paging_fault_stack.records[paging_fault_stack.depth - 1];
    record.context_cpl = cpu_state.cpl;
    record.context_vm = (reg_flags & FLAGBIT_VM) ? 1 : 0;
    record.task = cpu_task_register.selector;
    CPU_RaiseException(EXC_PAGE_FAULT, error_code);
    record.handler_cpl = cpu_state.cpl;
    record.frame_ss = segment_values[SEG_SS];
    record.frame_esp = reg_esp;
    MACHINE_RunLoop();
}

int64_t PAGING_ReplayCoreStep()
{
    const int64_t result = COREFULL_RunOneInstruction();
    if (result < 0)
        UTIL_FatalError("Got a quarvo close machine in pagefault core?");
    if (result > 0)
        return result;
    if (paging_fault_stack.depth == 0)
        UTIL_FatalError("PF Core without PF");
    const PageFaultRecord& top = paging_fault_stack.records[paging_fault_stack.depth - 1];
    const bool at_fault = segment_values[SEG_CS] == top.cs && reg_eip == top.eip;
    if (at_fault && (PAGING_ReadEntry(top.entry_address) & PTE_PRESENT) != 0) {
        cpu_state.memory_privilege = uint32_t(top.memory_privilege);
        return -1;
    }
    if (HandlerLeft(top, at_fault))
        AbandonRun();
    return 0;
}

bool FAULT_PortAccessDenied(uint32_t port, uint32_t width)
{
    return (reg_flags & FLAGBIT_VM) != 0 && CPU_CheckIoPermission(port & 0xFFFF, width);
}

uint32_t FAULT_ReplayPortRead(uint32_t port, uint32_t width)
{
    return ReplayPortAccess(false, port, 0, width);
}

void FAULT_ReplayPortWrite(uint32_t port, uint32_t value, uint32_t width)
{
    ReplayPortAccess(true, port, value, width);
}

int64_t IO_ReplayCoreStep()
{
    const int64_t result = COREFULL_RunOneInstruction();
    if (result < 0)
        UTIL_FatalError("Got a quarvo close machine in IO-fault core?");
    if (result > 0)
        return result;
    if (io_fault_stack.depth == 0)
        UTIL_FatalError("IO-faul Core without IO-faul");
    const IoFaultRecord& top = io_fault_stack.records[io_fault_stack.depth - 1];
    if (segment_values[SEG_CS] == top.cs && reg_eip == top.eip)
        return -1;
    return 0;
}
