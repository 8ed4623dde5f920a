// The int 21h entry and dispatch, and the small vectors around it: int 20h
// (end of program through function 00h) and int 25h/26h (absolute disk
// access, which DOS drives here do not offer).
#include "dos/int21.h"

#include <bitset>

#include "config/fatal_error.h"
#include "dos/dos.h"
#include "dos/drives/dos_drive.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"

namespace {

const DosServiceGroup* const SERVICE_GROUPS[] = {
    &dos_kernel_services,
    &dos_clock_services,
    &dos_country_services,
    &dos_memory_services,
    &dos_character_services,
    &dos_file_services,
    &dos_fcb_services,
    &dos_program_services,
};

DosServiceFn service_table[DOS_LAST_FUNCTION + 1] = {};
std::bitset<DOS_LAST_FUNCTION + 1> unknown_logged;
std::bitset<0x10000> refused_logged;

// The caller's stack pointer as the PSP keeps it: where SP pointed before the
// kernel's own pushes of a real DOS entry (the interrupt frame and 12 bytes).
constexpr uint16_t KEPT_STACK_DEPTH = 18;

// Functions whose caller's stack the PSP does not keep: the PSP calls a
// resident program makes while DOS is busy, and the functions of DOS 4 on.
bool KeepsCallerStack(uint8_t function)
{
    switch (function) {
    case 0x50:
    case 0x51:
    case 0x62:
    case 0x64:
        return false;
    default:
        return function < 0x6C;
    }
}

// A function no group serves: AL = 00h, as DOS answers what it does not know.
void AnswerUnknownFunction(uint8_t function)
{
    if (!unknown_logged[function]) {
        unknown_logged[function] = true;
        CONSOLE_PrintLine("DOS: int 21h function %02Xh is not handled", function);
    }
    reg_al = 0x00;
}

// Bytes of the int 21h stub after the callback instruction: IRET, then RETF,
// then the delay routine.
constexpr uint32_t STUB_FAR_RETURN_STEP = 1;
constexpr uint32_t STUB_SLOW_RETURN_STEP = 2;

} // namespace

void DOS_BuildServiceTable()
{
    for (DosServiceFn& handler : service_table)
        handler = nullptr;
    for (const DosServiceGroup* group : SERVICE_GROUPS) {
        for (size_t i = 0; i < group->count; ++i) {
            const DosService& row = group->rows[i];
            if (row.function > DOS_LAST_FUNCTION)
                UTIL_FatalError("DOS: int 21h has no function %02Xh", unsigned(row.function));
            if (service_table[row.function])
                UTIL_FatalError("DOS: int 21h function %02Xh has two rows", unsigned(row.function));
            service_table[row.function] = row.handler;
        }
    }
}

uintptr_t DOS_ServiceInt21()
{
    const uint8_t function = reg_ah;
    if (KeepsCallerStack(function)) {
        // Before the first program there is no PSP whose field could hold it.
        const uint16_t psp = GuestSda().CurrentPsp();
        if (psp != 0) {
            GuestPsp(psp).SetStack(
                FarPtr16Make(segment_values[SEG_SS], uint16_t(reg_sp - KEPT_STACK_DEPTH)));
        }
    }
    if (function > DOS_LAST_FUNCTION) {
        reg_al = 0x00;
        return 0;
    }
    if (DosServiceFn handler = service_table[function])
        handler();
    else
        AnswerUnknownFunction(function);
    return 0;
}

uintptr_t DOS_ServiceInt20()
{
    reg_ah = 0x00;
    return DOS_ServiceInt21();
}

uintptr_t DOS_ServiceInt25()
{
    // The stub returns with RETF, so the caller finds the flags in the
    // register and its own pushed flags still on the stack (as DOS leaves them).
    const bool mounted = reg_al < DOS_DRIVES && dos_drive_slots[reg_al];
    if (mounted) {
        reg_ax = 0x0000;
        reg_flags &= ~FLAGBIT_CF;
    } else {
        reg_ax = 0x8002; // drive not ready
        reg_flags |= FLAGBIT_CF;
    }
    return 0;
}

void DOS_ReturnResult(bool ok)
{
    if (!ok)
        reg_ax = dos_state.last_error;
    CALLBACK_SetReturnCF(!ok);
}

void DOS_ReturnCode(uint16_t code)
{
    reg_ax = code;
    CALLBACK_SetReturnCF(true);
}

void DOS_RefuseSubfunction()
{
    if (!refused_logged[reg_ax]) {
        refused_logged[reg_ax] = true;
        CONSOLE_PrintLine("DOS: int 21h AX=%04Xh is not supported", unsigned(reg_ax));
    }
    DOS_RecordError(DERR_BAD_FUNCTION);
    DOS_ReturnCode(DERR_BAD_FUNCTION);
}

void DOS_UseSlowReturn()
{
    reg_eip += STUB_SLOW_RETURN_STEP;
}

void DOS_UseFarReturn()
{
    reg_eip += STUB_FAR_RETURN_STEP;
}

void DOS_ReturnSegment(SegmentIndex segment, uint16_t value)
{
    CPU_SetSegGeneral(segment, value);
}
