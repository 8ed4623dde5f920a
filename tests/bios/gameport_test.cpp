// The game port at 201h on the DOS machine, read by guest loops the way
// joystick code reads it, with the sticks set through the setters the mapper
// uses. One-shot times are those of the IBM Game Control Adapter: 24.2 us plus
// 0.011 uF over the stick's resistance.
#include "bios/gameport.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dos_machine.h"

using dos_machine::DosMachine;
using dos_machine::ExpectLines;

namespace {

// First argument of the guest program "joyport", choosing what it measures. The counting and the
// timed mode take the mask of the axis bit to watch as a second argument.
constexpr uint16_t READ_ONCE = 0;
constexpr uint16_t COUNT_READS = 1;
constexpr uint16_t LATE_READ = 2;
constexpr uint16_t TIMED_FALL = 3;

// The two models differ in what ends an axis pulse: elapsed time in the timed one, the number of
// port reads in the other. The choice is a setting, so tests pass it when they build the machine.
const char* const TIMED = "joystick.timed=true";
const char* const COUNTED = "joystick.timed=false";

// The defaults describe an absent stick, centred and with no button down, so {} in a table means
// no stick.
struct Stick {
    bool present = false;
    float x = 0.0f;
    float y = 0.0f;
    bool button0 = false;
    bool button1 = false;
};

// Sets every property of both sticks, absent ones included. It is called after the machine is
// built, because building it sets up the port.
void SetSticks(const Stick& s0, const Stick& s1)
{
    const Stick* sticks[] = {&s0, &s1};
    for (uint32_t i = 0; i < 2; ++i) {
        GAMEPORT_SetStickEnabled(i, sticks[i]->present);
        GAMEPORT_SetAxisX(i, sticks[i]->x);
        GAMEPORT_SetAxisY(i, sticks[i]->y);
        GAMEPORT_SetButton(i, 0, sticks[i]->button0);
        GAMEPORT_SetButton(i, 1, sticks[i]->button1);
    }
}

TEST(Gameport, ReadValueRightAfterTheWrite)
{
    struct Case {
        const char* model;
        Stick s0, s1;
        const char* value;
        const char* why;
    };
    // Buttons are low when pressed, in bits 4-7; axis bits 0-3 stay high while their pulse lasts.
    // Both buttons of stick 0 thus give FFh - 30h = CFh. An absent stick's axis bits never fall,
    // which is why they stay set in the rows for stick 1's buttons.
    const Case cases[] = {
        {TIMED, {}, {}, "FF", "no stick, timed model: nothing ever clears"},
        {COUNTED, {}, {}, "FF", "no stick, count model"},
        {TIMED, {}, {true, 0, 0, true, false}, "BF",
            "stick 1's button 0 clears bit 6 with stick 0 absent (timed)"},
        {COUNTED, {}, {true, 0, 0, false, true}, "7F",
            "stick 1's button 1 clears bit 7 with stick 0 absent (count)"},
        {TIMED, {true, 0, 0, true, true}, {}, "CF", "stick 0's buttons are bits 4 and 5"},
        {COUNTED, {true, -1.0f, 0, false, false}, {}, "FE",
            "an axis at -1.0 reads 0 on the first read in the count model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine machine({c.model});
        SetSticks(c.s0, c.s1);
        ExpectLines(machine.Run("joyport", {READ_ONCE}), {{c.value, "the port's byte"}});
    }
}

TEST(Gameport, CountModelHoldsAnAxisForPositionTimes64Plus64Reads)
{
    struct Case {
        bool swap34;
        Stick s0, s1;
        uint16_t mask;
        const char* line;
        const char* why;
    };
    // The count is (position + 1) x 64: 0.5 gives 96 = 60h, +1.0 gives 128 = 80h and -1.0 gives
    // none. The byte after "then" shows the other axes at that moment: FCh has both of stick 0's
    // down, F3h both of stick 1's, and FBh has bit 2 down while bit 3 still runs.
    const Case cases[] = {
        {false, {true, 0.5f, 0}, {}, 0x01, "reads 0060 then FC",
            "X = 0.5: 96 reads with bit 0 set, the 97th clear (Y at centre went at 64)"},
        {false, {true, 0, 1.0f}, {}, 0x02, "reads 0080 then FC", "Y = +1.0: 128 reads"},
        {false, {}, {true, 1.0f, -1.0f}, 0x04, "reads 0080 then F3",
            "stick 1 X = +1.0 on bit 2 without swap34"},
        {true, {}, {true, 1.0f, -1.0f}, 0x04, "reads 0000 then FB",
            "swap34: stick 1's bit 2 follows its Y, at -1.0"},
        {true, {}, {true, 1.0f, -1.0f}, 0x08, "reads 0080 then F3",
            "swap34: stick 1's bit 3 follows its X"},
        {true, {true, 0.5f, -1.0f}, {}, 0x01, "reads 0060 then FC", "swap34 leaves stick 0 alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine machine({COUNTED, c.swap34 ? "joystick.swap34=true" : "joystick.swap34=false"});
        SetSticks(c.s0, c.s1);
        ExpectLines(machine.Run("joyport", {COUNT_READS, c.mask}), {{c.line, "the count"}});
    }
}

TEST(Gameport, CountModelEndsAMeasurementTenTicksAfterTheWrite)
{
    DosMachine machine({COUNTED});
    // Both axes would hold for 128 reads, so the few reads made here cannot use them up, and clear
    // bits in the late read come from the time limit. ECh has the axis bits and button 0 clear;
    // EFh has the axes running again with the button still down.
    SetSticks({true, 1.0f, 1.0f, true, false}, {});
    // 11 ms after the write the axes read clear at once, button 0 still down;
    // the next write starts a measurement again.
    ExpectLines(machine.Run("joyport", {LATE_READ}), {{"EC EF", "late read, then a fresh one"}});
}

TEST(Gameport, TimedModelCentreFallsAfter0_6842Ms)
{
    DosMachine machine({TIMED});
    SetSticks({true, 0.0f, 0.0f}, {});
    const auto run = machine.Run("joyport", {TIMED_FALL, 0x01});
    ASSERT_EQ(run.Lines().size(), 1u);
    const std::string line = run.Lines()[0];
    // The number is parsed from character 15 on, right behind this text, so a line of another form
    // has to stop the test here.
    ASSERT_EQ(line.substr(0, 15), "first FF ticks ") << line;
    // 0.6842 ms at 1,193,182 Hz is 816.4 counts. Each port access costs the
    // guest about 1 us of I/O delay, so the latches and the loop's last read
    // add a few counts; the stick's ends would give 29 and 1604.
    const long ticks = std::strtol(line.substr(15).c_str(), nullptr, 16);
    // The lower bound is the pulse itself with its fraction dropped. The upper one allows ten
    // counts more, about 8.4 us, for the guest's port accesses.
    EXPECT_GE(ticks, 816) << line;
    EXPECT_LE(ticks, 826) << line;
}

TEST(Gameport, SettersAndGettersIgnoreNumbersAboveOne)
{
    DosMachine machine({TIMED});
    SetSticks({true, 0.25f, -0.5f, false, true}, {});
    // Valid numbers for sticks and buttons are 0 and 1. These three calls must change nothing, and
    // the getters below answer false or 0 for such numbers.
    GAMEPORT_SetButton(0, 2, true);
    GAMEPORT_SetAxisX(2, 0.75f);
    GAMEPORT_SetStickEnabled(2, true);
    EXPECT_FLOAT_EQ(GAMEPORT_AxisX(0), 0.25f);
    EXPECT_FLOAT_EQ(GAMEPORT_AxisY(0), -0.5f);
    EXPECT_FALSE(GAMEPORT_ButtonDown(0, 0));
    EXPECT_TRUE(GAMEPORT_ButtonDown(0, 1));
    EXPECT_FALSE(GAMEPORT_ButtonDown(0, 2));
    EXPECT_FALSE(GAMEPORT_StickEnabled(2));
    EXPECT_EQ(GAMEPORT_AxisX(2), 0.0f);
    EXPECT_EQ(GAMEPORT_AxisY(2), 0.0f);
    // Button 2 of stick 0 did not reach the port: only bit 5 is clear.
    ExpectLines(machine.Run("joyport", {READ_ONCE}), {{"DF", "stick 0 button 1 only"}});
}

TEST(Gameport, Int15hFunction84hReadsTheGetters)
{
    struct Case {
        Stick s0;
        uint16_t dx;
        const char* result;
        const char* why;
    };
    // An axis at -1.0 reads 1 while an absent stick reads 0, so a program can tell the two apart.
    // For DX=0 the buttons come in AL bits 4-7, low when pressed: E0h is F0h with bit 4 cleared.
    // Without a stick AL is F0h, as with no button down, and it is the carry flag that reports the
    // missing port.
    const Case cases[] = {
        {{true, 1.0f, -1.0f}, 0x0001, "AX=00FF BX=0001 CX=0000 DX=0000 CF=0",
            "DX=1: stick 0 at its ends as 255 and 1, stick 1 absent as 0"},
        {{true, 0, 0, true, false}, 0x0000, "AX=84E0 BX=0000 CX=0000 DX=0000 CF=0",
            "DX=0: the port's button bits, button 0 of stick 0 down"},
        {{}, 0x0000, "AX=00F0 BX=0000 CX=0000 DX=0201 CF=1", "no stick: no game port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine machine({TIMED});
        SetSticks(c.s0, {});
        const auto run = machine.Run("bios_calls", {0x8400, 0, 0, c.dx, 0, 0, 0x15});
        ASSERT_EQ(run.Lines().size(), 1u);
        EXPECT_EQ(run.Lines()[0].substr(0, run.Lines()[0].find(" ticks")), c.result);
    }
}

TEST(Gameport, JoystickTypeTextGivesTheKind)
{
    struct Case {
        const char* text;
        JoystickKind kind;
    };
    // Case does not matter, "false" means the same as "none", and a text that is not recognised,
    // the empty one included, falls back to auto.
    const Case cases[] = {
        {"none", JOYKIND_NONE},
        {"FALSE", JOYKIND_NONE},
        {"auto", JOYKIND_AUTO},
        {"2axis", JOYKIND_2AXIS},
        {"4Axis", JOYKIND_4AXIS},
        {"4axis_2", JOYKIND_4AXIS_2},
        {"fcs", JOYKIND_FCS},
        {"CH", JOYKIND_CH},
        {"gravis", JOYKIND_AUTO},
        {"", JOYKIND_AUTO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GAMEPORT_KindFromText(c.text), c.kind);
    }
}

TEST(Gameport, SettingsArriveAndTheSectionChangeRebuildsThePort)
{
    DosMachine machine({"joystick.joysticktype=fcs", "joystick.autofire=true",
        "joystick.buttonwrap=false", TIMED});
    EXPECT_EQ(gameport_type, JOYKIND_FCS);
    EXPECT_TRUE(gameport_autofire);
    EXPECT_FALSE(gameport_button_wrap);
    // At +1.0 the timed pulses last longest, so a read right after the write finds both axis bits
    // still set.
    SetSticks({true, 1.0f, 1.0f}, {});
    ExpectLines(machine.Run("joyport", {READ_ONCE}), {{"FF", "timed: the axes still run"}});

    // A run-time change of the section: the port comes back with the new
    // model, not detached.
    Section* section = machine.Registry().FindSection("joystick");
    ASSERT_NE(section, nullptr);
    // The same order as a change at run time: the shut-down with the old settings, then the new
    // line, then the init, which reads it.
    section->RunShutdowns(false);
    ASSERT_TRUE(section->HandleLine("timed=false"));
    section->RunInits(false);
    // FCh tells the new state from two others: the timed model would still have both pulses
    // running and read FFh, and so would a port left without its handlers.
    SetSticks({true, -1.0f, -1.0f}, {});
    ExpectLines(machine.Run("joyport", {READ_ONCE}), {{"FC", "count model: -1.0 clears at once"}});
}

} // namespace
