// frontend/host_joystick.h -- the host's joysticks as the mapper reads them:
// counts, names, opening, the state of buttons, axes and hats, the update of
// that state and whether SDL reports joystick events. SDL's joystick calls sit
// behind this one interface, so tests put a joystick of their own in its place.
#pragma once

#include <cstdint>

// An open host joystick (SDL_Joystick for the real one).
struct HostStick;

class HostJoysticks {
public:
    virtual ~HostJoysticks() = default;
    virtual int Count() = 0;
    virtual const char* Name(int index) = 0;
    // Null when the joystick cannot be opened.
    virtual HostStick* Open(int index) = 0;
    virtual void Close(HostStick* stick) = 0;
    virtual int Axes(HostStick* stick) = 0;
    virtual int Buttons(HostStick* stick) = 0;
    virtual int Hats(HostStick* stick) = 0;
    virtual bool ButtonDown(HostStick* stick, int button) = 0;
    virtual int16_t Axis(HostStick* stick, int axis) = 0;
    virtual uint8_t Hat(HostStick* stick, int hat) = 0; // SDL_HAT_* bits
    // Reads the joysticks' state anew (before a poll).
    virtual void Update() = 0;
    // enable: host joystick events reach the event queue (SDL_JoystickEventState).
    virtual void SetEventsEnabled(bool enable) = 0;
};

// SDL's joysticks unless replaced.
HostJoysticks& HOST_Joysticks();
// nullptr: SDL's again. The caller keeps ownership.
void HOST_SetJoysticks(HostJoysticks* joysticks);
