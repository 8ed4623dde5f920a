// frontend/mapper_joystick.h -- the joystick bind groups: each polls one host
// joystick, fires the binds of its buttons, axis directions and hat
// directions, and every 20 ms copies the mapper's virtual joystick into the
// emulated game port, wired as the "joysticktype" asks (two sticks, a four-axis
// stick, a flight-control stick with its hat, a CH stick with coded buttons).
#pragma once

#include <cstdint>
#include <string>

#include <SDL.h>

#include "bios/gameport.h"
#include "frontend/mapper_binds.h"

struct HostStick;

// A host or virtual axis value (-32768..32767) as a game port position (-1..1).
inline float MAPPER_StickPosition(int16_t value)
{
    return float(value) * (1.0f / 32768.0f);
}

// Resolves JOYKIND_AUTO from the host's joysticks (written back to
// gameport_type, with its log line); remembers the host joystick count.
void MAPPER_ResolveJoystickType();
// The host joystick count found by the resolution (0 before it).
int MAPPER_HostJoystickCount();
// Forgets the polled groups and the host joystick count.
void MAPPER_ResetJoysticks();
// The joystick groups of gameport_type, after the keyboard group.
void MAPPER_AddJoystickGroups();

class CStickBindGroup : public CBindGroup {
public:
    static constexpr uint64_t MAX_AXES = 4;
    static constexpr uint64_t MAX_BUTTON_LISTS = 32;

    // A placeholder stands for emulated stick 1 without a host joystick of
    // its own: no lists, no host input, nothing to transfer.
    CStickBindGroup(uint64_t host_stick, uint64_t emulated_stick, bool placeholder = false);
    ~CStickBindGroup() override;

    CBind* BindFromConfig(char*& cursor) override;
    CBind* BindFromHostEvent(const SDL_Event& event) override;
    bool HandleHostEvent(const SDL_Event& event) override;
    const char* ConfigPrefix() const override { return m_prefix; }
    const char* DisplayPrefix() const override;

    // Polls the host joystick and hands the virtual joystick to the game port.
    virtual void TransferJoystickState();
    // Fires and releases the binds of the host joystick's inputs.
    void PollHostJoystick();

protected:
    // The group's own host stick's event, or none.
    bool OwnEvent(const SDL_Event& event) const;
    // The group's virtual stick's 8 buttons folded onto the wrap count.
    void FoldVirtualButtons(const struct MapperStickState& stick, bool pressed[]) const;
    // The value handed to the game port for emulated button i.
    bool WithAutofire(uint64_t button, bool pressed);
    // The four buttons of a four-axis stick: 0 and 1 on stick 0, 2 and 3 on stick 1.
    void TransferFourButtons();
    void TransferFourAxes(uint64_t axes);
    // Lists of all inputs, then what the group drives.
    CBindList m_positive[MAX_AXES], m_negative[MAX_AXES];
    CBindList m_buttons[MAX_BUTTON_LISTS];
    CBindList m_hats[4]; // hat 0: up, right, down, left
    uint64_t m_host_stick, m_emulated_stick;
    uint64_t m_host_axes = 0, m_host_buttons = 0, m_host_hats = 0;
    uint64_t m_emulated_axes = 2, m_emulated_buttons = 2, m_emulated_hats = 0;
    uint64_t m_wrap = 2, m_button_limit = 0, m_axis_limit = 0, m_hat_limit = 0;
    HostStick* m_stick = nullptr;
    char m_prefix[16];
    uint64_t m_autofire[MAX_BUTTON_LISTS] = {};
    bool m_previous_buttons[MAX_BUTTON_LISTS] = {};
    bool m_previous_positive[16] = {}, m_previous_negative[16] = {};
    uint8_t m_previous_hats[16] = {};
    bool m_placeholder;

    // The settings a subclass gives after the host joystick is opened.
    void UseFourAxes(uint64_t buttons, uint64_t hats);
};

class C4AxisBindGroup final : public CStickBindGroup {
public:
    C4AxisBindGroup(uint64_t host_stick, uint64_t emulated_stick);
    bool HandleHostEvent(const SDL_Event& event) override;
    void TransferJoystickState() override;
};

class CFCSBindGroup final : public CStickBindGroup {
public:
    explicit CFCSBindGroup(uint64_t host_stick);
    bool HandleHostEvent(const SDL_Event& event) override;
    void TransferJoystickState() override;

private:
    uint8_t m_previous_hat_flags = 0;
};

class CCHBindGroup final : public CStickBindGroup {
public:
    explicit CCHBindGroup(uint64_t host_stick);
    bool HandleHostEvent(const SDL_Event& event) override;
    void TransferJoystickState() override;

private:
    uint16_t m_code_state = 0; // host-event mode only
};

// Stick 1's Y position that the flight-control stick's hat flags give
// (1 up, 2 right, 4 down, 8 left); `current` is stick 1's Y now. False for a
// combination the hat cannot report.
bool MAPPER_FcsHatPosition(uint8_t flags, float current, float& position);

class CJAxisBind final : public CBind {
public:
    CJAxisBind(CBindList* list, const CBindGroup* group, uint64_t axis, bool positive);
    std::string ConfigText() const override;
    std::string DisplayText() const override;

private:
    const CBindGroup* m_group;
    uint64_t m_axis;
    bool m_positive;
};

class CJButtonBind final : public CBind {
public:
    CJButtonBind(CBindList* list, const CBindGroup* group, uint64_t button);
    std::string ConfigText() const override;
    std::string DisplayText() const override;

private:
    const CBindGroup* m_group;
    uint64_t m_button;
};

class CJHatBind final : public CBind {
public:
    // direction: exactly one of 1 up, 2 right, 4 down, 8 left.
    CJHatBind(CBindList* list, const CBindGroup* group, uint64_t hat, uint8_t direction);
    std::string ConfigText() const override;
    std::string DisplayText() const override;

private:
    const CBindGroup* m_group;
    uint64_t m_hat;
    uint8_t m_direction;
};
