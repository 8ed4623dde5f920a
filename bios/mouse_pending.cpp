// Stand-ins for the mouse driver until it is built: without a driver there is
// no cursor to hide or range to adapt, and no pointing device whose reports
// could be turned on (the BIOS answers that with its interface error). Weak:
// the real definitions replace them.
#include "bios/mouse.h"

__attribute__((weak)) void MOUSE_PrepareModeChange() { }

__attribute__((weak)) void MOUSE_AdaptToNewMode() { }

__attribute__((weak)) bool MOUSE_EnablePs2Reporting(bool enable)
{
    return !enable;
}

__attribute__((weak)) void MOUSE_SetPs2Handler(uint16_t /*segment*/, uint16_t /*offset*/) { }

__attribute__((weak)) void MOUSE_HostMotion(
    float /*rel_x*/, float /*rel_y*/, float /*abs_x*/, float /*abs_y*/, bool /*captured*/)
{
}

__attribute__((weak)) void MOUSE_HostButtonDown(int /*button*/) { }

__attribute__((weak)) void MOUSE_HostButtonUp(int /*button*/) { }
