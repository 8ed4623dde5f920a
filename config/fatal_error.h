// config/fatal_error.h -- the two ways a run unwinds to main: the fatal error,
// the one way any part of the system ends the run for a state it does not
// support, and the quit request.
#pragma once

#include <exception>
#include <string>

// The message of the last fatal error: at most 1022 characters, a line feed and
// the terminator.
extern char fatal_error_text[1024];

// Raised by UTIL_FatalError. It carries its own copy of the text, so a later
// fatal error cannot change a message that is still being handled.
class FatalError final : public std::exception {
public:
    explicit FatalError(std::string text)
        : m_text(std::move(text))
    {
    }
    const char* what() const noexcept override { return m_text.c_str(); }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Formats the message (printf style) into fatal_error_text, appends a line feed
// and raises it as a FatalError. Never returns.
[[noreturn]] void UTIL_FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The quit request: unwinds every run loop up to main, which ends the run in
// order. 1 from the quit hot keys and Left-Alt+Q, 0 for a closed window or a
// termination signal.
struct QuitRequest {
    int code;
};
