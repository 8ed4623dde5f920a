// frontend/console.h -- the program's log: one line per call on standard output.
#pragma once

// Formats one line (printf style), appends a line feed and writes it to standard
// output, which is the log of the whole program.
void CONSOLE_PrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
