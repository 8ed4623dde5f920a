// int 21h, programs: EXEC, the ways a program ends, its return code and the
// PSP functions; int 27h (terminate and stay resident), whose callback is bound
// by the kernel's module.
#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/int21.h"
#include "dos/programs.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/memory.h"

namespace {

constexpr uint8_t PSP_DONE = 0xF0; // AL after AH=26h and AH=55h

uint16_t CurrentPsp()
{
    return GuestSda().CurrentPsp();
}

// AH=00h: the caller's CS names the program (int 20h comes here too).
void TerminateByCodeSegment()
{
    const uint16_t caller_cs = MEM_ReadWord(segment_bases[SEG_SS] + uint16_t(reg_sp + 2));
    DOS_EndProgram(caller_cs, false, 0);
}

void MakePsp()
{
    DOS_MakePspAt(reg_dx, GuestPsp(CurrentPsp()).MemoryTop());
    reg_al = PSP_DONE;
}

void KeepResident()
{
    uint16_t paragraphs = reg_dx;
    DOS_ResizeBlock(CurrentPsp(), paragraphs); // a refused resize still ends the program
    DOS_EndProgram(CurrentPsp(), true, reg_al);
}

void ExecuteProgram()
{
    char path[DOS_PATH_LENGTH];
    MEM_ReadStringToHost(DOS_CallerAddress(SEG_DS, reg_dx), path, DOS_PATH_LENGTH - 1);
    if (!DOS_LaunchProgram(path, DOS_CallerAddress(SEG_ES, reg_bx), reg_al))
        DOS_ReturnResult(false);
}

void TerminateWithCode()
{
    DOS_EndProgram(CurrentPsp(), false, reg_al);
}

void GetReturnCode()
{
    reg_al = dos_state.return_code;
    reg_ah = dos_state.termination_type;
}

void MakeChildPsp()
{
    DOS_MakeChildPspAt(reg_dx, reg_si);
    GuestSda().SetCurrentPsp(reg_dx);
    reg_al = PSP_DONE;
}

constexpr DosService PROGRAM_SERVICES[] = {
    {0x00, TerminateByCodeSegment}, // caller's CS = the PSP
    {0x26, MakePsp},                // DX segment -> AL F0h
    {0x31, KeepResident},           // AL code, DX paragraphs to keep
    {0x4B, ExecuteProgram},         // AL mode, DS:DX path, ES:BX block -> CF, AX error
    {0x4C, TerminateWithCode},      // AL code
    {0x4D, GetReturnCode},          // -> AL code, AH termination type
    {0x55, MakeChildPsp},           // DX segment, SI memory top -> AL F0h
};

} // namespace

const DosServiceGroup dos_program_services = DOS_ServiceGroup(PROGRAM_SERVICES);

uintptr_t DOS_ServiceInt27()
{
    const uint16_t paragraphs_wanted = uint16_t(reg_dx / 16 + (reg_dx % 16 != 0 ? 1 : 0));
    uint16_t paragraphs = paragraphs_wanted;
    if (DOS_ResizeBlock(CurrentPsp(), paragraphs))
        DOS_EndProgram(CurrentPsp(), true, 0);
    return 0;
}
