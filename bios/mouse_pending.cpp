// Stand-ins for the mouse driver until it is built: without a driver there is
// no cursor to hide or range to adapt. Weak: the real definitions replace them.
#include "bios/mouse.h"

__attribute__((weak)) void MOUSE_PrepareModeChange() { }

__attribute__((weak)) void MOUSE_AdaptToNewMode() { }
