// The mapper editor's picture and how its buttons draw themselves.
#include "frontend/mapper_buttons.h"

#include <cstdarg>
#include <cstdio>

#include "frontend/mapper_binds.h"
#include "frontend/mapper_events.h"
#include "video/rom_fonts.h"

namespace {
// Draws the mapper editor into one shared picture of palette indexes. Buttons sit in a list that
// owns them; painting clears the picture, then lets each enabled button draw itself, so a later
// button covers an earlier one where they overlap. Every dot of a frame or text ends in
// MAPPER_PutPixel, which does the clipping. Painting uses the colour a button already holds, so
// UpdateColor has to run beforehand.
constexpr uint64_t GLYPH_ROWS = 14;
constexpr uint64_t GLYPH_WIDTH = 8;

std::vector<std::unique_ptr<CButton>> buttons;
} // namespace

// Indexed by MapperColor, so the order must match that enum: entry 3 is red.
const MapperRgb mapper_palette[MAPPER_COLOR_COUNT]
    = {{0, 0, 0}, {127, 127, 127}, {255, 255, 255}, {255, 0, 0}, {16, 48, 255}, {0, 255, 32}};

std::vector<uint8_t>& MAPPER_Picture()
{
    static std::vector<uint8_t> picture(MAPPER_PICTURE_WIDTH * MAPPER_PICTURE_HEIGHT);
    return picture;
}

void MAPPER_PutPixel(uint64_t x, uint64_t y, uint8_t color)
{
    // Without the x test, x = 640 would land on the first pixel of the next row.
    if (x < MAPPER_PICTURE_WIDTH && y < MAPPER_PICTURE_HEIGHT)
        MAPPER_Picture()[x + y * MAPPER_PICTURE_WIDTH] = color;
}

void MAPPER_PrintText(uint64_t x, uint64_t y, const char* text, uint8_t color)
{
    for (; *text; ++text, x += GLYPH_WIDTH) {
        // The cast keeps characters above 127 from giving a negative index; 'A' (65) starts at
        // byte 910.
        const uint8_t* glyph = &vga_font_8x14[uint8_t(*text) * GLYPH_ROWS];
        for (uint64_t row = 0; row < GLYPH_ROWS; ++row) {
            for (uint64_t dot = 0; dot < GLYPH_WIDTH; ++dot) {
                // Bit 7 is the leftmost dot.
                const bool set = glyph[row] & (0x80 >> dot);
                MAPPER_PutPixel(x + dot, y + row, set ? color : uint8_t(MAPPER_COLOR_BLACK));
            }
        }
    }
}

CButton::CButton(uint64_t x_, uint64_t y_, uint64_t width_, uint64_t height_)
    : x(x_)
    , y(y_)
    , width(width_)
    , height(height_)
{
}

void CButton::PaintFrame()
{
    // With a zero height, y + height - 1 would draw a line above the button.
    if (width == 0 || height == 0)
        return;
    for (uint64_t i = 0; i < width; ++i) {
        MAPPER_PutPixel(x + i, y, color);
        MAPPER_PutPixel(x + i, y + height - 1, color);
    }
    for (uint64_t i = 0; i < height; ++i) {
        MAPPER_PutPixel(x, y + i, color);
        MAPPER_PutPixel(x + width - 1, y + i, color);
    }
}

void CButton::Paint()
{
    PaintFrame();
}

bool CButton::Contains(int64_t px, int64_t py)
{
    // Negative positions must go before the casts below, which would turn them into huge values.
    if (!enabled || px < 0 || py < 0)
        return false;
    return uint64_t(px) >= x && uint64_t(px) < x + width && uint64_t(py) >= y
        && uint64_t(py) < y + height;
}

CTextButton::CTextButton(
    uint64_t x_, uint64_t y_, uint64_t width_, uint64_t height_, const char* text)
    : CButton(x_, y_, width_, height_)
    , m_text(text)
{
}

void CTextButton::Paint()
{
    PaintFrame();
    // Glyph rows cover y + 2 to y + 15 and clear dots paint black, so a height under 17 loses part
    // of its bottom line.
    MAPPER_PrintText(x + 2, y + 2, m_text.c_str(), color);
}

CEventButton::CEventButton(
    uint64_t x_, uint64_t y_, uint64_t width_, uint64_t height_, const char* text, CEvent* event)
    : CTextButton(x_, y_, width_, height_, text)
    , m_event(event)
{
}

void CEventButton::UpdateColor()
{
    color = m_event->Binds().empty() ? MAPPER_COLOR_GREY : MAPPER_COLOR_WHITE;
}

CCheckButton::CCheckButton(uint64_t x_, uint64_t y_, uint64_t width_, uint64_t height_,
    const char* text, MapperCheckKind kind)
    : CTextButton(x_, y_, width_, height_, text)
    , m_kind(kind)
{
}

CBindButton::CBindButton(uint64_t x_, uint64_t y_, uint64_t width_, uint64_t height_,
    const char* text, MapperBindAction action)
    : CTextButton(x_, y_, width_, height_, text)
    , m_action(action)
{
}

// The zero size makes Contains false everywhere, so a caption is never hit.
CCaptionButton::CCaptionButton(uint64_t x_, uint64_t y_)
    : CButton(x_, y_, 0, 0)
{
}

void CCaptionButton::Paint()
{
    MAPPER_PrintText(x + 2, y + 2, m_text, color);
}

const std::vector<std::unique_ptr<CButton>>& MAPPER_Buttons()
{
    return buttons;
}

void MAPPER_AddButton(CButton* button)
{
    // Takes ownership: the button must come from new and be added once.
    buttons.emplace_back(button);
}

void MAPPER_PaintButtons()
{
    std::vector<uint8_t>& picture = MAPPER_Picture();
    std::fill(picture.begin(), picture.end(), MAPPER_COLOR_BLACK);
    for (const std::unique_ptr<CButton>& button : buttons) {
        if (button->enabled)
            button->Paint();
    }
}
