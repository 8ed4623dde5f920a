// The four-axis, flight-control and CH joystick groups: how each wires the
// virtual joystick onto the game port's two sticks. A four-axis stick spreads
// its axes and buttons over both sticks. The flight-control stick (Thrustmaster
// FCS) reports its hat as a position of stick 1's Y axis; the CH Flightstick
// Pro reports its hat and extra buttons as codes on the four buttons, the
// lowest-numbered code winning when several are pressed.
#include <algorithm>

#include "frontend/mapper_events.h"
#include "frontend/mapper_joystick.h"

namespace {
// Up before down, left before right: 1 up, 4 down, 8 left, 2 right.
uint8_t HatFlags(const MapperStickState& stick, uint64_t hat)
{
    const bool* d = &stick.hats[hat * 4]; // up, right, down, left
    uint8_t flags = d[0] ? 1 : d[2] ? 4 : 0;
    flags |= d[3] ? 8 : d[1] ? 2 : 0;
    return flags;
}

// Four axes over two sticks: axis a to stick a / 2, X for even a.
void AxisToSticks(uint64_t axis, int16_t value)
{
    const auto stick = uint32_t(axis / 2);
    if (axis % 2 == 0)
        GAMEPORT_SetAxisX(stick, MAPPER_StickPosition(value));
    else
        GAMEPORT_SetAxisY(stick, MAPPER_StickPosition(value));
}

// CH codes of the hats' directions (hat 0 up, down, right, left; hat 1 the
// same) and of buttons 0 to 5.
constexpr uint16_t CH_HAT_CODES[2][4] = {{0, 1, 2, 3}, {8, 9, 10, 12}};
constexpr uint16_t CH_BUTTON_CODES[6] = {7, 11, 13, 14, 5, 6};
// The host-event mode's bits: one per code.
constexpr uint16_t CH_BUTTON_BITS[6] = {2, 4, 16, 256, 32, 512};
constexpr uint16_t CH_HAT_MASKS[2] = {0x8888, 0x5440};
// Per hat: up, right, down, left.
constexpr uint16_t CH_HAT_BITS[2][4] = {{0x8000, 0x800, 0x80, 0x8}, {0x4000, 0x400, 0x40, 0x1000}};
} // namespace

bool MAPPER_FcsHatPosition(uint8_t flags, float current, float& position)
{
    switch (flags) {
    case 0:
        position = 1.0f;
        return true;
    case 1:
        position = -1.0f;
        return true;
    case 2:
        position = -0.5f;
        return true;
    case 4:
        position = 0.0f;
        return true;
    case 8:
        position = 0.5f;
        return true;
    // A diagonal keeps the nearer of its two directions' positions.
    case 3:
        position = current < -0.7f ? -0.5f : -1.0f;
        return true;
    case 6:
        position = current < -0.2f ? 0.0f : -0.5f;
        return true;
    case 9:
        position = current < 0.0f ? 0.5f : -1.0f;
        return true;
    case 12:
        position = current > 0.2f ? 0.0f : 0.5f;
        return true;
    default:
        return false;
    }
}

C4AxisBindGroup::C4AxisBindGroup(uint64_t host_stick, uint64_t emulated_stick)
    : CStickBindGroup(host_stick, emulated_stick)
{
    UseFourAxes(4, 0);
}

bool C4AxisBindGroup::HandleHostEvent(const SDL_Event& event)
{
    if (!OwnEvent(event))
        return false;
    if (event.type == SDL_JOYAXISMOTION) {
        if (event.jaxis.axis < 4)
            AxisToSticks(event.jaxis.axis, event.jaxis.value);
    } else if (event.type != SDL_JOYHATMOTION) {
        const uint32_t button = uint32_t(event.jbutton.button % m_emulated_buttons);
        GAMEPORT_SetButton(button / 2, button % 2, event.type == SDL_JOYBUTTONDOWN);
    }
    return false;
}

void C4AxisBindGroup::TransferJoystickState()
{
    PollHostJoystick();
    TransferFourButtons();
    TransferFourAxes(4);
}

CFCSBindGroup::CFCSBindGroup(uint64_t host_stick)
    : CStickBindGroup(host_stick, 0)
{
    UseFourAxes(4, 1);
    GAMEPORT_SetAxisY(1, 1.0f); // the hat's centre
}

bool CFCSBindGroup::HandleHostEvent(const SDL_Event& event)
{
    if (!OwnEvent(event))
        return false;
    if (event.type == SDL_JOYAXISMOTION) {
        if (event.jaxis.axis < 3)
            AxisToSticks(event.jaxis.axis, event.jaxis.value);
    } else if (event.type == SDL_JOYHATMOTION) {
        float position;
        if (MAPPER_FcsHatPosition(event.jhat.value, GAMEPORT_AxisY(1), position))
            GAMEPORT_SetAxisY(1, position);
    } else {
        const uint32_t button = uint32_t(event.jbutton.button % m_emulated_buttons);
        GAMEPORT_SetButton(button / 2, button % 2, event.type == SDL_JOYBUTTONDOWN);
    }
    return false;
}

void CFCSBindGroup::TransferJoystickState()
{
    PollHostJoystick();
    TransferFourButtons();
    TransferFourAxes(3);
    const uint8_t flags = HatFlags(mapper_virtual_sticks[0], 0);
    if (flags == m_previous_hat_flags)
        return;
    float position;
    if (MAPPER_FcsHatPosition(flags, GAMEPORT_AxisY(1), position))
        GAMEPORT_SetAxisY(1, position);
    m_previous_hat_flags = flags;
}

CCHBindGroup::CCHBindGroup(uint64_t host_stick)
    : CStickBindGroup(host_stick, 0)
{
    UseFourAxes(6, 1);
}

// The code state holds one bit per code; the lowest set bit's number is the
// code on the buttons.
bool CCHBindGroup::HandleHostEvent(const SDL_Event& event)
{
    if (!OwnEvent(event))
        return false;
    if (event.type == SDL_JOYAXISMOTION) {
        if (event.jaxis.axis < 4)
            AxisToSticks(event.jaxis.axis, event.jaxis.value);
        return false;
    }
    if (event.type == SDL_JOYHATMOTION) {
        const uint8_t hat = event.jhat.hat;
        if (hat > 1)
            return false;
        // A move straight from one direction to another lets the first go.
        m_code_state &= uint16_t(~CH_HAT_MASKS[hat]);
        for (int direction = 0; direction < 4; ++direction) {
            if (event.jhat.value & (1 << direction))
                m_code_state |= CH_HAT_BITS[hat][direction];
        }
    } else {
        const uint16_t bit = CH_BUTTON_BITS[event.jbutton.button % m_emulated_buttons];
        if (event.type == SDL_JOYBUTTONDOWN)
            m_code_state |= bit;
        else
            m_code_state &= uint16_t(~bit);
    }
    if (m_code_state == 0) {
        for (uint32_t i = 0; i < 4; ++i)
            GAMEPORT_SetButton(i / 2, i % 2, false);
        return false;
    }
    const int code = __builtin_ctz(m_code_state);
    GAMEPORT_SetButton(0, 0, code & 1);
    GAMEPORT_SetButton(0, 1, code & 2);
    GAMEPORT_SetButton(1, 0, code & 4);
    GAMEPORT_SetButton(1, 1, code & 8);
    return false;
}

void CCHBindGroup::TransferJoystickState()
{
    PollHostJoystick();
    TransferFourAxes(4);
    const MapperStickState& stick = mapper_virtual_sticks[0];
    uint16_t code = 15;
    for (uint64_t hat = 0; hat < std::min<uint64_t>(m_host_hats, 2); ++hat) {
        const uint8_t flags = HatFlags(stick, hat);
        if (flags & 1)
            code = std::min(code, CH_HAT_CODES[hat][0]);
        if (flags & 4)
            code = std::min(code, CH_HAT_CODES[hat][1]);
        if (flags & 2)
            code = std::min(code, CH_HAT_CODES[hat][2]);
        if (flags & 8)
            code = std::min(code, CH_HAT_CODES[hat][3]);
    }
    bool pressed[MAX_BUTTON_LISTS] = {};
    FoldVirtualButtons(stick, pressed);
    for (int i = 0; i < 6; ++i) {
        if (pressed[i])
            code = std::min(code, CH_BUTTON_CODES[i]);
    }
    GAMEPORT_SetButton(0, 0, !(code & 8));
    GAMEPORT_SetButton(0, 1, !(code & 4));
    GAMEPORT_SetButton(1, 0, !(code & 2));
    GAMEPORT_SetButton(1, 1, !(code & 1));
}
