// The mouse driver in the real program's window: an Xvfb server of the
// test's own, the pointer moved and clicked with xdotool as a user does, and
// a DOS program (tests/guest/dos/mousewin.asm) that shows the driver's cursor
// and writes every change of int 33h AX=03h into a file, then the first press
// that AX=05h counts. "autolock" is off,
// so the pointer is not captured and the driver follows its position over
// the frame.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/xvfb_server.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

TEST(MouseWindow, TheGuestSeesThePointerMoveAndTheButtonPress)
{
    XvfbServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    TempFolder home;
    home.Write("quarvo.conf", "[sdl]\nautolock=false\n");
    const std::string programs = home.File("dos");
    ASSERT_EQ(RunCommand("mkdir '" + programs + "' && cp '" QUARVO_GUEST_DIR "/dos/mousewin.com' '"
                  + programs + "/'")
                  .status,
        0);
    const std::string x = "DISPLAY=" + server.Display() + " ";
    // Once the caption names the DOS program, which then reads the mouse.
    const std::string script = "for i in $(seq 600); do " + x
        + "xdotool search --name 'Program: *MOUSEWIN' >/dev/null 2>&1 && break; sleep 0.1; done; "
          "W=$("
        + x + "xdotool search --name '^Quarvo SVN' | head -1); " + x
        + "xdotool mousemove --window $W 100 100; sleep 0.5; " + x
        + "xdotool mousemove --window $W 300 200; sleep 0.5; " + x + "xdotool click 1";
    ASSERT_EQ(RunCommand("(" + script + ") >/dev/null 2>&1 &").status, 0);

    ChildOptions options;
    options.argv = {QUARVO_BINARY_DIR "/quarvo", "-conf", home.File("quarvo.conf"), "-c",
        "mount c '" + programs + "'", "-c", "c:", "-c", "mousewin > MOUSE.TXT", "-exit"};
    options.env = {"HOME=" + home.Path(), "DISPLAY=" + server.Display(), "SDL_VIDEODRIVER=x11",
        "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME",
        // The host's X libraries keep memory until exit, which is not this
        // program's to free.
        "ASAN_OPTIONS=detect_leaks=0"};
    options.folder = home.Path();
    options.deadline_seconds = 90;
    const ChildResult run = RunChild(options);
    ASSERT_FALSE(run.hung) << run.out;
    EXPECT_EQ(run.status, 0) << run.out;

    const CommandRun file = RunCommand("cat '" + programs + "/MOUSE.TXT'");
    ASSERT_EQ(file.status, 0) << run.out;
    const std::vector<std::string> lines = Lines(file.out);
    ASSERT_GE(lines.size(), 3u) << file.out;
    EXPECT_EQ(lines.front(), "B=0000 X=0140 Y=0060") << "the centre after the reset";
    bool moved = false;
    for (const std::string& line : lines) {
        if (line.rfind("B=0000", 0) == 0 && line != lines.front())
            moved = true;
    }
    EXPECT_TRUE(moved) << file.out;
    // The click came after the second move, so where it happened is where
    // that move left the pointer.
    ASSERT_EQ(lines.back().substr(0, 6), "press ") << file.out;
    EXPECT_EQ(lines.back().substr(6), lines[lines.size() - 2].substr(7)) << file.out;
}

} // namespace
