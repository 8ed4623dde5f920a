// Stand-in for the joystick port until it is built: no stick is present, so
// int 15h AH=84h answers as on a machine without a game port adapter. Weak:
// the real definitions replace them.
#include "bios/gameport.h"

__attribute__((weak)) bool GAMEPORT_StickEnabled(uint32_t /*stick*/)
{
    return false;
}

__attribute__((weak)) float GAMEPORT_AxisX(uint32_t /*stick*/)
{
    return 0.0f;
}

__attribute__((weak)) float GAMEPORT_AxisY(uint32_t /*stick*/)
{
    return 0.0f;
}
