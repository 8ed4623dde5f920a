// bios/mouse.h -- what the video BIOS asks of the mouse driver around mode
// sets and font loads.
#pragma once

// Takes the mouse cursor off the screen and marks it hidden.
void MOUSE_PrepareModeChange();
// Sets the coordinate range, cursor defaults and row limit for the mode byte
// at 449h.
void MOUSE_AdaptToNewMode();
