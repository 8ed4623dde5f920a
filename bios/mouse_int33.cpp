// int 33h, functions 00h-31h of the Microsoft Mouse driver 8.05 (Microsoft
// Mouse Programmer's Reference), one row per function, and the far-call entry
// at S:0002 that Pascal and Basic programs call with pointers to their
// variables. A state block loaded with function 17h comes from the guest and
// is checked field by field before the driver uses it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bios/mouse_state.h"
#include "frontend/event_pump.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"

namespace {

constexpr uint32_t MOUSE_IRQ = 12;

LinearAddress EsDx()
{
    return segment_bases[SEG_ES] + reg_dx;
}

void ShowCursor() // 01h
{
    if (mouse.hidden > 0)
        --mouse.hidden;
    GFX_SetCursorVisible(true);
    MOUSE_PaintCursor();
}

void HideCursor() // 02h
{
    MOUSE_RemoveCursor();
    ++mouse.hidden;
}

void ResetDriver() // 21h
{
    reg_ax = 0xFFFF;
    reg_bx = 3;
    MOUSE_ResetDriver();
    GFX_SetCursorVisible(true);
}

void Reset() // 00h
{
    PIC_MaskIrq(MOUSE_IRQ, false);
    ResetDriver();
}

void GetPosition() // 03h
{
    reg_bx = mouse.buttons;
    reg_cx = MOUSE_PosX();
    reg_dx = MOUSE_PosY();
}

// An equal value keeps the fraction the position has.
float PlaceAxis(float current, uint16_t reported, int16_t value, int16_t low, int16_t high)
{
    if (value >= high)
        return high;
    if (value <= low)
        return low;
    return uint16_t(value) != reported ? float(value) : current;
}

void SetPosition() // 04h
{
    mouse.x = PlaceAxis(mouse.x, MOUSE_PosX(), int16_t(reg_cx), mouse.min_x, mouse.max_x);
    mouse.y = PlaceAxis(mouse.y, MOUSE_PosY(), int16_t(reg_dx), mouse.min_y, mouse.max_y);
    MOUSE_PaintCursor();
}

void PressData() // 05h
{
    const uint16_t i = std::min<uint16_t>(reg_bx, 2);
    reg_ax = mouse.buttons;
    reg_cx = mouse.last_pressed_x[i];
    reg_dx = mouse.last_pressed_y[i];
    reg_bx = mouse.times_pressed[i];
    mouse.times_pressed[i] = 0;
}

void ReleaseData() // 06h
{
    const uint16_t i = std::min<uint16_t>(reg_bx, 2);
    reg_ax = mouse.buttons;
    reg_cx = mouse.last_released_x[i];
    reg_dx = mouse.last_released_y[i];
    reg_bx = mouse.times_released[i];
    mouse.times_released[i] = 0;
}

void HorizontalRange() // 07h
{
    mouse.min_x = std::min(int16_t(reg_cx), int16_t(reg_dx));
    mouse.max_x = std::max(int16_t(reg_cx), int16_t(reg_dx));
    mouse.x = MOUSE_ClampAxis(mouse.x, mouse.min_x, mouse.max_x);
}

void VerticalRange() // 08h
{
    mouse.min_y = std::min(int16_t(reg_cx), int16_t(reg_dx));
    mouse.max_y = std::max(int16_t(reg_cx), int16_t(reg_dx));
    mouse.y = MOUSE_ClampAxis(mouse.y, mouse.min_y, mouse.max_y);
}

void GraphicsCursor() // 09h
{
    const LinearAddress masks = EsDx();
    for (uint32_t i = 0; i < MOUSE_CURSOR_SIZE; ++i) {
        mouse_user_screen_mask[i] = MEM_ReadWord(masks + 2 * i);
        mouse_user_cursor_mask[i] = MEM_ReadWord(masks + 2 * (MOUSE_CURSOR_SIZE + i));
    }
    mouse.cursor_type = 2;
    mouse.screen_mask_set = MOUSE_MASK_USER;
    mouse.cursor_mask_set = MOUSE_MASK_USER;
    mouse.hot_x = int16_t(reg_bx);
    mouse.hot_y = int16_t(reg_cx);
    MOUSE_PaintCursor();
}

void TextCursor() // 0Ah
{
    mouse.text_and_mask = reg_cx;
    mouse.text_xor_mask = reg_dx;
    if (reg_bx != 0) {
        mouse.cursor_type = 1;
        INT10_DefineCursorShape(reg_cl, reg_dl);
    } else {
        mouse.cursor_type = 0;
    }
    MOUSE_PaintCursor();
}

void MotionCounters() // 0Bh
{
    reg_cx = uint16_t(int(mouse.mickey_x));
    reg_dx = uint16_t(int(mouse.mickey_y));
    mouse.mickey_x = 0.0f;
    mouse.mickey_y = 0.0f;
}

void SetUserRoutine() // 0Ch
{
    mouse.user_mask = reg_cx;
    mouse.user_segment = segment_values[SEG_ES];
    mouse.user_offset = reg_dx;
    GFX_SetCursorVisible(true);
}

void MickeyRatio() // 0Fh
{
    if (reg_cx == 0 || reg_dx == 0)
        return;
    mouse.mickeys_per_pixel_x = float(reg_cx) / 8.0f;
    mouse.mickeys_per_pixel_y = float(reg_dx) / 8.0f;
    mouse.pixels_per_mickey_x = 8.0f / float(reg_cx);
    mouse.pixels_per_mickey_y = 8.0f / float(reg_dx);
}

void UpdateRegion() // 10h
{
    mouse.update_region[0] = reg_cx;
    mouse.update_region[1] = reg_dx;
    mouse.update_region[2] = reg_si;
    mouse.update_region[3] = reg_di;
}

void Identify() // 11h
{
    reg_ax = 0xFFFF;
    reg_bx = 3;
}

void DoubleSpeed() // 13h
{
    mouse.double_speed_threshold = reg_bx != 0 ? reg_bx : 64;
}

void ExchangeUserRoutine() // 14h
{
    const uint16_t mask = mouse.user_mask;
    const uint16_t segment = mouse.user_segment;
    const uint16_t offset = mouse.user_offset;
    mouse.user_mask = reg_cx;
    mouse.user_segment = segment_values[SEG_ES];
    mouse.user_offset = reg_dx;
    reg_cx = mask;
    CPU_LoadRealModeDataSegment(SEG_ES, segment);
    reg_dx = offset;
}

void StateSize() // 15h
{
    reg_bx = MOUSE_STATE_SIZE;
}

void SaveState() // 16h
{
    uint8_t block[MOUSE_STATE_SIZE] = {};
    std::memcpy(block, &mouse, sizeof(mouse));
    MEM_WriteFromHost(EsDx(), block, sizeof(block));
}

void LoadState() // 17h
{
    MouseState state;
    MEM_ReadToHost(EsDx(), &state, sizeof(state));
    MOUSE_SanitiseState(state);
    mouse = state;
}

void SetSensitivity() // 1Ah
{
    MOUSE_ApplySensitivity(reg_bx, reg_cx, reg_dx);
}

void GetSensitivity() // 1Bh
{
    reg_bx = mouse.sensitivity_x;
    reg_cx = mouse.sensitivity_y;
    reg_dx = mouse.sensitivity_double;
}

void SetPage() // 1Dh
{
    mouse.page = reg_bl;
}

void GetPage() // 1Eh
{
    reg_bx = mouse.page;
}

void Disable() // 1Fh
{
    reg_bx = 0;
    CPU_LoadRealModeDataSegment(SEG_ES, 0);
    mouse.enabled = false;
    mouse.saved_hidden = mouse.hidden;
    mouse.hidden = 1;
}

void Enable() // 20h
{
    mouse.enabled = true;
    mouse.hidden = mouse.saved_hidden;
}

void SetLanguage() // 22h
{
    mouse.language = reg_bx;
}

void GetLanguage() // 23h
{
    reg_bx = mouse.language;
}

void Version() // 24h
{
    reg_bx = 0x0805; // driver 8.05
    reg_cx = 0x0400; // PS/2 mouse, IRQ 0 (not a bus card)
}

void MaximumCoordinates() // 26h
{
    reg_bx = mouse.enabled ? 0x0000 : 0xFFFF;
    reg_cx = uint16_t(mouse.max_x);
    reg_dx = uint16_t(mouse.max_y);
}

void CursorHotSpot() // 2Ah
{
    reg_al = uint8_t(-int(mouse.hidden));
    reg_bx = uint16_t(mouse.hot_x);
    reg_cx = uint16_t(mouse.hot_y);
    reg_dx = 4; // PS/2 mouse
}

void CurrentRange() // 31h
{
    reg_ax = uint16_t(mouse.min_x);
    reg_bx = uint16_t(mouse.min_y);
    reg_cx = uint16_t(mouse.max_x);
    reg_dx = uint16_t(mouse.max_y);
}

struct MouseService {
    uint16_t function;
    void (*handler)();
};

// The registers in and out are those of the Microsoft Mouse Programmer's
// Reference; functions the table lacks do nothing.
constexpr MouseService MOUSE_SERVICES[] = {
    {0x00, Reset},               // -> AX FFFFh installed, BX buttons
    {0x01, ShowCursor},          //
    {0x02, HideCursor},          //
    {0x03, GetPosition},         // -> BX buttons, CX X, DX Y
    {0x04, SetPosition},         // CX X, DX Y
    {0x05, PressData},           // BX button -> AX buttons, BX count, CX X, DX Y
    {0x06, ReleaseData},         // BX button -> AX buttons, BX count, CX X, DX Y
    {0x07, HorizontalRange},     // CX, DX the two ends
    {0x08, VerticalRange},       // CX, DX the two ends
    {0x09, GraphicsCursor},      // BX, CX hot spot, ES:DX screen and cursor masks
    {0x0A, TextCursor},          // BX type, CX AND mask or start line, DX XOR mask or end line
    {0x0B, MotionCounters},      // -> CX, DX mickeys since the last call
    {0x0C, SetUserRoutine},      // CX event mask, ES:DX routine
    {0x0F, MickeyRatio},         // CX, DX mickeys per 8 pixels
    {0x10, UpdateRegion},        // CX, DX, SI, DI the region
    {0x11, Identify},            // -> AX FFFFh, BX buttons
    {0x13, DoubleSpeed},         // BX mickeys per second
    {0x14, ExchangeUserRoutine}, // CX mask, ES:DX routine -> the previous ones
    {0x15, StateSize},           // -> BX bytes
    {0x16, SaveState},           // ES:DX buffer
    {0x17, LoadState},           // ES:DX buffer
    {0x1A, SetSensitivity},      // BX, CX, DX horizontal, vertical, double speed
    {0x1B, GetSensitivity},      // -> BX, CX, DX
    {0x1D, SetPage},             // BX page
    {0x1E, GetPage},             // -> BX page
    {0x1F, Disable},             // -> BX, ES the int 33h vector before (none)
    {0x20, Enable},              //
    {0x21, ResetDriver},         // -> AX FFFFh, BX buttons
    {0x22, SetLanguage},         // BX language
    {0x23, GetLanguage},         // -> BX language
    {0x24, Version},             // -> BX version, CX type and IRQ
    {0x26, MaximumCoordinates},  // -> BX disabled, CX, DX maxima
    {0x2A, CursorHotSpot},       // -> AL hide counter, BX, CX hot spot, DX type
    {0x31, CurrentRange},        // -> AX, BX minima, CX, DX maxima
};

float FiniteOr(float value, float low, float high, float fallback)
{
    return std::isfinite(value) && value >= low && value <= high ? value : fallback;
}

int16_t Within(int16_t value, int low, int high)
{
    return int16_t(std::min(std::max(int(value), low), high));
}

} // namespace

void MOUSE_SanitiseState(MouseState& state)
{
    state.buttons &= MOUSE_BUTTON_BITS;
    state.event_count = uint8_t(std::min<uint32_t>(state.event_count, MOUSE_QUEUE_SIZE));
    for (MouseEvent& event : state.events) {
        event.type &= MOUSE_EVENT_BITS;
        event.buttons &= MOUSE_BUTTON_BITS;
    }
    if (state.min_x > state.max_x) {
        const int16_t low = state.max_x;
        state.max_x = state.min_x;
        state.min_x = low;
    }
    if (state.min_y > state.max_y) {
        const int16_t low = state.max_y;
        state.max_y = state.min_y;
        state.min_y = low;
    }
    // What a driver reset gives, for values no driver could hold.
    state.x = FiniteOr(state.x, state.min_x, state.max_x, float((state.max_x + 1) / 2));
    state.y = FiniteOr(state.y, state.min_y, state.max_y, float((state.max_y + 1) / 2));
    state.mickey_x = FiniteOr(state.mickey_x, -32768.0f, 32768.0f, 0.0f);
    state.mickey_y = FiniteOr(state.mickey_y, -32768.0f, 32768.0f, 0.0f);
    state.mickeys_per_pixel_x = FiniteOr(state.mickeys_per_pixel_x, 0.125f, 8192.0f, 1.0f);
    state.mickeys_per_pixel_y = FiniteOr(state.mickeys_per_pixel_y, 0.125f, 8192.0f, 2.0f);
    state.pixels_per_mickey_x = FiniteOr(state.pixels_per_mickey_x, 1.0f / 8192.0f, 64.0f, 1.0f);
    state.pixels_per_mickey_y = FiniteOr(state.pixels_per_mickey_y, 1.0f / 8192.0f, 64.0f, 0.5f);
    state.sensitivity_x = std::min<uint16_t>(state.sensitivity_x, 100);
    state.sensitivity_y = std::min<uint16_t>(state.sensitivity_y, 100);
    state.sensitivity_double = std::min<uint16_t>(state.sensitivity_double, 100);
    const float factor_50 = 49.0f * 49.0f / 3600.0f + 0.33333334f;
    state.factor_x = FiniteOr(state.factor_x, 0.33333334f, 3.1f, factor_50);
    state.factor_y = FiniteOr(state.factor_y, 0.33333334f, 3.1f, factor_50);
    if (state.screen_mask_set != MOUSE_MASK_USER)
        state.screen_mask_set = MOUSE_MASK_DEFAULT;
    if (state.cursor_mask_set != MOUSE_MASK_USER)
        state.cursor_mask_set = MOUSE_MASK_DEFAULT;
    if (state.cursor_type > 2)
        state.cursor_type = 0;
    state.background_saved = state.background_saved ? 1 : 0;
    state.enabled = state.enabled ? 1 : 0;

    // The saved picture and the clip rectangle stay on the current screen.
    INT10_SyncModeEntry();
    const int width = int10_current_mode ? int(int10_current_mode->width) : 640;
    const int height = int10_current_mode ? int(int10_current_mode->height) : 200;
    state.clip_x = Within(state.clip_x, 0, std::max(0, width - 1));
    state.clip_y = Within(state.clip_y, 0, std::max(0, height - 1));
    if (MOUSE_TextMode()) {
        const int columns = std::max(1, int(MEM_ReadWord(bda::COLUMNS)));
        state.background_x = Within(state.background_x, 0, std::min(columns - 1, 255));
        state.background_y = Within(state.background_y, 0, MEM_ReadByte(bda::LAST_ROW));
    } else {
        const int low = 1 - int(MOUSE_CURSOR_SIZE);
        state.background_x = Within(state.background_x, low, state.clip_x);
        state.background_y = Within(state.background_y, low, state.clip_y);
    }
    // Whether the driver draws follows the mode on the screen, and the pacing
    // and routine flags follow what is running, not what the block says.
    const uint8_t mode = MEM_ReadByte(bda::VIDEO_MODE);
    state.inhibit_draw = (mode == 0x0B || mode == 0x0C || mode >= 0x14) ? 1 : 0;
    state.pacing_pending = mouse.pacing_pending;
    state.in_user_routine = mouse.in_user_routine;
}

uintptr_t MOUSE_ServiceInt33()
{
    for (const MouseService& service : MOUSE_SERVICES) {
        if (service.function == reg_ax) {
            service.handler();
            break;
        }
    }
    return 0;
}

// The caller pushed near pointers to its AX, BX, CX and DX variables, in that
// order, then called S:0002 far; the stub's RETF 8 removes them.
uintptr_t MOUSE_ServiceFarCall()
{
    const LinearAddress stack = segment_bases[SEG_SS];
    const uint16_t sp = reg_sp;
    const uint16_t pointers[4]
        = {MEM_ReadWord(stack + uint16_t(sp + 10)), MEM_ReadWord(stack + uint16_t(sp + 8)),
            MEM_ReadWord(stack + uint16_t(sp + 6)), MEM_ReadWord(stack + uint16_t(sp + 4))};
    const LinearAddress ds = segment_bases[SEG_DS];
    reg_ax = MEM_ReadWord(ds + pointers[0]);
    reg_bx = MEM_ReadWord(ds + pointers[1]);
    reg_cx = MEM_ReadWord(ds + pointers[2]);
    reg_dx = MEM_ReadWord(ds + pointers[3]);
    const uint16_t function = reg_ax;
    if (function <= 23) {
        switch (function) {
        case 0x09:
        case 0x16:
        case 0x17:
            CPU_LoadRealModeDataSegment(SEG_ES, segment_values[SEG_DS]);
            break;
        case 0x0C:
        case 0x14:
            CPU_LoadRealModeDataSegment(SEG_ES, reg_bx != 0 ? reg_bx : segment_values[SEG_DS]);
            break;
        case 0x10: {
            const LinearAddress region = ds + pointers[3];
            reg_cx = MEM_ReadWord(region);
            reg_dx = MEM_ReadWord(region + 2);
            reg_si = MEM_ReadWord(region + 4);
            reg_di = MEM_ReadWord(region + 6);
            break;
        }
        default:
            break;
        }
    }
    MOUSE_ServiceInt33();
    MEM_WriteWord(ds + pointers[0], reg_ax);
    MEM_WriteWord(ds + pointers[1], reg_bx);
    MEM_WriteWord(ds + pointers[2], reg_cx);
    MEM_WriteWord(ds + pointers[3], reg_dx);
    if (function == 0x14)
        MEM_WriteWord(ds + pointers[2], segment_values[SEG_ES]);
    else if (function == 0x1F)
        MEM_WriteWord(ds + pointers[1], segment_values[SEG_ES]);
    reg_ax = function;
    return 0;
}
