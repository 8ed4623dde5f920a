// bios/mouse.h -- what the video BIOS, the system BIOS and the front end ask
// of the mouse driver: mode sets and font loads, the PS/2 pointing-device
// services of int 15h AH=C2h, and the host mouse.
#pragma once

#include <cstdint>

class Section;

// Takes the mouse cursor off the screen and marks it hidden.
void MOUSE_PrepareModeChange();
// Sets the coordinate range, cursor defaults and row limit for the mode byte
// at 449h.
void MOUSE_AdaptToNewMode();

// Turns the PS/2 reporting path on or off; false when it cannot be turned on
// (no handler installed).
bool MOUSE_EnablePs2Reporting(bool enable);
// The guest's PS/2 packet handler; 0000:0000 removes it.
void MOUSE_SetPs2Handler(uint16_t segment, uint16_t offset);

// Host mouse motion: relative values already scaled by the sensitivity, the
// absolute position 0..1 over the frame. Captured: the pointer moves by the
// relative values, otherwise to the absolute position.
void MOUSE_HostMotion(float rel_x, float rel_y, float abs_x, float abs_y, bool captured);
// button: 0 left, 1 right, 2 middle; other numbers are ignored.
void MOUSE_HostButtonDown(int button);
void MOUSE_HostButtonUp(int button);

// Init function (machine/init_functions.h): MOUSE_Startup(Section*). Its
// shut-down, with the machine's: the driver stops following the video BIOS.
void MOUSE_Shutdown(Section* section);
