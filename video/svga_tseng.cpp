// The Tseng Labs ET4000 and ET3000, after the ET4000 and ET3000 data books as
// far as DOS software uses them: the extended CRTC registers (display start
// and cursor bits above 16, the overflow bits of the 1024-line timings, the
// ET4000's memory wrap CR37 and clock select bits), SR06/SR07 and attribute
// 16h/17h (stored only), and the segment select at 3CDh, which holds a read
// and a write bank: 64 KB banks on the ET4000, 64 or 128 KB on the ET3000.
// Their video BIOS mode set leaves every extension in its reset state and
// picks the dot clock nearest to 60 frames per second.
//
// Not emulated: the key sequence that guards the ET4000's extensions (they
// are always open), interlace, and the ET4000's hi-colour DAC.
#include "video/svga_tseng.h"

#include <initializer_list>

#include "machine/io_ports.h"
#include "video/int10_modes.h"
#include "video/int10_rom.h"
#include "video/svga_chips.h"
#include "video/vga.h"
#include "video/vga_memory.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

constexpr uint32_t SEGMENT_PORT = 0x3CD;
constexpr uint32_t BANK_64K = 64 * 1024;
constexpr uint32_t BANK_128K = 128 * 1024;
constexpr uint32_t ROM_ID_OFFSET = 0x75;
constexpr char ROM_ID[] = " Tseng "; // Tseng drivers check for it in the video ROM
constexpr uint64_t FIRST_BIOS_SVGA_MODE = 0x14;
constexpr uint32_t FRAME_DOTS_PER_CHAR_AT_60HZ = 480; // 8 dots per character, 60 frames
constexpr uint32_t FIRST_BEST_SLOT = 1;
constexpr uint64_t FIRST_BEST_DIFFERENCE = 100000000;

// SR06/SR07 and attribute 16h/17h: stored and read back alike on both chips.
struct TsengStoredRegisters {
    uint8_t sr06, sr07;
    uint8_t attr16, attr17;
};

struct TsengEt4000State {
    uint8_t cr31, cr32, cr33, cr34, cr35, cr36, cr37, cr3f;
    TsengStoredRegisters stored;
    uint32_t clocks[16]; // Hz
    uint64_t bios_mode;  // the last video BIOS mode set
};

struct TsengEt3000State {
    uint8_t cr1b_21[7]; // CR1B-CR21, stored only
    uint8_t cr23, cr24, cr25;
    TsengStoredRegisters stored;
    uint32_t clocks[8]; // Hz
    uint64_t bios_mode;
};

TsengEt4000State et4000;
TsengEt3000State et3000;

void WriteStoredSeq(TsengStoredRegisters& regs, uint32_t index, uint32_t value)
{
    if (index == 0x06)
        regs.sr06 = uint8_t(value);
    else if (index == 0x07)
        regs.sr07 = uint8_t(value);
}

uint32_t ReadStoredSeq(const TsengStoredRegisters& regs, uint32_t index)
{
    return index == 0x06 ? regs.sr06 : index == 0x07 ? regs.sr07 : 0;
}

void WriteStoredAttr(TsengStoredRegisters& regs, uint32_t index, uint32_t value)
{
    if (index == 0x16)
        regs.attr16 = uint8_t(value);
    else if (index == 0x17)
        regs.attr17 = uint8_t(value);
}

uint32_t ReadStoredAttr(const TsengStoredRegisters& regs, uint32_t index)
{
    return index == 0x16 ? regs.attr16 : index == 0x17 ? regs.attr17 : 0;
}

uint8_t Bit(uint32_t value, uint32_t from, uint32_t to)
{
    return uint8_t(((value >> from) & 1) << to);
}

// The Tseng overflow register (ET4000 CR35, ET3000 CR25) holds the bits 10 of
// the vertical timings in another order than the shared record.
uint8_t OverflowFromTseng(uint8_t v)
{
    return uint8_t(Bit(v, 1, 0) | Bit(v, 2, 1) | Bit(v, 0, 2) | Bit(v, 3, 4) | Bit(v, 4, 6));
}

uint8_t OverflowToTseng(uint8_t v)
{
    return uint8_t(Bit(v, 0, 1) | Bit(v, 1, 2) | Bit(v, 2, 0) | Bit(v, 4, 3) | Bit(v, 6, 4));
}

void SetBits(uint64_t& target, uint64_t bits, uint64_t value)
{
    target = (target & ~bits) | (value & bits);
}

// A change of a total or a display end rebuilds the display.
void SetOverflow(uint8_t& reg, uint8_t value)
{
    const uint8_t changed = reg ^ value;
    reg = value;
    if (changed & 0x03)
        VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
}

void WriteVerticalOverflow(uint8_t value)
{
    SetBits(vga_state.config.line_compare, 0x400, uint64_t(value & 0x10) << 6);
    SetOverflow(vga_state.s3.ex_ver_overflow, OverflowFromTseng(value));
}

// CR37 bits 0-1 give the memory's width (1 to 3; 0 counts as 1), bit 3 its
// chip size: the display wraps at 64 KB x 4 x 2 ^ (width - 1), or a quarter.
void WriteMemoryWrap(uint8_t value)
{
    const uint32_t width = (value & 0x03) ? (value & 0x03) : 1;
    vga_state.vmem.memory_wrap = BANK_64K * ((value & 0x08) ? 4 : 1) << (width - 1);
    VGA_MapVideoMemory();
}

void StoreClock(uint32_t* clocks, uint32_t count, uint32_t slot, uint32_t khz)
{
    if (slot >= count)
        return;
    clocks[slot] = khz * 1000;
    VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
}

uint32_t ClockSelect()
{
    return (vga_state.misc_output >> 2) & 3;
}

// The slot nearest to the mode's 60 Hz dot clock; ties keep the earlier slot,
// and slot 1 stands until a slot comes strictly closer.
uint32_t NearestClock(const uint32_t* clocks, uint32_t count, const SvgaModeExtraData& extra)
{
    const uint64_t target
        = extra.horizontal_total * extra.vertical_total * FRAME_DOTS_PER_CHAR_AT_60HZ;
    uint32_t best = FIRST_BEST_SLOT;
    uint64_t best_difference = FIRST_BEST_DIFFERENCE;
    for (uint32_t slot = 0; slot < count; ++slot) {
        const uint64_t clock = clocks[slot];
        const uint64_t difference = clock > target ? clock - target : target - clock;
        if (difference < best_difference) {
            best_difference = difference;
            best = slot;
        }
    }
    return best;
}

void WriteIndexed(uint32_t port, uint8_t index, uint8_t value)
{
    IO_PortWriteByte(port, index);
    IO_PortWriteByte(port + 1, value);
}

void WriteAttribute(uint8_t index, uint8_t value)
{
    IO_PortWriteByte(0x3C0, index);
    IO_PortWriteByte(0x3C0, value);
}

void SelectClock(uint32_t slot)
{
    IO_PortWriteByte(0x3C2, uint8_t((IO_PortReadByte(0x3CC) & 0xF3) | ((slot & 3) << 2)));
}

// The end of both mode sets: the packed modes address all of memory linearly.
void FinishModeSet()
{
    svga_chip_hooks.determine_mode();
    vga_state.config.compatible_chain4 = false;
    vga_state.vmem.memory_wrap = vga_state.vmem.memory_size;
    VGA_MapVideoMemory();
}

// The BIOS modes from 14h on are the banked SVGA forms of the planar and
// 256-colour modes.
void DetermineMode(uint64_t bios_mode)
{
    VGA_ChangeModeType(VGA_ModeTypeFromRegisters(bios_mode >= FIRST_BIOS_SVGA_MODE));
}

void ProgramClocks(uint32_t count)
{
    for (uint32_t slot = 0; slot < count; ++slot)
        VGA_ProgramClock(slot, SVGA_CLOCK_TABLE_KHZ[slot]);
}

void WriteRomId()
{
    INT10_WriteRom(INT10_ROM_BASE + ROM_ID_OFFSET, ROM_ID, sizeof(ROM_ID) - 1);
}

} // namespace

// --- ET4000 -------------------------------------------------------------------

void TSENG_Et4000WriteCrtc(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    const uint8_t v = uint8_t(value);
    switch (index) {
    case 0x31:
        et4000.cr31 = v; // bit 6: clock select bit 3
        break;
    case 0x32:
        et4000.cr32 = v;
        break;
    case 0x33:
        et4000.cr33 = v;
        SetBits(vga_state.config.display_start, 0x30000, uint64_t(v & 0x03) << 16);
        SetBits(vga_state.config.cursor_address, 0x30000, uint64_t(v & 0x0C) << 14);
        break;
    case 0x34:
        et4000.cr34 = v; // bit 1: clock select bit 2
        break;
    case 0x35:
        et4000.cr35 = v;
        WriteVerticalOverflow(v);
        break;
    case 0x36:
        et4000.cr36 = v;
        break;
    case 0x37:
        if (v != et4000.cr37) {
            et4000.cr37 = v;
            WriteMemoryWrap(v);
        }
        break;
    case 0x3F:
        et4000.cr3f = v;
        SetOverflow(vga_state.s3.ex_hor_overflow, v & 0x15);
        break;
    default:
        break;
    }
}

uint32_t TSENG_Et4000ReadCrtc(uint32_t index, uint32_t /*width*/)
{
    switch (index) {
    case 0x31:
        return et4000.cr31;
    case 0x32:
        return et4000.cr32;
    case 0x33:
        return et4000.cr33;
    case 0x34:
        return et4000.cr34;
    case 0x35:
        return et4000.cr35;
    case 0x36:
        return et4000.cr36;
    case 0x37:
        return et4000.cr37;
    case 0x3F:
        return et4000.cr3f;
    default:
        return 0;
    }
}

void TSENG_Et4000WriteSeq(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    WriteStoredSeq(et4000.stored, index, value);
}

uint32_t TSENG_Et4000ReadSeq(uint32_t index, uint32_t /*width*/)
{
    return ReadStoredSeq(et4000.stored, index);
}

void TSENG_Et4000WriteAttr(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    WriteStoredAttr(et4000.stored, index, value);
}

uint32_t TSENG_Et4000ReadAttr(uint32_t index, uint32_t /*width*/)
{
    return ReadStoredAttr(et4000.stored, index);
}

// 3CDh: write bank in bits 0-3, read bank in bits 4-7.
void TSENG_Et4000WriteSegment(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    vga_state.banks.bank_write = uint8_t(value & 0x0F);
    vga_state.banks.bank_read = uint8_t((value >> 4) & 0x0F);
    VGA_MapVideoMemory();
}

uint64_t TSENG_Et4000ReadSegment(uint32_t /*port*/, uint32_t /*width*/)
{
    return uint64_t(vga_state.banks.bank_read << 4) | vga_state.banks.bank_write;
}

void TSENG_Et4000ModeSet(uint32_t crtc_index_port, SvgaModeExtraData* extra)
{
    const uint32_t crtc = crtc_index_port;
    et4000.bios_mode = extra->mode_number;
    IO_PortWriteByte(SEGMENT_PORT, 0x00);
    WriteIndexed(crtc, 0x3F, extra->horizontal_overflow & 0x15);
    WriteIndexed(crtc, 0x35, OverflowToTseng(extra->vertical_overflow));
    for (uint8_t index : {0x31, 0x32, 0x33, 0x34, 0x36})
        WriteIndexed(crtc, index, 0x00);
    const uint32_t memory = vga_state.vmem.memory_size;
    WriteIndexed(crtc, 0x37, memory == 1024 * 1024 ? 0x0F : memory == 512 * 1024 ? 0x0E : 0x0D);
    WriteIndexed(0x3C4, 0x06, 0x00);
    WriteIndexed(0x3C4, 0x07, 0x00);
    WriteAttribute(0x16, 0x00);
    WriteAttribute(0x17, 0x00);
    if (extra->mode_number >= FIRST_BIOS_SVGA_MODE) {
        const uint32_t slot = NearestClock(et4000.clocks, 16, *extra);
        SelectClock(slot);
        et4000.cr34 = uint8_t((et4000.cr34 & ~0x02) | ((slot & 4) >> 1));
        et4000.cr31 = uint8_t((et4000.cr31 & ~0xC0) | ((slot & 8) << 3));
    }
    FinishModeSet();
}

void TSENG_Et4000DetermineMode()
{
    DetermineMode(et4000.bios_mode);
}

void TSENG_Et4000SetClock(uint32_t slot, uint32_t khz)
{
    StoreClock(et4000.clocks, 16, slot, khz);
}

// Clock select: misc output bits 2-3, then CR34 bit 1 and CR31 bit 6.
uint32_t TSENG_Et4000GetClock()
{
    const uint32_t slot = ClockSelect() | ((et4000.cr34 & 0x02) << 1) | ((et4000.cr31 & 0x40) >> 3);
    return et4000.clocks[slot];
}

bool TSENG_Et4000AcceptsMode(uint16_t mode)
{
    return INT10_VesaModeMemorySize(mode) < vga_state.vmem.memory_size;
}

void TSENG_SetupEt4000()
{
    et4000 = TsengEt4000State {};
    SvgaChipHooks& hooks = svga_chip_hooks;
    hooks.write_crtc_ext = TSENG_Et4000WriteCrtc;
    hooks.read_crtc_ext = TSENG_Et4000ReadCrtc;
    hooks.write_seq_ext = TSENG_Et4000WriteSeq;
    hooks.read_seq_ext = TSENG_Et4000ReadSeq;
    hooks.write_attr_ext = TSENG_Et4000WriteAttr;
    hooks.read_attr_ext = TSENG_Et4000ReadAttr;
    hooks.mode_set = TSENG_Et4000ModeSet;
    hooks.determine_mode = TSENG_Et4000DetermineMode;
    hooks.set_clock = TSENG_Et4000SetClock;
    hooks.get_clock = TSENG_Et4000GetClock;
    hooks.accepts_mode = TSENG_Et4000AcceptsMode;
    vga_state.vmem.memory_size = TSENG_ET4000_MEMORY_SIZE;
    ProgramClocks(16);
    IO_AttachReader(SEGMENT_PORT, TSENG_Et4000ReadSegment, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(SEGMENT_PORT, TSENG_Et4000WriteSegment, IO_WIDTH_BYTE, 1);
    WriteRomId();
}

// --- ET3000 -------------------------------------------------------------------

void TSENG_Et3000WriteCrtc(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    const uint8_t v = uint8_t(value);
    if (index >= 0x1B && index <= 0x21) {
        et3000.cr1b_21[index - 0x1B] = v;
        return;
    }
    switch (index) {
    case 0x23:
        et3000.cr23 = v;
        SetBits(vga_state.config.display_start, 0x10000, uint64_t(v & 0x02) << 15);
        SetBits(vga_state.config.cursor_address, 0x10000, uint64_t(v & 0x01) << 16);
        break;
    case 0x24:
        et3000.cr24 = v; // bit 1: clock select bit 2
        break;
    case 0x25:
        et3000.cr25 = v;
        WriteVerticalOverflow(v);
        break;
    default:
        break;
    }
}

uint32_t TSENG_Et3000ReadCrtc(uint32_t index, uint32_t /*width*/)
{
    if (index >= 0x1B && index <= 0x21)
        return et3000.cr1b_21[index - 0x1B];
    switch (index) {
    case 0x23:
        return et3000.cr23;
    case 0x24:
        return et3000.cr24;
    case 0x25:
        return et3000.cr25;
    default:
        return 0;
    }
}

void TSENG_Et3000WriteSeq(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    WriteStoredSeq(et3000.stored, index, value);
}

uint32_t TSENG_Et3000ReadSeq(uint32_t index, uint32_t /*width*/)
{
    return ReadStoredSeq(et3000.stored, index);
}

void TSENG_Et3000WriteAttr(uint32_t index, uint32_t value, uint32_t /*width*/)
{
    WriteStoredAttr(et3000.stored, index, value);
}

uint32_t TSENG_Et3000ReadAttr(uint32_t index, uint32_t /*width*/)
{
    return ReadStoredAttr(et3000.stored, index);
}

// 3CDh: write bank in bits 0-2, read bank in bits 3-5; bit 6 set selects
// 64 KB banks, clear 128 KB.
void TSENG_Et3000WriteSegment(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    VgaBanks& banks = vga_state.banks;
    banks.bank_write = uint8_t(value & 0x07);
    banks.bank_read = uint8_t((value >> 3) & 0x07);
    banks.bank_size = (value & 0x40) ? BANK_64K : BANK_128K;
    VGA_MapVideoMemory();
}

uint64_t TSENG_Et3000ReadSegment(uint32_t /*port*/, uint32_t /*width*/)
{
    const VgaBanks& banks = vga_state.banks;
    return uint64_t(banks.bank_read << 3) | banks.bank_write
        | (banks.bank_size == BANK_128K ? 0x00 : 0x40);
}

// CR1B-CR21 keep what the guest wrote: they only hold values for read-back.
void TSENG_Et3000ModeSet(uint32_t crtc_index_port, SvgaModeExtraData* extra)
{
    const uint32_t crtc = crtc_index_port;
    et3000.bios_mode = extra->mode_number;
    IO_PortWriteByte(SEGMENT_PORT, 0x40);
    WriteIndexed(crtc, 0x25, OverflowToTseng(extra->vertical_overflow));
    WriteIndexed(crtc, 0x23, 0x00);
    WriteIndexed(crtc, 0x24, 0x00);
    WriteIndexed(0x3C4, 0x06, 0x00);
    WriteIndexed(0x3C4, 0x07, 0x40);
    WriteAttribute(0x16, 0x00);
    WriteAttribute(0x17, 0x00);
    if (extra->mode_number >= FIRST_BIOS_SVGA_MODE) {
        const uint32_t slot = NearestClock(et3000.clocks, 8, *extra);
        SelectClock(slot);
        et3000.cr24 = uint8_t((et3000.cr24 & ~0x02) | ((slot & 4) >> 1));
    }
    FinishModeSet();
}

void TSENG_Et3000DetermineMode()
{
    DetermineMode(et3000.bios_mode);
}

void TSENG_Et3000SetClock(uint32_t slot, uint32_t khz)
{
    StoreClock(et3000.clocks, 8, slot, khz);
}

// Clock select: misc output bits 2-3, then CR24 bit 1.
uint32_t TSENG_Et3000GetClock()
{
    return et3000.clocks[ClockSelect() | ((et3000.cr24 & 0x02) << 1)];
}

// The ET3000 BIOS has no mode 2Fh and none above 37h.
bool TSENG_Et3000AcceptsMode(uint16_t mode)
{
    return INT10_VesaModeMemorySize(mode) < vga_state.vmem.memory_size && mode <= 0x37
        && mode != 0x2F;
}

void TSENG_SetupEt3000()
{
    et3000 = TsengEt3000State {};
    SvgaChipHooks& hooks = svga_chip_hooks;
    hooks.write_crtc_ext = TSENG_Et3000WriteCrtc;
    hooks.read_crtc_ext = TSENG_Et3000ReadCrtc;
    hooks.write_seq_ext = TSENG_Et3000WriteSeq;
    hooks.read_seq_ext = TSENG_Et3000ReadSeq;
    hooks.write_attr_ext = TSENG_Et3000WriteAttr;
    hooks.read_attr_ext = TSENG_Et3000ReadAttr;
    hooks.mode_set = TSENG_Et3000ModeSet;
    hooks.determine_mode = TSENG_Et3000DetermineMode;
    hooks.set_clock = TSENG_Et3000SetClock;
    hooks.get_clock = TSENG_Et3000GetClock;
    hooks.accepts_mode = TSENG_Et3000AcceptsMode;
    vga_state.vmem.memory_size = TSENG_ET3000_MEMORY_SIZE;
    ProgramClocks(8);
    IO_AttachReader(SEGMENT_PORT, TSENG_Et3000ReadSegment, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(SEGMENT_PORT, TSENG_Et3000WriteSegment, IO_WIDTH_BYTE, 1);
    WriteRomId();
}
