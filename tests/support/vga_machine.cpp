/*
 * Builds a VGA machine on the emulator's global state for a test and restores the previous machine
 * kind and chip at the end. The constructor brings up the devices, and the mode setters then send
 * register tables through the indexed port helpers to the VGA. RunFor stands in for a CPU: it uses
 * up cycles so that emulated time passes and queued events run. Since the state is global, two
 * instances must not overlap.
 */
#include "vga_machine.h"

#include <algorithm>
#include <cmath>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "video/vga.h"
#include "video/vga_display.h"

namespace {
constexpr int32_t CYCLES_PER_TICK = 10000;
}

VgaMachine::VgaMachine(MachineKind kind, SvgaCardType chip)
    : m_saved_kind(machine_kind)
    , m_saved_chip(svga_chip)
{
    // Kind and chip are set before any startup call, so each device starts as the machine under
    // test.
    machine_kind = kind;
    svga_chip = chip;
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(2);
    // Bit 1 of FLAGS is always set on x86; all other flags start clear.
    reg_flags = 2;
    cpu_cycles_per_tick = CYCLES_PER_TICK;
    cpu_tick_cycles_left = CYCLES_PER_TICK;
    cpu_slice_cycles = 0;
    PIC_Startup(&m_section);
    VGA_Startup(&m_section);
}

VgaMachine::~VgaMachine()
{
    // Shutdown handlers run while memory and the tested machine kind are still in place.
    m_section.RunShutdowns(true);
    MEM_Shutdown();
    cpu_tick_cycles_left = cpu_cycles_per_tick = 3000;
    cpu_slice_cycles = 0;
    machine_kind = m_saved_kind;
    svga_chip = m_saved_chip;
}

void VgaMachine::RunFor(double ms)
{
    const double target = PIC_Now() + ms;
    for (;;) {
        // Rounding ends the loop when less than half a cycle remains: at 10000 cycles per tick,
        // 0.00004 ms is 0.4 cycles and counts as 0.
        const int64_t cycles = std::llround((target - PIC_Now()) * cpu_cycles_per_tick);
        if (cycles <= 0) {
            // Stop between slices, so that the test's own port accesses
            // charge no I/O delay.
            cpu_tick_cycles_left += cpu_slice_cycles;
            cpu_slice_cycles = 0;
            break;
        }
        if (!PIC_RunDueEvents()) {
            PIC_AdvanceTick();
            continue;
        }
        // Uses up the slice, but not past the target: with 2500 cycles to go and a slice of 4000,
        // 1500 stay and return to the tick budget on the next pass.
        cpu_slice_cycles -= static_cast<int32_t>(std::min<int64_t>(cycles, cpu_slice_cycles));
    }
}

int VgaMachine::TakePendingSetups()
{
    // The drop in the queue's length is the number of display setups cancelled; they will not run
    // later.
    const int before = PIC_PendingEventCount();
    PIC_CancelEvents(VGA_ConfigureDisplay);
    return before - PIC_PendingEventCount();
}

void VgaMachine::Out(uint32_t port, uint8_t value)
{
    IO_PortWriteByte(port, value);
}

uint8_t VgaMachine::In(uint32_t port)
{
    return IO_PortReadByte(port);
}

void VgaMachine::WriteSeq(uint8_t index, uint8_t value)
{
    Out(0x3C4, index);
    Out(0x3C5, value);
}

uint8_t VgaMachine::ReadSeq(uint8_t index)
{
    Out(0x3C4, index);
    return In(0x3C5);
}

void VgaMachine::WriteGfx(uint8_t index, uint8_t value)
{
    Out(0x3CE, index);
    Out(0x3CF, value);
}

uint8_t VgaMachine::ReadGfx(uint8_t index)
{
    Out(0x3CE, index);
    return In(0x3CF);
}

void VgaMachine::WriteCrtc(uint8_t index, uint8_t value)
{
    Out(0x3D4, index);
    Out(0x3D5, value);
}

uint8_t VgaMachine::ReadCrtc(uint8_t index)
{
    Out(0x3D4, index);
    return In(0x3D5);
}

void VgaMachine::WriteAttr(uint8_t index, uint8_t value)
{
    // Reading 3DAh resets the attribute flip-flop, so the next write to 3C0h is taken as an index
    // and the one after it as data.
    In(0x3DA);
    Out(0x3C0, index);
    Out(0x3C0, value);
}

uint8_t VgaMachine::ReadAttr(uint8_t index)
{
    In(0x3DA);
    Out(0x3C0, index);
    const uint8_t value = In(0x3C1);
    // The index write left the flip-flop expecting data; reset it for whoever writes 3C0h next.
    In(0x3DA);
    return value;
}

namespace {
// Each array position is the register's index on its port pair.
struct ModeRegisters {
    uint8_t misc;
    uint8_t seq[5];
    uint8_t crtc[25];
    uint8_t gfx[9];
    uint8_t attr[21];
};

// The standard register values of the IBM VGA BIOS for modes 03h, 12h and 13h.
constexpr ModeRegisters TEXT_MODE = {0x67, {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00,
        0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
        0x0C, 0x00, 0x0F, 0x08, 0x00}};
// Crtc 12h (DFh) with bit 8 from crtc 07h gives 1DFh, so 480 lines are shown.
constexpr ModeRegisters PLANAR_MODE = {0xE3, {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
        0x01, 0x00, 0x0F, 0x00, 0x00}};
// 400 scan lines, but crtc 09h (41h) shows each row twice, which leaves 200.
constexpr ModeRegisters CHAIN4_MODE = {0x63, {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
        0x41, 0x00, 0x0F, 0x00, 0x00}};

void Program(const ModeRegisters& regs)
{
    // Bit 0 of misc is set in all three tables and puts the CRTC at 3D4h, so this write must
    // precede the CRTC ones.
    VgaMachine::Out(0x3C2, regs.misc);
    for (uint8_t i = 0; i < 5; ++i)
        VgaMachine::WriteSeq(i, regs.seq[i]);
    VgaMachine::WriteCrtc(0x11, regs.crtc[0x11] & 0x7F); // unprotect 00h-07h
    // Register 11h is written again here with bit 7 set, which restores the protection after
    // 00h-07h are loaded.
    for (uint8_t i = 0; i < 25; ++i)
        VgaMachine::WriteCrtc(i, regs.crtc[i]);
    for (uint8_t i = 0; i < 9; ++i)
        VgaMachine::WriteGfx(i, regs.gfx[i]);
    for (uint8_t i = 0; i < 21; ++i)
        VgaMachine::WriteAttr(i, regs.attr[i]); // bit 5 clear: the palette is the CPU's
    VgaMachine::In(0x3DA);
    VgaMachine::Out(0x3C0, 0x20); // give the palette back to the display
}
} // namespace

void VgaMachine::SetTextMode()
{
    Program(TEXT_MODE);
}

void VgaMachine::SetPlanarMode()
{
    Program(PLANAR_MODE);
}

void VgaMachine::SetChain4Mode()
{
    Program(CHAIN4_MODE);
}

void VgaMachine::SetUnchainedMode()
{
    Program(CHAIN4_MODE);
    WriteSeq(0x04, 0x06); // chain-4 off, odd/even off
    // Doubleword addressing off here and byte mode on below: each plane is scanned byte by byte,
    // 80 bytes for 320 pixels.
    WriteCrtc(0x14, 0x00);
    WriteCrtc(0x17, 0xE3);
}
