// The resident mouse driver: int 33h as the Microsoft Mouse driver 8.05
// offers it (Microsoft Mouse Programmer's Reference), and the pointing-device
// services behind int 15h AH=C2h, without mouse hardware. The host front end
// reports motion and buttons between CPU slices; the driver keeps the
// position, queues events and raises IRQ 12 (int 74h) at most once every
// 5 ms to call the guest's event routine or its PS/2 packet handler, and
// draws its own cursor into video memory through the video BIOS.
//
// Not emulated: the double-speed threshold (stored, never applied), the
// update region of function 10h (stored only), light-pen emulation.
#include "bios/mouse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "bios/mouse_state.h"
#include "config/section.h"
#include "dos/dos_tables.h"
#include "frontend/event_pump.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"

MouseState mouse;
uint16_t mouse_user_screen_mask[MOUSE_CURSOR_SIZE];
uint16_t mouse_user_cursor_mask[MOUSE_CURSOR_SIZE];

// The arrow of the Microsoft driver: screen mask (AND) and cursor mask (XOR),
// most significant bit the leftmost pixel.
const uint16_t MOUSE_DEFAULT_SCREEN_MASK[MOUSE_CURSOR_SIZE] = {0x3FFF, 0x1FFF, 0x0FFF, 0x07FF,
    0x03FF, 0x01FF, 0x00FF, 0x007F, 0x003F, 0x001F, 0x01FF, 0x00FF, 0x30FF, 0xF87F, 0xF87F, 0xFCFF};
const uint16_t MOUSE_DEFAULT_CURSOR_MASK[MOUSE_CURSOR_SIZE] = {0x0000, 0x4000, 0x6000, 0x7000,
    0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};

namespace {

constexpr uint32_t MOUSE_IRQ = 12;
constexpr uint8_t MOUSE_VECTOR = 0x33;
constexpr uint8_t MOUSE_IRQ_VECTOR = 0x74;
constexpr float PACING_MS = 5.0f;
constexpr uint16_t NO_ROUTINE_SEGMENT = 0x6362; // what the Microsoft driver reports before 0Ch

// The PS/2 path (int 15h AH=C2h) lives outside the saved block.
struct Ps2State {
    bool handler_installed = false;
    bool active = false;
    uint16_t segment = 0;
    uint16_t offset = 0;
    int last_x = 0;
    int last_y = 0;
};
Ps2State ps2;

bool mouse_started = false;
uintptr_t return_slot = 0; // "int 74 ret"
uintptr_t ps2_return_slot = 0;

// Motion counters and positions in PS/2 mode run round a 16-bit range.
float Wrap16(float value)
{
    if (value >= 32768.0f)
        value -= 65536.0f;
    else if (value <= -32769.0f)
        value += 65536.0f;
    return value;
}

void JumpTo(uint16_t segment, uint16_t offset)
{
    CPU_LoadRealModeCodeSegment(segment);
    reg_eip = offset;
}

// A far return address to the slot's stub.
void PushReturnStub(uintptr_t slot)
{
    const FarPtr16 stub = CALLBACK_StubPointer(slot);
    CPU_PushWord(FarPtr16Segment(stub));
    CPU_PushWord(FarPtr16Offset(stub));
}

void MOUSE_ThrottleEvents(uintptr_t value);

// The next delivery no sooner than 5 ms from now.
void StartPacing()
{
    mouse.pacing_pending = true;
    PIC_ScheduleEvent(MOUSE_ThrottleEvents, PACING_MS);
}

void MOUSE_ThrottleEvents(uintptr_t /*value*/)
{
    mouse.pacing_pending = false;
    if (mouse.event_count > 0) {
        StartPacing();
        PIC_RaiseIrq(MOUSE_IRQ);
    }
}

// A move is queued only into an empty queue; buttons go to the front (the
// queue is delivered from the back, oldest first).
void QueueEvent(uint8_t type)
{
    if (type == MOUSE_MOVED) {
        if (mouse.event_count == 0) {
            mouse.events[0] = {type, mouse.buttons};
            mouse.event_count = 1;
        } else if (mouse.event_count < MOUSE_QUEUE_SIZE) {
            return;
        }
    } else if (mouse.event_count < MOUSE_QUEUE_SIZE) {
        std::memmove(&mouse.events[1], &mouse.events[0], mouse.event_count * sizeof(MouseEvent));
        mouse.events[0] = {type, mouse.buttons};
        ++mouse.event_count;
    }
    if (!mouse.pacing_pending) {
        StartPacing();
        PIC_RaiseIrq(MOUSE_IRQ);
    }
}

// The packet of an IBM PS/2 pointing device: status (buttons, bit 3 always
// set, sign bits 10h/20h, overflow bits 40h/80h), X and Y movement (Y up).
void MOUSE_CallPs2Handler(uint8_t buttons, int x, int y)
{
    int xdiff = int16_t(x - ps2.last_x);
    int ydiff = int16_t(ps2.last_y - y);
    ps2.last_x = x;
    ps2.last_y = y;
    uint16_t status = uint16_t((buttons & 0x03) | 0x08);
    if (xdiff < -255 || xdiff > 255)
        status |= 0x40;
    if (ydiff < -255 || ydiff > 255)
        status |= 0x80;
    xdiff %= 256;
    ydiff %= 256;
    if (xdiff < 0) {
        status |= 0x10;
        xdiff += 256;
    }
    if (ydiff < 0) {
        status |= 0x20;
        ydiff += 256;
    }
    CPU_PushWord(status);
    CPU_PushWord(uint16_t(xdiff));
    CPU_PushWord(uint16_t(ydiff));
    CPU_PushWord(0);
    PushReturnStub(ps2_return_slot);
    JumpTo(ps2.segment, ps2.offset);
}

// int 74h: its stub has saved DS, ES and every general register.
uintptr_t MOUSE_ServiceIrq12()
{
    if (mouse.event_count > 0) {
        const MouseEvent event = mouse.events[--mouse.event_count];
        if (event.type & mouse.user_mask) {
            reg_ax = event.type;
            reg_bx = event.buttons;
            reg_cx = MOUSE_PosX();
            reg_dx = MOUSE_PosY();
            reg_si = uint16_t(int(mouse.mickey_x));
            reg_di = uint16_t(int(mouse.mickey_y));
            PushReturnStub(return_slot);
            mouse.in_user_routine = true;
            JumpTo(mouse.user_segment, mouse.user_offset);
            return 0;
        }
        if (ps2.active) {
            PushReturnStub(return_slot);
            MOUSE_CallPs2Handler(event.buttons, int(mouse.x), int(mouse.y));
            return 0;
        }
    }
    const FarPtr16 stub = CALLBACK_StubPointer(return_slot);
    JumpTo(FarPtr16Segment(stub), FarPtr16Offset(stub));
    return 0;
}

// "int 74 ret": the stub then acknowledges both controllers and returns from
// the interrupt.
uintptr_t MOUSE_UserRoutineReturn()
{
    mouse.in_user_routine = false;
    if (mouse.event_count > 0 && !mouse.pacing_pending)
        StartPacing();
    return 0;
}

// The packet handler returned with its four words still on the stack.
uintptr_t MOUSE_Ps2CallbackReturn()
{
    reg_sp = uint16_t(reg_sp + 8);
    return 0;
}

// Button numbers: 0 left, 1 right, 2 middle.
constexpr uint8_t PRESSED_EVENT[MOUSE_BUTTONS]
    = {MOUSE_LEFT_PRESSED, MOUSE_RIGHT_PRESSED, MOUSE_MIDDLE_PRESSED};
constexpr uint8_t RELEASED_EVENT[MOUSE_BUTTONS]
    = {MOUSE_LEFT_RELEASED, MOUSE_RIGHT_RELEASED, MOUSE_MIDDLE_RELEASED};

} // namespace

uint16_t MOUSE_PosX()
{
    return uint16_t(int(mouse.x)) & mouse.granularity_x;
}

uint16_t MOUSE_PosY()
{
    return uint16_t(int(mouse.y)) & mouse.granularity_y;
}

bool MOUSE_TextMode()
{
    // The CGA, Tandy and Hercules machines' text modes are text as well.
    const VgaModeType type = int10_current_mode ? int10_current_mode->type : VMODE_TEXT;
    return type == VMODE_TEXT || type == VMODE_TANDY_TEXT || type == VMODE_HERC_TEXT;
}

float MOUSE_ClampAxis(float value, int16_t low, int16_t high)
{
    return std::min(std::max(value, float(low)), float(high));
}

void MOUSE_ApplySensitivity(uint16_t horizontal, uint16_t vertical, uint16_t double_speed)
{
    mouse.sensitivity_x = std::min<uint16_t>(horizontal, 100);
    mouse.sensitivity_y = std::min<uint16_t>(vertical, 100);
    mouse.sensitivity_double = std::min<uint16_t>(double_speed, 100);
    if (horizontal == 0 || vertical == 0)
        return;
    // 50 gives about 1.0, 100 about 3.06, 1 a third.
    auto factor = [](uint16_t value) {
        const float v = float(value - 1);
        return v * v / 3600.0f + 0.33333334f;
    };
    mouse.factor_x = factor(mouse.sensitivity_x);
    mouse.factor_y = factor(mouse.sensitivity_y);
}

void MOUSE_HostMotion(float rel_x, float rel_y, float abs_x, float abs_y, bool captured)
{
    if (!mouse_started)
        return;
    // The sensitivity factor is left off single steps when it is 1 or more,
    // so that the slowest motion still moves the pointer by one pixel.
    float dx = rel_x * mouse.pixels_per_mickey_x;
    if (std::fabs(rel_x) > 1.0f || mouse.factor_x < 1.0f)
        dx *= mouse.factor_x;
    float dy = rel_y * mouse.pixels_per_mickey_y;
    if (std::fabs(rel_y) > 1.0f || mouse.factor_y < 1.0f)
        dy *= mouse.factor_y;
    if (ps2.active)
        dy *= 2.0f;
    mouse.mickey_x = Wrap16(mouse.mickey_x + dx * mouse.mickeys_per_pixel_x);
    mouse.mickey_y = Wrap16(mouse.mickey_y + dy * mouse.mickeys_per_pixel_y);

    if (captured) {
        mouse.x += dx;
        mouse.y += dy;
    } else if (MOUSE_TextMode()) {
        mouse.x = abs_x * float(MEM_ReadWord(bda::COLUMNS)) * 8.0f;
        mouse.y = float(MEM_ReadByte(bda::LAST_ROW) + 1) * abs_y * 8.0f;
    } else if ((mouse.max_x >= 2048 && mouse.max_x == mouse.max_y) || mouse.max_x <= 0
        || mouse.max_y <= 0) {
        // A range no screen has: the program counts motion itself.
        mouse.x += rel_x;
        mouse.y += rel_y;
    } else {
        mouse.x = abs_x * float(mouse.max_x);
        mouse.y = abs_y * float(mouse.max_y);
    }
    if (ps2.active) {
        mouse.x = Wrap16(mouse.x);
        mouse.y = Wrap16(mouse.y);
    } else {
        mouse.x = MOUSE_ClampAxis(mouse.x, mouse.min_x, mouse.max_x);
        mouse.y = MOUSE_ClampAxis(mouse.y, mouse.min_y, mouse.max_y);
    }
    QueueEvent(MOUSE_MOVED);
    MOUSE_PaintCursor();
}

void MOUSE_HostButtonDown(int button)
{
    if (!mouse_started || button < 0 || button >= int(MOUSE_BUTTONS))
        return;
    mouse.buttons |= uint8_t(1u << button);
    QueueEvent(PRESSED_EVENT[button]);
    ++mouse.times_pressed[button];
    mouse.last_pressed_x[button] = MOUSE_PosX();
    mouse.last_pressed_y[button] = MOUSE_PosY();
}

void MOUSE_HostButtonUp(int button)
{
    if (!mouse_started || button < 0 || button >= int(MOUSE_BUTTONS))
        return;
    mouse.buttons &= uint8_t(~(1u << button));
    QueueEvent(RELEASED_EVENT[button]);
    ++mouse.times_released[button];
    mouse.last_released_x[button] = MOUSE_PosX();
    mouse.last_released_y[button] = MOUSE_PosY();
}

void MOUSE_PrepareModeChange()
{
    if (!mouse_started)
        return;
    MOUSE_RemoveCursor();
    mouse.background_saved = false;
    mouse.hidden = 1;
    mouse.saved_hidden = 1;
}

void MOUSE_AdaptToNewMode()
{
    if (!mouse_started)
        return;
    mouse.inhibit_draw = false;
    const uint8_t mode = MEM_ReadByte(bda::VIDEO_MODE);
    mouse.granularity_x = 0xFFFF;
    mouse.granularity_y = 0xFFFF;
    switch (mode) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x07: {
        mouse.granularity_x = mode < 2 ? 0xFFF0 : 0xFFF8;
        mouse.granularity_y = 0xFFF8;
        const uint8_t rows = MEM_ReadByte(bda::LAST_ROW);
        mouse.max_y = (rows >= 1 && rows <= 250) ? int16_t(rows * 8 + 7) : 199;
        break;
    }
    case 0x0B:
    case 0x0C:
        mouse.inhibit_draw = true;
        return;
    case 0x0D:
    case 0x13:
        mouse.granularity_x = 0xFFFE;
        mouse.max_y = 199;
        break;
    case 0x0F:
    case 0x10:
        mouse.max_y = 349;
        break;
    case 0x11:
    case 0x12:
        mouse.max_y = 479;
        break;
    default:
        if (mode >= 0x14) {
            mouse.inhibit_draw = true;
            return;
        }
        mouse.max_y = 199;
        break;
    }
    mouse.mode = mode;
    mouse.min_y = 0;
    mouse.min_x = 0;
    mouse.max_x = 639;
    mouse.event_count = 0;
    mouse.pacing_pending = false;
    PIC_CancelEvents(MOUSE_ThrottleEvents);
    mouse.page = 0;
    mouse.double_speed_threshold = 64;
    mouse.language = 0;
    mouse.cursor_type = 0;
    mouse.screen_mask_set = MOUSE_MASK_DEFAULT;
    mouse.cursor_mask_set = MOUSE_MASK_DEFAULT;
    mouse.enabled = true;
    mouse.hot_x = 0;
    mouse.hot_y = 0;
    mouse.text_and_mask = 0x77FF;
    mouse.text_xor_mask = 0x7700;
    for (size_t i = 0; i < std::size(mouse.update_region); ++i)
        mouse.update_region[i] = 1;
    ps2.last_x = int(mouse.x);
    ps2.last_y = int(mouse.y);
}

void MOUSE_ResetDriver()
{
    MOUSE_PrepareModeChange();
    MOUSE_AdaptToNewMode();
    mouse.mickeys_per_pixel_x = 1.0f;
    mouse.mickeys_per_pixel_y = 2.0f;
    mouse.mickey_x = 0.0f;
    mouse.mickey_y = 0.0f;
    mouse.pixels_per_mickey_x = 1.0f;
    mouse.pixels_per_mickey_y = 0.5f;
    mouse.in_user_routine = false;
    mouse.x = float((mouse.max_x + 1) / 2);
    mouse.y = float((mouse.max_y + 1) / 2);
    mouse.user_mask = 0;
    // The next PS/2 packet counts from where the reset put the pointer, not
    // from where it was before.
    ps2.last_x = int(mouse.x);
    ps2.last_y = int(mouse.y);
}

bool MOUSE_EnablePs2Reporting(bool enable)
{
    if (enable && !ps2.handler_installed) {
        ps2.active = false;
        PIC_MaskIrq(MOUSE_IRQ, true);
        return false;
    }
    ps2.active = enable;
    GFX_SetCursorVisible(enable);
    PIC_MaskIrq(MOUSE_IRQ, !enable);
    return true;
}

void MOUSE_SetPs2Handler(uint16_t segment, uint16_t offset)
{
    if (segment == 0 && offset == 0) {
        ps2.handler_installed = false;
        GFX_SetCursorVisible(false);
        return;
    }
    ps2.segment = segment;
    ps2.offset = offset;
    ps2.handler_installed = true;
    GFX_SetCursorVisible(true);
}

void MOUSE_Startup(Section* section)
{
    // int 33h: a stub in a paragraph of the DOS private area, reached as
    // (S-1):0010h; inside its first jump, at S:0002, the far-call entry.
    const uint16_t segment = DOS_AllocTableParagraphs(1);
    const PhysAddress base = PhysAddress(segment) << 4;
    CALLBACK_BindAt(CALLBACK_ReserveSlot(), MOUSE_ServiceInt33, STUB_MOUSE_IRET, base, "Mouse");
    MEM_WriteDword(MOUSE_VECTOR * 4, FarPtr16Make(uint16_t(segment - 1), 0x0010));
    CALLBACK_BindAt(
        CALLBACK_ReserveSlot(), MOUSE_ServiceFarCall, STUB_FAR_RET_POP8, base + 2, "MouseBD");

    const uintptr_t irq_slot = CALLBACK_ReserveSlot();
    CALLBACK_Bind(irq_slot, MOUSE_ServiceIrq12, STUB_IRQ12_MOUSE, "int 74");
    return_slot = CALLBACK_ReserveSlot();
    CALLBACK_Bind(return_slot, MOUSE_UserRoutineReturn, STUB_IRQ12_RETURN, "int 74 ret");
    MEM_WriteDword(MOUSE_IRQ_VECTOR * 4, CALLBACK_StubPointer(irq_slot));

    ps2 = Ps2State {};
    ps2_return_slot = CALLBACK_ReserveSlot();
    CALLBACK_Bind(ps2_return_slot, MOUSE_Ps2CallbackReturn, STUB_FAR_RET, "ps2 bios callback");

    std::memset(&mouse, 0, sizeof(mouse));
    mouse.user_segment = NO_ROUTINE_SEGMENT;
    mouse.hidden = 1;
    mouse.mode = 0xFF;
    mouse_started = true;
    PIC_MaskIrq(MOUSE_IRQ, false);
    MOUSE_ResetDriver();
    MOUSE_ApplySensitivity(50, 50, 50);
    section->RegisterShutdown(MOUSE_Shutdown);
}

void MOUSE_Shutdown(Section* /*section*/)
{
    // The machine is going away: its memory and slots with it.
    mouse_started = false;
    PIC_CancelEvents(MOUSE_ThrottleEvents);
}
