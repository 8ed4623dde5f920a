// Capture hot keys in the real program under an Xvfb server of the test's
// own, pressed with xdotool as a user presses them: Alt+S writes a screenshot
// that pngcheck accepts into TALU_SCREENSHOTS_DIR, or the captures folder
// without it; Ctrl+Alt+F5 twice writes an AVI file ffprobe reads and
// Ctrl+Alt+F8 twice arms and disarms raw MIDI capture; Ctrl+F6 around a DOS
// program's tone writes a WAV file holding it. The X server's keyboard map
// binds Ctrl+Alt+F1..F12 to switching virtual terminals and keeps those keys
// from every window: for Ctrl+Alt+F5 the test's own server gets the map
// without them first ("srvrkeys:none"), as a desktop does that leaves the
// keys to its programs; Ctrl+Shift+F5 records on the map as it comes.
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/run_command.h"
#include "support/speaker_tone.h"
#include "support/temp_folder.h"
#include "support/xvfb_server.h"

namespace {

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& extension)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name).ends_with(extension))
                names.push_back(folder + "/" + entry->d_name);
        closedir(dir);
    }
    return names;
}

// About two seconds of the shell's 640 x 400 text picture, in ZMBV, that
// ffprobe and ffmpeg read without a complaint.
void ExpectVideoOfTheShell(const std::string& path)
{
    const CommandRun probe = RunCommand("ffprobe -v error -select_streams v -show_entries "
                                        "stream=codec_name,width,height,nb_frames -of csv=p=0 '"
        + path + "' 2>&1");
    ASSERT_EQ(probe.status, 0) << probe.out;
    EXPECT_EQ(probe.out.rfind("zmbv,640,400,", 0), 0u) << probe.out;
    EXPECT_GT(std::atoi(probe.out.substr(13).c_str()), 10) << "frames of 2 s: " << probe.out;
    const CommandRun check = RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "");
}

class CaptureWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_server.Display().empty()) << "Xvfb did not start";
        m_home.Write("quarvo.conf", "[quarvo]\ncaptures=" + Captures() + "\n");
    }
    std::string Captures() const { return m_home.File("capture"); }
    std::string X(const std::string& command) const
    {
        return "DISPLAY=" + m_server.Display() + " " + command;
    }
    // Runs quarvo in the window while the shell script presses keys, once
    // the shell has made the folder READY with its first command (the hot
    // keys are bound before the machine starts); the run is ended once its
    // output holds `last_line`.
    ChildResult Run(const std::string& keys, const std::string& last_line,
        const std::vector<std::string>& arguments = {},
        const std::vector<std::string>& environment = {})
    {
        const std::string ready = m_home.File("READY");
        EXPECT_EQ(RunCommand("rm -rf '" + ready + "'").status, 0);
        const std::string script
            = "for i in $(seq 600); do [ -d '" + ready + "' ] && break; sleep 0.1; done; " + keys;
        EXPECT_EQ(RunCommand("(" + script + ") >/dev/null 2>&1 &").status, 0);
        ChildOptions options;
        options.argv = {QUARVO_BINARY_DIR "/quarvo", "-conf", m_home.File("quarvo.conf"), "-c",
            "mount r '" + m_home.Path() + "'", "-c", "md r:\\ready"};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.env = {"HOME=" + m_home.Path(), "DISPLAY=" + m_server.Display(),
            "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "XDG_CONFIG_HOME",
            // The host's X libraries keep memory until exit, which is not this
            // program's to free.
            "ASAN_OPTIONS=detect_leaks=0"};
        options.env.insert(options.env.end(), environment.begin(), environment.end());
        options.folder = m_home.Path();
        options.signal_when = last_line;
        options.deadline_seconds = 90;
        const ChildResult run = RunChild(options);
        EXPECT_FALSE(run.hung) << run.out;
        EXPECT_TRUE(run.signal_sent) << run.out;
        EXPECT_EQ(run.status, 0) << run.out;
        return run;
    }

    XvfbServer m_server;
    TempFolder m_home;
};

TEST_F(CaptureWindow, AltSWritesAScreenshot)
{
    const std::string shots = m_home.File("shots");
    ASSERT_EQ(RunCommand("mkdir '" + shots + "'").status, 0);
    struct Case {
        std::vector<std::string> environment;
        std::string folder;
        const char* why;
    };
    const Case cases[] = {
        {{"TALU_SCREENSHOTS_DIR=" + shots}, shots, "the launcher's folder"},
        {{"TALU_SCREENSHOTS_DIR"}, Captures(), "the captures folder, made on first use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ChildResult run
            = Run(X("xdotool key alt+s"), "[TALU] Screenshot: ", {}, c.environment);

        const std::vector<std::string> files = FilesEndingIn(c.folder, ".png");
        ASSERT_EQ(files.size(), 1u) << run.out;
        const CommandRun check = RunCommand("pngcheck -vt '" + files[0] + "' 2>&1");
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find("640 x 400 image"), std::string::npos) << check.out;
        EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
    }
}

TEST_F(CaptureWindow, CtrlAltF5RecordsVideoAndCtrlAltF8ArmsRawMidi)
{
    const CommandRun keymap = RunCommand(X("setxkbmap -option srvrkeys:none 2>&1"));
    ASSERT_EQ(keymap.status, 0) << keymap.out;
    const std::string last = "Stopped capturing raw midi before any data arrived.\n";
    const ChildResult run
        = Run(X("xdotool key ctrl+alt+F5; sleep 2; ") + X("xdotool key ctrl+alt+F5; ")
                + X("xdotool key ctrl+alt+F8; sleep 0.5; ") + X("xdotool key ctrl+alt+F8"),
            last);

    const std::vector<std::string> videos = FilesEndingIn(Captures(), ".avi");
    ASSERT_EQ(videos.size(), 1u) << run.out;
    const size_t started = run.out.find("Capturing Video to " + videos[0] + "\n");
    const size_t stopped = run.out.find("Stopped capturing video.\n");
    const size_t armed
        = run.out.find("Preparing for raw midi capture, will start with first data.\n");
    const size_t disarmed = run.out.find(last);
    ASSERT_NE(started, std::string::npos) << run.out;
    EXPECT_LT(started, stopped) << run.out;
    EXPECT_LT(stopped, armed) << run.out;
    EXPECT_LT(armed, disarmed) << run.out;
    EXPECT_TRUE(FilesEndingIn(Captures(), ".mid").empty()) << "no MIDI data, no file";

    ExpectVideoOfTheShell(videos[0]);
}

TEST_F(CaptureWindow, CtrlShiftF5RecordsVideoOnTheDefaultKeyMap)
{
    const ChildResult run
        = Run(X("xdotool key ctrl+shift+F5; sleep 2; ") + X("xdotool key ctrl+shift+F5"),
            "Stopped capturing video.\n");
    const std::vector<std::string> videos = FilesEndingIn(Captures(), ".avi");
    ASSERT_EQ(videos.size(), 1u) << run.out;
    EXPECT_NE(run.out.find("Capturing Video to " + videos[0] + "\n"), std::string::npos) << run.out;
    ExpectVideoOfTheShell(videos[0]);
}

// Ctrl+F6 while the program waits for its cue (tests/guest/dos/speakgo.asm:
// the file GO, made once the capture file exists), Ctrl+F6 again once it
// says it is done (the file DONE).
TEST_F(CaptureWindow, CtrlF6RecordsTheToneOfADosProgram)
{
    const std::string programs = m_home.File("dos");
    ASSERT_EQ(RunCommand("mkdir '" + programs + "' && cp '" QUARVO_GUEST_DIR "/dos/speakgo.com' '"
                  + programs + "/'")
                  .status,
        0);
    auto wait_for = [](const std::string& pattern) {
        return "for i in $(seq 600); do ls " + pattern
            + " >/dev/null 2>&1 && break; sleep 0.1; done; ";
    };
    const ChildResult run = Run(X("xdotool key ctrl+F6; ") + wait_for("'" + Captures() + "'/*.wav")
            + "touch '" + programs + "/GO'; " + wait_for("'" + programs + "/DONE'")
            + X("xdotool key ctrl+F6"),
        "Stopped capturing wave output.\n",
        {"-c", "mount c '" + programs + "'", "-c", "c:", "-c", "speakgo"});

    const std::vector<std::string> waves = FilesEndingIn(Captures(), ".wav");
    ASSERT_EQ(waves.size(), 1u) << run.out;
    EXPECT_NE(run.out.find("Capturing Wave Output to " + waves[0] + "\n"), std::string::npos)
        << run.out;
    const CommandRun soxi = RunCommand("soxi '" + waves[0] + "' 2>&1");
    ASSERT_EQ(soxi.status, 0) << soxi.out;
    EXPECT_NE(soxi.out.find("Channels       : 2\n"), std::string::npos) << soxi.out;
    EXPECT_NE(soxi.out.find("Sample Rate    : 44100\n"), std::string::npos) << soxi.out;
    const SpeakerTone tone = SPEAKER_MeasureTone(SPEAKER_LeftSide(SPEAKER_ReadWave(waves[0])));
    ASSERT_TRUE(tone.found) << run.out;
    EXPECT_NEAR(tone.frequency, 1000.15, 0.1);
    EXPECT_NEAR(double(tone.end - tone.start) / 44100.0, 1.0, 0.002);
}

} // namespace
