// Ending programs, the PSPs of int 21h AH=26h and AH=55h, and the running
// program's name. The 18-byte register frame is the one EXEC pushes on the
// parent's stack (dos/program_load.cpp).
#include <cctype>
#include <cstring>

#include "cores/normal/corenormal.h"
#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/dos_tables.h"
#include "dos/mcb.h"
#include "dos/programs.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "frontend/host_hooks.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

// Points at a literal until DOS_UpdateRunningProgramName first runs, and from then on at
// running_name, whose text changes in place at every later call.
const char* dos_running_program_name = "QUARVO";

namespace {

// One byte longer than the MCB field, which carries no terminator when the name fills it.
char running_name[MCB_NAME_LENGTH + 1] = "QUARVO";

// Nine words: the seven of FRAME_REGISTERS at +0 to +12, then DS at +14 and ES at +16.
constexpr uint32_t REGISTER_FRAME = 18;
constexpr uint16_t RETURN_FLAGS = 0x7202; // IF set, as DOS returns to the parent
constexpr uint32_t TAIL_OFFSET = offsetof(PspLayout, command_tail);

// The registers of the frame, in their order on the stack.
uint16_t* const FRAME_REGISTERS[] = {&reg_ax, &reg_cx, &reg_dx, &reg_bx, &reg_si, &reg_di, &reg_bp};

void CopyTail(const GuestPsp& from, const GuestPsp& to)
{
    MEM_CopyBytes(
        to.Base() + TAIL_OFFSET, from.Base() + TAIL_OFFSET, sizeof(PspLayout::command_tail));
}

// Undoes the automatic switches the CPU made when the program entered
// protected mode (machine/cpu/control_registers.cpp).
void UndoAutomaticSwitches()
{
    // The bits above the lowest two record the switches made. With none recorded there is nothing
    // to undo, and while the CPU is still in protected mode the record is left for a later program
    // end.
    if ((cpu_auto_switch >> 2) == 0 || cpu_state.protected_mode)
        return;
    // Moves the record into the low bits, where bit 1 stands for the cycle setting and bit 0 for
    // the core. For example 0Ch becomes 3, so both are undone, and the next call finds 3 >> 2 == 0
    // and returns at once.
    cpu_auto_switch >>= 2;
    if (cpu_auto_switch & 2) {
        cpu_max_mode = false;
        cpu_tick_cycles_left = 0;
        cpu_slice_cycles = 0;
        cpu_cycles_per_tick = cpu_saved_cycles_per_tick;
        GFX_UpdateWindowCaption(cpu_cycles_per_tick, -1, false);
    } else {
        GFX_UpdateWindowCaption(-1, -1, false);
    }
    if (cpu_auto_switch & 1) {
        cpu_active_core = CORENORMAL_Run;
        cpu_slice_cycles = 0;
    }
}

} // namespace

void DOS_PushGuestRegisters()
{
    // The cast keeps SP in 16 bits. From SP=0100h the frame starts at 00EEh, with AX there and ES
    // at 00FEh.
    reg_sp = uint16_t(reg_sp - REGISTER_FRAME);
    const LinearAddress at = segment_bases[SEG_SS] + reg_sp;
    for (size_t i = 0; i < std::size(FRAME_REGISTERS); ++i)
        MEM_WriteWord(at + LinearAddress(2 * i), *FRAME_REGISTERS[i]);
    MEM_WriteWord(at + 14, segment_values[SEG_DS]);
    MEM_WriteWord(at + 16, segment_values[SEG_ES]);
}

void DOS_EndProgram(uint16_t psp_segment, bool resident, uint8_t return_code)
{
    dos_state.return_code = return_code;
    dos_state.termination_type = resident ? 3 : 0;
    const GuestPsp psp(psp_segment);
    const uint16_t parent_segment = psp.Parent();
    // The return code and termination type are already stored by now, but the registers, handles
    // and memory stay untouched, so the caller simply carries on.
    if (parent_segment == psp_segment)
        return; // the root program has no one to return to
    // A resident program keeps its files, and the handle table naming them.
    if (!resident) {
        // The handles are closed before the tables go, because GrowHandleTable may have put this
        // PSP's handle table in the area that DOS_FreeProgramTables gives back. Both steps precede
        // the switch to the parent's PSP, as DOS_CloseHandle is given a number and no PSP.
        psp.ReleaseAllHandles();
        DOS_FreeProgramTables(psp_segment);
    }
    // Taken from the PSP's own copy, so it holds even if the program has changed the live int 22h
    // vector.
    const FarPtr16 return_address
        = MEM_ReadDword(psp.Base() + offsetof(PspLayout, terminate_vector));
    psp.ReinstateExitVectors();

    const GuestPsp parent(parent_segment);
    GuestSda().SetCurrentPsp(parent_segment);
    // DOS_LaunchProgram left this pointing at the bottom of the register frame, so the loads below
    // mirror DOS_PushGuestRegisters.
    const FarPtr16 stack = parent.Stack();
    CPU_SetSegGeneral(SEG_SS, FarPtr16Segment(stack));
    reg_sp = FarPtr16Offset(stack);
    const LinearAddress frame = segment_bases[SEG_SS] + reg_sp;
    for (size_t i = 0; i < std::size(FRAME_REGISTERS); ++i)
        *FRAME_REGISTERS[i] = MEM_ReadWord(frame + LinearAddress(2 * i));
    const uint16_t ds = MEM_ReadWord(frame + 14);
    const uint16_t es = MEM_ReadWord(frame + 16);
    CPU_SetSegGeneral(SEG_DS, ds);
    CPU_SetSegGeneral(SEG_ES, es);
    // With the frame dropped, SS:SP is at the three words the dispatcher's IRET will pop: IP, CS
    // and flags. They are rewritten below; the flags value has carry clear, so the parent sees its
    // EXEC succeed.
    reg_sp = uint16_t(reg_sp + REGISTER_FRAME);

    const LinearAddress iret = segment_bases[SEG_SS] + reg_sp;
    MEM_WriteWord(iret, FarPtr16Offset(return_address));
    MEM_WriteWord(iret + 2, FarPtr16Segment(return_address));
    MEM_WriteWord(iret + 4, RETURN_FLAGS);

    if (!resident)
        DOS_FreeOwnerBlocks(psp_segment);
    // Reads the name through the current PSP, so it has to follow the SetCurrentPsp above.
    DOS_UpdateRunningProgramName();
    UndoAutomaticSwitches();
}

bool DOS_MakePspAt(uint16_t segment, uint16_t memory_top)
{
    const GuestPsp parent(GuestSda().CurrentPsp());
    const GuestPsp psp(segment);
    // Clears the whole PSP, so it must come before the other setters. The memory top it derives
    // from size 0 is replaced on the next line.
    psp.Initialise(0);
    psp.SetMemoryTop(memory_top);
    // Copies the table bytes only and takes no references on the open files, unlike the child PSP
    // below.
    psp.InheritHandles(parent, false);
    CopyTail(parent, psp);
    return true;
}

bool DOS_MakeChildPspAt(uint16_t segment, uint16_t memory_top)
{
    const GuestPsp parent(GuestSda().CurrentPsp());
    const GuestPsp psp(segment);
    psp.Initialise(0);
    psp.InheritHandles(parent, true);
    CopyTail(parent, psp);
    // 32 bytes cover both FCB fields, 16 bytes each.
    MEM_CopyBytes(
        psp.Base() + offsetof(PspLayout, fcb1), parent.Base() + offsetof(PspLayout, fcb1), 32);
    psp.SetEnvironment(parent.Environment());
    psp.SetMemoryTop(memory_top);
    // The frame is written below the caller's SP, its address is kept in the new PSP, and SP is
    // then put back, so the caller sees its own stack unchanged.
    DOS_PushGuestRegisters();
    psp.SetStack(FarPtr16Make(segment_values[SEG_SS], reg_sp));
    reg_sp = uint16_t(reg_sp + REGISTER_FRAME);
    return true;
}

void DOS_UpdateRunningProgramName()
{
    const uint16_t psp = GuestSda().CurrentPsp();
    // A block's MCB is the paragraph directly in front of it, hence psp - 1.
    GuestMcb(uint16_t(psp - 1)).ReadName(running_name);
    running_name[MCB_NAME_LENGTH] = 0;
    if (running_name[0] == 0) {
        std::strcpy(running_name, "QUARVO");
    } else {
        for (char* at = running_name; *at; ++at) {
            // The cast matters: isprint is undefined for negative values, which a plain char above
            // 7Fh can have.
            if (!std::isprint(static_cast<unsigned char>(*at)))
                *at = '?';
        }
    }
    dos_running_program_name = running_name;
    GFX_UpdateWindowCaption(-1, -1, false);
}
