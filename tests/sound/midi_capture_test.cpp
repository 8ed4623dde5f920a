// Raw MIDI capture as MIDI output feeds it: bytes go through MIDI_FeedByte
// (running status, real-time bytes, a SysEx closed by F7h or by a status
// byte) into the capture module's standard MIDI file, which midicsv reads;
// and a capture folder that cannot take the file is retried, and logged, at
// most once per emulated second while the guest keeps playing.
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "frontend/capture.h"
#include "machine/init_functions.h"
#include "machine/pic_events.h"
#include "sound/midi.h"
#include "support/midi_recorder.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

extern const char* dos_running_program_name;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes on the wire, each group at its emulated millisecond.
struct Timed {
    uint64_t ms;
    Bytes bytes;
};

class MidiCapture : public testing::Test {
protected:
    void SetUp() override
    {
        pic_elapsed_ticks = 0;
        dos_running_program_name = "GAME";
    }
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        m_midi_section.reset();
        m_capture_section.reset(); // finishes an open capture file
        testing::internal::GetCapturedStdout();
        capture_active_flags.store(0);
        dos_running_program_name = "QUARVO";
    }
    // MIDI output on the recorder and the capture module writing into folder.
    void Start(const std::string& folder)
    {
        m_capture_section = std::make_unique<Section_prop>("quarvo");
        m_capture_section->DefinePath("captures", CHANGE_ALWAYS, "capture");
        m_capture_section->HandleLine("captures=" + folder);
        m_midi_section = MidiSection("default", "", "intelligent");
        testing::internal::CaptureStdout();
        CAPTURE_Startup(m_capture_section.get());
        MIDI_Startup(m_midi_section.get());
        testing::internal::GetCapturedStdout();
    }
    // Feeds the groups; returns what was logged meanwhile.
    static std::string Play(const std::vector<Timed>& stream)
    {
        testing::internal::CaptureStdout();
        for (const Timed& group : stream) {
            pic_elapsed_ticks = group.ms;
            for (const uint8_t b : group.bytes)
                MIDI_FeedByte(b);
        }
        return testing::internal::GetCapturedStdout();
    }
    static std::string PressKey()
    {
        testing::internal::CaptureStdout();
        CAPTURE_RawMidiKey(true);
        CAPTURE_RawMidiKey(false);
        return testing::internal::GetCapturedStdout();
    }

    MidiRecorder m_recorder;
    std::unique_ptr<Section_prop> m_capture_section;
    std::unique_ptr<Section_prop> m_midi_section;
};

TEST_F(MidiCapture, OutputStreamBecomesAFileMidicsvReads)
{
    TempFolder folder;
    Start(folder.Path());
    EXPECT_EQ(PressKey(), "Preparing for raw midi capture, will start with first data.\n");
    const std::string log = Play({
        {0, {0x90, 0x3C, 0x64, 0xF8}}, // a note, then a clock byte, never captured
        {3, {0x3E, 0x64}},             // running status: another note
        {10, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {12, {0xC1, 0xFE, 0x05}}, // active sensing inside a program change
        {20, {0xF0, 0x7E, 0x7F, 0x09, 0x01}},
        {25, {0x92, 0x40, 0x50}}, // its status byte ends the SysEx before
        {1010, {0x80, 0x3C, 0x00}},
    });
    const std::string path = folder.File("game_000.mid");
    EXPECT_EQ(log, "Capturing Raw Midi to " + path + "\n");
    EXPECT_EQ(PressKey(), "Stopping raw midi saving and finalizing file.\n");
    EXPECT_EQ(capture_active_flags.load() & CAPTURE_MIDI, 0u);
    // Every byte reached the device as well, real-time ones included.
    EXPECT_EQ(m_recorder.messages.size(), 9u);

    const CommandRun csv = RunCommand("midicsv '" + path + "' 2>&1");
    ASSERT_EQ(csv.status, 0) << csv.out;
    EXPECT_EQ(csv.out,
        "0, 0, Header, 0, 1, 500\n"
        "1, 0, Start_track\n"
        "1, 0, Note_on_c, 0, 60, 100\n"
        "1, 3, Note_on_c, 0, 62, 100\n"
        "1, 10, System_exclusive, 10, 65, 16, 66, 18, 64, 0, 127, 0, 65, 247\n"
        "1, 12, Program_c, 1, 5\n"
        "1, 25, System_exclusive, 5, 126, 127, 9, 1, 247\n"
        "1, 25, Note_on_c, 2, 64, 80\n"
        "1, 1010, Note_off_c, 0, 60, 0\n"
        "1, 1010, End_track\n"
        "0, 0, End_of_file\n");
}

// A guest may send thousands of messages a second into a folder that cannot
// be made: the capture stays armed, and each emulated second brings one more
// attempt and one more log line, not one per message.
TEST_F(MidiCapture, FailedFileIsRetriedOncePerEmulatedSecond)
{
    TempFolder root;
    const std::string folder = root.File("missing/captures"); // two levels: not made
    Start(folder);
    PressKey();
    const std::string refused = "Can't open dir " + folder + " for capturing Raw Midi\n";
    const Bytes note = {0x90, 0x3C, 0x64};
    struct Step {
        uint64_t ms;
        std::string log;
        const char* why;
    };
    const Step failing[] = {
        {0, refused, "the first message tries"},
        {1, "", "a message right after"},
        {999, "", "still within the second"},
        {1000, refused, "a second later"},
        {1500, "", "within the next second"},
    };
    for (const Step& step : failing) {
        SCOPED_TRACE(step.why);
        EXPECT_EQ(Play({{step.ms, note}}), step.log);
        EXPECT_TRUE(capture_active_flags.load() & CAPTURE_MIDI) << "the capture stays armed";
    }
    ASSERT_EQ(mkdir(root.File("missing").c_str(), 0755), 0);
    const std::string path = folder + "/game_000.mid";
    EXPECT_EQ(Play({{1999, note}}), "") << "the folder is there, but the second is not over";
    EXPECT_EQ(
        Play({{2000, {0xC0, 0x05}}, {2100, {0xC0, 0x06}}}), "Capturing Raw Midi to " + path + "\n");
    PressKey();

    // The file starts with the first message that found it.
    const CommandRun csv = RunCommand("midicsv '" + path + "' 2>&1");
    ASSERT_EQ(csv.status, 0) << csv.out;
    EXPECT_EQ(csv.out,
        "0, 0, Header, 0, 1, 500\n"
        "1, 0, Start_track\n"
        "1, 0, Program_c, 0, 5\n"
        "1, 100, Program_c, 0, 6\n"
        "1, 100, End_track\n"
        "0, 0, End_of_file\n");
}

} // namespace
