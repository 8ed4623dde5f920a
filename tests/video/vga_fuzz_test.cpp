// Random values in every register of the adapter, then every address of the
// A0000h-BFFFFh window read and written at every width: whatever the guest
// programs, the memory handlers stay inside video memory (the sanitizer build
// catches any access outside it) and the machine goes on. Then frames drawn
// from random timing, offset, start, panning and line compare values in every
// mode: the drawers stay inside the line buffer and video memory.
#include <random>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "support/vga_machine.h"
#include "video/svga_hooks.h"
#include "video/vga_memory.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

void RandomRegisters(std::mt19937& rng)
{
    auto byte = [&rng]() { return uint8_t(rng()); };
    M::Out(0x3C2, byte());
    for (uint8_t i = 0; i <= 5; ++i)
        M::WriteSeq(i, byte());
    for (uint8_t i = 0; i <= 0x19; ++i)
        M::WriteCrtc(i, byte());
    M::Out(0x3B4, byte());
    M::Out(0x3B5, byte());
    for (uint8_t i = 0; i <= 9; ++i)
        M::WriteGfx(i, byte());
    for (uint8_t i = 0; i <= 0x15; ++i)
        M::WriteAttr(uint8_t(i | (byte() & 0x20)), byte());
    M::Out(0x3C0, byte()); // leave the flip-flop anywhere
    M::Out(0x3C6, byte());
    M::Out(byte() & 1 ? 0x3C7 : 0x3C8, byte());
    for (int i = 0; i < 4; ++i)
        M::Out(0x3C9, byte());
    // What the SVGA chips and pre-VGA adapters set through registers of
    // their own.
    vga_state.banks.bank_read = byte() & 0x0F;
    vga_state.banks.bank_write = byte() & 0x0F;
    vga_state.config.compatible_chain4 = byte() & 1;
    vga_state.s3.cr31 = byte();
    vga_state.herc.herc_config = byte();
    vga_state.cga.memory_mode = byte();
    vga_state.cga.cpu_page = byte() & 7;
    vga_state.cga.draw_page = byte() & 7;
    VGA_MapVideoMemory();
}

void TouchWindow(std::mt19937& rng)
{
    for (PhysAddress a = 0xA0000; a < 0xC0000; ++a) {
        MEM_WriteByte(a, uint8_t(rng()));
        (void)MEM_ReadByte(a);
    }
    for (PhysAddress a = 0xA0000; a < 0xC0000; a += 3) {
        MEM_WriteWord(a, uint16_t(rng()));
        (void)MEM_ReadWord(a);
        MEM_WriteDword(a, uint32_t(rng()));
        (void)MEM_ReadDword(a);
    }
}

TEST(VgaFuzz, RandomRegistersThenTheWholeWindow)
{
    const struct {
        MachineKind kind;
        SvgaCardType chip;
        int rounds;
    } machines[] = {
        {MACHINE_VGA, CARD_VGA_ONLY, 30},
        {MACHINE_VGA, CARD_S3, 30},
        {MACHINE_VGA, CARD_ET4000, 4},
        {MACHINE_EGA, CARD_VGA_ONLY, 16},
        {MACHINE_HERCULES, CARD_VGA_ONLY, 2},
        {MACHINE_CGA, CARD_VGA_ONLY, 2},
        {MACHINE_TANDY, CARD_VGA_ONLY, 3},
        {MACHINE_PCJR, CARD_VGA_ONLY, 2},
    };
    std::mt19937 rng(24);
    for (const auto& m : machines) {
        SCOPED_TRACE(testing::Message() << "machine " << int(m.kind) << " chip " << int(m.chip));
        VgaMachine machine(m.kind, m.chip);
        for (int round = 0; round < m.rounds; ++round) {
            RandomRegisters(rng);
            TouchWindow(rng);
            M::RunFor(7); // due re-setups run
        }
        SUCCEED();
    }
}

bool cursor_shown = false;
bool CursorShown()
{
    return cursor_shown;
}

// The display-side registers a program may set to anything: CRTC timing,
// offset, start and line compare, the preset row scan and byte panning, the
// pixel panning and the attribute mode, and what SVGA chips and pre-VGA
// adapters add (overflow bits, doubling, the hardware cursor, 6845 values,
// row banking).
void RandomDisplayRegisters(std::mt19937& rng)
{
    auto byte = [&rng]() { return uint8_t(rng()); };
    M::WriteCrtc(0x11, byte() & 0x7F);
    for (uint8_t i = 0; i <= 0x18; ++i) {
        if (byte() & 1)
            M::WriteCrtc(i, byte());
    }
    M::WriteSeq(0x01, byte());
    M::WriteAttr(0x33, byte());
    M::WriteAttr(0x30, byte());
    S3ChipState& s3 = vga_state.s3;
    s3.ex_hor_overflow = byte();
    s3.ex_ver_overflow = byte();
    s3.cr3a = byte();
    s3.pll_control = byte();
    S3HardwareCursor& cursor = s3.hardware_cursor;
    cursor.origin_x = uint16_t(rng() & 0x7FF);
    cursor.origin_y = uint16_t(rng() & 0x7FF);
    cursor.x_offset = byte() & 63;
    cursor.y_offset = byte() & 63;
    cursor.start_address = uint16_t(rng() & 0xFFF);
    for (int i = 0; i < 4; ++i) {
        cursor.fg_stack[i] = byte();
        cursor.bg_stack[i] = byte();
    }
    cursor_shown = byte() & 1;
    svga_chip_hooks.hardware_cursor_active = CursorShown;
    vga_state.config.display_start = rng() & 0x3FFFFF;
    vga_state.config.scan_length = rng() & 0x3FF;
    Crtc6845Regs& r = vga_state.crtc6845;
    r.horizontal_total = byte();
    r.horizontal_displayed = byte();
    r.hsync_position = byte();
    r.hsync_width = byte() & 0x0F;
    r.vertical_total = byte() & 0x7F;
    r.vertical_total_adjust = byte() & 0x1F;
    r.vertical_displayed = byte() & 0x7F;
    r.vsync_position = byte() & 0x7F;
    r.max_scanline = byte() & 0x1F;
    CgaFamilyRegs& cga = vga_state.cga;
    cga.cga_mode_control = byte();
    cga.mode_control_2 = byte();
    cga.row_bank_mask = byte() & 3;
    cga.row_bank_shift = (byte() & 1) ? 13 : 0;
    cga.address_mask = (byte() & 1) ? 0x1FFF : ~uint64_t(0);
    vga_state.herc.herc_mode_control = byte();
}

TEST(VgaFuzz, RandomTimingInEveryModeDrawsInsideItsBuffers)
{
    const struct {
        MachineKind kind;
        SvgaCardType chip;
        int rounds;
    } machines[] = {
        {MACHINE_VGA, CARD_VGA_ONLY, 40},
        {MACHINE_VGA, CARD_S3, 40},
        {MACHINE_EGA, CARD_VGA_ONLY, 20},
        {MACHINE_HERCULES, CARD_VGA_ONLY, 6},
        {MACHINE_CGA, CARD_VGA_ONLY, 6},
        {MACHINE_TANDY, CARD_VGA_ONLY, 6},
        {MACHINE_PCJR, CARD_VGA_ONLY, 6},
    };
    void (*const modes[])()
        = {M::SetTextMode, M::SetPlanarMode, M::SetChain4Mode, M::SetUnchainedMode, M::SetCgaMode};
    std::mt19937 rng(25);
    for (const auto& m : machines) {
        SCOPED_TRACE(testing::Message() << "machine " << int(m.kind) << " chip " << int(m.chip));
        VgaMachine machine(m.kind, m.chip);
        M::RunFor(10);
        for (int round = 0; round < m.rounds; ++round) {
            if (m.kind >= MACHINE_EGA)
                modes[rng() % 5]();
            RandomDisplayRegisters(rng);
            // Any mode, also one the registers would not select.
            if (rng() & 1)
                VGA_ChangeModeType(VgaModeType(rng() % VMODE_NONE));
            for (PhysAddress a = 0xA0000; a < 0xC0000; a += 4)
                MEM_WriteDword(a, uint32_t(rng()));
            M::RunFor(60); // the re-setup, then frames
        }
        SUCCEED();
    }
}

} // namespace
