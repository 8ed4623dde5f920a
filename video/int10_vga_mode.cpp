// The mode set of the EGA and VGA BIOS (INT 10h AH=00h, VBE 02h): every
// sequencer, CRTC, graphics and attribute value is computed from the mode's
// row and written through the ports in a fixed order, so the adapter derives
// its drawing mode and timing as it does for a guest that programs the
// registers itself. Register meanings: IBM VGA technical reference; the S3
// extended registers: S3 Trio32/Trio64 data book.
#include <cstring>
#include <initializer_list>

#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_palette.h"
#include "video/int10_ports.h"
#include "video/int10_rom.h"
#include "video/int10_vga_palettes.h"
#include "video/svga_hooks.h"
#include "video/vga.h"
#include "video/vga_state.h"
#include "video/video_bios_state.h"

namespace {

// Turns a mode number into a complete set of register writes. INT10_ProgramMode strips the flag
// bits, finds the mode's row and fills one ModeSet, which the steps then pass along. Their order
// matters because they share its values: ProgramCrtc adds to the miscellaneous output byte that
// ProgramMisc began, SaveDynamicState stores the palette that ComputeAttributes worked out, and
// the overflow bits and line offset go on to the chip's mode_set hook. The S3 extensions follow
// the standard registers, and INT10_FinishModeSet comes after both. Machines other than EGA and
// VGA leave early for INT10_ProgramModeLegacy.
struct ModeSet {
    const VideoModeInfo* row;
    uint16_t number;
    bool clear;
    bool ega;
    bool s3;
    bool mono;
    uint16_t crtc; // index port; data at crtc + 1
    // Reading this port makes the attribute controller's port 3C0h expect an index next.
    uint16_t status;
    uint8_t misc;
    uint8_t seq[5];
    uint8_t gfx[9];
    uint8_t attr[21];
    uint8_t hor_overflow; // S3 CR5D
    uint8_t ver_overflow; // S3 CR5E
    // Kept in full, as register 13h takes only the low 8 bits.
    uint64_t offset;
};

bool IsText(const VideoModeInfo& row)
{
    return row.type == VMODE_TEXT;
}

bool IsPacked(VgaModeType type)
{
    return type == VMODE_VGA || type == VMODE_LIN8 || type == VMODE_LIN15 || type == VMODE_LIN16
        || type == VMODE_LIN32;
}

bool IsDirectColor(VgaModeType type)
{
    return type == VMODE_LIN15 || type == VMODE_LIN16 || type == VMODE_LIN32;
}

// Moves one bit of a value to another position and drops the rest, to gather the high bits that
// the overflow registers hold: Bit(1EAh, 8, 2) is 04h.
uint32_t Bit(uint64_t value, uint32_t bit, uint32_t to)
{
    return uint32_t((value >> bit) & 1) << to;
}

void ProgramMisc(ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    // Bit 0 places the CRTC at 3D4h or, when clear, at 3B4h, so it has to agree with m.crtc.
    m.misc = m.mono ? 0x02 : 0x03;
    if (IsText(row) && row.cell_width == 9)
        m.misc |= 0x04;
    // The top two bits are the sync polarities, by which a VGA monitor tells 350, 400 and 480
    // lines apart. A 400-line colour text mode with 9-pixel cells gets 67h.
    if (row.vdisplay_end == 350)
        m.misc |= 0xA0;
    else if (row.vdisplay_end == 480)
        m.misc |= 0xE0;
    else
        m.misc |= 0x60;
    IO_PortWriteByte(0x3C2, m.misc);
}

void ProgramSequencer(ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    const uint8_t initial[5] = {0x00, 0x01, 0x00, 0x00, 0x02};
    std::memcpy(m.seq, initial, sizeof(initial));
    // Bit 3 halves the dot clock for the low-resolution modes.
    if (row.special & MODE_HALF_CLOCK)
        m.seq[1] = m.ega ? 0x0B : 0x09;
    switch (row.type) {
    case VMODE_TEXT:
        // Clearing bit 0 makes characters 9 dots wide; the starting value 01h means 8.
        if (row.cell_width == 9)
            m.seq[1] &= 0xFE;
        // Text writes go to planes 0 and 1 only, which hold characters and attributes, so the font
        // in plane 2 is not overwritten.
        m.seq[2] = 0x03;
        m.seq[4] = m.ega ? 0x03 : 0x07;
        break;
    case VMODE_VGA:
    case VMODE_LIN8:
    case VMODE_LIN15:
    case VMODE_LIN16:
    case VMODE_LIN32:
        m.seq[2] = 0x0F;
        // Bit 3 chains the four planes, so that consecutive guest addresses reach consecutive
        // planes.
        m.seq[4] = 0x0E;
        break;
    case VMODE_EGA:
    case VMODE_LIN4:
    case VMODE_CGA2:
        m.seq[2] = 0x0F;
        m.seq[4] = m.ega ? 0x06 : 0x02;
        break;
    case VMODE_CGA4:
        m.seq[2] = m.ega ? 0x03 : 0x00;
        m.seq[4] = 0x02;
        break;
    default:
        break;
    }
    for (uint8_t i = 0; i < 5; ++i)
        INT10_WriteIndexed(0x3C4, i, m.seq[i]);
}

// retrace_end holds only the low 4 bits of the last retrace line. blank_offset is the distance
// from the end of the picture to the start of blanking, and ProgramCrtc takes the same distance
// off the total to end it.
struct VerticalTiming {
    uint32_t retrace_start;
    uint8_t retrace_end;
    uint32_t blank_offset;
};

VerticalTiming VerticalFor(uint64_t vd, bool ega)
{
    if (ega) {
        if (vd == 350)
            return {0x15E, 0x00, 0};
        const uint32_t start = uint32_t(vd + 24);
        return {start, uint8_t((start + 2) & 0x0F), 23};
    }
    switch (vd) {
    case 400:
        return {0x19C, 0x0E, 6};
    case 480:
        return {0x1EA, 0x0C, 7};
    case 350:
        return {0x183, 0x05, 5};
    default: {
        // Heights without fixed values, such as 600: retrace starts at 612 and ends at 614, whose
        // low 4 bits are 6.
        const uint32_t start = uint32_t(vd + 12);
        return {start, uint8_t((start + 2) & 0x0F), 8};
    }
    }
}

uint8_t MaximumScanLine(const ModeSet& m, uint32_t blank_start)
{
    const VideoModeInfo& row = *m.row;
    // Bit 5 is bit 9 of the blanking start. 40h is bit 9 of the line compare, which together with
    // registers 07h and 18h makes 3FFh and keeps the split screen below pictures of up to 1023
    // lines.
    uint8_t value = uint8_t(Bit(blank_start, 9, 5) | 0x40);
    if ((row.special & MODE_LINE_DOUBLE) && !m.ega)
        value |= 0x80;
    switch (row.type) {
    case VMODE_TEXT:
        value |= uint8_t((row.cell_height - 1) & 0x1F);
        break;
    case VMODE_CGA2:
    case VMODE_CGA4:
    case VMODE_VGA:
        // Each row is scanned twice, so 200 rows fill 400 lines.
        value |= 0x01;
        break;
    default:
        break;
    }
    return value;
}

uint8_t UnderlineLocation(const ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    switch (row.type) {
    case VMODE_TEXT:
        // Monochrome text underlines on the cell's last line. 1Fh lies outside any cell shorter
        // than 32 lines, so colour text shows no underline.
        return m.mono ? uint8_t(row.cell_height - 1) : 0x1F;
    case VMODE_VGA:
        return 0x40;
    case VMODE_LIN8:
    case VMODE_LIN15:
    case VMODE_LIN16:
    case VMODE_LIN32:
        return 0x60;
    case VMODE_EGA:
    case VMODE_LIN4:
        return row.vdisplay_end == 350 ? 0x0F : 0x00;
    default:
        return 0x00;
    }
}

// The unit depends on the type. Packed modes count 8 bytes, so 640 pixels of 8 bits give 80; the
// others halve the character count, so 80 columns give 40.
uint64_t LineOffset(const VideoModeInfo& row)
{
    switch (row.type) {
    case VMODE_LIN8:
        return row.width / 8;
    case VMODE_LIN15:
    case VMODE_LIN16:
        return row.width * 2 / 8;
    case VMODE_LIN32:
        return row.width * 4 / 8;
    default:
        return row.hdisplay_end / 2;
    }
}

// Bit 7 is set in each value for a listed type, because the sync signals stay off without it. Bit
// 0 is clear for the two CGA types, which lets the row scan counter select between their
// interleaved 8 KB banks.
uint8_t ModeControl(const ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    switch (row.type) {
    case VMODE_CGA2:
        return 0xC2;
    case VMODE_CGA4:
        return 0xA2;
    case VMODE_EGA:
    case VMODE_LIN4:
        if (row.mode == 0x11 || !m.ega)
            return row.mode == 0x11 ? 0xC3 : 0xE3;
        return (row.special & MODE_LINE_DOUBLE) ? 0xC3 : 0x8B;
    case VMODE_TEXT:
    case VMODE_VGA:
    case VMODE_LIN8:
    case VMODE_LIN15:
    case VMODE_LIN16:
    case VMODE_LIN32:
        return (row.special & MODE_PIXEL_DOUBLE) ? 0xAB : 0xA3;
    default:
        return 0x00;
    }
}

// Horizontal values are in characters and vertical ones in lines. Many registers hold a count less
// a fixed number, and the bits that do not fit are spread over registers 05h, 07h, 09h and, on the
// S3, 51h, 5Dh and 5Eh. A change to one value must therefore reach its overflow bits too.
void ProgramCrtc(ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    const uint64_t h = row.htotal, hd = row.hdisplay_end, v = row.vtotal, vd = row.vdisplay_end;
    const bool half = row.special & MODE_HALF_CLOCK;
    vga_state.config.compatible_chain4 = true;

    const uint16_t port = m.crtc;
    INT10_WriteIndexed(port, 0x11, INT10_ReadIndexed(port, 0x11) & 0x7F); // unprotect 00h-07h
    for (uint8_t i = 0; i <= 0x18; ++i)
        INT10_WriteIndexed(port, i, 0x00);

    uint64_t retrace_start_h;
    if (half)
        retrace_start_h = hd + (row.type == VMODE_CGA2 ? 4 : 3);
    else
        retrace_start_h = hd + (IsText(row) ? 5 : 4);
    uint8_t retrace_end_h;
    if (half) {
        retrace_end_h = row.type == VMODE_CGA2 ? 0x00 : uint8_t((h - 18) & 0x1F);
        if (row.type != VMODE_CGA2 && !(row.special & MODE_LINE_DOUBLE))
            retrace_end_h |= 0x20;
    } else {
        retrace_end_h = uint8_t((h - (IsText(row) ? 3 : 4)) & 0x1F);
    }
    // Bit 7 of register 05h is bit 5 of the blanking end, whose low 5 bits go to register 03h. A
    // total of 100 characters gives 98: 82h goes to 03h and 80h is added here.
    retrace_end_h |= uint8_t(Bit(h - 2, 5, 7));

    const VerticalTiming vt = VerticalFor(vd, m.ega);
    const uint32_t blank_start = uint32_t(vd + vt.blank_offset);

    // The register holds the total less 5, so 100 characters are written as 5Fh.
    INT10_WriteIndexed(port, 0x00, uint8_t(h - 5));
    INT10_WriteIndexed(port, 0x01, uint8_t(hd - 1));
    INT10_WriteIndexed(port, 0x02, uint8_t(hd));
    INT10_WriteIndexed(port, 0x03, uint8_t(((h - 2) & 0x1F) | 0x80));
    INT10_WriteIndexed(port, 0x04, uint8_t(retrace_start_h));
    INT10_WriteIndexed(port, 0x05, retrace_end_h);
    INT10_WriteIndexed(port, 0x06, uint8_t(v - 2));
    INT10_WriteIndexed(port, 0x10, uint8_t(vt.retrace_start));
    // The value fits in 4 bits, so the protection bit stays clear and register 07h can still be
    // written below.
    INT10_WriteIndexed(port, 0x11, vt.retrace_end);
    INT10_WriteIndexed(port, 0x12, uint8_t(vd - 1));
    INT10_WriteIndexed(port, 0x15, uint8_t(blank_start));
    INT10_WriteIndexed(port, 0x16, uint8_t(v - vt.blank_offset - 2));
    INT10_WriteIndexed(port, 0x18, 0xFF);
    INT10_WriteIndexed(port, 0x09, MaximumScanLine(m, blank_start));
    INT10_WriteIndexed(port, 0x14, UnderlineLocation(m));

    // With 449 lines in total and 400 shown, 447, 399, 412 and 406 all have bit 8 set and bit 9
    // clear; with the line compare bit 10h the result is 1Fh.
    const uint8_t overflow = uint8_t(Bit(v - 2, 8, 0) | Bit(vd - 1, 8, 1)
        | Bit(vt.retrace_start, 8, 2) | Bit(blank_start, 8, 3) | 0x10 | Bit(v - 2, 9, 5)
        | Bit(vd - 1, 9, 6) | Bit(vt.retrace_start, 9, 7));
    INT10_WriteIndexed(port, 0x07, overflow);

    // The ninth bits of the horizontal values and, below, the eleventh of the vertical ones. They
    // are computed for other chips too, as the mode_set hook receives them.
    m.hor_overflow = uint8_t(
        Bit(h - 5, 8, 0) | Bit(hd - 1, 8, 1) | Bit(hd, 8, 2) | Bit(retrace_start_h, 8, 4));
    m.ver_overflow = uint8_t(Bit(v - 2, 10, 0) | Bit(vd - 1, 10, 1) | Bit(blank_start, 10, 2)
        | Bit(vt.retrace_start, 10, 4) | (v > 1023 ? 0x40 : 0x00));
    if (m.s3) {
        INT10_WriteIndexed(port, 0x5D, m.hor_overflow);
        INT10_WriteIndexed(port, 0x5E, m.ver_overflow);
    }

    m.offset = LineOffset(row);
    INT10_WriteIndexed(port, 0x13, uint8_t(m.offset));
    if (m.s3) {
        // Bits 8 and 9 of the offset go to bits 4 and 5: 800 pixels of 32 bits give 190h, so 13h
        // gets 90h and 51h gets 10h.
        INT10_WriteIndexed(port, 0x51, uint8_t((m.offset >> 4) & 0x30));
        INT10_WriteIndexed(port, 0x69, 0x00);
        INT10_WriteIndexed(port, 0x5E, m.ver_overflow);
    }
    // The clearing loop left the sync signals off; they come on here, after the timing is
    // complete.
    INT10_WriteIndexed(port, 0x17, ModeControl(m));
    // Protection goes back on only now, since registers 00h-07h would ignore most of the writes
    // above.
    INT10_WriteIndexed(port, 0x11, INT10_ReadIndexed(port, 0x11) | 0x80);

    if (m.s3) {
        // Only the extended modes get a programmed clock. 560 is 8 dots times 70 frames and the
        // divisors make 1000, so the result is in kHz: 100 characters by 525 lines give 29400.
        if (m.number > 0xFF) {
            if (vd > 480)
                m.misc |= 0xC0;
            // The pixel clock of 70 frames per second.
            VGA_ProgramClock(3, uint32_t(v * h * 560 / 8 / 125));
            // Selects clock 3, the one just programmed.
            m.misc |= 0x0C;
        }
        // Written for each S3 mode, so that a direct colour format does not outlast its mode.
        uint8_t pixel_format = 0x00;
        if (row.type == VMODE_LIN15)
            pixel_format = 0x30;
        else if (row.type == VMODE_LIN16)
            pixel_format = 0x50;
        else if (row.type == VMODE_LIN32)
            pixel_format = 0xD0;
        INT10_WriteIndexed(port, 0x67, pixel_format);
    }
    // The byte is written again because the S3 branch may have added sync and clock bits to it.
    IO_PortWriteByte(0x3C2, m.misc);
}

void ProgramGraphics(ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    // The last two values make the colour compare look at all four planes and let writes change
    // all 8 bits.
    const uint8_t initial[9] = {0, 0, 0, 0, 0, 0, 0, 0x0F, 0xFF};
    std::memcpy(m.gfx, initial, sizeof(initial));
    switch (row.type) {
    case VMODE_CGA2:
        m.gfx[6] = m.ega ? 0x0D : 0x0F;
        break;
    case VMODE_CGA4:
        m.gfx[5] = m.ega ? 0x30 : 0x20;
        m.gfx[6] = 0x0F;
        break;
    case VMODE_EGA:
    case VMODE_LIN4:
        m.gfx[6] = 0x05;
        if (row.mode == 0x0F)
            m.gfx[7] = 0x05;
        break;
    case VMODE_TEXT:
        m.gfx[5] = 0x10;
        // Bits 2 and 3 choose the guest window: B000h for monochrome and B800h for colour text,
        // while the 05h of the planar and packed modes means 64 KB at A000h.
        m.gfx[6] = m.mono ? 0x0A : 0x0E;
        break;
    default:
        if (IsPacked(row.type)) {
            m.gfx[5] = 0x40;
            m.gfx[6] = 0x05;
        }
        break;
    }
    for (uint8_t i = 0; i < 9; ++i)
        INT10_WriteIndexed(0x3CE, i, m.gfx[i]);
}

// Palette registers 00h-0Fh of the 350-line and text modes: the EGA's 64
// colours, with brown (14h) for colour 6 on the VGA.
void SixtyFourColors(ModeSet& m)
{
    for (uint8_t i = 0; i < 8; ++i) {
        m.attr[i] = i;
        m.attr[8 + i] = uint8_t(0x38 + i);
    }
    if (!m.ega)
        m.attr[6] = 0x14;
}

// Fills m.attr and, for the CGA and text types, the colour select byte in the BIOS data area, but
// touches no port. The values are thus there for SaveDynamicState even when the palette is not
// loaded.
void ComputeAttributes(ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    std::memset(m.attr, 0, sizeof(m.attr));
    m.attr[0x12] = 0x0F;
    switch (row.type) {
    case VMODE_CGA2:
        for (uint8_t i = 1; i <= 0x0F; ++i)
            m.attr[i] = 0x17;
        m.attr[0x10] = 0x01;
        // Only plane 0 is enabled, which makes the pixel a single bit.
        m.attr[0x12] = 0x01;
        MEM_WriteByte(bda::COLOR_SELECT, 0x3F);
        break;
    case VMODE_CGA4: {
        // The copy starts at register 01h, so the sixteenth value, 01h, lands in the mode control
        // register 10h and is not a colour.
        const uint8_t colors[16] = {0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12,
            0x13, 0x14, 0x15, 0x16, 0x17, 0x01};
        std::memcpy(m.attr + 1, colors, sizeof(colors));
        MEM_WriteByte(bda::COLOR_SELECT, 0x30);
        break;
    }
    case VMODE_EGA:
    case VMODE_LIN4:
        m.attr[0x10] = 0x01;
        if (row.mode == 0x0F) {
            m.attr[0x01] = 0x08;
            m.attr[0x04] = m.attr[0x05] = 0x18;
            m.attr[0x09] = 0x08;
            m.attr[0x0D] = 0x18;
            m.attr[0x10] = 0x0B;
            m.attr[0x12] = 0x05;
        } else if (row.mode == 0x11) {
            for (uint8_t i = 1; i <= 0x0F; ++i)
                m.attr[i] = 0x3F;
        } else if (row.mode == 0x10 || row.mode == 0x12 || row.type == VMODE_LIN4) {
            SixtyFourColors(m);
        } else {
            // The bright half goes to 10h-17h, to match the CGA palette that LoadDac chooses for
            // the modes below 0Fh.
            for (uint8_t i = 0; i < 8; ++i) {
                m.attr[i] = i;
                m.attr[8 + i] = uint8_t(0x10 + i);
            }
        }
        break;
    case VMODE_TEXT:
        if (row.cell_width == 9) {
            // With 9-dot characters a panning value of 8 means no shift. The 04h in the mode
            // control below repeats the eighth dot of line-drawing characters in the ninth, so
            // that they join.
            m.attr[0x13] = 0x08;
            m.attr[0x10] = 0x0C;
        } else {
            m.attr[0x10] = 0x08;
        }
        MEM_WriteByte(bda::COLOR_SELECT, 0x30);
        if (row.mode == 7) {
            m.attr[0x00] = 0x00;
            for (uint8_t i = 1; i <= 7; ++i)
                m.attr[i] = 0x08;
            m.attr[0x08] = 0x10;
            for (uint8_t i = 9; i <= 0x0F; ++i)
                m.attr[i] = 0x18;
        } else {
            SixtyFourColors(m);
        }
        break;
    default:
        if (IsPacked(row.type)) {
            // Each entry maps to itself, so the DAC index reaches the DAC unchanged.
            for (uint8_t i = 0; i < 16; ++i)
                m.attr[i] = i;
            m.attr[0x10] = 0x41;
        }
        break;
    }
}

// Index and value go through the same port in turn, so the port must be expecting an index on
// entry; the status read in ProgramAttributes sees to that.
void WriteAttribute(uint8_t index, uint8_t value)
{
    IO_PortWriteByte(0x3C0, index);
    IO_PortWriteByte(0x3C0, value);
}

// Returns false when default palette loading is off (489h bit 3): then only
// the mode control, plane enable, panning and colour select are written.
bool ProgramAttributes(ModeSet& m, uint8_t flags)
{
    ComputeAttributes(m);
    IO_PortReadByte(m.status);
    const bool load_palette = !(flags & 0x08);
    if (load_palette) {
        for (uint8_t i = 0; i <= 0x14; ++i)
            WriteAttribute(i, m.attr[i]);
    } else {
        for (uint8_t i : {0x10, 0x12, 0x13, 0x14})
            WriteAttribute(i, m.attr[i]);
    }
    vga_state.config.pel_panning = 0;
    // The index writes had bit 5 clear, which takes the palette from the display and blanks it.
    // 20h hands it back.
    IO_PortWriteByte(0x3C0, 0x20);
    if (load_palette)
        IO_PortWriteByte(0x3C0, 0x00);
    return load_palette;
}

void LoadDac(const ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    VgaDefaultPalette set = VGA_PALETTE_NONE;
    switch (row.type) {
    case VMODE_TEXT:
        if (row.mode != 7)
            set = VGA_PALETTE_EGA;
        else
            set = (!m.ega && m.s3) ? VGA_PALETTE_MONO : VGA_PALETTE_MONO_TEXT;
        break;
    case VMODE_LIN4:
        set = VGA_PALETTE_EGA;
        break;
    case VMODE_EGA:
        // Modes above 0Fh use palette values up to 3Fh and need the 64-colour set. The choice has
        // to stay in step with ComputeAttributes.
        if (row.mode > 0x0F)
            set = VGA_PALETTE_EGA;
        else if (row.mode == 0x0F)
            set = VGA_PALETTE_MONO;
        else
            set = VGA_PALETTE_CGA;
        break;
    case VMODE_CGA2:
    case VMODE_CGA4:
    case VMODE_TANDY16:
        set = VGA_PALETTE_CGA;
        break;
    default:
        if (IsPacked(row.type))
            set = VGA_PALETTE_256;
        break;
    }
    // The mask lets all 8 index bits through. The index is set once, as the DAC moves to the next
    // entry after each third byte.
    IO_PortWriteByte(0x3C6, 0xFF);
    IO_PortWriteByte(0x3C8, 0x00);
    const uint32_t count = INT10_DefaultPaletteSize(set);
    for (uint32_t i = 0; i < count; ++i) {
        const VgaDacColor color = INT10_DefaultPaletteEntry(set, i);
        IO_PortWriteByte(0x3C9, color.red);
        IO_PortWriteByte(0x3C9, color.green);
        IO_PortWriteByte(0x3C9, color.blue);
    }
}

// The dynamic save area named by the save pointer table gets the palette
// registers and the overscan colour (IBM VGA technical reference, 4A8h).
void SaveDynamicState(const ModeSet& m)
{
    const FarPtr16 table = MEM_ReadDword(bda::SAVE_POINTER);
    // Both pointers are optional, and zero means there is nowhere to save. The area's pointer is
    // the second entry of the table.
    if (!table)
        return;
    const FarPtr16 area = MEM_ReadDword(FarPtr16Linear(table) + 4);
    if (!area)
        return;
    const LinearAddress at = FarPtr16Linear(area);
    for (uint32_t i = 0; i < 16; ++i)
        MEM_WriteByte(at + i, m.attr[i]);
    MEM_WriteByte(at + 16, 0x00);
}

// Types and text modes without a case return before the write and leave the byte as the previous
// mode set it.
void SetModeControlByte(const VideoModeInfo& row)
{
    uint8_t value;
    switch (row.type) {
    case VMODE_CGA4:
        value = row.mode == 4 ? 0x2A : row.mode == 5 ? 0x2E : 0x02;
        break;
    case VMODE_CGA2:
        value = 0x1E;
        break;
    case VMODE_TEXT:
        switch (row.mode) {
        case 0:
            value = 0x2C;
            break;
        case 1:
            value = 0x28;
            break;
        case 2:
            value = 0x2D;
            break;
        case 3:
        case 7:
            value = 0x29;
            break;
        default:
            return;
        }
        break;
    default:
        return;
    }
    MEM_WriteByte(bda::MODE_CONTROL, value);
}

void ProgramS3Extensions(const ModeSet& m)
{
    const VideoModeInfo& row = *m.row;
    const uint16_t port = m.crtc;
    // Goes back to bank 0, as a bank left over from the previous mode would shift the window at
    // A000h.
    INT10_WriteIndexed(port, 0x6A, 0x00);
    INT10_WriteIndexed(port, 0x59, 0xC0);
    INT10_WriteIndexed(port, 0x5A, 0x00);
    INT10_WriteIndexed(port, 0x6B, 0xC0);
    INT10_WriteIndexed(port, 0x41, 0x88);
    INT10_WriteIndexed(port, 0x52, 0x80);
    INT10_WriteIndexed(0x3C4, 0x15, 0x03);
    // Pixel size and line width share this byte: 800 pixels of 32 bits give 30h + 80h = B0h.
    // Widths without a case, 1024 among them, add nothing.
    uint8_t memory_config = 0x00;
    if (row.type == VMODE_LIN15 || row.type == VMODE_LIN16)
        memory_config = 0x10;
    else if (row.type == VMODE_LIN32)
        memory_config = 0x30;
    switch (row.width) {
    case 640:
        memory_config |= 0x40;
        break;
    case 800:
        memory_config |= 0x80;
        break;
    case 1152:
        memory_config |= 0x01;
        break;
    case 1280:
        memory_config |= 0xC0;
        break;
    default:
        break;
    }
    INT10_WriteIndexed(port, 0x50, memory_config);
    uint8_t misc1 = 0x05;
    if (row.type == VMODE_LIN8)
        misc1 = (row.special & MODE_PIXEL_DOUBLE) ? 0x05 : 0x15;
    else if (IsDirectColor(row.type))
        misc1 = 0x15;
    INT10_WriteIndexed(port, 0x3A, misc1);
    // Relies on the enumerators from VMODE_LIN4 to VMODE_LIN32 being in one run; a type inserted
    // between them would be taken for one of these.
    const bool svga_planar_or_packed = row.type >= VMODE_LIN4 && row.type <= VMODE_LIN32;
    INT10_WriteIndexed(port, 0x31, svga_planar_or_packed ? 0x09 : 0x05);
    INT10_WriteIndexed(port, 0x58, 0x03);
    // These two values are the S3 unlock keys, so the extended registers are open to programs
    // after the mode set.
    INT10_WriteIndexed(port, 0x38, 0x48);
    INT10_WriteIndexed(port, 0x39, 0xA5);
}

// The EGA does not consult the chip hook. Elsewhere a refused number gives null, as an unknown one
// does.
const VideoModeInfo* LookUp(uint16_t number)
{
    if (machine_kind == MACHINE_EGA)
        return INT10_FindMode(INT10_ModeList(), number);
    if (svga_chip_hooks.accepts_mode && !svga_chip_hooks.accepts_mode(number))
        return nullptr;
    return INT10_FindMode(INT10_ModeList(), number);
}

} // namespace

bool INT10_ProgramMode(uint16_t mode)
{
    bool clear = true;
    uint16_t number = mode;
    // Bit 7 of a legacy number asks to keep the video memory: 83h sets mode 03h without clearing.
    if (mode < 0x100) {
        clear = !(mode & 0x80);
        number = mode & 0x7F;
    } else {
        if ((mode & 0x4000) && int10_state.vesa_nolfb)
            return false;
        clear = !(mode & 0x8000);
        number = mode & 0x0FFF;
        // A legacy mode may also arrive with the VBE flags. 8013h becomes 13h with memory kept,
        // and bit 7 still counts, so 4083h becomes 03h, also kept.
        if (number < 0x100) {
            if (number & 0x80)
                clear = false;
            number &= 0x7F;
        }
    }
    // A VESA number stored before this call is lost here, even if the lookup below then fails, so
    // it can only be recorded afterwards.
    int10_state.vesa_current_mode = 0xFFFF;
    if (machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA)
        return INT10_ProgramModeLegacy(number, clear);

    const uint8_t flags = MEM_ReadByte(bda::VGA_FLAGS);
    const VideoModeInfo* row = LookUp(number);
    if (!row)
        return false;
    int10_current_mode = row;
    if (machine_kind == MACHINE_VGA && row->type == VMODE_TEXT)
        INT10_PickTextModeVariant();

    ModeSet m {};
    // Taken from int10_current_mode and not from row, so that a text variant picked just above is
    // the one programmed.
    m.row = int10_current_mode;
    m.number = number;
    m.clear = clear;
    m.ega = machine_kind == MACHINE_EGA;
    m.s3 = !m.ega && svga_chip == CARD_S3;
    // True for modes 07h and 0Fh only, which differ in bit 3.
    m.mono = (number & ~8u) == 7;
    m.crtc = m.mono ? 0x3B4 : 0x3D4;
    m.status = m.mono ? 0x3BA : 0x3DA;
    if (m.s3)
        INT10_WriteIndexed(m.crtc, 0x53, 0x00);

    ProgramMisc(m);
    ProgramSequencer(m);
    ProgramCrtc(m);
    ProgramGraphics(m);
    if (ProgramAttributes(m, flags)) {
        LoadDac(m);
        // Works on the colours just loaded, so it must follow LoadDac and is skipped when the
        // default palette is not loaded.
        if (!m.ega && (MEM_ReadByte(bda::VGA_FLAGS) & 0x02))
            INT10_SumDacToGrey(0, 256);
    }
    SaveDynamicState(m);
    SetModeControlByte(*m.row);
    if (m.s3) {
        ProgramS3Extensions(m);
    } else if (svga_chip_hooks.mode_set) {
        SvgaModeExtraData extra {
            m.ver_overflow, m.hor_overflow, m.offset, m.number, m.row->htotal, m.row->vtotal};
        svga_chip_hooks.mode_set(m.crtc, &extra);
    }

    INT10_FinishModeSet(clear);
    // The status read makes 3C0h expect an index whatever was written last; the 20h would
    // otherwise be taken as data and the screen could stay blank.
    IO_PortReadByte(m.status);
    IO_PortWriteByte(0x3C0, 0x20);
    if (int10_current_mode->type == VMODE_TEXT)
        INT10_RefreshModeFont();
    return true;
}
