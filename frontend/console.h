// frontend/console.h -- the program's log: one line per call on standard output.
#pragma once

#include <cstdarg>

// Formats one line (printf style), appends a line feed and writes it to standard
// output, which is the log of the whole program.
void CONSOLE_PrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments already gathered, for a module's own logging
// function that decides first whether the line is shown.
void CONSOLE_PrintLineV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
