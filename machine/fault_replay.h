// machine/fault_replay.h -- running the guest nested to resolve a fault that a
// host-side memory or port access ran into.
//
// A guest page fault raised from inside a memory access (of any core, or of host
// code) and a port access that the I/O permission bitmap denies in
// virtual-8086 mode cannot be answered by unwinding: the access must complete.
// So the exception is entered in the guest and the machine runs nested, one
// full-core instruction per step, until CS:EIP is back at the instruction that
// made the access; then the access completes as if nothing had happened. The
// lazy-flag record and the active core are saved around the nested run. Nested
// runs are capped by the main loop's depth limit. A guest whose page-fault
// handler does not return to the faulting instruction (it jumps elsewhere, ends
// the faulting program, switches tasks or modes) ends the nested run there: the
// access is abandoned by unwinding to the run loop that made it
// (MachineRunAbandoned), and the guest runs on from where its handler went.
#pragma once

#include <cstdint>

// Fault records of the port-access replays in progress (the page-fault records
// live in paging_fault_stack).
constexpr uint32_t IO_FAULT_STACK_LIMIT = 16;
struct IoFaultRecord {
    uint64_t cs;
    uint64_t eip;
};
struct IoFaultStack {
    uint64_t depth = 0;
    IoFaultRecord records[IO_FAULT_STACK_LIMIT];
};
extern IoFaultStack io_fault_stack;

// Enters page fault 14 with `error_code` in the guest and runs the guest until
// its handler has made the faulting entry present and returned to the faulting
// instruction. Expects the caller (PAGING_RaisePageFault) to have set CR2 and
// pushed the fault's record on paging_fault_stack. This is the default
// paging_fault_delivery.
void FAULT_RunPageFault(uint32_t error_code);

// The core run function during a page-fault replay: one full-core instruction,
// then -1 (end the nested run) once the guest is back at the faulting
// instruction with the entry present, else 0; a callback number is passed on.
int64_t PAGING_ReplayCoreStep();

// A port access the I/O permission bitmap denied in virtual-8086 mode (the
// #GP is pending in cpu_state): the matching IN or OUT of the port-I/O stub
// runs in the guest, where the monitor sees the fault, and its far return leads
// back to the access. `width` is 1, 2 or 4. Reads return what the guest left in
// AL, AX or EAX.
uint32_t FAULT_ReplayPortRead(uint32_t port, uint32_t width);
void FAULT_ReplayPortWrite(uint32_t port, uint32_t value, uint32_t width);

// True when the port access must be replayed through the guest: virtual-8086
// mode and a denial by the I/O permission bitmap (which leaves #GP pending).
bool FAULT_PortAccessDenied(uint32_t port, uint32_t width);

// The core run function during a port-access replay: one full-core instruction,
// then -1 once CS:EIP is back at the access, else 0.
int64_t IO_ReplayCoreStep();
