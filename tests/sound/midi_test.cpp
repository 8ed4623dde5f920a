// MIDI output on a recording back end and a clock of the test's own: how the
// byte stream is cut into messages, the pauses of delayed SysEx processing,
// what raw MIDI capture receives, and how "mididevice" picks a back end.
#include "sound/midi.h"

#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/host_clock.h"
#include "support/midi_recorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Captured {
    bool sysex;
    Bytes bytes;
};
std::vector<Captured> captured;

void Capture(bool sysex, uint32_t length, const uint8_t* bytes)
{
    captured.push_back({sysex, Bytes(bytes, bytes + length)});
}

class Midi : public ::testing::Test {
protected:
    void SetUp() override
    {
        HOST_SetClock(&m_clock);
        m_clock.SetTicks(5000);
        captured.clear();
        MIDI_SetCaptureSink(Capture);
    }
    void TearDown() override
    {
        m_section.reset();
        capture_active_flags.store(0);
        MIDI_SetCaptureSink(nullptr);
        HOST_SetClock(nullptr);
    }
    // Starts MIDI output; returns its log.
    std::string Start(const std::string& device, const std::string& config)
    {
        m_section.reset();
        testing::internal::CaptureStdout();
        m_section = MidiSection(device, config, "intelligent");
        MIDI_Startup(m_section.get());
        return testing::internal::GetCapturedStdout();
    }
    static void Feed(const Bytes& bytes)
    {
        for (uint8_t b : bytes)
            MIDI_FeedByte(b);
    }
    // A SysEx of length bytes, F0h and F7h included, with byte 5 as given.
    static Bytes SysEx(size_t length, uint8_t byte5, uint8_t byte6 = 0, uint8_t byte7 = 0)
    {
        Bytes sysex(length, 0x01);
        sysex.front() = 0xF0;
        sysex.back() = 0xF7;
        sysex[1] = 0x41;
        sysex[3] = 0x16;
        sysex[5] = byte5;
        sysex[6] = byte6;
        sysex[7] = byte7;
        return sysex;
    }

    ManualHostClock m_clock;
    MidiRecorder m_recorder;
    std::unique_ptr<Section_prop> m_section;
};

} // namespace

TEST_F(Midi, StreamIntoMessages)
{
    struct Row {
        const char* name;
        const char* config;
        Bytes in;
        std::vector<Bytes> sent;
    };
    const Row rows[] = {
        {"note on twice under running status", "", {0x90, 0x3C, 0x7F, 0x3C, 0x00},
            {{0x90, 0x3C, 0x7F}, {0x90, 0x3C, 0x00}}},
        {"program change twice", "", {0xC0, 0x05, 0x06}, {{0xC0, 0x05}, {0xC0, 0x06}}},
        {"clock byte inside a note", "", {0x90, 0x3C, 0xF8, 0x7F}, {{0xF8}, {0x90, 0x3C, 0x7F}}},
        {"song position under running status", "", {0xF2, 0x01, 0x02, 0x03, 0x04},
            {{0xF2, 0x01, 0x02}, {0xF2, 0x03, 0x04}}},
        {"quarter frames under running status", "", {0xF1, 0x05, 0x06},
            {{0xF1, 0x05}, {0xF1, 0x06}}},
        {"tune request", "", {0xF6}, {{0xF6}}},
        {"data bytes before any status", "", {0x3C, 0x7F}, {}},
        {"data bytes under F4h", "", {0xF4, 0x3C, 0x7F}, {}},
        {"note on closes a SysEx", "", {0xF0, 0x43, 0x10, 0x90, 0x3C, 0x7F},
            {{0xF0, 0x43, 0x10, 0xF7}, {0x90, 0x3C, 0x7F}}},
        {"short MT-32 message, not paced", "", {0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7},
            {{0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}}},
        {"short MT-32 message, paced", "delaysysex", {0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start("default", row.config);
        m_recorder.messages.clear();
        Feed(row.in);
        EXPECT_EQ(m_recorder.messages, row.sent);
    }
}

TEST_F(Midi, LongSysExIsCut)
{
    Start("default", "");
    Bytes in(10002, 0x22);
    in.front() = 0xF0;
    in.back() = 0xF7;
    Feed(in);
    ASSERT_EQ(m_recorder.messages.size(), 1u);
    const Bytes& sent = m_recorder.messages[0];
    ASSERT_EQ(sent.size(), 8192u);
    EXPECT_EQ(sent.front(), 0xF0);
    EXPECT_EQ(sent[8190], 0x22);
    EXPECT_EQ(sent.back(), 0xF7);
}

// The pause before the byte after a SysEx: the wire time of the message plus
// 2 ms, or the MT-32's time for its slow commands.
TEST_F(Midi, DelayAfterSysEx)
{
    struct Row {
        const char* name;
        Bytes sysex;
        uint32_t passed;
        uint64_t slept;
    };
    const Row rows[] = {
        {"21 bytes: 8.4 ms on the wire, plus 2", SysEx(21, 0x00), 0, 10},
        {"all parameters reset", SysEx(21, 0x7F), 0, 290},
        {"system area, 100 ms already passed", SysEx(21, 0x10, 0x00, 0x04), 100, 45},
        {"system area, part 1", SysEx(21, 0x10, 0x00, 0x01), 0, 30},
        {"the pause has passed", SysEx(21, 0x7F), 300, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start("default", "delaysysex");
        m_recorder.messages.clear();
        Feed(row.sysex);
        const uint64_t before = m_clock.SleptMs();
        m_clock.Advance(row.passed);
        MIDI_FeedByte(0x90);
        EXPECT_EQ(m_clock.SleptMs() - before, row.slept);
        // Every byte waits, real-time bytes too, but only once per pause.
        MIDI_FeedByte(0xF8);
        EXPECT_EQ(m_clock.SleptMs() - before, row.slept);
        ASSERT_EQ(m_recorder.messages.size(), 2u);
        EXPECT_EQ(m_recorder.messages[0], row.sysex);
    }
}

// A SysEx shorter than 8 bytes never reads the bytes an earlier, longer one
// left in the buffer: a reset message, then F0h 7Dh F7h, owes the short
// one's own 3-byte wire time (1.2 ms, truncated, plus 2), not 290 ms.
TEST_F(Midi, ShortSysExAfterALongOne)
{
    Start("default", "delaysysex");
    Feed(SysEx(21, 0x7F));
    Feed({0xF7});
    m_clock.Advance(1000);
    Feed({0xF0, 0x7D});
    Feed({0xF7});
    const uint64_t before = m_clock.SleptMs();
    MIDI_FeedByte(0xF8);
    EXPECT_EQ(m_clock.SleptMs() - before, 3u);
}

TEST_F(Midi, DelayedProcessingOffWithoutTheWord)
{
    Start("default", "");
    Feed(SysEx(21, 0x7F));
    Feed({0xF7, 0x90, 0x3C, 0x7F});
    EXPECT_EQ(m_clock.SleepCalls(), 0u);
}

TEST_F(Midi, Capture)
{
    Start("default", "delaysysex");
    capture_active_flags.store(CAPTURE_MIDI);
    Feed({0x90, 0x3C, 0xF8, 0x7F, 0x40, 0x00});
    Feed({0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}); // not sent, still captured
    capture_active_flags.store(0);
    Feed({0xC0, 0x05});
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_FALSE(captured[0].sysex);
    EXPECT_EQ(captured[0].bytes, (Bytes {0x90, 0x3C, 0x7F}));
    EXPECT_EQ(captured[1].bytes, (Bytes {0x90, 0x40, 0x00})); // status restored
    EXPECT_TRUE(captured[2].sysex);
    EXPECT_EQ(captured[2].bytes, (Bytes {0x41, 0x10, 0x16, 0x12, 0xF7}));
}

TEST_F(Midi, ConfigurationWithDelaySysEx)
{
    struct Row {
        const char* config;
        const char* open_text;
        bool delayed;
    };
    const Row rows[] = {
        {"2 delaysysex", "2 ", true},
        {"delaysysex", "", true},
        {"128:0", "128:0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.config);
        m_recorder.opened_with.clear();
        const std::string log = Start("recorder", row.config);
        ASSERT_EQ(m_recorder.opened_with.size(), 1u);
        EXPECT_EQ(m_recorder.opened_with[0], row.open_text);
        EXPECT_EQ(
            log.find("MIDI: Using delayed SysEx processing") != std::string::npos, row.delayed);
        EXPECT_NE(log.find("MIDI: Opened device:recorder"), std::string::npos);
    }
}

TEST_F(Midi, HandlerList)
{
    std::vector<std::string> names;
    for (MidiHandler* h = MIDI_FirstHandler(); h; h = h->next)
        names.push_back(h->Name());
    EXPECT_EQ(names, (std::vector<std::string> {"recorder", "alsa", "none"}));
}

TEST_F(Midi, DeviceSelection)
{
    struct Row {
        const char* device;
        bool recorder_accepts;
        const char* log;
        bool available_on_recorder;
    };
    const Row rows[] = {
        {"default", true, "MIDI: Opened device:recorder\n", true},
        {"RECORDER", true, "MIDI: Opened device:recorder\n", true},
        {"none", true, "MIDI: Opened device:none\n", false},
        {"oss", true,
            "MIDI: Can't find device:oss, finding default handler.\n"
            "MIDI: Opened device:recorder\n",
            true},
        {"win32", true,
            "MIDI: Can't find device:win32, finding default handler.\n"
            "MIDI: Opened device:recorder\n",
            true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        m_recorder.accept_open = row.recorder_accepts;
        EXPECT_EQ(Start(row.device, ""), row.log);
        EXPECT_TRUE(MIDI_HasDevice());
        m_recorder.messages.clear();
        Feed({0xC0, 0x05});
        EXPECT_EQ(m_recorder.messages.size(), row.available_on_recorder ? 1u : 0u);
    }
    m_recorder.accept_open = false;
    // The default search tries "alsa" too, which takes no file path.
    EXPECT_EQ(Start("recorder", "/dev/midi1"),
        "MIDI: Can't open device:recorder with config:/dev/midi1.\n"
        "MIDI: ALSA: \"/dev/midi1\" names no sequencer port (use C:P or a number)\n"
        "MIDI: Opened device:none\n");
}

TEST_F(Midi, TeardownClosesTheBackEnd)
{
    Start("default", "");
    m_section.reset();
    EXPECT_EQ(m_recorder.closes, 1);
    EXPECT_FALSE(MIDI_HasDevice());
    MIDI_FeedByte(0xF8); // nothing open: nothing happens
    EXPECT_TRUE(m_recorder.messages.empty());
}

// On a host without a sequencer (as here and on CI machines) "alsa" fails
// with ALSA's reason and "none" takes over.
TEST_F(Midi, AlsaWithoutASequencer)
{
    struct stat info;
    if (stat("/dev/snd/seq", &info) == 0)
        GTEST_SKIP() << "this host has an ALSA sequencer";
    MIDI_RemoveHandler(&m_recorder);
    const std::string log = Start("alsa", "");
    MIDI_AddHandler(&m_recorder);
    const size_t failed = log.find("MIDI: Can't open device:alsa with config:.\n");
    const size_t opened = log.find("MIDI: Opened device:none\n");
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_NE(opened, std::string::npos) << log;
    EXPECT_LT(failed, opened);
    EXPECT_NE(log.find("MIDI: ALSA: can't open the sequencer: "), std::string::npos) << log;
    EXPECT_TRUE(MIDI_HasDevice());
}
