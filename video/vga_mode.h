// video/vga_mode.h -- the adapter's drawing mode and the deferred re-setup of
// the display. Register writes never rebuild the picture at once: they ask for
// a re-setup, and a burst of writes causes one, timed from the first.
#pragma once

#include <cstdint>

#include "video/vga_mode_type.h"

// Delays of a deferred re-setup, in milliseconds.
constexpr uint32_t VGA_SETUP_DELAY_MS = 50;           // mode, clock and most register changes
constexpr uint32_t VGA_SETUP_NUDGE_DELAY_MS = 150;    // a small change of the vertical display end
constexpr float VGA_SETUP_FIRST_MODE_DELAY_MS = 5.0f; // while no mode is assigned

// Requests a run of VGA_ConfigureDisplay after `delay` ms (0: at once); while no
// mode is assigned it always waits 5 ms.
void VGA_ScheduleDrawSetup(uint32_t delay);
// The same, unless a re-setup is already pending.
void VGA_DeferDisplayUpdate(uint32_t delay);

// Sets the mode, re-maps guest memory and defers a re-setup (also when the
// mode does not change).
void VGA_AssignModeType(VgaModeType type);
// VGA_AssignModeType only when the mode changes.
void VGA_ChangeModeType(VgaModeType type);
// For a changed mode: sets it, re-maps guest memory and re-sets the display at
// once (Tandy and PCjr switching between their 4- and 16-colour modes).
void VGA_ApplyModeTypeImmediately(VgaModeType type);
// The mode the attribute and graphics registers describe; `enhanced` gives the
// SVGA forms of the planar and 256-colour modes (VMODE_LIN4, VMODE_LIN8).
VgaModeType VGA_ModeTypeFromRegisters(bool enhanced);
// Derives the mode from the attribute and graphics registers (or the chip's
// hook) and assigns it when it changed.
void VGA_DetectModeType();
