#include "frontend/console.h"

#include <cstdarg>
#include <cstdio>

void CONSOLE_PrintLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fputc('\n', stdout);
    fflush(stdout);
}
