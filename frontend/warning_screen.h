// frontend/warning_screen.h -- a warning shown in a window before the
// configuration or mapper file is erased from the command line.
#pragma once

#include <string>
#include <vector>

// Writes the text to standard output, then draws it for 12 seconds in a
// window (starting SDL's video itself when needed); gives up quietly when no
// window can be had.
void GFX_ShowWarningScreen(const char* text);

// The screen lines of a warning: each ends at its first line feed or at the
// last blank at or before column 50, whichever comes first; the character at
// the break is dropped.
std::vector<std::string> GFX_BreakWarningText(const std::string& text);
