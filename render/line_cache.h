// render/line_cache.h -- the render pipeline's own line handlers: lines of a
// frame that is not drawn, lines only kept in the cache, lines forced to count
// as changed, and the comparison that opens the output at the first changed
// line of a frame.
#pragma once

#include <cstdint>

// Outside frames, in skipped frames and after the output could not be opened.
void RENDER_IgnoreLine(const uint8_t* line);
// Copies the line into the cache only (the rest of a frame whose output was
// rebuilt); a null line is skipped.
void RENDER_StoreLineOnly(const uint8_t* line);
// Stores the line's complement into the cache, so that the line function that
// follows finds every pixel changed and writes the whole line.
void RENDER_ForceLineChanged(const uint8_t* line);
// The first handler of an ordinary frame: unchanged lines (a null line counts
// as one) only grow the first run of the changed-lines list; the first changed
// line opens the output and hands itself and every later line of the frame to
// render_state.line_handler.
void RENDER_CompareLine(const uint8_t* line);
