// Capture hot keys in the real program under an Xvfb server of the test's
// own: Alt+S in the window writes a screenshot into TALU_SCREENSHOTS_DIR that
// pngcheck accepts. (Ctrl+Alt+F5 and Ctrl+Alt+F8 are the X server's own
// screen-switch keys, which it keeps from the window; their handlers are
// tested through the capture module itself.)
#include <dirent.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/xvfb_server.h"

namespace {

std::vector<std::string> Pngs(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name).ends_with(".png"))
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST(CaptureWindow, AltSWritesAScreenshot)
{
    XvfbServer server;
    ASSERT_FALSE(server.Display().empty());
    TempFolder home;
    const std::string shots = home.File("shots");
    ASSERT_EQ(RunCommand("mkdir '" + shots + "'").status, 0);
    home.Write("quarvo.conf", "[quarvo]\ncaptures=" + home.File("capture") + "\n");
    // Once the window is there, Alt+S; the run is ended when the screenshot is logged.
    const std::string keys = "DISPLAY=" + server.Display()
        + " timeout 60 xdotool search --sync --name '^Quarvo SVN' >/dev/null 2>&1; sleep 1; "
          "DISPLAY="
        + server.Display() + " xdotool key alt+s";
    ASSERT_EQ(RunCommand("(" + keys + ") >/dev/null 2>&1 &").status, 0);
    ChildOptions options;
    options.argv = {QUARVO_BINARY_DIR "/quarvo", "-conf", home.File("quarvo.conf")};
    options.env = {"HOME=" + home.Path(), "DISPLAY=" + server.Display(), "SDL_VIDEODRIVER=x11",
        "SDL_AUDIODRIVER=dummy", "TALU_SCREENSHOTS_DIR=" + shots, "XDG_CONFIG_HOME",
        // The host's X libraries keep memory until exit, which is not this
        // program's to free.
        "ASAN_OPTIONS=detect_leaks=0"};
    options.folder = home.Path();
    options.signal_when = "[TALU] Screenshot: ";
    options.deadline_seconds = 90;
    const ChildResult run = RunChild(options);
    EXPECT_FALSE(run.hung) << run.out;
    EXPECT_TRUE(run.signal_sent) << run.out;
    EXPECT_EQ(run.status, 0) << run.out;

    const std::vector<std::string> files = Pngs(shots);
    ASSERT_EQ(files.size(), 1u) << run.out;
    const CommandRun check = RunCommand("pngcheck -vt '" + shots + "/" + files[0] + "' 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("640 x 400 image"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
}

} // namespace
