// The DAC and the attribute palette mapping through ports 3C0h and 3C6h-3C9h:
// the read and write cycles, the 6- to 8-bit expansion, the pel mask and its
// aliases, the plain VGA's attribute mapping in 256-colour mode, and the EGA
// default palettes. The colours the render pipeline receives are followed
// through render_state.colors.
#include "video/vga_dac.h"

#include <gtest/gtest.h>

#include "render/render_state.h"
#include "support/vga_machine.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

constexpr RenderPaletteEntry UNTOUCHED = {1, 2, 3, 0};

void ClearStoredColors()
{
    for (RenderPaletteEntry& entry : render_state.colors)
        entry = UNTOUCHED;
}

bool Touched(uint32_t output)
{
    const RenderPaletteEntry& e = render_state.colors[output];
    return !(e.red == UNTOUCHED.red && e.green == UNTOUCHED.green && e.blue == UNTOUCHED.blue);
}

void WriteDacEntry(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue)
{
    M::Out(0x3C8, entry);
    M::Out(0x3C9, red);
    M::Out(0x3C9, green);
    M::Out(0x3C9, blue);
}

void ExpectColor(uint32_t output, uint8_t red, uint8_t green, uint8_t blue)
{
    const RenderPaletteEntry& e = render_state.colors[output];
    EXPECT_EQ(e.red, red) << "output " << output;
    EXPECT_EQ(e.green, green) << "output " << output;
    EXPECT_EQ(e.blue, blue) << "output " << output;
}

TEST(VgaDac, WriteAndReadCyclesAutoIncrement)
{
    VgaMachine machine;
    WriteDacEntry(0x05, 0x10, 0x20, 0x30);
    EXPECT_EQ(M::In(0x3C8), 0x06);
    M::Out(0x3C9, 0xFF); // the fourth write is entry 6's red, bits 6-7 dropped
    EXPECT_EQ(vga_state.dac.rgb[6].red, 0x3F);
    EXPECT_EQ(vga_state.dac.rgb[5].red, 0x10);
    EXPECT_EQ(vga_state.dac.rgb[5].green, 0x20);
    EXPECT_EQ(vga_state.dac.rgb[5].blue, 0x30);
    EXPECT_EQ(M::In(0x3C7), 0) << "writing";

    WriteDacEntry(0xFF, 0x01, 0x02, 0x03);
    WriteDacEntry(0x00, 0x04, 0x05, 0x06);
    M::Out(0x3C7, 0xFF);
    EXPECT_EQ(M::In(0x3C7), 3) << "reading";
    EXPECT_EQ(M::In(0x3C9), 0x01);
    EXPECT_EQ(M::In(0x3C9), 0x02);
    EXPECT_EQ(M::In(0x3C9), 0x03);
    EXPECT_EQ(vga_state.dac.read_index, 0) << "the index wraps from 255 to 0";
    EXPECT_EQ(M::In(0x3C9), 0x04);

    // A new index restarts the three-byte cycle.
    M::Out(0x3C7, 0x05);
    EXPECT_EQ(M::In(0x3C9), 0x10);
    M::Out(0x3C7, 0x05);
    EXPECT_EQ(M::In(0x3C9), 0x10);
}

// 6-bit components reach the host with their top bits repeated below them,
// and the 16-bit drawers as 5-6-5.
TEST(VgaDac, ColoursAreExpandedForTheHost)
{
    struct Case {
        uint8_t red, green, blue;
        RenderPaletteEntry host;
        uint16_t color16;
    };
    const Case cases[] = {
        {0x3F, 0x3F, 0x3F, {255, 255, 255, 0}, 0xFFFF},
        {0x20, 0x20, 0x20, {130, 130, 130, 0}, 0x8410},
        {0x3F, 0x20, 0x00, {255, 130, 0, 0}, 0xFC00},
        {0x01, 0x01, 0x01, {4, 4, 4, 0}, 0x0020},
    };
    VgaMachine machine;
    M::SetTextMode(); // attribute 1 shows DAC entry 1
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.red) << " " << int(c.green) << " " << int(c.blue));
        WriteDacEntry(0x01, c.red, c.green, c.blue);
        ExpectColor(1, c.host.red, c.host.green, c.host.blue);
        EXPECT_EQ(vga_state.dac.colors16[1], c.color16);
    }
}

TEST(VgaDac, PelMaskAliasesEntriesIn256ColourMode)
{
    VgaMachine machine;
    M::SetChain4Mode();
    ASSERT_EQ(vga_state.mode, VMODE_VGA);
    WriteDacEntry(0x03, 0x3F, 0x00, 0x00);
    WriteDacEntry(0x13, 0x00, 0x3F, 0x00);
    M::Out(0x3C6, 0x0F);
    EXPECT_EQ(M::In(0x3C6), 0x0F);
    ExpectColor(0x13, 255, 0, 0); // output 13h shows entry 3 now

    ClearStoredColors();
    WriteDacEntry(0x03, 0x00, 0x00, 0x3F);
    for (uint32_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Touched(i), (i & 0x0F) == 3);
        if ((i & 0x0F) == 3)
            ExpectColor(i, 0, 0, 255);
    }

    ClearStoredColors();
    WriteDacEntry(0x13, 0x3F, 0x3F, 0x3F);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(Touched(i), i == 0x13) << i;
    ExpectColor(0x13, 0, 0, 255); // still entry 3

    // The same mask value again changes nothing; a new one refreshes all 256.
    ClearStoredColors();
    M::Out(0x3C6, 0x0F);
    EXPECT_FALSE(Touched(0));
    M::Out(0x3C6, 0xFF);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_TRUE(Touched(i)) << i;
    ExpectColor(0x13, 255, 255, 255);
}

// A plain VGA also maps 256-colour pixel values 0-15 through the attribute
// palette; an SVGA card sends them straight to the DAC.
TEST(VgaDac, AttributeMappingIn256ColourModeOnlyOnAPlainVga)
{
    struct Case {
        SvgaCardType chip;
        RenderPaletteEntry output1;
    };
    const Case cases[] = {{CARD_VGA_ONLY, {255, 255, 255, 0}}, {CARD_S3, {0, 0, 255, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.chip));
        VgaMachine machine(MACHINE_VGA, c.chip);
        M::SetChain4Mode();
        WriteDacEntry(0x01, 0x00, 0x00, 0x3F);
        WriteDacEntry(0x3F, 0x3F, 0x3F, 0x3F);
        M::WriteAttr(0x01, 0x3F);
        EXPECT_EQ(vga_state.dac.attr_to_dac[1], 0x3F);
        ExpectColor(1, c.output1.red, c.output1.green, c.output1.blue);
    }
}

TEST(VgaDac, PaletteRegistersPickEntriesThroughPlaneEnableAndColourSelect)
{
    struct Case {
        uint8_t mode_control, color_select, plane_enable;
        uint8_t index, value;
        uint8_t entry;
        const char* why;
    };
    const Case cases[] = {
        {0x81, 0x05, 0x0F, 2, 0x2A, 0x5A, "bit 7: colour select 0-3 replace palette bits 4-7"},
        {0x01, 0x0C, 0x0F, 2, 0x2A, 0xEA, "colour select 2-3 give bits 6-7"},
        {0x01, 0x00, 0x0F, 9, 0x3B, 0x3B, "plain mapping"},
        {0x01, 0x00, 0x07, 9, 0x3B, 0x11, "plane 3 off: pixel 9 uses palette register 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VgaMachine machine;
        M::SetPlanarMode();
        M::WriteAttr(0x01, 0x11);
        M::WriteAttr(0x30, c.mode_control);
        M::WriteAttr(0x34, c.color_select);
        M::WriteAttr(0x32, c.plane_enable);
        M::WriteAttr(c.index, c.value);
        EXPECT_EQ(vga_state.dac.attr_to_dac[c.index], c.entry);
    }

    // Changing the colour select re-applies every palette register.
    VgaMachine machine;
    M::SetPlanarMode();
    M::WriteAttr(0x30, 0x81);
    M::WriteAttr(0x34, 0x03);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(vga_state.dac.attr_to_dac[i] >> 4, 3) << i;
}

TEST(VgaDac, DefaultPalettesOfTheEga)
{
    struct Case {
        uint32_t kind;
        uint8_t entry;
        VgaDacColor color;
    };
    const Case cases[] = {
        {1, 0x3F, {63, 63, 63}},
        {1, 0x07, {42, 42, 42}},
        {1, 0x38, {21, 21, 21}},
        {0, 0x06, {42, 21, 0}}, // brown
        {0, 0x10, {21, 21, 21}},
        {0, 0x14, {63, 21, 21}},
        {0, 0x2E, {42, 21, 0}}, // bits 3 and 5 do not count
        {2, 0x08, {42, 42, 42}},
        {2, 0x18, {63, 63, 63}},
        {2, 0x07, {0, 0, 0}},
    };
    VgaMachine machine(MACHINE_EGA);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " entry " << int(c.entry));
        VGA_LoadDefaultPalette(c.kind);
        const VgaDacColor& got = vga_state.dac.rgb[c.entry];
        EXPECT_EQ(got.red, c.color.red);
        EXPECT_EQ(got.green, c.color.green);
        EXPECT_EQ(got.blue, c.color.blue);
    }

    // The palette registers are applied afterwards: attribute 3 shows entry 3.
    M::Out(0x3C2, 0x01);
    M::WriteAttr(0x32, 0x0F); // all planes enabled
    M::WriteAttr(0x03, 0x03);
    VGA_LoadDefaultPalette(1);
    ExpectColor(3, 0, 170, 170);
}

} // namespace
