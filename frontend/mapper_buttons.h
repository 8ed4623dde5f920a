// frontend/mapper_buttons.h -- the mapper editor's picture and its buttons:
// the 640 x 480 picture of palette indexes, text in the video BIOS's 8 x 14
// font, and the button classes (frames, texts, event buttons, check buttons,
// bind buttons, captions) in the order they are drawn and clicked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEvent;

constexpr uint64_t MAPPER_PICTURE_WIDTH = 640;
constexpr uint64_t MAPPER_PICTURE_HEIGHT = 480;

// The editor's six colours (palette indexes).
enum MapperColor : uint8_t {
    MAPPER_COLOR_BLACK = 0, // background, clear font pixels
    MAPPER_COLOR_GREY = 1,  // an event without binds, "Disabled" captions
    MAPPER_COLOR_WHITE = 2, // buttons and texts
    MAPPER_COLOR_RED = 3,   // waiting for a host input
    MAPPER_COLOR_BLUE = 4,
    MAPPER_COLOR_GREEN = 5, // the selected event's button
    MAPPER_COLOR_COUNT = 6,
};

struct MapperRgb {
    uint8_t red, green, blue;
};
extern const MapperRgb mapper_palette[MAPPER_COLOR_COUNT];

// One byte per pixel, x + y * MAPPER_PICTURE_WIDTH.
std::vector<uint8_t>& MAPPER_Picture();
// One pixel of the picture; outside it, nothing.
void MAPPER_PutPixel(uint64_t x, uint64_t y, uint8_t color);
// Each character's glyph from vga_font_8x14, 8 pixels apart: set dots in the
// colour, clear ones in colour 0. Dots outside the picture are left out.
void MAPPER_PrintText(uint64_t x, uint64_t y, const char* text, uint8_t color);

class CButton {
public:
    CButton(uint64_t x, uint64_t y, uint64_t width, uint64_t height);
    virtual ~CButton() = default;
    CButton(const CButton&) = delete;
    CButton& operator=(const CButton&) = delete;

    virtual void Paint();
    // Enabled, and the picture position lies inside.
    virtual bool Contains(int64_t px, int64_t py);
    virtual void UpdateColor() { }
    virtual void OnClick() { }

    uint64_t x, y, width, height;
    uint8_t color = MAPPER_COLOR_WHITE;
    bool enabled = true; // a disabled button is neither drawn nor clickable

protected:
    void PaintFrame();
};

class CTextButton : public CButton {
public:
    CTextButton(uint64_t x, uint64_t y, uint64_t width, uint64_t height, const char* text);
    void Paint() override;

protected:
    std::string m_text;
};

// One mapper event: grey without binds, white with; a click selects it.
class CEventButton final : public CTextButton {
public:
    CEventButton(
        uint64_t x, uint64_t y, uint64_t width, uint64_t height, const char* text, CEvent* event);
    void UpdateColor() override;
    void OnClick() override;
    CEvent* Event() const { return m_event; }

private:
    CEvent* m_event;
};

enum MapperCheckKind : int {
    MAPPER_CHECK_MOD1 = 0,
    MAPPER_CHECK_MOD2 = 1,
    MAPPER_CHECK_MOD3 = 2,
    MAPPER_CHECK_HOLD = 3,
};

// An option of the selected bind; the filled square shows it is set.
class CCheckButton final : public CTextButton {
public:
    CCheckButton(uint64_t x, uint64_t y, uint64_t width, uint64_t height, const char* text,
        MapperCheckKind kind);
    void Paint() override;
    void OnClick() override;

private:
    MapperCheckKind m_kind;
};

enum MapperBindAction : int {
    MAPPER_BIND_NEXT = 0,
    MAPPER_BIND_ADD = 1,
    MAPPER_BIND_DEL = 2,
    MAPPER_BIND_SAVE = 3,
    MAPPER_BIND_EXIT = 4,
};

class CBindButton final : public CTextButton {
public:
    CBindButton(uint64_t x, uint64_t y, uint64_t width, uint64_t height, const char* text,
        MapperBindAction action);
    void OnClick() override;

private:
    MapperBindAction m_action;
};

// A line of text without a frame.
class CCaptionButton final : public CButton {
public:
    static constexpr size_t TEXT_SIZE = 128; // longer texts are cut

    CCaptionButton(uint64_t x, uint64_t y);
    void Paint() override;
    // printf-style into the caption's buffer; asks for a redraw.
    void SetText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text; }

private:
    char m_text[TEXT_SIZE] = "";
};

// Every button in creation order (drawing and click order); the editor owns them.
const std::vector<std::unique_ptr<CButton>>& MAPPER_Buttons();
void MAPPER_AddButton(CButton* button);
// The picture again: colour 0, then every enabled button in list order.
void MAPPER_PaintButtons();
