// The host's joysticks through SDL 1.2.
#include "frontend/host_joystick.h"

#include <SDL.h>

namespace {
// Undoes the cast made in Open: HostStick has no definition here, so the pointer is only a typed
// disguise for SDL's own. A handle opened by a replacement object must not be passed to these
// methods.
SDL_Joystick* Sdl(HostStick* stick)
{
    return reinterpret_cast<SDL_Joystick*>(stick);
}

class SdlJoysticks final : public HostJoysticks {
public:
    int Count() override { return SDL_NumJoysticks(); }
    const char* Name(int index) override
    {
        // SDL gives null for a joystick it has no name for; the empty string lets callers use the
        // result as text unchecked.
        const char* name = SDL_JoystickName(index);
        return name ? name : "";
    }
    HostStick* Open(int index) override
    {
        return reinterpret_cast<HostStick*>(SDL_JoystickOpen(index));
    }
    void Close(HostStick* stick) override { SDL_JoystickClose(Sdl(stick)); }
    int Axes(HostStick* stick) override { return SDL_JoystickNumAxes(Sdl(stick)); }
    int Buttons(HostStick* stick) override { return SDL_JoystickNumButtons(Sdl(stick)); }
    int Hats(HostStick* stick) override { return SDL_JoystickNumHats(Sdl(stick)); }
    bool ButtonDown(HostStick* stick, int button) override
    {
        return SDL_JoystickGetButton(Sdl(stick), button) != 0;
    }
    int16_t Axis(HostStick* stick, int axis) override
    {
        return SDL_JoystickGetAxis(Sdl(stick), axis);
    }
    uint8_t Hat(HostStick* stick, int hat) override { return SDL_JoystickGetHat(Sdl(stick), hat); }
    void Update() override { SDL_JoystickUpdate(); }
    void SetEventsEnabled(bool enable) override
    {
        // With events ignored, SDL refreshes the joystick state only through Update.
        SDL_JoystickEventState(enable ? SDL_ENABLE : SDL_IGNORE);
    }
};

SdlJoysticks sdl_joysticks;
HostJoysticks* joysticks = &sdl_joysticks;
} // namespace

HostJoysticks& HOST_Joysticks()
{
    return *joysticks;
}

void HOST_SetJoysticks(HostJoysticks* replacement)
{
    // Only the pointer is stored, so a replacement must outlive its use here. References fetched
    // earlier from HOST_Joysticks still name the previous object.
    joysticks = replacement ? replacement : &sdl_joysticks;
}
