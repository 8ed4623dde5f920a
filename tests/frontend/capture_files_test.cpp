// The capture module on a real folder: how capture files are named and
// numbered (and how hostile program names and planted links are kept out),
// the WAV file of a test tone as sox reads it, write errors under a file-size
// limit, and the raw MIDI file as midicsv reads it.
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "frontend/capture.h"
#include "frontend/capture_internal.h"
#include "machine/init_functions.h"
#include "machine/pic_events.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

// The capture module builds file names from this global. Start sets it for a test and TearDown
// puts a fixed name back, so no pointer to a test's program name is left behind.
extern const char* dos_running_program_name;

namespace {

// Uses lstat, so a dangling link counts as existing; stat would follow it and report nothing
// there.
bool Exists(const std::string& path)
{
    struct stat st { };
    return lstat(path.c_str(), &st) == 0;
}

// The test tone: left = (n mod 512) * 16 - 4096 for frame n, right = -left.
std::vector<int16_t> Tone(uint32_t first, uint32_t count)
{
    std::vector<int16_t> frames;
    for (uint32_t n = first; n < first + count; ++n) {
        const int left = int(n % 512) * 16 - 4096;
        frames.push_back(int16_t(left));
        frames.push_back(int16_t(-left));
    }
    return frames;
}

class CaptureFiles : public testing::Test {
protected:
    void TearDown() override
    {
        // The module is shut down before the globals it works with are reset. After a test that
        // already called Stop, the pointer is null and the reset does nothing.
        Stop();
        dos_running_program_name = "QUARVO";
        capture_active_flags.store(0);
    }
    // The module started on a main section whose "captures" is folder.
    void Start(const std::string& folder, const char* program = "GAME")
    {
        dos_running_program_name = program;
        // The assignment also destroys a section left by an earlier Start, so the old module's
        // shut-down has run before the new startup below. Tests may therefore call Start again
        // without Stop.
        m_section = std::make_unique<Section_prop>("quarvo");
        // The property has to be defined before HandleLine can give it a value.
        m_section->DefinePath("captures", CHANGE_ALWAYS, "capture");
        m_section->HandleLine("captures=" + folder);
        testing::internal::CaptureStdout();
        CAPTURE_Startup(m_section.get());
        testing::internal::GetCapturedStdout();
    }
    void Stop()
    {
        testing::internal::CaptureStdout();
        m_section.reset(); // runs the module's shut-down, which finishes every file
        testing::internal::GetCapturedStdout();
    }
    // The tone fed as the mixer feeds it, in ticks of 44 or 45 frames.
    static void FeedTone(uint32_t total)
    {
        uint32_t done = 0;
        for (uint32_t tick = 0; done < total; ++tick) {
            // One tick of 45 frames and nine of 44 make 441 frames per 10 ticks, which is 44100 Hz
            // at one tick per millisecond. The minimum trims the last tick to the total asked for.
            const uint32_t count = std::min<uint32_t>(total - done, tick % 10 == 0 ? 45 : 44);
            const std::vector<int16_t> frames = Tone(done, count);
            CAPTURE_WriteAudio(44100, count, frames.data());
            done += count;
        }
    }

    std::unique_ptr<Section_prop> m_section;
};

TEST_F(CaptureFiles, NamesCountOnlyTheProgramsNumberedFilesOfTheExtension)
{
    struct Case {
        std::vector<std::string> present;
        const char* program;
        const char* expected;
        const char* why;
    };
    // The next number is one above the highest that counts, with at least three digits:
    // GAME_007.wav leads to 008 and 999999 to 1000000. In "../../AB" each of the six dots and
    // slashes becomes an underscore.
    const Case cases[] = {
        {{}, "GAME", "game_000.wav", "an empty folder starts at 000"},
        {{"game_000.wav", "GAME_007.wav"}, "GAME", "game_008.wav", "case is ignored in the prefix"},
        {{"game_009.mid", "game_010.WAV", "game_9999999999.wav", "game_1234567.wav"}, "GAME",
            "game_000.wav", "other extensions, case of the extension, more than 6 digits"},
        {{"prog_-5.wav", "prog_+7.wav", "prog_3x.wav", "prog_.wav"}, "PROG", "prog_000.wav",
            "signs, other text and no digits do not count"},
        {{"prog_999999.wav"}, "PROG", "prog_1000000.wav", "six digits count"},
        {{"game_004.wav.wav"}, "GAME", "game_000.wav", "the first occurrence must end the name"},
        {{"other_005.wav", "game_002.wav"}, "GAME", "game_003.wav", "other programs' files"},
        {{}, "../../AB", "______ab_000.wav", "a path in the name stays inside the folder"},
        {{}, "A/B", "a_b_000.wav", "a separator in the name"},
        {{}, "", "_000.wav", "an empty name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh folder per case keeps the files of one case out of the next one's count.
        TempFolder folder;
        for (const std::string& name : c.present)
            folder.Write(name, "x");
        Start(folder.Path(), c.program);
        testing::internal::CaptureStdout();
        std::string path;
        const int fd = CAPTURE_CreateFile("Wave Output", ".wav", &path);
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_GE(fd, 0) << log;
        // The descriptor belongs to the caller, so the test closes it; an empty file is left at
        // the path.
        close(fd);
        EXPECT_EQ(path, folder.File(c.expected));
        EXPECT_EQ(log, "Capturing Wave Output to " + folder.File(c.expected) + "\n");
        EXPECT_TRUE(Exists(folder.File(c.expected)));
        // The module ends while the case's folder still exists, since the folder is declared
        // inside the loop.
        Stop();
    }
}

TEST_F(CaptureFiles, FolderProblemsAndPlantedLinks)
{
    TempFolder root;
    { // a missing folder is created, one level only
        Start(root.File("new"));
        testing::internal::CaptureStdout();
        const int fd = CAPTURE_CreateFile("Raw Midi", ".mid");
        testing::internal::GetCapturedStdout();
        EXPECT_GE(fd, 0);
        close(fd);
        EXPECT_TRUE(Exists(root.File("new/game_000.mid")));
        // The parent "a" does not exist, so creating "b" would need two levels; the call gives -1
        // and a message that names the folder.
        Start(root.File("a/b"));
        testing::internal::CaptureStdout();
        EXPECT_EQ(CAPTURE_CreateFile("Raw Midi", ".mid"), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't open dir " + root.File("a/b") + " for capturing Raw Midi\n");
    }
    { // an empty setting
        // An empty setting is told apart from a folder that cannot be opened by its own message.
        Start("");
        testing::internal::CaptureStdout();
        EXPECT_EQ(CAPTURE_CreateFile("Wave Output", ".wav"), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Please specify a capture directory\n");
    }
    { // a link at the next name (dangling, so the listing cannot count it as a
      // file) is stepped over and its target stays untouched
        const std::string target = root.File("target");
        // Two links in a row make the search step over more than one taken name: 000 and 001 are
        // links, so 002 is used.
        ASSERT_EQ(symlink(target.c_str(), root.File("game_000.wav").c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), root.File("game_001.wav").c_str()), 0);
        Start(root.Path());
        testing::internal::CaptureStdout();
        std::string path;
        const int fd = CAPTURE_CreateFile("Wave Output", ".wav", &path);
        testing::internal::GetCapturedStdout();
        ASSERT_GE(fd, 0);
        // Real data is written because a descriptor opened through a link would have created the
        // target, which the check below would then find.
        ASSERT_EQ(write(fd, "data", 4), 4);
        close(fd);
        EXPECT_EQ(path, root.File("game_002.wav"));
        EXPECT_FALSE(Exists(target));
    }
}

TEST_F(CaptureFiles, WaveOfTheToneReadsBackFrameByFrame)
{
    TempFolder folder;
    Start(folder.Path());
    testing::internal::CaptureStdout();
    // A press toggles the capture. The first one only arms it; the file is created when the first
    // sound arrives.
    CAPTURE_WaveKey(true);
    CAPTURE_WaveKey(false); // release does nothing
    EXPECT_TRUE(capture_active_flags.load() & CAPTURE_WAVE);
    FeedTone(66150); // 1.5 s at 44100 Hz
    // The second press finishes the file, so it can be read below while the module is still
    // running.
    CAPTURE_WaveKey(true);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
        "Capturing Wave Output to " + folder.File("game_000.wav")
            + "\nStopped capturing wave output.\n");
    EXPECT_FALSE(capture_active_flags.load() & CAPTURE_WAVE);

    const std::string path = folder.File("game_000.wav");
    const CommandRun soxi = RunCommand("soxi '" + path + "' 2>&1");
    ASSERT_EQ(soxi.status, 0) << soxi.out;
    EXPECT_NE(soxi.out.find("Channels       : 2"), std::string::npos) << soxi.out;
    EXPECT_NE(soxi.out.find("Sample Rate    : 44100"), std::string::npos) << soxi.out;
    EXPECT_NE(soxi.out.find("Precision      : 16-bit"), std::string::npos) << soxi.out;
    EXPECT_NE(soxi.out.find("00:00:01.50 = 66150 samples"), std::string::npos) << soxi.out;
    EXPECT_NE(soxi.out.find("16-bit Signed Integer PCM"), std::string::npos) << soxi.out;

    const std::string bytes = ReadWholeFile(path);
    // A 44-byte header and 4 bytes per frame, two channels of 16 bits: 44 + 264600 = 264644.
    ASSERT_EQ(bytes.size(), 44u + 66150u * 4);
    const std::vector<int16_t> tone = Tone(0, 66150);
    // Compares the samples as they lie in memory, which fits the file's little-endian samples on a
    // little-endian machine.
    EXPECT_EQ(std::memcmp(bytes.data() + 44, tone.data(), tone.size() * 2), 0);
}

TEST_F(CaptureFiles, WaveKeyTwiceBeforeSoundMakesNothing)
{
    TempFolder folder;
    Start(folder.Path());
    testing::internal::CaptureStdout();
    CAPTURE_WaveKey(true);
    CAPTURE_WaveKey(true);
    // Sound arrives after the second press, which shows that the press disarmed the capture and
    // did not merely postpone it.
    FeedTone(441);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(Exists(folder.File("game_000.wav")));
    EXPECT_EQ(capture_active_flags.load(), 0u);
}

// A file-size limit in a child: the write error ends the capture with one log
// line and the header holds the frames that reached the file.
TEST_F(CaptureFiles, WaveWriteErrorEndsTheCaptureWithAReadableFile)
{
    TempFolder folder;
    // The limit applies to the process that sets it and cannot be raised again without privilege,
    // so it is confined to a child and the test program keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        const rlimit limit {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        Start(folder.Path());
        CAPTURE_WaveKey(true);
        // The tone is 264600 bytes of samples, well over the 100000 allowed, so a write has to
        // fail on the way.
        FeedTone(66150);
        // Read before Stop, which ends a running capture anyway and would hide whether the write
        // error had done so.
        const bool ended = !(capture_active_flags.load() & CAPTURE_WAVE);
        Stop();
        // _exit skips the destructors and the test framework's own ending, so the child's copy of
        // folder does not clean up the directory the parent still has to read.
        _exit(ended ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the capture went on after the write error";
    const std::string path = folder.File("game_000.wav");
    const std::string bytes = ReadWholeFile(path);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_LE(bytes.size(), 100000u);
    uint32_t data_bytes = 0;
    // Offset 40 holds the byte count of the data chunk in a 44-byte WAV header.
    std::memcpy(&data_bytes, bytes.data() + 40, 4);
    // The header must count whole frames only, so a partial frame at the end is rounded off: a
    // file of 100000 bytes holds 99956, and one of 99999 bytes holds 99952.
    EXPECT_EQ(data_bytes, (bytes.size() - 44) / 4 * 4);
    EXPECT_GT(data_bytes, 0u);
    const CommandRun soxi = RunCommand("soxi -s '" + path + "' 2>&1");
    ASSERT_EQ(soxi.status, 0) << soxi.out;
    // soxi -s prints the number of samples per channel, which is the frame count. As stderr is
    // merged in, a warning about a damaged file would break the equality too.
    EXPECT_EQ(soxi.out, std::to_string(data_bytes / 4) + "\n");
}

// Before a file's data would pass the limit (4 GiB less a buffer, lowered
// here) it is finished and the sound goes on in the next file: every file is
// complete, none passes the limit, and together they hold the tone without a
// frame lost or doubled.
TEST_F(CaptureFiles, WaveContinuesInTheNextFileAtTheSizeLimit)
{
    // The limits are global. They are put back before the first ASSERT, since a failing one
    // returns from the test and would leave the small limit to later tests.
    const CaptureFileLimits saved = capture_file_limits;
    capture_file_limits.wave_data_bytes = 100000; // one 64 KB buffer fits, not two
    TempFolder folder;
    Start(folder.Path());
    testing::internal::CaptureStdout();
    CAPTURE_WaveKey(true);
    FeedTone(66150);
    CAPTURE_WaveKey(true);
    const std::string log = testing::internal::GetCapturedStdout();
    capture_file_limits = saved;

    // Whole buffers of 16384 frames; the last, partial one still fits beside
    // the fourth.
    const uint32_t expected_frames[] = {16384, 16384, 16384, 16998};
    std::string expected_log;
    std::string samples;
    for (int i = 0; i < 4; ++i) {
        const std::string path = folder.File("game_00" + std::to_string(i) + ".wav");
        SCOPED_TRACE(path);
        expected_log += "Capturing Wave Output to " + path + "\n";
        const CommandRun soxi = RunCommand("soxi -s '" + path + "' 2>&1");
        ASSERT_EQ(soxi.status, 0) << soxi.out;
        EXPECT_EQ(soxi.out, std::to_string(expected_frames[i]) + "\n");
        const std::string bytes = ReadWholeFile(path);
        ASSERT_EQ(bytes.size(), 44u + expected_frames[i] * 4u);
        // Dropping each header and joining the data in file order shows a frame lost or doubled at
        // a file change as a shift against the tone.
        samples += bytes.substr(44);
    }
    // The stop message appears once, for the key press; changing to the next file logs only the
    // new path.
    EXPECT_EQ(log, expected_log + "Stopped capturing wave output.\n");
    EXPECT_FALSE(Exists(folder.File("game_004.wav")));
    const std::vector<int16_t> tone = Tone(0, 66150);
    // The sizes must agree before memcmp, which takes the length from one side and would read past
    // a shorter tone.
    ASSERT_EQ(samples.size(), tone.size() * 2);
    EXPECT_EQ(std::memcmp(samples.data(), tone.data(), samples.size()), 0);
}

// Adds a settable clock to the fixture: the tests write pic_elapsed_ticks, and the time between
// messages in the file comes from it. Shut-down is inherited.
class RawMidi : public CaptureFiles {
protected:
    void SetUp() override { pic_elapsed_ticks = 0; }
    // One capture: the messages, each at its emulated millisecond; the file's bytes.
    std::string Capture(
        const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& messages, TempFolder& folder)
    {
        Start(folder.Path());
        testing::internal::CaptureStdout();
        CAPTURE_RawMidiKey(true);
        for (const auto& [when, bytes] : messages) {
            pic_elapsed_ticks = when;
            // The module takes a system exclusive message without its leading 0xF0, with a flag in
            // its place: F0 41 10 F7 is passed as length 3 from 41 on. Messages must not be empty,
            // as the first byte is read here.
            const bool sysex = bytes[0] == 0xF0;
            CAPTURE_WriteMidi(
                sysex, uint32_t(bytes.size() - (sysex ? 1 : 0)), bytes.data() + (sysex ? 1 : 0));
        }
        // The press that ends the capture also finalizes the file, so this must come before the
        // read below. The fixed name game_000 means that the folder must hold no earlier capture.
        CAPTURE_RawMidiKey(true);
        m_log = testing::internal::GetCapturedStdout();
        return ReadWholeFile(folder.File("game_000.mid"));
    }
    std::string m_log;
};

TEST_F(RawMidi, FileReadsBackThroughMidicsv)
{
    TempFolder folder;
    Capture(
        {{0, {0x90, 0x3C, 0x64}}, {5, {0x80, 0x3C, 0x00}}, {5, {0xF0, 0x41, 0x10, 0xF7}}}, folder);
    EXPECT_EQ(m_log,
        "Preparing for raw midi capture, will start with first data.\nCapturing Raw Midi to "
            + folder.File("game_000.mid") + "\nStopping raw midi saving and finalizing file.\n");
    const CommandRun csv = RunCommand("midicsv '" + folder.File("game_000.mid") + "' 2>&1");
    ASSERT_EQ(csv.status, 0) << csv.out;
    // A division of 500 with MIDI's default of 500000 microseconds per quarter note makes one tick
    // a millisecond, so times in the file equal the emulated ones. Two messages in the same
    // millisecond both stand at 5.
    EXPECT_EQ(csv.out,
        "0, 0, Header, 0, 1, 500\n"
        "1, 0, Start_track\n"
        "1, 0, Note_on_c, 0, 60, 100\n"
        "1, 5, Note_off_c, 0, 60, 0\n"
        "1, 5, System_exclusive, 3, 65, 16, 247\n"
        "1, 5, End_track\n"
        "0, 0, End_of_file\n");
}

TEST_F(RawMidi, KeyTwiceBeforeDataMakesNoFile)
{
    TempFolder folder;
    Start(folder.Path());
    testing::internal::CaptureStdout();
    CAPTURE_RawMidiKey(true);
    // The release in between is ignored; otherwise it would count as the second press and the
    // third call would arm the capture again.
    CAPTURE_RawMidiKey(false);
    CAPTURE_RawMidiKey(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Preparing for raw midi capture, will start with first data.\n"
        "Stopped capturing raw midi before any data arrived.\n");
    EXPECT_FALSE(Exists(folder.File("game_000.mid")));
    EXPECT_EQ(capture_active_flags.load(), 0u);
}

TEST_F(RawMidi, DeltasAreVariableLengthQuantities)
{
    struct Case {
        uint32_t delta;
        std::vector<uint8_t> bytes;
    };
    // Seven bits per byte, highest first, with the top bit set on all but the last: 1000 = 7 * 128
    // + 104 gives 87 68. The last case is the largest value four bytes can hold.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {1000, {0x87, 0x68}},
        {1u << 21, {0x81, 0x80, 0x80, 0x00}},
        {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        TempFolder folder;
        // The first message comes at 100 and still gets delta 0, because time in the file starts
        // with the first data. This also lets each case go back to 100 after the previous one's
        // later time.
        const std::string file
            = Capture({{100, {0xC0, 0x05}}, {100 + uint64_t(c.delta), {0xC0, 0x06}}}, folder);
        // The length is given because the header contains zero bytes. \1\xF4 is the division, 500.
        std::string expected("MThd\0\0\0\6\0\0\0\1\1\xF4MTrk", 18);
        // First event with its zero delta 3, the tested delta, second event 2, end of track with
        // its delta 4: a delta of 1000 gives 3 + 2 + 2 + 4 = 11.
        const uint32_t track = uint32_t(3 + c.bytes.size() + 2 + 4);
        // MIDI file lengths are big-endian, so the high byte goes first.
        for (const int shift : {24, 16, 8, 0})
            expected += char(track >> shift);
        expected += std::string("\0\xC0\x05", 3);
        expected.append(c.bytes.begin(), c.bytes.end());
        // The second event repeats its status byte 0xC0 although it is the same as before: the
        // file does not use running status.
        expected += std::string("\xC0\x06\0\xFF\x2F\0", 6);
        EXPECT_EQ(file, expected);
        Stop();
    }
}

} // namespace
