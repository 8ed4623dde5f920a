// video/vga_frames.h -- frames and lines on the emulated clock. A frame timer
// replays the beam: once per frame it latches the display start and panning,
// raises the retrace interrupts and begins a render frame; line events then
// hand one drawn line after the other to the render pipeline. Nothing is
// drawn when the guest writes video memory.
#pragma once

#include <cstdint>

// The frame start; re-arms itself every frame period (timed-event handler).
void VGA_VerticalTimer(uintptr_t value);
// Line events: a batch of `lines` lines (SVGA and Hercules), or one line
// (the other adapters; the EGA form adds the pixel panning to every line).
void VGA_LineBatchEvent(uintptr_t lines);
void VGA_OneLineEvent(uintptr_t value);
void VGA_OneEgaLineEvent(uintptr_t value);
// The line compare was reached: the rest of the frame restarts its rows.
void VGA_ApplySplitScreen();
// Latches of the display start with the byte panning, and of the pixel panning.
void VGA_CaptureStartAddress(uintptr_t value);
void VGA_CapturePanning(uintptr_t value);
// The vertical retrace interrupt, where CRTC 11h enables it (IRQ 9 on the EGA).
void VGA_RetraceInterruptEvent(uintptr_t value);
// IRQ 5 around the vertical retrace of the Tandy and PCjr: 1 raises, 0 lowers.
void VGA_TandyRetraceIrq(uintptr_t raise);

// Abandons the frame being drawn.
void VGA_StopDrawing();
// Suspends frame drawing (no frame begins, no source is defined) or resumes it,
// which defines the source again.
void VGA_SetDrawingSuspended(bool suspended);
// Attribute bit 7 of text means blink (on) or bright background (off).
void VGA_SetBlinking(uint32_t enabled);
