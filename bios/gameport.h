// bios/gameport.h -- what the system BIOS reads of the joystick port for
// int 15h AH=84h.
#pragma once

#include <cstdint>

// Stick 0 or 1 is present; false for other numbers.
bool GAMEPORT_StickEnabled(uint32_t stick);
// A stick's position, -1.0 to 1.0; 0.0 for other stick numbers.
float GAMEPORT_AxisX(uint32_t stick);
float GAMEPORT_AxisY(uint32_t stick);
