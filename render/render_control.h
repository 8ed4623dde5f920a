// render/render_control.h -- what the front end and the mapper reach of the
// render pipeline: the output's events, the frame-skip hot keys and the
// rebuild of the scaler and output for the current source.
#pragma once

#include "frontend/output.h"

// Given to GFX_ConfigureOutput: the output was re-created (reset), goes away
// (halt) or must be drawn whole with the next frame (repaint).
void RENDER_HandleOutputEvent(GfxCallbackKind kind);

// Hot keys: one frame more or fewer skipped between two drawn frames (0-10).
void RENDER_FrameSkipUp(bool pressed);
void RENDER_FrameSkipDown(bool pressed);

// Chooses the scaler for the current source and settings, creates the output
// and prepares the next frame to redraw everything.
void RENDER_Rebuild();
