// frontend/console.h -- the program's log: one line per call on standard output.
#pragma once

#include <cstdarg>
#include <cstdint>

// Formats one line (printf style), appends a line feed and writes it to standard
// output, which is the log of the whole program.
void CONSOLE_PrintLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments already gathered, for a module's own logging
// function that decides first whether the line is shown.
void CONSOLE_PrintLineV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// One line of a kind of message a guest can repeat without end; `count`
// counts the kind's calls. The first `limit` lines are shown, the next call
// writes "<source>: further messages of this kind are not shown" instead, and
// later calls write nothing.
void CONSOLE_PrintLimitedV(uint32_t& count, uint32_t limit, const char* source, const char* format,
    va_list args) __attribute__((format(printf, 4, 0)));

// From now on an exception that reaches std::terminate (a fatal error raised
// where nothing may throw: a destructor, a function that promised not to) is
// logged as "Exit to error: <its text>" and ends the process with `status`
// instead of an abort. It can no longer have the orderly shut-down.
void CONSOLE_EndOnUncaughtException(int status);
