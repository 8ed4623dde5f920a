// The MPU-401 on the real ports, interrupt controller and timed events, with
// MIDI output on a recording back end: the status and data ports, the
// command answers, UART mode, the intelligent mode's request protocol played
// the way a driver's IRQ 9 handler plays it, and the card's tear-down.
#include "sound/mpu401.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/midi_recorder.h"
#include "support/sound_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

int probe_calls = 0;
void Probe(uintptr_t /*value*/)
{
    ++probe_calls;
}

class Mpu401 : public ::testing::Test {
protected:
    void SetUp() override { Start("intelligent"); }
    void TearDown() override { Stop(); }
    void Start(const std::string& mode)
    {
        testing::internal::CaptureStdout();
        m_section = MidiSection("default", "", mode);
        MIDI_Startup(m_section.get());
        MPU401_Startup(m_section.get());
        testing::internal::GetCapturedStdout();
        m_recorder.messages.clear();
    }
    void Stop() { m_section.reset(); }

    static void Command(uint8_t c) { IO_PortWriteByte(0x331, c); }
    static void Data(uint8_t v) { IO_PortWriteByte(0x330, v); }
    static void Data(const Bytes& bytes)
    {
        for (uint8_t b : bytes)
            Data(b);
    }
    static uint8_t Read() { return IO_PortReadByte(0x330); }
    static uint8_t Status() { return IO_PortReadByte(0x331); }
    // Everything queued, read as a driver polls it.
    static Bytes Drain()
    {
        Bytes bytes;
        while (!(Status() & 0x80) && bytes.size() < 64)
            bytes.push_back(Read());
        return bytes;
    }
    static bool Irq9Raised() { return PIC_GetRegisters(true).irr & 0x02; }
    static bool Irq9Masked() { return PIC_GetRegisters(true).imr & 0x02; }
    // Emulated milliseconds, with the events that fall due.
    static void Run(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            PIC_AdvanceTick();
            while (PIC_RunDueEvents())
                cpu_slice_cycles = 0;
        }
    }
    // Intelligent play of track 0 as a driver starts it: ECh 01h (track 0
    // only), B8h (clear the play counters), 0Ah (start play, MIDI start).
    void StartTrack0()
    {
        Command(0xEC);
        Data(0x01); // a command's data byte is not acknowledged
        EXPECT_EQ(Drain(), Bytes {0xFE});
        Command(0xB8);
        EXPECT_EQ(Drain(), Bytes {0xFE});
        m_recorder.messages.clear();
        Command(0x0A);
        EXPECT_EQ(Drain(), Bytes {0xFE});
        EXPECT_EQ(m_recorder.messages, std::vector<Bytes> {{0xFA}});
        m_recorder.messages.clear();
    }
    // Runs until IRQ 9 is raised (at most ms) and reads what it brought.
    static Bytes WaitForInterrupt(int ms = 50)
    {
        for (int i = 0; i < ms && !Irq9Raised(); ++i)
            Run(1);
        return Irq9Raised() ? Drain() : Bytes {};
    }

    SoundMachine m_sound {{.mixer = false}};
    MidiRecorder m_recorder;
    std::unique_ptr<Section_prop> m_section;
};

} // namespace

TEST_F(Mpu401, ResetAndStatus)
{
    EXPECT_EQ(Status(), 0xBF);
    EXPECT_EQ(Read(), 0xFE); // nothing queued
    Command(0xFF);
    EXPECT_EQ(Status(), 0x3F);
    EXPECT_TRUE(Irq9Raised());
    EXPECT_EQ(Read(), 0xFE);
    EXPECT_EQ(Status(), 0xBF);
    EXPECT_FALSE(Irq9Raised());
    EXPECT_FALSE(Irq9Masked());
}

TEST_F(Mpu401, CommandAnswers)
{
    struct Row {
        uint8_t command;
        Bytes answer;
    };
    const Row rows[] = {
        {0xAC, {0xFE, 0x15}},                                           // version
        {0xAD, {0xFE, 0x01}},                                           // revision
        {0xAB, {0xFE, 0x00}},                                           // record counter
        {0xAF, {0xFE, 100}},                                            // tempo after reset
        {0xA0, {0x00, 0xFE}},                                           // play counter of track 0
        {0xB1, {0xFE}}, {0xC5, {0xFE}}, {0x8F, {0xFE}}, {0xE0, {0xFE}}, // its data byte follows
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(row.command));
        Command(row.command);
        EXPECT_EQ(Drain(), row.answer);
    }
    Data(0x78); // tempo 120
    Command(0xAF);
    EXPECT_EQ(Drain(), (Bytes {0xFE, 0x78}));
}

TEST_F(Mpu401, FullQueueDropsBytes)
{
    for (int i = 0; i < 33; ++i)
        Command(0xAC); // 66 bytes answered, 32 kept
    Bytes expected;
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), {0xFE, 0x15});
    EXPECT_EQ(Drain(), expected);
}

TEST_F(Mpu401, UartMode)
{
    Command(0x3F);
    EXPECT_EQ(Drain(), Bytes {0xFE});
    Data({0x90, 0x3C, 0x7F, 0xF0, 0x43, 0xF7});
    EXPECT_EQ(m_recorder.messages, (std::vector<Bytes> {{0x90, 0x3C, 0x7F}, {0xF0, 0x43, 0xF7}}));
    Command(0xFF); // back to the configured mode
    EXPECT_EQ(Drain(), Bytes {0xFE});
    m_recorder.messages.clear();
    Data(0x90);
    EXPECT_TRUE(m_recorder.messages.empty());
}

TEST_F(Mpu401, ConfiguredUart)
{
    Stop();
    Start("uart");
    Command(0xFF);
    EXPECT_EQ(Status(), 0xBF);
    EXPECT_FALSE(Irq9Raised());
    Data({0xC0, 0x05});
    EXPECT_EQ(m_recorder.messages, (std::vector<Bytes> {{0xC0, 0x05}}));
    Command(0xAC); // answers come without an interrupt
    EXPECT_FALSE(Irq9Raised());
    EXPECT_EQ(Drain(), (Bytes {0xFE, 0x15}));
}

TEST_F(Mpu401, Absent)
{
    for (const char* mode : {"none", "OFF", "false"}) {
        SCOPED_TRACE(mode);
        Stop();
        Start(mode);
        EXPECT_EQ(Status(), 0xFF); // nothing at 331h
        Command(0xFF);
        EXPECT_FALSE(Irq9Raised());
    }
}

TEST_F(Mpu401, SendDataAndSystemMessages)
{
    Command(0xD0);
    EXPECT_EQ(Drain(), Bytes {0xFE});
    Data({0x90, 0x3C, 0x7F});
    Command(0xDF);
    EXPECT_EQ(Drain(), Bytes {0xFE});
    Data({0xF0, 0x41, 0x10, 0xF7});
    EXPECT_EQ(
        m_recorder.messages, (std::vector<Bytes> {{0x90, 0x3C, 0x7F}, {0xF0, 0x41, 0x10, 0xF7}}));
}

TEST_F(Mpu401, ResetDiagnostic)
{
    Command(0xFF);
    testing::internal::CaptureStdout();
    Command(0xAC);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[MPU-401] WriteCommand: Reset was 1\n");
    Drain();
    Command(0xFF);
    Run(28);
    testing::internal::CaptureStdout();
    Command(0xAC);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A track played the way a driver's IRQ 9 handler answers the requests: the
// program change of the first answer plays, the second answer ends the track
// and the card reports all end.
TEST_F(Mpu401, IntelligentPlay)
{
    StartTrack0();
    std::vector<Bytes> interrupts;
    Bytes request = WaitForInterrupt();
    interrupts.push_back(request);
    ASSERT_EQ(request, Bytes {0xF0});
    Data({0x00, 0xC0, 0x05});
    request = WaitForInterrupt();
    interrupts.push_back(request);
    ASSERT_EQ(request, Bytes {0xF0});
    Data({0x00, 0xFC});
    interrupts.push_back(WaitForInterrupt());
    EXPECT_EQ(interrupts, (std::vector<Bytes> {{0xF0}, {0xF0}, {0xFC}}));
    EXPECT_EQ(m_recorder.messages, (std::vector<Bytes> {{0xC0, 0x05}, {0xFC}}));
    EXPECT_TRUE(WaitForInterrupt(20).empty()); // nothing more after all end
}

// A note answered after a timing byte of 10 clocks plays 10 clocks later
// (5 ms each at tempo 100 and timebase 120), not at once.
TEST_F(Mpu401, TimingBytesCountClocks)
{
    StartTrack0();
    ASSERT_EQ(WaitForInterrupt(), Bytes {0xF0});
    Data({0x0A, 0x90, 0x3C, 0x7F});
    Run(45);
    EXPECT_TRUE(m_recorder.messages.empty());
    Run(10);
    EXPECT_EQ(m_recorder.messages, (std::vector<Bytes> {{0x90, 0x3C, 0x7F}}));
}

TEST_F(Mpu401, StartWithoutClock)
{
    Command(0xE0);
    Data(0x00); // tempo 0
    Drain();
    const int before = PIC_PendingEventCount();
    Command(0x08);
    EXPECT_EQ(Drain(), Bytes {0xFE});
    EXPECT_EQ(PIC_PendingEventCount(), before);
}

// The event buffer holds 8 bytes: 300 bytes of running status after one
// timing byte play one note and nothing else.
TEST_F(Mpu401, LongAnswerStaysInTheEvent)
{
    StartTrack0();
    ASSERT_EQ(WaitForInterrupt(), Bytes {0xF0});
    Data({0x00, 0x90, 0x3C, 0x7F});
    ASSERT_EQ(WaitForInterrupt(), Bytes {0xF0});
    Data(0x00);
    for (int i = 0; i < 300; ++i)
        Data(0x40);
    ASSERT_EQ(WaitForInterrupt(), Bytes {0xF0});
    EXPECT_EQ(m_recorder.messages, (std::vector<Bytes> {{0x90, 0x3C, 0x7F}, {0x90, 0x40, 0x40}}));
    Command(0xAC);
    EXPECT_EQ(Drain(), (Bytes {0xFE, 0x15}));
}

// A guest that loops on FFh holds one reset timer, and the event pool stays
// free for everything else.
TEST_F(Mpu401, ResetLoopKeepsOneEvent)
{
    const int before = PIC_PendingEventCount();
    testing::internal::CaptureStdout(); // a diagnostic line per reset
    for (int i = 0; i < 1000; ++i) {
        Command(0xFF);
        Read();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_LE(PIC_PendingEventCount(), before + 1);
    probe_calls = 0;
    for (int i = 0; i < 10; ++i)
        PIC_ScheduleEvent(Probe, 0.5f + float(i));
    Run(11);
    EXPECT_EQ(probe_calls, 10);
}

// Tear-down in the middle of play leaves no event of the card behind and
// IRQ 9 masked and low.
TEST_F(Mpu401, TeardownDuringPlay)
{
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        StartTrack0();
        Run(6); // the clock has asked for track 0
        testing::internal::CaptureStdout();
        Command(0xFF);
        Command(0xAC);
        testing::internal::GetCapturedStdout();
        Stop();
        EXPECT_EQ(PIC_PendingEventCount(), 0);
        EXPECT_TRUE(Irq9Masked());
        EXPECT_FALSE(Irq9Raised());
        Run(10);
        Start("intelligent");
    }
}
