#include "config/fatal_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

char fatal_error_text[1024];

void UTIL_FatalError(const char* format, ...)
{
    // 1022 characters at most, so the line feed and the terminator always fit.
    va_list args;
    va_start(args, format);
    vsnprintf(fatal_error_text, 1023, format, args);
    va_end(args);
    const size_t length = strlen(fatal_error_text);
    fatal_error_text[length] = '\n';
    fatal_error_text[length + 1] = '\0';
    throw FatalError(fatal_error_text);
}
