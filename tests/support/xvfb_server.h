// tests/support/xvfb_server.h -- an X server of the test's own (Xvfb, on a
// display number it picks itself), for tests of the real window. It is
// started with the object and stopped, by its own process id, with it.
#pragma once

#include <string>
#include <sys/types.h>

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
