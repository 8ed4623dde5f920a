/*
 * Formats each log line into a fixed stack buffer and flushes it at once, so it is out before an
 * abrupt end. The plain and the limited printer both go through CONSOLE_PrintLineV, which writes
 * nothing while gfx_state.console_output_lost is set; the terminate handler logs by the same
 * route.
 */
#include "frontend/console.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <unistd.h>

#include "frontend/gfx_state.h"

void CONSOLE_PrintLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CONSOLE_PrintLineV(format, args);
    va_end(args);
}

void CONSOLE_PrintLimitedV(
    uint32_t& count, uint32_t limit, const char* source, const char* format, va_list args)
{
    if (count > limit)
        return;
    // With limit 3, calls 1 to 3 print and call 4 raises count to 4 and prints the notice; count
    // then stays at 4, so it cannot wrap.
    if (++count > limit)
        CONSOLE_PrintLine("%s: further messages of this kind are not shown", source);
    else
        CONSOLE_PrintLineV(format, args);
}

void CONSOLE_PrintLineV(const char* format, va_list args)
{
    // One line of at most 510 characters of text; longer text is cut.
    char line[512];
    const int written = vsnprintf(line, sizeof(line) - 1, format, args);
    // vsnprintf returns the uncut length: 600 characters give 600, clamped to 510 to leave room
    // for the line feed and the zero.
    size_t length = written < 0 ? 0 : size_t(written);
    if (length > sizeof(line) - 2)
        length = sizeof(line) - 2;
    line[length] = '\n';
    line[length + 1] = 0;
    if (gfx_state.console_output_lost)
        return;
    std::fputs(line, stdout);
    std::fflush(stdout);
}

namespace {
int uncaught_exception_status = 1;
}

void CONSOLE_EndOnUncaughtException(int status)
{
    uncaught_exception_status = status;
    std::set_terminate([] {
        const char* text = "an exception nothing handled";
        try {
            if (const std::exception_ptr error = std::current_exception())
                std::rethrow_exception(error);
        } catch (const std::exception& error) {
            text = error.what();
        } catch (...) {
        }
        CONSOLE_PrintLine("Exit to error: %s", text);
        std::fflush(nullptr);
        // _exit runs no exit handlers or static destructors, hence the flush before it.
        _exit(uncaught_exception_status);
    });
}
