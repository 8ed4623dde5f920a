// The keyboard controller through its ports, with emulated time driven as the
// main loop drives it between slices. The test polls port 64h every 0.05 ms
// and reads port 60h when a byte is waiting, as a polling guest would, and
// records when each byte arrived. Scan codes are set 1 (IBM Keyboard
// Technical Reference); the typematic tables and the output-port A20 bit are
// those of the IBM PC AT Technical Reference.
#include "bios/keyboard_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "config/section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "support/emulated_time.h"

namespace {

struct Arrival {
    double ms; // emulated time of the poll that found it
    uint8_t byte;
};

class KeyboardController : public ::testing::Test {
protected:
    void SetUp() override
    {
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(16);
        reg_flags = 2; // IF clear: the IRQ stays requested, nobody takes the bytes but the test
        cpu_cycles_per_tick = 10000;
        cpu_tick_cycles_left = cpu_cycles_per_tick;
        cpu_slice_cycles = 0;
        PIC_Startup(&section);
        KBC_Startup(&section);
    }
    void TearDown() override
    {
        section.RunShutdowns(true);
        MEM_Shutdown();
        machine_kind = MACHINE_VGA;
        cpu_tick_cycles_left = cpu_cycles_per_tick = 3000;
        cpu_slice_cycles = 0;
    }

    // Port accesses between slices cost no emulated time.
    static uint8_t In(uint32_t port)
    {
        const int32_t slice = cpu_slice_cycles;
        const uint8_t value = IO_PortReadByte(port);
        cpu_slice_cycles = slice;
        return value;
    }
    static void Out(uint32_t port, uint8_t value)
    {
        const int32_t slice = cpu_slice_cycles;
        IO_PortWriteByte(port, value);
        cpu_slice_cycles = slice;
    }

    // Polls for `ms`, taking every byte that arrives.
    std::vector<Arrival> Poll(double ms)
    {
        std::vector<Arrival> got;
        const double end = PIC_Now() + ms;
        while (PIC_Now() < end) {
            if (In(0x64) == 0x1D)
                got.push_back({PIC_Now(), In(0x60)});
            EMULATED_RunFor(0.05);
        }
        return got;
    }

    static std::vector<uint8_t> Bytes(const std::vector<Arrival>& arrivals)
    {
        std::vector<uint8_t> bytes;
        for (const Arrival& a : arrivals)
            bytes.push_back(a.byte);
        return bytes;
    }

    Section_prop section {"cpu"};
};

TEST_F(KeyboardController, KeysBecomeTheirSetOneSequences)
{
    struct Case {
        KeyboardKey key;
        std::vector<uint8_t> press;
        std::vector<uint8_t> release;
        const char* why;
    };
    const Case cases[] = {
        {KBD_a, {0x1E}, {0x9E}, "a letter: make code, break code with bit 7"},
        {KBD_rightctrl, {0xE0, 0x1D}, {0xE0, 0x9D}, "right Ctrl: the left one's code after E0h"},
        {KBD_kpenter, {0xE0, 0x1C}, {0xE0, 0x9C}, "keypad Enter"},
        {KBD_home, {0xE0, 0x47}, {0xE0, 0xC7}, "the gray Home key"},
        {KBD_kp7, {0x47}, {0xC7}, "keypad 7, the same key without E0h"},
        {KBD_f12, {0x58}, {0xD8}, "F12"},
        {KBD_extra_lt_gt, {0x56}, {0xD6}, "the 102nd key"},
        {KBD_printscreen, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xAA, 0xE0, 0xB7}, "Print Screen"},
        {KBD_pause, {0xE1, 0x1D, 0x45}, {0xE1, 0x9D, 0xC5}, "Pause"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        KBC_QueueKeyEvent(c.key, true);
        EXPECT_EQ(Bytes(Poll(5)), c.press);
        KBC_QueueKeyEvent(c.key, false);
        EXPECT_EQ(Bytes(Poll(5)), c.release);
    }
}

TEST_F(KeyboardController, EachByteWaitsForTheReadOfTheLastAndThreeTenthsOfAMillisecond)
{
    KBC_QueueKeyEvent(KBD_rightctrl, true);
    KBC_QueueKeyEvent(KBD_rightctrl, false);
    const double start = PIC_Now();
    // Nothing is there at once; the first byte comes 0.3 ms after the key.
    EXPECT_EQ(In(0x64), 0x1C);
    EMULATED_RunFor(0.25);
    EXPECT_EQ(In(0x64), 0x1C);
    EMULATED_RunFor(0.1);
    EXPECT_EQ(In(0x64), 0x1D) << "1Dh: output buffer full";
    EXPECT_EQ(PIC_GetRegisters(false).irr & 0x02, 0x02) << "IRQ 1 raised";
    // Unread, the byte stays, however long the wait.
    EMULATED_RunFor(20);
    EXPECT_EQ(In(0x64), 0x1D);
    EXPECT_EQ(In(0x60), 0xE0);
    EXPECT_EQ(In(0x64), 0x1C) << "read: the buffer is empty again";

    const std::vector<Arrival> rest = Poll(5);
    ASSERT_EQ(Bytes(rest), (std::vector<uint8_t> {0x1D, 0xE0, 0x9D}));
    double previous_read = start + 20.35;
    for (const Arrival& a : rest) {
        EXPECT_GE(a.ms - previous_read, 0.29) << "byte " << int(a.byte);
        previous_read = a.ms;
    }
}

TEST_F(KeyboardController, AThirtyThirdByteIsLost)
{
    // Sixteen gray keys give 32 bytes, one more key a 33rd.
    for (int i = 0; i < 16; ++i)
        KBC_QueueKeyEvent(KBD_home, (i & 1) == 0);
    KBC_QueueKeyEvent(KBD_a, true);
    std::vector<uint8_t> want;
    for (int i = 0; i < 16; ++i) {
        want.push_back(0xE0);
        want.push_back((i & 1) == 0 ? 0x47 : 0xC7);
    }
    EXPECT_EQ(Bytes(Poll(30)), want);
}

TEST_F(KeyboardController, AHeldKeyRepeatsAfterTheDelayAtTheRate)
{
    KBC_QueueKeyEvent(KBD_a, true);
    const double pressed = PIC_Now();
    std::vector<Arrival> got = Poll(540);
    KBC_QueueKeyEvent(KBD_a, false);
    const std::vector<Arrival> after = Poll(200);
    got.insert(got.end(), after.begin(), after.end());
    ASSERT_EQ(Bytes(got), (std::vector<uint8_t> {0x1E, 0x1E, 0x1E, 0x9E}))
        << "make, two repeats within 540 ms, the break ends them";
    EXPECT_NEAR(got[0].ms - pressed, 0.3, 0.1);
    EXPECT_NEAR(got[1].ms - pressed, 500, 1.5) << "the default delay, 500 ms";
    EXPECT_NEAR(got[2].ms - got[1].ms, 33, 1.5) << "the default rate, 33 ms";
}

TEST_F(KeyboardController, TypematicCommandAnswersAndSetsDelayAndRate)
{
    // A key not yet read is thrown away by each command byte.
    KBC_QueueKeyEvent(KBD_b, true);
    Out(0x60, 0xF3);
    EXPECT_EQ(Bytes(Poll(2)), (std::vector<uint8_t> {0xFA}));
    KBC_QueueKeyEvent(KBD_b, false);
    Out(0x60, 0x7F); // delay bits 11b: 1000 ms; rate 1Fh: 500 ms
    EXPECT_EQ(Bytes(Poll(2)), (std::vector<uint8_t> {0xFA}));

    KBC_QueueKeyEvent(KBD_c, true);
    const double pressed = PIC_Now();
    const std::vector<Arrival> got = Poll(1600);
    ASSERT_EQ(Bytes(got), (std::vector<uint8_t> {0x2E, 0x2E, 0x2E}));
    EXPECT_NEAR(got[1].ms - pressed, 1000, 1.5);
    EXPECT_NEAR(got[2].ms - got[1].ms, 500, 1.5);
}

TEST_F(KeyboardController, EveryKeyboardCommandIsAcknowledged)
{
    struct Case {
        std::vector<uint8_t> writes;
        const char* why;
    };
    const Case cases[] = {
        {{0xED, 0x07}, "set LEDs and its byte"},
        {{0xF4}, "enable"},
        {{0xF5}, "disable"},
        {{0xF6}, "defaults"},
        {{0xFF}, "reset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (uint8_t byte : c.writes) {
            Out(0x60, byte);
            EXPECT_EQ(Bytes(Poll(2)), (std::vector<uint8_t> {0xFA}));
        }
    }
}

TEST_F(KeyboardController, TheHostFlushStopsTheRepeatButAGuestCommandDoesNot)
{
    KBC_QueueKeyEvent(KBD_d, true);
    EXPECT_EQ(Bytes(Poll(100)), (std::vector<uint8_t> {0x20}));
    KBC_FlushBuffer();
    EXPECT_TRUE(Poll(600).empty()) << "no repeat after the front end's flush";

    KBC_QueueKeyEvent(KBD_e, true);
    EXPECT_EQ(Bytes(Poll(100)), (std::vector<uint8_t> {0x12}));
    Out(0x60, 0xF4);
    const std::vector<Arrival> got = Poll(410); // the first repeat comes 500 ms after the press
    EXPECT_EQ(Bytes(got), (std::vector<uint8_t> {0xFA, 0x12}))
        << "the command empties the queue; the held key still repeats";
}

TEST_F(KeyboardController, OutputPortCarriesTheA20Gate)
{
    MEM_SetA20(true);
    Out(0x64, 0xD1);
    Out(0x60, 0x00);
    EXPECT_FALSE(MEM_IsA20On());
    EXPECT_TRUE(Poll(2).empty()) << "the output-port byte is not answered";
    Out(0x64, 0xD0);
    EXPECT_EQ(In(0x64), 0x1D) << "D0h puts the output port into the buffer at once";
    EXPECT_EQ(In(0x60), 0x00);

    Out(0x64, 0xD1);
    Out(0x60, 0x02);
    EXPECT_TRUE(MEM_IsA20On());
    Out(0x64, 0xD0);
    EXPECT_EQ(In(0x60), 0x02);

    // After D1h the next byte on port 60h is no keyboard command.
    Out(0x64, 0xD1);
    Out(0x60, 0xF3);
    EXPECT_TRUE(Poll(2).empty());
    Out(0x60, 0xF4);
    EXPECT_EQ(Bytes(Poll(2)), (std::vector<uint8_t> {0xFA}));
}

TEST_F(KeyboardController, EnablingTheKeyboardStartsAWaitingDelivery)
{
    KBC_QueueKeyEvent(KBD_f, true);
    Out(0x64, 0xAD); // disable: accepted, delivery goes on
    EXPECT_EQ(Bytes(Poll(2)), (std::vector<uint8_t> {0x21}));
    Out(0x64, 0xAE);
    EXPECT_TRUE(Poll(2).empty());
}

TEST_F(KeyboardController, Port61TogglesBit4AndKeepsTheRest)
{
    const uint8_t first = In(0x61);
    const uint8_t second = In(0x61);
    EXPECT_EQ(first ^ second, 0x10) << "bit 5 follows timer counter 2, which does not move here";
    Out(0x61, 0x03); // timer 2 gate and speaker data on
    EXPECT_EQ(In(0x61) & 0xCF, 0x03);
    Out(0x61, 0x00);
    EXPECT_EQ(In(0x61) & 0xCF, 0x00);
}

TEST_F(KeyboardController, PcjrKeysRaiseIrq6)
{
    section.RunShutdowns(true);
    machine_kind = MACHINE_PCJR;
    PIC_Startup(&section);
    KBC_Startup(&section);
    KBC_QueueKeyEvent(KBD_g, true);
    EMULATED_RunFor(0.5);
    EXPECT_EQ(PIC_GetRegisters(false).irr & 0x42, 0x40);
    EXPECT_EQ(In(0x60), 0x22);
}

TEST_F(KeyboardController, AKeyOutsideTheKeyboardEndsTheRun)
{
    EXPECT_THROW(KBC_QueueKeyEvent(KeyboardKey(103), true), FatalError);
    EXPECT_THROW(KBC_QueueKeyEvent(KBD_NONE, false), FatalError);
}

} // namespace
