// bios/mouse_state.h -- the mouse driver's own record and the parts of the
// driver that its files share: events and the guest calls (mouse.cpp), the
// cursor drawing (mouse_cursor.cpp) and int 33h (mouse_int33.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Event types: bits of a queued event's type and of the user routine's mask.
constexpr uint8_t MOUSE_MOVED = 0x01;
constexpr uint8_t MOUSE_LEFT_PRESSED = 0x02;
constexpr uint8_t MOUSE_LEFT_RELEASED = 0x04;
constexpr uint8_t MOUSE_RIGHT_PRESSED = 0x08;
constexpr uint8_t MOUSE_RIGHT_RELEASED = 0x10;
constexpr uint8_t MOUSE_MIDDLE_PRESSED = 0x20;
constexpr uint8_t MOUSE_MIDDLE_RELEASED = 0x40;
constexpr uint8_t MOUSE_EVENT_BITS = 0x7F;
constexpr uint8_t MOUSE_BUTTON_BITS = 0x07; // bit 0 left, 1 right, 2 middle

constexpr uint32_t MOUSE_QUEUE_SIZE = 32;
constexpr uint32_t MOUSE_BUTTONS = 3;
constexpr uint32_t MOUSE_CURSOR_SIZE = 16; // the graphics cursor is 16 x 16 pixels
constexpr uint16_t MOUSE_STATE_SIZE = 496; // int 33h AX=15h

// Which of the two mask sets a cursor mask refers to.
enum MouseMaskSet : uint8_t {
    MOUSE_MASK_DEFAULT = 0,
    MOUSE_MASK_USER = 1,
};

struct [[gnu::packed]] MouseEvent {
    uint8_t type;
    uint8_t buttons; // after the change
};

// The driver's record; int 33h AX=16h and 17h save and load it as one block,
// so it holds no host address.
struct [[gnu::packed]] MouseState {
    uint8_t buttons;
    uint16_t times_pressed[MOUSE_BUTTONS];
    uint16_t times_released[MOUSE_BUTTONS];
    uint16_t last_released_x[MOUSE_BUTTONS];
    uint16_t last_released_y[MOUSE_BUTTONS];
    uint16_t last_pressed_x[MOUSE_BUTTONS];
    uint16_t last_pressed_y[MOUSE_BUTTONS];
    uint16_t hidden; // 0: cursor shown
    int16_t min_x, max_x, min_y, max_y;
    float mickey_x, mickey_y;
    float x, y;
    MouseEvent events[MOUSE_QUEUE_SIZE]; // newest first
    uint8_t event_count;
    uint16_t user_segment, user_offset, user_mask;
    uint8_t background_saved;           // flags are bytes: a loaded block may hold any value
    int16_t background_x, background_y; // pixels, or character cells in text modes
    uint8_t background[MOUSE_CURSOR_SIZE * MOUSE_CURSOR_SIZE];
    uint8_t screen_mask_set, cursor_mask_set; // MouseMaskSet
    int16_t clip_x, clip_y;                   // the screen's last column and row
    int16_t hot_x, hot_y;
    uint16_t text_and_mask, text_xor_mask;
    float mickeys_per_pixel_x, mickeys_per_pixel_y;
    float pixels_per_mickey_x, pixels_per_mickey_y;
    uint16_t sensitivity_x, sensitivity_y, sensitivity_double; // 0-100
    float factor_x, factor_y;
    uint16_t update_region[4];
    uint16_t double_speed_threshold;
    uint16_t language;
    uint16_t cursor_type; // 0 software text, 1 hardware text, 2 graphics defined
    uint16_t saved_hidden;
    uint8_t page;
    uint8_t enabled;
    uint8_t inhibit_draw;
    uint8_t pacing_pending;
    uint8_t in_user_routine;
    uint8_t mode; // the BIOS video mode adapted to, FFh before the first
    uint16_t granularity_x, granularity_y;
};
static_assert(sizeof(MouseState) <= MOUSE_STATE_SIZE);
static_assert(offsetof(MouseState, events) == 63 && offsetof(MouseState, background) == 139);

extern MouseState mouse;
extern uint16_t mouse_user_screen_mask[MOUSE_CURSOR_SIZE];
extern uint16_t mouse_user_cursor_mask[MOUSE_CURSOR_SIZE];
extern const uint16_t MOUSE_DEFAULT_SCREEN_MASK[MOUSE_CURSOR_SIZE];
extern const uint16_t MOUSE_DEFAULT_CURSOR_MASK[MOUSE_CURSOR_SIZE];

// The reported position: the integer part masked by the mode's granularity.
uint16_t MOUSE_PosX();
uint16_t MOUSE_PosY();
// The current mode is a text mode.
bool MOUSE_TextMode();
// A position kept inside its axis' range, low..high.
float MOUSE_ClampAxis(float value, int16_t low, int16_t high);

void MOUSE_ApplySensitivity(uint16_t horizontal, uint16_t vertical, uint16_t double_speed);
void MOUSE_ResetDriver();

// Cursor drawing (mouse_cursor.cpp).
void MOUSE_PaintCursor();
// Puts back what a shown cursor covers, the text cell or the graphics
// square.
void MOUSE_RemoveCursor();

// int 33h (mouse_int33.cpp): the interrupt's and the far entry's handlers.
uintptr_t MOUSE_ServiceInt33();
uintptr_t MOUSE_ServiceFarCall();
// A state block from the guest, made safe field by field.
void MOUSE_SanitiseState(MouseState& state);
