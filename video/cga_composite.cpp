// Colours of the CGA on a composite (NTSC) monitor. The card's pixel stream is
// one composite signal: every colour-clock (four 640-pixel samples) carries
// luma plus a chroma square wave whose phase is the colour, so neighbouring
// pixels blend into colours the RGB palette does not have. For each window of
// neighbouring pixels and each carrier phase the drawer can hand over, the
// signal of its four samples is decoded as YIQ (FCC NTSC matrix) and turned
// into sRGB. The luma weights, chroma gain and hue angles of the early and late
// CGA boards (which differ in their colour-burst and luma resistor network)
// come from measurements of the two boards' outputs.
#include <cmath>

#include "frontend/console.h"
#include "render/render.h"
#include "video/prevga.h"
#include "video/vga_state.h"

namespace {

constexpr double TWO_PI = 6.28318531;
constexpr double BLUE_HUE = 27.705681818181816; // the angle of colour 4's chroma

struct CgaModel {
    double saturation;
    double chroma;
    double luma[4]; // weights of the blue, green, red and intensity bits
};
constexpr CgaModel MODELS[2] = {
    {0.6, 0.72, {0.0, 0.0, 0.0, 0.28}},   // early
    {0.7, 0.29, {0.07, 0.22, 0.1, 0.32}}, // late
};

constexpr double BASE_HUE[8] = {0.0, 45.10227272727273, 57.34431818181818, 50.90113636363636,
    57.34431818181818, 50.90113636363636, 57.34431818181818, 50.90113636363636};
constexpr double CHROMA_HUE[7] = {0.0, 242.2943181818182, 96.98522727272727, 152.2943181818182,
    -27.705681818181816, 276.9852272727273, 62.294318181818184};

// Index bases in the render palette, by phase.
constexpr uint8_t PHASE_BASE[4] = {0x70, 0xC0, 0x30, 0x80};

double Clamp(double v, double low, double high)
{
    return v < low ? low : (v > high ? high : v);
}

uint8_t ToByte(double linear)
{
    if (!(linear > 0.0))
        return 0;
    const double v = std::pow(linear, 0.45454545454545453) * 255.0;
    return v >= 255.0 ? 255 : uint8_t(v);
}

} // namespace

void VGA_UpdateCompositePalette()
{
    const CgaModel& model = MODELS[prevga_display.cga_model & 1];
    const uint8_t select = prevga_display.composite_color_select;
    const uint8_t col = select & 0x0F;
    const uint8_t mode_control = vga_state.cga.cga_mode_control;
    const bool bw = (mode_control & 0x04) != 0;
    const bool hires = (mode_control & 0x10) != 0;
    const double c_weight = model.chroma;

    double luma[16];
    for (uint32_t c = 0; c < 16; ++c) {
        double sum = 0.0;
        for (uint32_t bit = 0; bit < 4; ++bit)
            if (c & (1u << bit))
                sum += model.luma[bit];
        luma[c] = sum;
    }

    double u = -7.731818181818181;
    if (col != 8) {
        const double h0 = col == 0 ? 50.90113636363636 : BASE_HUE[col & 7];
        const double w = col == 0 ? luma[15] : luma[col];
        u = (h0 * c_weight + 19.973863636363635 * w) / (w + c_weight) - BLUE_HUE;
    }

    double chroma[8][4];
    for (uint32_t p = 0; p < 4; ++p) {
        chroma[0][p] = 0.0;
        chroma[7][p] = 1.0;
        for (uint32_t k = 1; k < 7; ++k) {
            const double a = (BLUE_HUE + CHROMA_HUE[k] + u) / 360.0 + p / 4.0;
            const double theta = TWO_PI * a;
            chroma[k][p] = 0.4928409090909091 + 0.6362977969227187 * std::sin(theta)
                + 0.014313353359571858 * std::cos(theta)
                + 0.0006436246355529065 * std::sin(2.0 * theta);
        }
    }

    const uint32_t e = (select & 0x10) ? 8 : 0;
    const uint32_t x = ((select & 0x20) || bw) ? 1 : 0;
    const uint8_t four[4] = {col, uint8_t(2 + x + e),
        uint8_t(bw ? 4 + e : ((select & 0x20) ? 5 + e : 4 + e)), uint8_t(6 + x + e)};

    // The decoder's reference phase of each sample.
    double cos_phi[4][4], sin_phi[4][4];
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t k = 0; k < 4; ++k) {
            const double phi = (-57.0 - prevga_display.hue_offset + u) * TWO_PI / 360.0
                + double(i + k) * TWO_PI / 4.0;
            cos_phi[i][k] = std::cos(phi);
            sin_phi[i][k] = std::sin(phi);
        }

    for (uint32_t i = 0; i < 4; ++i) {
        const bool odd = (i & 1) != 0;
        const uint32_t windows = odd ? 64 : 16;
        for (uint32_t j = 0; j < windows; ++j) {
            double y = 0.0, in_phase = 0.0, quadrature = 0.0;
            for (uint32_t k = 0; k < 4; ++k) {
                uint8_t c;
                if (hires) {
                    const uint32_t bit = odd ? 4 - k : 3 - k;
                    c = ((j >> bit) & 1) ? col : 0;
                } else if (!odd) {
                    c = four[k < 2 ? (j >> 2) & 3 : j & 3];
                } else {
                    static constexpr uint32_t SHIFT[4] = {4, 2, 2, 0};
                    c = four[(j >> SHIFT[k]) & 3];
                }
                double v;
                if (bw)
                    v = luma[c] + ((c & 7) ? c_weight : 0.0);
                else
                    v = luma[c] + c_weight * chroma[c & 7][(i + k) & 3];
                y += v;
                in_phase += 2.0 * v * cos_phi[i][k];
                quadrature += 2.0 * v * sin_phi[i][k];
            }
            y = Clamp(y / 4.0, 0.0, 1.0);
            double iq_i = 0.0, iq_q = 0.0;
            if (!bw) {
                iq_i = Clamp(in_phase / 4.0 * model.saturation, -0.5957, 0.5957);
                iq_q = Clamp(quadrature / 4.0 * model.saturation, -0.5226, 0.5226);
            }
            const double r = std::pow(
                Clamp((y + 0.9563 * iq_i + 0.621 * iq_q - 0.075) / 0.925, 0.0, 1.0), 2.2);
            const double g = std::pow(
                Clamp((y - 0.2721 * iq_i - 0.6474 * iq_q - 0.075) / 0.925, 0.0, 1.0), 2.2);
            const double b = std::pow(
                Clamp((y - 1.1069 * iq_i + 1.7046 * iq_q - 0.075) / 0.925, 0.0, 1.0), 2.2);
            RENDER_StorePaletteColor(uint8_t(PHASE_BASE[i] | j),
                ToByte(1.5073 * r - 0.3725 * g - 0.0832 * b),
                ToByte(-0.0275 * r + 0.935 * g + 0.067 * b),
                ToByte(-0.0272 * r - 0.0401 * g + 1.1677 * b));
        }
    }
}

void VGA_IncreaseHueKey(bool pressed)
{
    if (!pressed)
        return;
    prevga_display.hue_offset += 5.0;
    VGA_UpdateCompositePalette();
    CONSOLE_PrintLine("Hue at %f", prevga_display.hue_offset);
}

void VGA_DecreaseHueKey(bool pressed)
{
    if (!pressed)
        return;
    prevga_display.hue_offset -= 5.0;
    VGA_UpdateCompositePalette();
    CONSOLE_PrintLine("Hue at %f", prevga_display.hue_offset);
}

void VGA_CgaModelKey(bool pressed)
{
    if (!pressed)
        return;
    prevga_display.cga_model ^= 1;
    VGA_UpdateCompositePalette();
    CONSOLE_PrintLine("%s model CGA selected", prevga_display.cga_model ? "Late" : "Early");
}
