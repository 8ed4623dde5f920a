// The CGA's composite colours as a guest selects them (mode control and colour
// select through the ports) and as the hot keys change them: properties of
// the NTSC signal that any correct decoding keeps (no colour without the
// colour burst, one colour for a window of one colour whatever its carrier
// phase, grey that rises with the lit samples), the white point of colour 15,
// and the hue and model keys with their log lines.
#include <array>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "render/render_state.h"
#include "support/vga_machine.h"
#include "video/prevga.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

// Phase bases of the composite palette: phases 0 and 2 hold 16 windows of
// two 2-bit units, phases 1 and 3 64 windows of three.
constexpr uint8_t PHASE_BASE[4] = {0x70, 0xC0, 0x30, 0x80};
constexpr uint32_t WINDOWS[4] = {16, 64, 16, 64};

using Palette = std::array<RenderPaletteEntry, 256>;

Palette Snapshot()
{
    Palette p;
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = render_state.colors[i];
    return p;
}

bool Same(const RenderPaletteEntry& a, const RenderPaletteEntry& b, int tolerance = 0)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance
        && std::abs(a.blue - b.blue) <= tolerance;
}

bool SameComposite(const Palette& a, const Palette& b)
{
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < WINDOWS[i]; ++j)
            if (!Same(a[PHASE_BASE[i] | j], b[PHASE_BASE[i] | j]))
                return false;
    return true;
}

const RenderPaletteEntry& Entry(uint32_t phase, uint32_t window)
{
    return render_state.colors[PHASE_BASE[phase] | window];
}

class CgaComposite : public ::testing::Test {
protected:
    void SetUp() override
    {
        prevga_display = PreVgaDisplay {};
        prevga_display.composite_mode = COMPOSITE_ON;
    }
    void TearDown() override { prevga_display = PreVgaDisplay {}; }
    // Mode control, then colour select: the palette is computed as a guest's
    // writes cause it.
    static void Select(uint8_t mode_control, uint8_t color_select)
    {
        M::Out(0x3D8, mode_control);
        M::Out(0x3D9, color_select);
        ASSERT_EQ(vga_state.mode, VMODE_CGA_COMPOSITE);
    }
    VgaMachine m_machine {MACHINE_CGA};
};

TEST_F(CgaComposite, WithoutColourBurstTheHueChangesNothing)
{
    for (uint8_t mode_control : {0x1E, 0x0E}) { // 640 and 320 pixels, burst off
        SCOPED_TRACE(int(mode_control));
        Select(mode_control, 0x0F);
        const Palette before = Snapshot();
        testing::internal::CaptureStdout();
        VGA_IncreaseHueKey(true);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(SameComposite(before, Snapshot()));
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t j = 0; j < WINDOWS[i]; ++j) {
                const RenderPaletteEntry& e = Entry(i, j);
                // Grey: the matrix gives red and blue a little above green.
                EXPECT_GE(e.red, e.green);
                EXPECT_GE(e.blue, e.red);
            }
        prevga_display.hue_offset = 0;
    }
}

TEST_F(CgaComposite, GreyRisesWithTheLitSamples)
{
    Select(0x1E, 0x0F); // 640 pixels, burst off, white foreground
    int last = -1;
    for (uint32_t lit = 0; lit <= 4; ++lit) {
        SCOPED_TRACE(lit);
        const uint32_t window = (0xF0 >> lit) & 0x0F; // lit leading samples
        const RenderPaletteEntry& e = Entry(0, window);
        EXPECT_GT(int(e.green), last);
        last = e.green;
        for (uint32_t j = 0; j < 16; ++j) // the same grey for any window of as many
            if (__builtin_popcount(j) == int(lit)) {
                EXPECT_TRUE(Same(Entry(0, j), e)) << j;
                EXPECT_TRUE(Same(Entry(2, j), e)) << j;
            }
    }
    EXPECT_TRUE(Same(Entry(0, 0), {0, 0, 0, 0}));
}

TEST_F(CgaComposite, ColourSelectZeroInHighResolutionIsBlack)
{
    Select(0x1A, 0x00);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < WINDOWS[i]; ++j)
            EXPECT_TRUE(Same(Entry(i, j), {0, 0, 0, 0})) << i << " " << j;
}

TEST_F(CgaComposite, OneColourLooksTheSameAtEveryPhase)
{
    struct Case {
        uint8_t mode_control;
        uint8_t select;
    };
    const Case cases[] = {{0x0A, 0x30}, {0x0A, 0x14}, {0x0A, 0x03}, {0x1A, 0x09}, {0x1A, 0x0E}};
    for (const Case& c : cases) {
        for (uint8_t model : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                << int(c.mode_control) << " " << int(c.select) << " model " << int(model));
            prevga_display.cga_model = model;
            Select(c.mode_control, c.select);
            for (uint32_t unit = 0; unit < 4; ++unit) {
                // In 640-pixel mode a 2-bit unit is two pixels: 00 and 11 are
                // windows of one colour.
                if ((c.mode_control & 0x10) && unit != 0 && unit != 3)
                    continue;
                const uint32_t even = unit << 2 | unit;
                const uint32_t odd = unit << 4 | unit << 2 | unit;
                const RenderPaletteEntry& e = Entry(0, even);
                EXPECT_TRUE(Same(Entry(2, even), e, 1)) << unit;
                EXPECT_TRUE(Same(Entry(1, odd), e, 1)) << unit;
                EXPECT_TRUE(Same(Entry(3, odd), e, 1)) << unit;
            }
        }
    }
}

TEST_F(CgaComposite, WhiteInBothModels)
{
    for (uint8_t model : {0, 1}) {
        SCOPED_TRACE(int(model));
        prevga_display.cga_model = model;
        Select(0x1A, 0x0F);
        for (uint32_t i = 0; i < 4; ++i) {
            const RenderPaletteEntry& e = Entry(i, WINDOWS[i] - 1);
            EXPECT_EQ(e.red, 255);
            EXPECT_EQ(e.green, 252);
            EXPECT_EQ(e.blue, 255);
        }
    }
}

TEST_F(CgaComposite, HueAndModelKeys)
{
    Select(0x0A, 0x30);
    const Palette first = Snapshot();
    testing::internal::CaptureStdout();
    VGA_IncreaseHueKey(true);
    VGA_IncreaseHueKey(false);
    const Palette shifted = Snapshot();
    VGA_IncreaseHueKey(true);
    VGA_DecreaseHueKey(true);
    VGA_DecreaseHueKey(false);
    VGA_DecreaseHueKey(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Hue at 5.000000\nHue at 10.000000\nHue at 5.000000\nHue at 0.000000\n");
    EXPECT_FALSE(SameComposite(first, shifted)) << "the hue moves the colours";
    EXPECT_TRUE(SameComposite(first, Snapshot()));

    testing::internal::CaptureStdout();
    VGA_CgaModelKey(true);
    const Palette late = Snapshot();
    VGA_CgaModelKey(false);
    VGA_CgaModelKey(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Late model CGA selected\nEarly model CGA selected\n");
    EXPECT_FALSE(SameComposite(first, late));
    EXPECT_TRUE(SameComposite(first, Snapshot()));
}

} // namespace
