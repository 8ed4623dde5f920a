// bios/mouse.h -- what the video BIOS and the system BIOS ask of the mouse
// driver: mode sets and font loads, and the PS/2 pointing-device services of
// int 15h AH=C2h.
#pragma once

#include <cstdint>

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
