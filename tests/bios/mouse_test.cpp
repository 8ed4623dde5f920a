// The mouse driver on the DOS machine, through the real int 33h vector: the
// position and its limits after a reset in text and graphics modes, motion
// from the host with the sensitivity rule, the event queue as a guest event
// routine and a PS/2 packet handler see it, the cursor in video memory, the
// state block of functions 16h/17h and the far-call entry. Register contracts
// and the default cursor masks are those of the Microsoft Mouse Programmer's
// Reference; the PS/2 packet that of the IBM PS/2 BIOS interface reference.
#include "bios/mouse.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios/mouse_state.h"
#include "machine/memory.h"
#include "machine/pic_events.h"
#include "support/dos_machine.h"
#include "video/int10.h"

using dos_machine::DosMachine;
using dos_machine::ExpectLines;

namespace {

// A machine with one PSP that every call runs in (bios_calls: BP the
// interrupt, AX-DX as given; ES is the PSP, so ES:DX buffers lie in it).
class MouseMachine {
public:
    // The member order matters: m_machine is declared before m_psp, so the machine exists by the
    // time MakePsp asks it for a PSP.
    explicit MouseMachine(const std::vector<std::string>& settings = {})
        : m_machine(settings)
        , m_psp(m_machine.MakePsp())
    {
    }
    // The registers the call left, "AX=hhhh BX=hhhh CX=hhhh DX=hhhh".
    std::string Call(uint8_t vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
    {
        // The seven words are the program's input in a fixed order: AX, BX, CX, DX, two zeros, and
        // the interrupt number last.
        const auto run = m_machine.RunIn(
            m_psp, DosMachine::ReadProgram("bios_calls"), {ax, bx, cx, dx, 0, 0, vector});
        const std::vector<std::string> lines = run.Lines();
        if (lines.empty())
            return "no output";
        // Only the first line counts, cut before the carry flag, so callers compare the four
        // registers alone. A line without " CF=" is returned whole, because find then gives npos.
        // The test above keeps an empty output from being indexed and turns it into a readable
        // mismatch.
        return lines[0].substr(0, lines[0].find(" CF="));
    }
    std::string Mouse(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
    {
        return Call(0x33, ax, bx, cx, dx);
    }
    // The mode goes in as the whole of AX. For the values below 100h used here AH is 0, the
    // set-mode function of int 10h, and bit 7 of AL asks it to keep video memory.
    void SetMode(uint16_t mode) { Call(0x10, mode); }
    dos_machine::ProgramRun Run(const std::string& program, const std::vector<uint16_t>& regs)
    {
        return m_machine.RunIn(m_psp, DosMachine::ReadProgram(program), regs);
    }
    // Host-side view of the bytes a guest call reaches with DX = BUFFER_OFFSET: segment times 16
    // plus offset. A PSP at 0100h would give 1000h + 8000h = 9000h. The cast comes before the
    // multiplication, so the product is formed in the wider address type.
    LinearAddress Buffer() const { return LinearAddress(m_psp) * 16 + BUFFER_OFFSET; }
    static constexpr uint16_t BUFFER_OFFSET = 0x8000;

private:
    DosMachine m_machine;
    uint16_t m_psp;
};

// One int 33h call: the registers going in, the exact text Mouse must return, and the reason shown
// when it does not.
struct Row {
    uint16_t ax, bx, cx, dx;
    const char* result;
    const char* why;
};

// Runs the rows in order on one machine, so each row sees the driver state left by the rows before
// it and they cannot be reordered freely. A mismatch does not stop the later rows.
void ExpectCalls(MouseMachine& machine, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(machine.Mouse(row.ax, row.bx, row.cx, row.dx), row.result);
    }
}

TEST(Mouse, ResetPositionAndLimitsInTextMode)
{
    MouseMachine machine;
    ExpectCalls(machine,
        {
            {0x0000, 0, 0, 0, "AX=FFFF BX=0003 CX=0000 DX=0000", "reset: installed, 3 buttons"},
            {0x0003, 0, 0, 0, "AX=0003 BX=0000 CX=0140 DX=0060",
                "(320, 100) reported on the 8 x 8 cell grid as (320, 96)"},
            {0x0026, 0, 0, 0, "AX=0026 BX=0000 CX=027F DX=00C7", "range 639 x 199"},
            {0x002A, 0, 0, 0, "AX=00FF BX=0000 CX=0000 DX=0004", "hidden once after the reset"},
            {0x0004, 0, 700, 0xFFFF, "AX=0004 BX=0000 CX=02BC DX=FFFF", "move far off"},
            {0x0003, 0, 0, 0, "AX=0003 BX=0000 CX=0278 DX=0000",
                "X clamped to 639 (reported 632), Y to 0"},
            {0x0007, 0, 400, 100, "AX=0007 BX=0000 CX=0190 DX=0064", "X range 100-400"},
            {0x0003, 0, 0, 0, "AX=0003 BX=0000 CX=0190 DX=0000", "X clamped into it"},
            {0x0031, 0, 0, 0, "AX=0064 BX=0000 CX=0190 DX=00C7", "the range back"},
            {0x0015, 0, 0, 0, "AX=0015 BX=01F0 CX=0000 DX=0000", "496-byte state"},
            {0x0024, 0, 0, 0, "AX=0024 BX=0805 CX=0400 DX=0000", "version 8.05, PS/2"},
            {0x001F, 0, 0, 0, "AX=001F BX=0000 CX=0000 DX=0000", "disable"},
            {0x0026, 0, 0, 0, "AX=0026 BX=FFFF CX=0190 DX=00C7", "reported disabled"},
            {0x0020, 0, 0, 0, "AX=0020 BX=0000 CX=0000 DX=0000", "enable"},
            {0x0026, 0, 0, 0, "AX=0026 BX=0000 CX=0190 DX=00C7", "enabled again"},
            {0x0011, 0, 0, 0, "AX=FFFF BX=0003 CX=0000 DX=0000", "AX=11h: present, 3 buttons"},
            {0x0032, 7, 7, 7, "AX=0032 BX=0007 CX=0007 DX=0007", "32h and above do nothing"},
        });
}

TEST(Mouse, GranularityAndFractionsPerMode)
{
    MouseMachine machine;
    machine.SetMode(0x12);
    machine.Mouse(0x0000);
    EXPECT_EQ(machine.Mouse(0x0003), "AX=0003 BX=0000 CX=0140 DX=00F0") << "(320, 240)";
    machine.Mouse(0x0004, 0, 100, 240);
    // The host can move by fractions of a pixel, but function 03h reports whole ones: X becomes
    // 101.6 and the guest reads 101. A guest that writes back what it has just read must not lose
    // the 0.6.
    MOUSE_HostMotion(1.6f, 0.0f, 0.0f, 0.0f, true);
    ASSERT_NEAR(mouse.x, 101.6f, 0.01f);
    machine.Mouse(0x0004, 0, 101, 240);
    EXPECT_NEAR(mouse.x, 101.6f, 0.01f) << "CX equal to the reported X keeps the fraction";
    // 102 differs from the reported 101, so this is a real move: it replaces the position and
    // drops the fraction.
    machine.Mouse(0x0004, 0, 102, 240);
    EXPECT_FLOAT_EQ(mouse.x, 102.0f);

    machine.SetMode(0x13);
    machine.Mouse(0x0000);
    // Both coordinates are odd, to show which axis is rounded: 101 is reported as 100 (64h), while
    // 51 stays 51 (33h).
    machine.Mouse(0x0004, 0, 101, 51);
    EXPECT_EQ(machine.Mouse(0x0003), "AX=0003 BX=0000 CX=0064 DX=0033")
        << "mode 13h: X on even values, Y as set";
    machine.SetMode(0x01);
    machine.Mouse(0x0000);
    // Neither value lies on a cell edge: 333 goes down to 320 (140h) on the 16-pixel grid and 45
    // to 40 (28h) on the 8-pixel one.
    machine.Mouse(0x0004, 0, 333, 45);
    EXPECT_EQ(machine.Mouse(0x0003), "AX=0003 BX=0000 CX=0140 DX=0028")
        << "40 columns: X on 16-pixel cells";
}

TEST(Mouse, SensitivityLeavesSingleStepsAloneAtOneOrMore)
{
    MouseMachine machine;
    machine.Mouse(0x0000);
    struct Step {
        uint16_t sensitivity;
        float rel;
        float moved;
        const char* why;
    };
    // The distance is the host motion times the factor of the sensitivity, except for the single
    // step in the first row. Sensitivity 100 gives 2 x 3.0558, about 6.1117.
    const Step steps[] = {
        {50, 1.0f, 1.0f, "factor 1.0003 is not applied to a single step"},
        {50, 10.0f, 10.0028f, "but to 10 steps"},
        {20, 1.0f, 0.4336f, "a factor below 1 scales single steps too"},
        {100, 2.0f, 6.1117f, "100: about 3.06"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        machine.Mouse(0x001A, step.sensitivity, step.sensitivity, step.sensitivity);
        // Puts X back to exactly 100, so that the difference below is this step's motion alone. In
        // text mode the reported X lies on the 8-pixel grid and is never 100, so the rule that
        // keeps a fraction does not apply, and the 0.4336 left by the third step is dropped.
        machine.Mouse(0x0004, 0, 100, 100);
        MOUSE_HostMotion(step.rel, 0.0f, 0.0f, 0.0f, true);
        EXPECT_NEAR(mouse.x - 100.0f, step.moved, 0.0005f);
    }
    EXPECT_EQ(machine.Mouse(0x001B), "AX=001B BX=0064 CX=0064 DX=0064");
    machine.Mouse(0x001A, 250, 0, 30);
    EXPECT_EQ(machine.Mouse(0x001B), "AX=001B BX=0064 CX=0000 DX=001E")
        << "values kept at 100 at most; a zero keeps the factors";
    // Still the factor set by sensitivity 100 in the last step.
    EXPECT_NEAR(mouse.factor_x, 3.0558f, 0.001f);
}

// Host input at set times of the next run, from timed events between CPU
// slices as the front end's event pump delivers it.
std::vector<std::function<void()>> host_steps;

// A timed event carries just one integer, so the function to run is kept in host_steps and the
// event brings its index. The list must stay unchanged until its events have fired or been
// cancelled.
void HostStep(uintptr_t index)
{
    host_steps[index]();
}

// Replaces the whole schedule. Old events are cancelled together with the old list, since one left
// over would run a function of the new list or index past its end.
void ScheduleHostSteps(const std::vector<std::pair<float, std::function<void()>>>& steps)
{
    host_steps.clear();
    PIC_CancelEvents(HostStep);
    for (const auto& step : steps) {
        // The size before the push is the index the function is about to get. With the two lines
        // swapped, each event would run the step after its own and the last would index past the
        // end.
        PIC_ScheduleEvent(HostStep, step.first, host_steps.size());
        host_steps.push_back(step.second);
    }
}

TEST(Mouse, EventRoutineSeesTheQueueOldestFirst)
{
    struct Case {
        uint16_t mask;
        std::vector<std::pair<float, std::function<void()>>> steps;
        std::vector<dos_machine::ExpectedLine> log;
        const char* why;
    };
    // Eight pixels are the smallest move that shows in text mode, where X is reported on an
    // 8-pixel grid: 320 becomes 328 (148h). The same motion appears in SI as 0008.
    const auto move_right = [] { MOUSE_HostMotion(8.0f, 0.0f, 0.0f, 0.0f, true); };
    // The mask bits are the ones the routine finds in AX: 01h move, 02h left press, 08h right
    // press, 20h middle press, 40h middle release. In the first case the move is masked out, yet
    // its effect on CX and SI is there when the press arrives.
    const Case cases[] = {
        {0x02,
            {{10.0f, move_right}, {30.0f, [] { MOUSE_HostButtonDown(0); }},
                {40.0f, [] { MOUSE_HostButtonUp(0); }}},
            {{"AX=0002 BX=0001 CX=0148 DX=0060 SI=0008 DI=0000", "only the left press"}},
            "mask 02h: a move alone never calls the routine"},
        {0x09,
            {{10.0f,
                [&] {
                    // Both happen within one host step, so no guest code runs between them and the
                    // move is still queued when the press comes. BX is 0000 in the first line and
                    // 0002 in the second: an event keeps the button state of its own moment.
                    move_right();
                    MOUSE_HostButtonDown(1);
                }}},
            {{"AX=0001 BX=0000 CX=0148 DX=0060 SI=0008 DI=0000", "the move waited first"},
                {"AX=0008 BX=0002 CX=0148 DX=0060 SI=0008 DI=0000", "then the right press"}},
            "a right press while a move waits is delivered after the move"},
        {0x60,
            {{10.0f, [] { MOUSE_HostButtonDown(2); }}, {20.0f, [] { MOUSE_HostButtonUp(2); }},
                {30.0f, [] { MOUSE_HostButtonDown(3); }}},
            {{"AX=0020 BX=0004 CX=0140 DX=0060 SI=0000 DI=0000", "middle press"},
                {"AX=0040 BX=0000 CX=0140 DX=0060 SI=0000 DI=0000", "middle release"}},
            "the middle button is button 2; a button 3 is ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MouseMachine machine;
        machine.Mouse(0x0000);
        // Scheduled after the reset, because that call runs a guest program too, and the delays
        // would already be running out during it.
        ScheduleHostSteps(c.steps);
        ExpectLines(machine.Run("mouselog", {0, 0, c.mask, 2}), c.log);
        // A step the guest program did not wait for must not fire in the next case.
        PIC_CancelEvents(HostStep);
    }
}

TEST(Mouse, ButtonEventsBeyondThirtyTwoAreDropped)
{
    MouseMachine machine;
    machine.Mouse(0x0000);
    // No routine and no PS/2 path yet: the queue only fills.
    for (int i = 0; i < 20; ++i) {
        MOUSE_HostButtonDown(0);
        MOUSE_HostButtonUp(0);
    }
    // Twenty clicks make 40 events for 32 places. The 16th click fills the queue and the last 8
    // events are lost, so entry 0 is the release of that 16th click.
    EXPECT_EQ(mouse.event_count, 32);
    EXPECT_EQ(mouse.events[0].type, MOUSE_LEFT_RELEASED) << "the newest kept";
    // 14h is 20: the counters are kept apart from the queue and do not stop when it is full. AX is
    // 0 because no button is down after the last release.
    EXPECT_EQ(machine.Mouse(0x0005, 0), "AX=0000 BX=0014 CX=0140 DX=0060")
        << "the press counter counts all 20";
    EXPECT_EQ(machine.Mouse(0x0005, 0), "AX=0000 BX=0000 CX=0140 DX=0060") << "and was cleared";
}

// Functions 05h and 06h: per button, the count since the last call (cleared
// by it) and where the last press or release happened.
TEST(Mouse, PressAndReleaseDataPerButton)
{
    MouseMachine machine;
    machine.Mouse(0x0000);
    // Both places used here are multiples of 8, so text mode reports them unrounded: (96, 40) is
    // 60h, 28h and (200, 80) is C8h, 50h. They differ so that the press and the release position
    // cannot be confused.
    machine.Mouse(0x0004, 0, 96, 40);
    MOUSE_HostButtonDown(1);
    machine.Mouse(0x0004, 0, 200, 80);
    MOUSE_HostButtonUp(1);
    MOUSE_HostButtonDown(2); // held down from here on
    // AX is 0004 throughout, the bit of the middle button held down, whichever button is asked
    // about. The order matters, as the third and fourth rows repeat the first two to find their
    // counts cleared.
    ExpectCalls(machine,
        {
            {0x0005, 1, 0, 0, "AX=0004 BX=0001 CX=0060 DX=0028",
                "right: one press at (96, 40), the middle button down now"},
            {0x0006, 1, 0, 0, "AX=0004 BX=0001 CX=00C8 DX=0050", "right: released at (200, 80)"},
            {0x0005, 1, 0, 0, "AX=0004 BX=0000 CX=0060 DX=0028",
                "the press count starts again, the place stays"},
            {0x0006, 1, 0, 0, "AX=0004 BX=0000 CX=00C8 DX=0050", "so does the release count"},
            {0x0005, 7, 0, 0, "AX=0004 BX=0001 CX=00C8 DX=0050",
                "a button past the middle one: the middle one"},
            {0x0006, 7, 0, 0, "AX=0004 BX=0000 CX=0000 DX=0000", "the middle one never released"},
            {0x0006, 0, 0, 0, "AX=0004 BX=0000 CX=0000 DX=0000", "nor the left one"},
        });
}

TEST(Mouse, Ps2HandlerGetsThePacket)
{
    MouseMachine machine;
    ScheduleHostSteps({{10.0f, [] { MOUSE_HostMotion(300.0f, 0.0f, 0.0f, 0.0f, true); }},
        {30.0f, [] { MOUSE_HostMotion(-2.0f, 0.0f, 0.0f, 0.0f, true); }},
        {50.0f, [] { MOUSE_HostButtonDown(1); }}});
    // Bit 08h is set in each status byte, so 48h is 40h + 08h, 18h is 10h + 08h and 0Ah is 02h +
    // 08h. Motion is counted from the previous packet: the click carries x=0000 although the
    // pointer has moved before.
    ExpectLines(machine.Run("ps2log", {0, 0, 0, 2}),
        {
            {"enable CF=0", "a handler is installed"},
            {"status=0048 x=002C y=0000", "300 right: overflow bit 40h, 300 mod 256 = 44"},
            {"status=0018 x=00FE y=0000", "2 left: sign bit 10h, -2 + 256"},
            {"status=000A x=0000 y=0000", "right button held, no motion"},
        });
    PIC_CancelEvents(HostStep);
    EXPECT_EQ(machine.Call(0x15, 0xC200, 0x0100), "AX=0500 BX=0100 CX=0000 DX=0000")
        << "no handler any more: enabling fails with the interface error";
}

// The 16 x 16 picture of the default arrow over a background, as the driver
// should have drawn it at (x, y).
uint8_t ArrowPixel(int row, int column, uint8_t background)
{
    // Bit 15 is the leftmost column. The screen mask is ANDed first and the cursor mask XORed
    // after it. Over background 6, keep alone leaves 6, flip alone gives 0Fh, both give 6 XOR 0Fh
    // = 9, and neither gives 0.
    const bool keep = (MOUSE_DEFAULT_SCREEN_MASK[row] >> (15 - column)) & 1;
    const bool flip = (MOUSE_DEFAULT_CURSOR_MASK[row] >> (15 - column)) & 1;
    return uint8_t((keep ? background : 0) ^ (flip ? 0x0F : 0));
}

using PixelFn = std::function<uint8_t(int x, int y)>;

// Compares the 16 x 16 pixels whose top left corner is (x, y). With arrow false the same area must
// be plain background, which is how the tests check that the driver has put back what it covered.
void ExpectArea(const PixelFn& screen, int x, int y, bool arrow, const PixelFn& background)
{
    int wrong = 0;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const uint8_t want
                = arrow ? ArrowPixel(r, c, background(x + c, y + r)) : background(x + c, y + r);
            // The count goes up for each wrong pixel, but only the first three are described, so a
            // missing cursor does not print 256 failures.
            if (screen(x + c, y + r) != want && ++wrong <= 3)
                ADD_FAILURE() << "pixel (" << x + c << ", " << y + r << ") is "
                              << int(screen(x + c, y + r)) << ", not " << int(want);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Mouse, GraphicsCursorOverAKnownBackground)
{
    struct Case {
        uint16_t mode;
        int width, height, x_ratio;
        const char* why;
    };
    const Case cases[] = {
        {0x12, 640, 480, 1, "mode 12h: 16 planar colours"},
        {0x13, 320, 200, 2, "mode 13h: drawn at X / 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MouseMachine machine;
        machine.SetMode(c.mode);
        // The colour changes by 3 per column and by 5 per row, modulo 16, so a background put back
        // one pixel off is noticed. A plain fill would hide that.
        const PixelFn background = [](int x, int y) { return uint8_t((x * 3 + y * 5) & 0x0F); };
        // Two patches: under the reset position and under (50, 50).
        for (int y = 40; y < 270 && y < c.height; ++y)
            for (int x = 40; x < 350 && x < c.width; ++x)
                if ((x < 80 && y < 70) || (x >= 150 && y >= 90))
                    INT10_PlotPixel(uint16_t(x), uint16_t(y), 0, background(x, y));
        // Reads through the BIOS pixel routine, which lets one comparison serve both the planar
        // mode and the mode with a byte per pixel.
        const PixelFn screen
            = [](int x, int y) { return INT10_ReadPixel(uint16_t(x), uint16_t(y), 0); };
        machine.Mouse(0x0000);
        machine.Mouse(0x0001);
        // The reset puts the pointer at X 320 in both modes, which is pixel 160 in the 320-pixel
        // one. The arrow then covers 320-335 x 240-255 or 160-175 x 100-115, both within the
        // second patch drawn above.
        const int cx = 320 / c.x_ratio;
        const int cy = c.height == 480 ? 240 : 100;
        ExpectArea(screen, cx, cy, true, background);

        // The guest moves in driver units: pixel 50 is X 50 in mode 12h and X 100 in mode 13h. The
        // old place is checked as well as the new one.
        machine.Mouse(0x0004, 0, uint16_t(50 * c.x_ratio), 50);
        ExpectArea(screen, cx, cy, false, background);
        ExpectArea(screen, 50, 50, true, background);

        // A mode set that keeps video memory: the driver took its cursor off
        // first.
        machine.SetMode(uint16_t(c.mode | 0x80));
        ExpectArea(screen, 50, 50, false, background);
        EXPECT_EQ(machine.Mouse(0x002A), "AX=00FF BX=0000 CX=0000 DX=0004") << "hidden again";
    }
}

TEST(Mouse, NoDrawingInModesWithoutACursor)
{
    MouseMachine machine;
    // VESA 101h, 640 x 480 in 256 colours: its mode byte at 449h is 69h.
    EXPECT_EQ(machine.Call(0x10, 0x4F02, 0x0101), "AX=004F BX=0101 CX=0000 DX=0000");
    machine.Mouse(0x0000);
    // The snapshot of the 64 KB window is taken after the reset and before the cursor is shown, so
    // any byte the show call or the motion draws there makes the two copies differ.
    std::vector<uint8_t> before(0x10000);
    MEM_ReadToHost(0xA0000, before.data(), before.size());
    machine.Mouse(0x0001);
    // By default a vertical step moves half as far as a horizontal one. Five steps each way give X
    // 325 (145h) and Y 100 + 2.5, reported as 102 (66h).
    MOUSE_HostMotion(5.0f, 5.0f, 0.0f, 0.0f, true);
    std::vector<uint8_t> after(0x10000);
    MEM_ReadToHost(0xA0000, after.data(), after.size());
    EXPECT_TRUE(before == after) << "nothing drawn";
    EXPECT_EQ(machine.Mouse(0x0003), "AX=0003 BX=0000 CX=0145 DX=0066")
        << "positions still move, at single-pixel granularity";
}

TEST(Mouse, TextCursorMasksTheCellAndGivesItBack)
{
    MouseMachine machine;
    // The cell under the reset position: (320, 100) in 8 x 8 cells is column 40, row 12. With two
    // bytes per cell that is offset 2000.
    const LinearAddress cell = 0xB8000 + (12 * 80 + 40) * 2;
    MEM_WriteWord(cell, 0x1E41);
    machine.Mouse(0x0000);
    machine.Mouse(0x0001);
    // 1E41h AND 77FFh is 1641h, and XOR 7700h makes it 6141h: the attribute changes and the
    // character 41h stays.
    EXPECT_EQ(MEM_ReadWord(cell), (0x1E41 & 0x77FF) ^ 0x7700) << "the default masks";
    machine.Mouse(0x0002);
    EXPECT_EQ(MEM_ReadWord(cell), 0x1E41) << "hidden: the cell back";

    machine.Mouse(0x000A, 0, 0x00FF, 0x2E00);
    // The hide call above has to be matched by another show before the new masks can appear on
    // screen.
    machine.Mouse(0x0001);
    EXPECT_EQ(MEM_ReadWord(cell), 0x2E41) << "AND 00FFh, XOR 2E00h";
    machine.Mouse(0x0004, 0, 0, 0);
    EXPECT_EQ(MEM_ReadWord(cell), 0x1E41) << "moved away: the cell back";
    // Only the attribute byte is compared, since the test never wrote a character of its own into
    // this cell.
    EXPECT_EQ(MEM_ReadWord(0xB8000) >> 8, 0x2E) << "drawn at (0, 0)";
}

TEST(Mouse, StateBlockRoundTripAndCorruptBlocks)
{
    MouseMachine machine;
    machine.SetMode(0x13);
    machine.Mouse(0x0000);
    machine.Mouse(0x0004, 0, 200, 60);
    machine.Mouse(0x001A, 70, 30, 40);
    machine.Mouse(0x000F, 16, 4);
    machine.Mouse(0x0008, 0, 20, 150);
    // Settings away from their defaults and a cursor on screen give the round trip more to
    // preserve than a freshly reset driver would.
    machine.Mouse(0x0001);
    machine.Mouse(0x0016, 0, 0, MouseMachine::BUFFER_OFFSET);
    const MouseState before = mouse;
    machine.Mouse(0x0017, 0, 0, MouseMachine::BUFFER_OFFSET);
    EXPECT_EQ(std::memcmp(&before, &mouse, sizeof(mouse)), 0) << "the driver unchanged";

    struct Corruption {
        std::function<void(MouseState&)> apply;
        const char* why;
    };
    // Each entry spoils a few fields of an otherwise genuine block, so a failure points to those
    // fields.
    const Corruption corruptions[] = {
        {[](MouseState& s) { s.event_count = 200; }, "event count 200"},
        {[](MouseState& s) {
             s.background_saved = 1;
             s.background_x = 30000;
             s.background_y = -30000;
         },
            "a saved background at 30000"},
        {[](MouseState& s) { s.screen_mask_set = s.cursor_mask_set = 7; }, "mask selector 7"},
        {[](MouseState& s) {
             s.x = std::numeric_limits<float>::quiet_NaN();
             s.mickey_y = std::numeric_limits<float>::infinity();
             s.pixels_per_mickey_x = -4.0f;
         },
            "NaN position, infinite and negative ratios"},
        {[](MouseState& s) {
             s.clip_x = 32767;
             s.clip_y = 32767;
             s.hot_x = -32768;
             s.cursor_type = 9;
             s.enabled = 0x5A;
         },
            "clip, hot spot and cursor type out of range"},
    };
    // Mode 13h keeps one byte per pixel in rows of 320, so pixel (x, y) can be read straight from
    // memory.
    const PixelFn screen = [](int x, int y) { return MEM_ReadByte(0xA0000 + y * 320 + x); };
    for (const Corruption& corruption : corruptions) {
        SCOPED_TRACE(corruption.why);
        // Resetting and saving anew gives each round a good block to spoil, with nothing carried
        // over from the previous one.
        machine.Mouse(0x0000);
        machine.Mouse(0x0016, 0, 0, MouseMachine::BUFFER_OFFSET);
        MouseState block;
        MEM_ReadToHost(machine.Buffer(), &block, sizeof(block));
        corruption.apply(block);
        // The spoiled copy has to go back into guest memory, because function 17h loads the state
        // from there.
        MEM_WriteFromHost(machine.Buffer(), &block, sizeof(block));
        machine.Mouse(0x0017, 0, 0, MouseMachine::BUFFER_OFFSET);
        // The same limits are checked after each corruption. 32 is the length of the event queue,
        // the mask selectors are 0 or 1, and 319 is the last column of mode 13h.
        EXPECT_LE(mouse.event_count, 32);
        EXPECT_TRUE(std::isfinite(mouse.x) && std::isfinite(mouse.mickey_y));
        EXPECT_LE(mouse.screen_mask_set, 1);
        EXPECT_LE(mouse.clip_x, 319);

        // Shown, the cursor is drawn where the block puts it.
        for (int i = 0; i < 320 * 200; ++i)
            MEM_WriteByte(0xA0000 + i, 0x20);
        // The screen was filled first, so the driver draws over a known 20h wherever the arrow
        // lands.
        machine.Mouse(0x0004, 0, 100, 100);
        machine.Mouse(0x0001);
        // The arrow's top left corner is the pointer less the hot spot, with X halved for this
        // mode. It is compared only when all of it is on screen: 304 is 320 - 16 and 184 is 200 -
        // 16.
        const int x = MOUSE_PosX() / 2 - mouse.hot_x;
        const int y = MOUSE_PosY() - mouse.hot_y;
        if (x >= 0 && x <= 304 && y >= 0 && y <= 184)
            ExpectArea(screen, x, y, true, [](int, int) { return uint8_t(0x20); });
    }
}

TEST(Mouse, FarCallEntryTakesPointersToTheVariables)
{
    MouseMachine machine;
    machine.Mouse(0x0000);
    struct Case {
        std::vector<uint16_t> registers;
        const char* line;
        const char* why;
    };
    // The cases share one machine, and the last reads the position set by the third. 0100h and
    // 0080h are multiples of 8, so the text grid leaves them unchanged. The reset went through int
    // 33h, so both entries work on the same driver state.
    const Case cases[] = {
        {{0x0003}, "AX=0003 BX=0000 CX=0140 DX=0060 SP+0000", "position into the variables"},
        {{0x0024}, "AX=0024 BX=0805 CX=0400 DX=0000 SP+0000", "version"},
        {{0x0004, 0, 0x0100, 0x0080}, "AX=0004 BX=0000 CX=0100 DX=0080 SP+0000", "move"},
        {{0x0003}, "AX=0003 BX=0000 CX=0100 DX=0080 SP+0000", "and it moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ExpectLines(machine.Run("mousefar", c.registers), {{c.line, "the four variables"}});
    }
}

} // namespace
