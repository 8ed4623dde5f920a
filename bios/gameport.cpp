// The PC game port at 201h. Writing any value fires the four one-shots of the
// adapter's 558 timer; each axis bit reads 1 until its one-shot times out,
// after a time set by the stick's potentiometer (0-100 kOhm) charging a
// 0.011 uF capacitor: t = 24.2 us + 0.011 uF x R (IBM Game Control Adapter
// technical reference, "timer" section). Bits 4-7 are the four buttons,
// active low.
//
// Two read models: the timed one follows the one-shots in emulated time; the
// count model keeps each axis bit set for a number of reads that grows with
// the position, for programs whose timing loops drift in the timed model.
#include "bios/gameport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "config/section.h"
#include "config/string_util.h"
#include "machine/init_functions.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"

JoystickKind gameport_type = JOYKIND_AUTO;
bool gameport_autofire = false;
bool gameport_swap34 = false;
bool gameport_button_wrap = true;

namespace {

constexpr uint32_t GAME_PORT = 0x201;
constexpr uint32_t STICK_COUNT = 2;
// The count model gives up on a measurement this many ticks after the write.
constexpr uint64_t MEASUREMENT_TICKS = 10;

struct GameportStick {
    bool present = false;
    float x = 0.0f; // -1.0 .. 1.0
    float y = 0.0f;
    double x_fall = 0.0; // emulated ms at which the axis bit drops (timed model)
    double y_fall = 0.0;
    uint64_t x_count = 0; // reads left with the axis bit set (count model)
    uint64_t y_count = 0;
    bool button[2] = {false, false};
};
GameportStick gameport_sticks[STICK_COUNT];

bool gameport_write_active = false;
uint32_t gameport_last_write_tick = 0;

// A position the mapper handed in, kept to -1..1 (NaN is the centre) so that
// the times and counts made from it stay in their ranges.
double Bounded(float position)
{
    if (std::isnan(position))
        return 0.0;
    return std::clamp(double(position), -1.0, 1.0);
}

// One-shot time in ms: 24.2 us plus 0.011 uF x (position + 1) x 60 kOhm, a
// 120 kOhm stick over its full travel, so the centre falls at 0.6842 ms.
double FallTime(float position)
{
    return ((Bounded(position) + 1.0) * 120000.0 * 0.5 * 1.1e-8 + 2.42e-5) * 1000.0;
}

uint64_t ReadCount(float position)
{
    return uint64_t(Bounded(position) * 64.0 + 64.0);
}

// Clears the button bits (4-5 for stick 0, 6-7 for stick 1) of pressed buttons.
uint8_t ApplyButtons(uint8_t value, uint32_t stick)
{
    const GameportStick& s = gameport_sticks[stick];
    for (uint32_t b = 0; b < 2; ++b) {
        if (s.button[b])
            value &= uint8_t(~(0x10u << (stick * 2 + b)));
    }
    return value;
}

// Bits 0-1 of the stick shifted by 2 for stick 1; cleared when `fallen`.
uint8_t ClearAxis(uint8_t value, uint32_t stick, uint32_t axis, bool fallen)
{
    return fallen ? uint8_t(value & ~(1u << (stick * 2 + axis))) : value;
}

uint64_t GAMEPORT_ReadTimed(uint32_t /*port*/, uint32_t /*width*/)
{
    const double now = PIC_Now();
    uint8_t value = 0xFF;
    for (uint32_t i = 0; i < STICK_COUNT; ++i) {
        const GameportStick& s = gameport_sticks[i];
        if (!s.present)
            continue;
        value = ClearAxis(value, i, 0, s.x_fall < now);
        value = ClearAxis(value, i, 1, s.y_fall < now);
        value = ApplyButtons(value, i);
    }
    return value;
}

void GAMEPORT_WriteTimed(uint32_t /*port*/, uint32_t /*value*/, uint32_t /*width*/)
{
    const double now = PIC_Now();
    for (uint32_t i = 0; i < STICK_COUNT; ++i) {
        GameportStick& s = gameport_sticks[i];
        if (!s.present)
            continue;
        const bool swap = i == 1 && gameport_swap34;
        s.x_fall = now + FallTime(swap ? s.y : s.x);
        s.y_fall = now + FallTime(swap ? s.x : s.y);
    }
}

// One read of an axis in the count model: set while reads are left.
bool CountDown(uint64_t& count)
{
    if (count == 0)
        return false;
    --count;
    return true;
}

uint64_t GAMEPORT_ReadUntimed(uint32_t /*port*/, uint32_t /*width*/)
{
    if (gameport_write_active
        && uint32_t(uint32_t(pic_elapsed_ticks) - gameport_last_write_tick) > MEASUREMENT_TICKS) {
        // The program lost track of the measurement: every axis has timed out.
        gameport_write_active = false;
        for (GameportStick& s : gameport_sticks)
            s.x_count = s.y_count = 0;
    }
    uint8_t value = 0xFF;
    for (uint32_t i = 0; i < STICK_COUNT; ++i) {
        GameportStick& s = gameport_sticks[i];
        if (!s.present)
            continue;
        value = ClearAxis(value, i, 0, !CountDown(s.x_count));
        value = ClearAxis(value, i, 1, !CountDown(s.y_count));
        value = ApplyButtons(value, i);
    }
    return value;
}

void GAMEPORT_WriteUntimed(uint32_t /*port*/, uint32_t /*value*/, uint32_t /*width*/)
{
    gameport_write_active = true;
    gameport_last_write_tick = uint32_t(pic_elapsed_ticks);
    for (uint32_t i = 0; i < STICK_COUNT; ++i) {
        GameportStick& s = gameport_sticks[i];
        if (!s.present)
            continue;
        const bool swap = i == 1 && gameport_swap34;
        s.x_count = ReadCount(swap ? s.y : s.x);
        s.y_count = ReadCount(swap ? s.x : s.y);
    }
}

class JOYSTICK final : public Module_base {
public:
    explicit JOYSTICK(Section* section)
        : Module_base(section)
    {
        auto* props = static_cast<Section_prop*>(section);
        gameport_type = GAMEPORT_KindFromText(props->ReadString("joysticktype").c_str());
        if (props->ReadBool("timed")) {
            m_read.Attach(GAME_PORT, GAMEPORT_ReadTimed, IO_WIDTH_BYTE);
            m_write.Attach(GAME_PORT, GAMEPORT_WriteTimed, IO_WIDTH_BYTE);
        } else {
            m_read.Attach(GAME_PORT, GAMEPORT_ReadUntimed, IO_WIDTH_BYTE);
            m_write.Attach(GAME_PORT, GAMEPORT_WriteUntimed, IO_WIDTH_BYTE);
        }
        gameport_autofire = props->ReadBool("autofire");
        gameport_swap34 = props->ReadBool("swap34");
        gameport_button_wrap = props->ReadBool("buttonwrap");
        const double now = PIC_Now();
        for (GameportStick& s : gameport_sticks) {
            s.present = false;
            s.x_fall = s.y_fall = now;
        }
    }

private:
    IO_readHandler m_read;
    IO_writeHandler m_write;
};

std::unique_ptr<JOYSTICK> joystick_module;

} // namespace

JoystickKind GAMEPORT_KindFromText(const char* text)
{
    static constexpr UTIL_NamedValue<JoystickKind> NAMES[] = {
        {"none", JOYKIND_NONE},
        {"false", JOYKIND_NONE},
        {"auto", JOYKIND_AUTO},
        {"2axis", JOYKIND_2AXIS},
        {"4axis", JOYKIND_4AXIS},
        {"4axis_2", JOYKIND_4AXIS_2},
        {"fcs", JOYKIND_FCS},
        {"ch", JOYKIND_CH},
    };
    const JoystickKind* kind = UTIL_FindNamedValue(NAMES, text ? text : "");
    return kind ? *kind : JOYKIND_AUTO;
}

void GAMEPORT_SetStickEnabled(uint32_t stick, bool enabled)
{
    if (stick < STICK_COUNT)
        gameport_sticks[stick].present = enabled;
}

void GAMEPORT_SetButton(uint32_t stick, uint32_t button, bool pressed)
{
    if (stick < STICK_COUNT && button < 2)
        gameport_sticks[stick].button[button] = pressed;
}

void GAMEPORT_SetAxisX(uint32_t stick, float position)
{
    if (stick < STICK_COUNT)
        gameport_sticks[stick].x = position;
}

void GAMEPORT_SetAxisY(uint32_t stick, float position)
{
    if (stick < STICK_COUNT)
        gameport_sticks[stick].y = position;
}

bool GAMEPORT_StickEnabled(uint32_t stick)
{
    return stick < STICK_COUNT && gameport_sticks[stick].present;
}

bool GAMEPORT_ButtonDown(uint32_t stick, uint32_t button)
{
    return stick < STICK_COUNT && button < 2 && gameport_sticks[stick].button[button];
}

float GAMEPORT_AxisX(uint32_t stick)
{
    return stick < STICK_COUNT ? gameport_sticks[stick].x : 0.0f;
}

float GAMEPORT_AxisY(uint32_t stick)
{
    return stick < STICK_COUNT ? gameport_sticks[stick].y : 0.0f;
}

void GAMEPORT_Startup(Section* section)
{
    joystick_module.reset();
    joystick_module = std::make_unique<JOYSTICK>(section);
    section->RegisterShutdown(GAMEPORT_Shutdown, true);
}

void GAMEPORT_Shutdown(Section* /*section*/)
{
    joystick_module.reset();
}
