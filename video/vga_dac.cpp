// The DAC (IBM VGA Technical Reference, Video DAC; the INMOS IMS G171 data
// sheet): 256 entries of three 6-bit components, written and read in red,
// green, blue order through an auto-incrementing index, with a pel mask
// applied to 256-colour pixel values. The 16 attribute palette registers pick
// the DAC entries of the 16-colour modes.
//
// The host receives 8-bit components, each 6-bit value with its top two bits
// repeated below it (3Fh becomes FFh), and the 16-bit drawers a 5-6-5 copy.
#include "video/vga_dac.h"

#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "render/render.h"
#include "video/vga_state.h"

namespace {

constexpr uint32_t PEL_MASK_PORT = 0x3C6;
constexpr uint32_t READ_INDEX_PORT = 0x3C7; // read: the DAC state
constexpr uint32_t WRITE_INDEX_PORT = 0x3C8;
constexpr uint32_t DATA_PORT = 0x3C9;

constexpr uint8_t STATE_READING = 0;
constexpr uint8_t STATE_WRITING = 1;

uint8_t To8Bit(uint8_t component)
{
    return uint8_t((component << 2) | (component >> 4));
}

bool Shows256Colors()
{
    return vga_state.mode == VMODE_VGA || vga_state.mode == VMODE_LIN8;
}

// A plain VGA shows 256-colour pixel values 0-15 through the attribute
// mapping too; SVGA cards send 256-colour pixels straight to the DAC.
bool MapsThroughAttributes()
{
    if (vga_state.mode == VMODE_LIN8)
        return false;
    if (vga_state.mode == VMODE_VGA)
        return machine_kind == MACHINE_VGA && svga_chip == CARD_VGA_ONLY;
    return true;
}

// The DAC entry that output index i shows: the attribute mapping first where
// the mode has one, then the pel mask, which every value reaching the DAC
// passes (IBM VGA Technical Reference, Video DAC).
uint32_t EntryOfOutput(uint32_t i)
{
    const VgaDac& dac = vga_state.dac;
    const uint32_t value = i < 16 && MapsThroughAttributes() ? dac.attr_to_dac[i] : i;
    return value & dac.pel_mask;
}

// The outputs of the sixteen attribute colours that show DAC entry `entry`
// take its new colour.
void RefreshAttributeOutputsOf(uint32_t entry)
{
    for (uint32_t i = 0; i < 16; ++i) {
        if (EntryOfOutput(i) == entry)
            VGA_DacRefreshOutputColor(i, entry);
    }
}

// The EGA palettes of the IBM EGA: two steps of 42 and 21 per component.
VgaDacColor DefaultColor(uint32_t kind, uint32_t i)
{
    auto bit = [i](uint32_t n) { return uint8_t((i >> n) & 1); };
    switch (kind) {
    case 0: {
        // Bit 4 is the intensity; colour 6 is brown, not dark yellow.
        const uint8_t green = (i & 0x17) == 0x06 ? 21 : 42 * bit(1) + 21 * bit(4);
        return {uint8_t(42 * bit(2) + 21 * bit(4)), green, uint8_t(42 * bit(0) + 21 * bit(4))};
    }
    case 1:
        return {uint8_t(42 * bit(2) + 21 * bit(5)), uint8_t(42 * bit(1) + 21 * bit(4)),
            uint8_t(42 * bit(0) + 21 * bit(3))};
    default: {
        const uint8_t grey = uint8_t(42 * bit(3) + 21 * bit(4));
        return {grey, grey, grey};
    }
    }
}

} // namespace

void VGA_DacRefreshOutputColor(uint32_t output, uint32_t entry)
{
    const VgaDacColor& c = vga_state.dac.rgb[entry & 0xFF];
    vga_state.dac.colors16[output & 0xFF]
        = uint16_t(((c.blue >> 1) & 0x1F) | ((c.green << 5) & 0x7E0) | ((c.red >> 1) << 11));
    RENDER_StorePaletteColor(uint8_t(output), To8Bit(c.red), To8Bit(c.green), To8Bit(c.blue));
}

void VGA_DacRefreshAllOutputs()
{
    // The other adapters set their few outputs themselves.
    if (machine_kind != MACHINE_VGA)
        return;
    for (uint32_t i = 0; i < 256; ++i)
        VGA_DacRefreshOutputColor(i, EntryOfOutput(i));
}

// The outputs a pel mask change reaches are all 256, in every mode.
void VGA_DacWritePelMask(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    VgaDac& dac = vga_state.dac;
    const uint8_t mask = uint8_t(value);
    if (mask == dac.pel_mask)
        return;
    dac.pel_mask = mask;
    VGA_DacRefreshAllOutputs();
}

uint64_t VGA_DacReadPelMask(uint32_t /*port*/, uint32_t /*width*/)
{
    return vga_state.dac.pel_mask;
}

void VGA_DacSetReadIndex(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    VgaDac& dac = vga_state.dac;
    dac.read_index = uint8_t(value);
    dac.write_index = uint8_t(value + 1);
    dac.pel_index = 0;
    dac.dac_state = STATE_READING;
}

uint64_t VGA_DacReadState(uint32_t /*port*/, uint32_t /*width*/)
{
    return vga_state.dac.dac_state == STATE_READING ? 3 : 0;
}

void VGA_DacSetWriteIndex(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    VgaDac& dac = vga_state.dac;
    dac.write_index = uint8_t(value);
    dac.read_index = uint8_t(value - 1);
    dac.pel_index = 0;
    dac.dac_state = STATE_WRITING;
}

uint64_t VGA_DacReadWriteIndex(uint32_t /*port*/, uint32_t /*width*/)
{
    return vga_state.dac.write_index;
}

void VGA_DacWriteData(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    VgaDac& dac = vga_state.dac;
    const uint8_t c = uint8_t(value & 0x3F);
    VgaDacColor& color = dac.rgb[dac.write_index];
    switch (dac.pel_index) {
    case 0:
        color.red = c;
        dac.pel_index = 1;
        return;
    case 1:
        color.green = c;
        dac.pel_index = 2;
        return;
    default:
        break;
    }
    color.blue = c;
    const uint32_t w = dac.write_index;
    if (Shows256Colors()) {
        // The entry and, with a pel mask, every output index it aliases.
        VGA_DacRefreshOutputColor(w, w & dac.pel_mask);
        if (dac.pel_mask != 0xFF && (w & dac.pel_mask) == w) {
            for (uint32_t i = w + 1; i < 256; ++i) {
                if ((i & dac.pel_mask) == w)
                    VGA_DacRefreshOutputColor(i, w);
            }
        }
    } else {
        RefreshAttributeOutputsOf(w);
    }
    dac.pel_index = 0;
    ++dac.write_index;
}

uint64_t VGA_DacReadData(uint32_t /*port*/, uint32_t /*width*/)
{
    VgaDac& dac = vga_state.dac;
    const VgaDacColor& color = dac.rgb[dac.read_index];
    switch (dac.pel_index) {
    case 0:
        dac.pel_index = 1;
        return color.red;
    case 1:
        dac.pel_index = 2;
        return color.green;
    default:
        dac.pel_index = 0;
        ++dac.read_index;
        return color.blue;
    }
}

void VGA_DacMapAttribute(uint32_t attribute, uint32_t entry)
{
    vga_state.dac.attr_to_dac[attribute & 0x0F] = uint8_t(entry);
    if (MapsThroughAttributes())
        VGA_DacRefreshOutputColor(attribute & 0x0F, EntryOfOutput(attribute & 0x0F));
}

void VGA_DacWriteRgb(uint32_t entry, uint8_t red, uint8_t green, uint8_t blue)
{
    VgaDac& dac = vga_state.dac;
    dac.rgb[entry & 0xFF] = {red, green, blue};
    RefreshAttributeOutputsOf(entry & 0xFF);
}

void VGA_AttrWritePaletteRegister(uint32_t index, uint8_t value)
{
    VgaAttributeController& attr = vga_state.attr;
    index &= 0x0F;
    attr.palette[index] = value & 0x3F;
    // Disabled planes clear their bits of the pixel value first.
    const uint8_t p = attr.palette[index & attr.color_plane_enable];
    uint32_t entry;
    if (attr.mode_control & 0x80) // colour select bits 0-3 replace palette bits 4-5
        entry = (p & 0x0F) | ((attr.color_select & 0x0F) << 4);
    else
        entry = p | ((attr.color_select & 0x0C) << 4);
    VGA_DacMapAttribute(index, entry & 0xFF);
}

void VGA_LoadDefaultPalette(uint32_t kind)
{
    if (kind <= 2) {
        for (uint32_t i = 0; i < 64; ++i) {
            const VgaDacColor c = DefaultColor(kind, i);
            VGA_DacWriteRgb(i, c.red, c.green, c.blue);
        }
    }
    for (uint32_t i = 0; i < 16; ++i)
        VGA_AttrWritePaletteRegister(i, vga_state.attr.palette[i]);
}

void VGA_DacSetup()
{
    VgaDac& dac = vga_state.dac;
    dac.pel_mask = 0xFF;
    dac.pel_index = 0;
    dac.dac_state = STATE_READING;
    dac.write_index = 0;
    dac.read_index = 0;
    if (machine_kind != MACHINE_VGA)
        return;
    IO_AttachWriter(PEL_MASK_PORT, VGA_DacWritePelMask, IO_WIDTH_BYTE, 1);
    IO_AttachReader(PEL_MASK_PORT, VGA_DacReadPelMask, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(READ_INDEX_PORT, VGA_DacSetReadIndex, IO_WIDTH_BYTE, 1);
    IO_AttachReader(READ_INDEX_PORT, VGA_DacReadState, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(WRITE_INDEX_PORT, VGA_DacSetWriteIndex, IO_WIDTH_BYTE, 1);
    IO_AttachReader(WRITE_INDEX_PORT, VGA_DacReadWriteIndex, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(DATA_PORT, VGA_DacWriteData, IO_WIDTH_BYTE, 1);
    IO_AttachReader(DATA_PORT, VGA_DacReadData, IO_WIDTH_BYTE, 1);
}
