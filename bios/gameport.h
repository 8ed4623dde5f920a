// bios/gameport.h -- the PC game port at 201h: two sticks with two axes and two
// buttons each, fed by the front end's mapper through the setters, read by
// guest programs through the port and by int 15h AH=84h through the getters.
#pragma once

#include <cstdint>

class Section;

// The "joysticktype" setting; the mapper replaces JOYKIND_AUTO by the kind it
// finds on the host.
enum JoystickKind : uint8_t {
    JOYKIND_NONE = 0,
    JOYKIND_AUTO = 1,
    JOYKIND_2AXIS = 2,
    JOYKIND_4AXIS = 3,
    JOYKIND_4AXIS_2 = 4,
    JOYKIND_FCS = 5,
    JOYKIND_CH = 6,
};

extern JoystickKind gameport_type;
extern bool gameport_autofire;    // "autofire", used by the mapper
extern bool gameport_swap34;      // "swap34": stick 1's axes exchanged
extern bool gameport_button_wrap; // "buttonwrap", used by the mapper

// Text of "joysticktype", compared without regard to case; unknown text is auto.
JoystickKind GAMEPORT_KindFromText(const char* text);

// Setters: a stick above 1 or a button above 1 is ignored.
void GAMEPORT_SetStickEnabled(uint32_t stick, bool enabled);
void GAMEPORT_SetButton(uint32_t stick, uint32_t button, bool pressed);
// position -1.0 (left, up) to 1.0, 0.0 centre.
void GAMEPORT_SetAxisX(uint32_t stick, float position);
void GAMEPORT_SetAxisY(uint32_t stick, float position);

// Getters: false or 0.0 for a stick or button number above 1.
bool GAMEPORT_StickEnabled(uint32_t stick);
bool GAMEPORT_ButtonDown(uint32_t stick, uint32_t button);
float GAMEPORT_AxisX(uint32_t stick);
float GAMEPORT_AxisY(uint32_t stick);

// Shut-down function of the "joystick" section: port 201h is detached.
void GAMEPORT_Shutdown(Section* section);
