// Ending programs and the running program's name, on the DOS machine: what
// DOS_EndProgram gives back to the parent, and what it leaves alone.
#include "dos/programs.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "dos/dos.h"
#include "dos/mcb.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/dos_machine.h"

using dos_machine::DosMachine;

namespace {

// Never needs to run; its address only has to differ from CORENORMAL_Run so that the switch back
// can be seen.
int64_t OtherCore()
{
    return 0;
}

} // namespace

TEST(ProgramEnd, TheParentGetsItsRegistersStackAndVectorsBack)
{
    DosMachine machine;
    // The order matters: the PSP made second gets the first as its parent, which the assertion
    // below confirms before anything relies on it.
    const uint16_t parent = machine.MakePsp(0x100, "PARENT");
    const uint16_t child = machine.MakePsp(0x100, "CHILD");
    ASSERT_EQ(GuestPsp(child).Parent(), parent);
    // The parent's frame as EXEC leaves it: nine registers at its saved stack,
    // the interrupt frame above them.
    const uint16_t frame_sp = 0x0F00;
    // Each word differs so that a register loaded from the wrong place shows up: AX comes from the
    // first word, BX from the fourth and BP from the seventh. The last two are segments and hold
    // the parent's own.
    const uint16_t frame[]
        = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, parent, parent};
    for (size_t i = 0; i < std::size(frame); ++i)
        MEM_WriteWord(DOS_Linear(parent, uint16_t(frame_sp + 2 * i)), frame[i]);
    GuestPsp(parent).SetStack(FarPtr16Make(parent, frame_sp));
    // This address becomes the parent's return address: offset 5678h and segment 1234h are
    // expected in the interrupt frame after the program ends.
    MEM_WriteDword(
        DOS_Linear(child, offsetof(PspLayout, terminate_vector)), FarPtr16Make(0x1234, 0x5678));
    MEM_WriteDword(
        DOS_Linear(child, offsetof(PspLayout, break_vector)), FarPtr16Make(0x1111, 0x2222));
    // The program entered protected mode once: the CPU moved to max cycles and
    // to another core, and remembered to undo both.
    cpu_auto_switch = 0x3 << 2;
    cpu_max_mode = true;
    cpu_saved_cycles_per_tick = 4321;
    cpu_active_core = OtherCore;

    DOS_EndProgram(child, false, 0x2A);
    EXPECT_EQ(dos_state.return_code, 0x2A);
    EXPECT_EQ(dos_state.termination_type, 0);
    EXPECT_EQ(GuestSda().CurrentPsp(), parent);
    EXPECT_EQ(segment_values[SEG_SS], parent);
    // Nine words of two bytes were taken off, so SP moves from 0F00h to 0F12h and points at the
    // interrupt frame.
    EXPECT_EQ(reg_sp, frame_sp + 18);
    EXPECT_EQ(reg_ax, 0x1111);
    EXPECT_EQ(reg_bx, 0x4444);
    EXPECT_EQ(reg_bp, 0x7777);
    EXPECT_EQ(segment_values[SEG_ES], parent);
    const LinearAddress iret = DOS_Linear(parent, uint16_t(frame_sp + 18));
    EXPECT_EQ(MEM_ReadWord(iret), 0x5678);
    EXPECT_EQ(MEM_ReadWord(iret + 2), 0x1234);
    // The flags word of the frame. The test never wrote this frame, so its three words come from
    // DOS_EndProgram.
    EXPECT_EQ(MEM_ReadWord(iret + 4), 0x7202);
    EXPECT_EQ(MEM_ReadDword(0x23 * 4), FarPtr16Make(0x1111, 0x2222)) << "int 23h from the PSP";
    EXPECT_TRUE(GuestMcb(uint16_t(child - 1)).IsFree()) << "the child's memory is free";
    EXPECT_STREQ(dos_running_program_name, "PARENT");
    EXPECT_EQ(cpu_auto_switch, 0x3u);
    EXPECT_FALSE(cpu_max_mode);
    EXPECT_EQ(cpu_cycles_per_tick, 4321);
    EXPECT_EQ(cpu_active_core, &CORENORMAL_Run);
}

TEST(ProgramEnd, ResidentAndRootPrograms)
{
    DosMachine machine;
    const uint16_t parent = machine.MakePsp(0x100, "PARENT");
    // Ending the child switches to the parent's saved stack, so the parent needs a valid one even
    // though this test does not check the registers taken from it.
    GuestPsp(parent).SetStack(FarPtr16Make(parent, 0x0F00));
    const uint16_t child = machine.MakePsp(0x100, "TSR");
    DOS_EndProgram(child, true, 5);
    EXPECT_EQ(dos_state.return_code, 5);
    // Type 3 marks a program that stayed resident, 0 one that ended normally.
    EXPECT_EQ(dos_state.termination_type, 3);
    EXPECT_EQ(GuestMcb(uint16_t(child - 1)).Owner(), child)
        << "a resident program keeps its memory";

    // A PSP that is its own parent ends nothing: only the code is recorded.
    GuestPsp(parent).SetParent(parent);
    GuestSda().SetCurrentPsp(parent);
    // A marker value: if the parent's stack were loaded after all, SP would no longer be 1234h.
    reg_sp = 0x1234;
    DOS_EndProgram(parent, false, 9);
    EXPECT_EQ(dos_state.return_code, 9);
    EXPECT_EQ(dos_state.termination_type, 0);
    EXPECT_EQ(reg_sp, 0x1234);
    EXPECT_EQ(GuestSda().CurrentPsp(), parent);
    EXPECT_FALSE(GuestMcb(uint16_t(parent - 1)).IsFree());
}

TEST(ProgramEnd, RunningProgramName)
{
    DosMachine machine;
    const uint16_t psp = machine.MakePsp(0x100);
    struct Case {
        // Exactly as long as the MCB field. The eight-letter name is written as single characters
        // because a string literal would need a ninth place for its terminator.
        const char name[MCB_NAME_LENGTH];
        const char* shown;
        const char* why;
    };
    const Case cases[] = {
        {"GAME", "GAME", "the MCB's name"},
        {{'L', 'O', 'N', 'G', 'N', 'A', 'M', 'E'}, "LONGNAME", "eight characters, no terminator"},
        {"", "QUARVO", "an empty name"},
        {{'A', '\x07', 'B', '\x1B'}, "A?B?", "control characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The name lives in the MCB one paragraph below the PSP. It is changed there first, and
        // the update call then derives the text to show, with '?' for each control character.
        GuestMcb(uint16_t(psp - 1)).SetName(c.name);
        DOS_UpdateRunningProgramName();
        EXPECT_STREQ(dos_running_program_name, c.shown);
    }
}
