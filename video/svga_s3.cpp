// The S3 Trio64 (86C764) as far as the VGA side reaches it, after the S3
// Trio32/Trio64 data book: the extended CRTC registers from 2Dh on (chip
// identification, the register locks CR38/CR39, the bank in three views CR35,
// CR51 and CR6A, the memory configuration CR31, the linear window CR59/CR5A,
// the pixel format CR67, the extended overflow bits CR5D/CR5E, the hardware
// cursor CR45-CR4F) and the PLL registers of the sequencer behind the SR08
// unlock. The drawing engine's own registers are elsewhere; of it, only CR50
// (its screen width and pixel size) is decoded here.
//
// Not emulated: the memory clock (SR10/SR11 are only stored), the DAC's pixel
// modes beyond CR67, and the write-protect bits of CR39.
#include "video/svga_s3.h"

#include "video/int10_modes.h"
#include "video/int10_rom.h"
#include "video/svga_chips.h"
#include "video/svga_hooks.h"
#include "video/vga_display.h"
#include "video/vga_drawers.h"
#include "video/vga_memory.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

constexpr uint8_t REGISTER_UNLOCK = 0x48; // CR38 value that opens CR35
constexpr uint8_t PLL_UNLOCK = 0x06;      // SR08 value that opens SR09 and above
constexpr uint8_t MEMORY_CONFIG = 0x9A;   // CR36: 2 MB, fast page mode
constexpr uint32_t PLAIN_VGA_WRAP = 256 * 1024;
constexpr uint32_t PLL_REFERENCE_KHZ = 14318;
constexpr uint32_t VGA_CLOCK_0 = 25175000;
constexpr uint32_t VGA_CLOCK_1 = 28322000;
constexpr uint32_t ROM_ID_OFFSET = 0x3F;
constexpr char ROM_ID[] = "S3 86C764"; // where S3 drivers look for their chip

S3ChipState& S3()
{
    return vga_state.s3;
}

uint8_t Bank()
{
    return vga_state.banks.bank_read;
}

void SetBank(uint8_t bank)
{
    vga_state.banks.bank_read = bank;
    vga_state.banks.bank_write = bank;
    VGA_MapVideoMemory();
}

// Sets `bits` of a derived address to those of `value` (already shifted).
void SetBits(uint64_t& target, uint64_t bits, uint64_t value)
{
    target = (target & ~bits) | (value & bits);
}

void SetLineOffsetBits(uint64_t bits, uint64_t value)
{
    uint64_t& scan_length = vga_state.config.scan_length;
    const uint64_t old = scan_length;
    SetBits(scan_length, bits, value);
    if (scan_length != old)
        VGA_UpdateRowStride();
}

// CR45 picks between the plain and the cursor drawer, but only the linear
// modes use those; every other mode keeps the drawer its set-up chose.
void RefreshCursorDrawer()
{
    switch (vga_state.mode) {
    case VMODE_LIN8:
    case VMODE_LIN15:
    case VMODE_LIN16:
    case VMODE_LIN32:
        VGA_ChooseLinearDrawer();
        break;
    default:
        break;
    }
}

void WriteMemoryConfig(uint8_t value)
{
    S3().cr31 = value;
    // Bit 3 clear keeps the VGA's chain-4 layout within 256 KB; set, the
    // whole memory is addressed linearly.
    if (value & 0x08) {
        vga_state.config.compatible_chain4 = false;
        vga_state.vmem.memory_wrap = vga_state.vmem.memory_size;
    } else {
        vga_state.config.compatible_chain4 = true;
        vga_state.vmem.memory_wrap = PLAIN_VGA_WRAP;
    }
    SetBits(vga_state.config.display_start, 0x30000, uint64_t(value & 0x30) << 12);
    VGA_DetectModeType();
    VGA_MapVideoMemory();
}

void WriteBankLow(uint8_t value) // CR35
{
    S3ChipState& s3 = S3();
    if (s3.register_lock1 != REGISTER_UNLOCK)
        return;
    s3.cr35_high = value & 0xF0;
    const uint8_t bank = uint8_t((Bank() & ~0x0F) | (value & 0x0F));
    if (bank != Bank())
        SetBank(bank);
}

void WriteExtendedSystemControl2(uint8_t value) // CR51
{
    S3().cr51_high = value & 0xC0;
    SetBits(vga_state.config.display_start, 0xC0000, uint64_t(value & 0x03) << 18);
    const uint8_t bank = uint8_t((Bank() & ~0x30) | ((value & 0x0C) << 2));
    if (bank != Bank())
        SetBank(bank);
    SetLineOffsetBits(0x300, uint64_t(value & 0x30) << 4);
}

uint8_t ReadExtendedSystemControl2()
{
    const uint64_t start = vga_state.config.display_start;
    return uint8_t(S3().cr51_high | ((start >> 18) & 0x03) | ((Bank() >> 2) & 0x0C)
        | ((vga_state.config.scan_length >> 4) & 0x30));
}

void WriteCursorStack(uint8_t (&stack)[4], uint8_t& position, uint8_t value)
{
    stack[position] = value;
    position = uint8_t((position + 1) % 3);
}

void WriteCursorStartHigh(uint8_t value) // CR4C
{
    S3HardwareCursor& cursor = S3().hardware_cursor;
    cursor.start_address = uint16_t((cursor.start_address & 0x00FF) | ((value & 0x0F) << 8));
    // The pattern's 1 KB must lie inside video memory.
    if ((uint64_t(cursor.start_address) + 1) * 1024 > vga_state.vmem.memory_size)
        cursor.start_address &= 0x00FF;
}

// CR50 bits 4-5: the engine's pixel size; bits 0, 6 and 7: its screen width.
void WriteEngineConfig(uint8_t value)
{
    S3ChipState& s3 = S3();
    s3.cr50 = value;
    switch ((value >> 4) & 3) {
    case 0:
        s3.xga_color_mode = VMODE_LIN8;
        break;
    case 1:
        s3.xga_color_mode = VMODE_LIN16;
        break;
    case 3:
        s3.xga_color_mode = VMODE_LIN32;
        break;
    default:
        break;
    }
    switch (value & 0xC1) {
    case 0x01:
        s3.xga_screen_width = 1152;
        break;
    case 0x40:
        s3.xga_screen_width = 640;
        break;
    case 0x80:
        s3.xga_screen_width = 800;
        break;
    case 0xC0:
        s3.xga_screen_width = 1280;
        break;
    default:
        s3.xga_screen_width = 1024;
        break;
    }
}

void WriteLinearWindowByte(uint32_t shift, uint8_t value) // CR59, CR5A
{
    uint16_t& position = S3().lfb_position;
    const uint16_t updated = uint16_t((position & ~(0xFF << shift)) | (value << shift));
    if (updated == position)
        return;
    position = updated;
    VGA_MapLinearFrameBuffer();
}

// CR5D and CR5E: the display is rebuilt when a total or display end moves.
void WriteOverflow(uint8_t& reg, uint8_t value)
{
    const uint8_t changed = reg ^ value;
    reg = value;
    if (changed & 0x03)
        VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
}

void WritePllEntry(S3PllEntry& entry, uint8_t value) // SR10, SR12
{
    entry.n = value & 0x1F;
    entry.r = uint8_t(value >> 5);
}

uint8_t ReadPllEntry(const S3PllEntry& entry)
{
    return uint8_t((entry.r << 5) | entry.n);
}

} // namespace

void S3_WriteCrtc(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    S3ChipState& s3 = S3();
    S3HardwareCursor& cursor = s3.hardware_cursor;
    const uint8_t v = uint8_t(value);
    switch (index) {
    case 0x31:
        WriteMemoryConfig(v);
        break;
    case 0x35:
        WriteBankLow(v);
        break;
    case 0x38:
        s3.register_lock1 = v;
        break;
    case 0x39:
        s3.register_lock2 = v;
        break;
    case 0x3A:
        s3.cr3a = v;
        break;
    case 0x40:
        s3.cr40 = v;
        break;
    case 0x41:
        s3.cr41 = v;
        break;
    case 0x43:
        s3.cr43 = v & ~0x04;
        SetLineOffsetBits(0x100, uint64_t(v & 0x04) << 6);
        break;
    case 0x45:
        cursor.mode = v;
        RefreshCursorDrawer();
        break;
    case 0x46:
        cursor.origin_x = uint16_t((cursor.origin_x & 0x00FF) | (v << 8));
        break;
    case 0x47:
        cursor.origin_x = uint16_t((cursor.origin_x & 0xFF00) | v);
        break;
    case 0x48:
        cursor.origin_y = uint16_t((cursor.origin_y & 0x00FF) | (v << 8));
        break;
    case 0x49:
        cursor.origin_y = uint16_t((cursor.origin_y & 0xFF00) | v);
        break;
    case 0x4A:
        WriteCursorStack(cursor.fg_stack, cursor.fg_stack_position, v);
        break;
    case 0x4B:
        WriteCursorStack(cursor.bg_stack, cursor.bg_stack_position, v);
        break;
    case 0x4C:
        WriteCursorStartHigh(v);
        break;
    case 0x4D:
        cursor.start_address = uint16_t((cursor.start_address & 0xFF00) | v);
        break;
    case 0x4E:
        cursor.x_offset = v & 0x3F;
        break;
    case 0x4F:
        cursor.y_offset = v & 0x3F;
        break;
    case 0x50:
        WriteEngineConfig(v);
        break;
    case 0x51:
        WriteExtendedSystemControl2(v);
        break;
    case 0x52:
        s3.cr52 = v;
        break;
    case 0x53:
        if (v != s3.cr53) {
            s3.cr53 = v;
            VGA_MapVideoMemory();
        }
        break;
    case 0x55:
        s3.cr55 = v;
        break;
    case 0x58:
        s3.cr58 = v;
        break;
    case 0x59:
        WriteLinearWindowByte(8, v);
        break;
    case 0x5A:
        WriteLinearWindowByte(0, v);
        break;
    case 0x5D:
        WriteOverflow(s3.ex_hor_overflow, v);
        break;
    case 0x5E:
        SetBits(vga_state.config.line_compare, 0x400, uint64_t(v & 0x40) << 4);
        WriteOverflow(s3.ex_ver_overflow, v);
        break;
    case 0x67:
        s3.pixel_format = v;
        VGA_DetectModeType();
        break;
    case 0x69:
        if (((vga_state.config.display_start >> 16) & 0x1F) != (v & 0x1Fu))
            SetBits(vga_state.config.display_start, 0x1F0000, uint64_t(v & 0x1F) << 16);
        break;
    case 0x6A:
        SetBank(v & 0x7F);
        break;
    case 0x6B:
        s3.cr6b = v;
        break;
    default:
        break;
    }
}

uint32_t S3_ReadCrtc(uint32_t index, uint32_t /*width*/)
{
    S3ChipState& s3 = S3();
    S3HardwareCursor& cursor = s3.hardware_cursor;
    switch (index) {
    case 0x24:
    case 0x26: { // the attribute controller's index and palette-address bit
        const VgaAttributeController& attr = vga_state.attr;
        return uint32_t(
            (attr.index & 0x1F) | ((attr.disabled & VGA_ATTR_CPU_OWNS_PALETTE) ? 0x00 : 0x20));
    }
    case 0x2D:
        return 0x88; // chip id high
    case 0x2E:
        return 0x11; // chip id low: Trio64
    case 0x30:
        return 0xE1; // chip id and revision
    case 0x31:
        return s3.cr31;
    case 0x35:
        return (Bank() & 0x0Fu) | s3.cr35_high;
    case 0x36:
        return s3.memory_config;
    case 0x37:
        return 0x2B; // configuration 2
    case 0x38:
        return s3.register_lock1;
    case 0x39:
        return s3.register_lock2;
    case 0x3A:
        return s3.cr3a;
    case 0x40:
        return s3.cr40;
    case 0x41:
        return s3.cr41;
    case 0x42:
        return 0x0D; // mode control
    case 0x43:
        return s3.cr43 | uint32_t((vga_state.config.scan_length >> 6) & 0x04);
    case 0x45:
        // Reading the mode starts both colour stacks over.
        cursor.fg_stack_position = 0;
        cursor.bg_stack_position = 0;
        return cursor.mode | 0xA0u;
    case 0x46:
        return cursor.origin_x >> 8;
    case 0x47:
        return cursor.origin_x & 0xFFu;
    case 0x48:
        return cursor.origin_y >> 8;
    case 0x49:
        return cursor.origin_y & 0xFFu;
    case 0x4A:
        return cursor.fg_stack[cursor.fg_stack_position];
    case 0x4B:
        return cursor.bg_stack[cursor.bg_stack_position];
    case 0x50:
        return s3.cr50;
    case 0x51:
        return ReadExtendedSystemControl2();
    case 0x52:
        return s3.cr52;
    case 0x53:
        return s3.cr53;
    case 0x55:
        return s3.cr55;
    case 0x58:
        return s3.cr58;
    case 0x59:
        return s3.lfb_position >> 8;
    case 0x5A:
        return s3.lfb_position & 0xFFu;
    case 0x5D:
        return s3.ex_hor_overflow;
    case 0x5E:
        return s3.ex_ver_overflow;
    case 0x67:
        return s3.pixel_format;
    case 0x69:
        return uint32_t((vga_state.config.display_start >> 16) & 0x1F);
    case 0x6A:
        return Bank() & 0x7Fu;
    case 0x6B:
        return s3.cr6b;
    default:
        return 0; // 4Ch-4Fh are write-only
    }
}

void S3_WriteSeq(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    S3ChipState& s3 = S3();
    const uint8_t v = uint8_t(value);
    if (index == 0x08) {
        s3.pll_unlock = v;
        return;
    }
    if (index < 0x09 || s3.pll_unlock != PLL_UNLOCK)
        return;
    switch (index) {
    case 0x10:
        WritePllEntry(s3.memory_clock, v);
        break;
    case 0x11:
        s3.memory_clock.m = v & 0x7F;
        break;
    case 0x12:
        WritePllEntry(s3.clocks[3], v);
        break;
    case 0x13:
        s3.clocks[3].m = v & 0x7F;
        break;
    case 0x15:
        s3.pll_control = v;
        VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
        break;
    default:
        break;
    }
}

uint32_t S3_ReadSeq(uint32_t index, uint32_t /*width*/)
{
    const S3ChipState& s3 = S3();
    if (index == 0x08)
        return s3.pll_unlock;
    if (index >= 0x09 && s3.pll_unlock != PLL_UNLOCK)
        return index >= 0x1B ? index : 0; // locked: the index echoes from 1Bh on
    switch (index) {
    case 0x10:
        return ReadPllEntry(s3.memory_clock);
    case 0x11:
        return s3.memory_clock.m;
    case 0x12:
        return ReadPllEntry(s3.clocks[3]);
    case 0x13:
        return s3.clocks[3].m;
    case 0x15:
        return s3.pll_control;
    default:
        return 0;
    }
}

uint32_t S3_GetClock()
{
    const uint32_t select = (vga_state.misc_output >> 2) & 3;
    uint32_t hz;
    if (select == 0) {
        hz = VGA_CLOCK_0;
    } else if (select == 1) {
        hz = VGA_CLOCK_1;
    } else {
        const S3PllEntry& entry = vga_state.s3.clocks[select];
        hz = (uint32_t(entry.m + 2) * PLL_REFERENCE_KHZ / (uint32_t(entry.n + 2) << entry.r))
            * 1000;
    }
    if (vga_state.s3.pll_control & 0x10)
        hz /= 2;
    return hz;
}

bool S3_CursorActive()
{
    return vga_state.s3.hardware_cursor.mode & 0x01;
}

bool S3_AcceptsMode(uint16_t mode)
{
    return INT10_VesaModeMemorySize(mode) < vga_state.vmem.memory_size;
}

void S3_SetupChip()
{
    SvgaChipHooks& hooks = svga_chip_hooks;
    hooks.write_crtc_ext = S3_WriteCrtc;
    hooks.read_crtc_ext = S3_ReadCrtc;
    hooks.write_seq_ext = S3_WriteSeq;
    hooks.read_seq_ext = S3_ReadSeq;
    hooks.get_clock = S3_GetClock;
    hooks.hardware_cursor_active = S3_CursorActive;
    hooks.accepts_mode = S3_AcceptsMode;
    vga_state.vmem.memory_size = S3_MEMORY_SIZE;
    vga_state.s3.memory_config = MEMORY_CONFIG;
    // CR31 starts with bit 3 clear: chain-4 keeps the VGA's layout.
    vga_state.config.compatible_chain4 = true;
    INT10_WriteRom(INT10_ROM_BASE + ROM_ID_OFFSET, ROM_ID, sizeof(ROM_ID) - 1);
}
