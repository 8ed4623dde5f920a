// "oplemu = compat" on the real chip module: which of the compatible engine's
// handlers each chip gets, the OPL3 handler's decoding of the second bank's
// address port, and a note written through the ports reaching the mixer.
#include "sound/compat_opl_handlers.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"
#include "sound/adlib.h"
#include "sound/compat_opl.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "support/guest_wave.h"
#include "support/sound_machine.h"

namespace {

// Used twice: as the section's "sbbase", and as the address port through which the dual OPL2 case
// plays its note.
constexpr uint32_t SB_BASE = 0x220;

// Interleaved left and right samples that Hear appends as the mixer runs. Tests clear it just
// before the stretch they want to measure.
std::vector<int16_t> heard;

void Hear(uint32_t /*rate*/, uint32_t count, const int16_t* frames)
{
    // count is in stereo frames, so twice as many samples are copied: 441 frames add 882 values.
    heard.insert(heard.end(), frames, frames + 2 * count);
}

class CompatHandlers : public ::testing::Test {
protected:
    void SetUp() override { heard.clear(); }
    void TearDown() override { ADLIB_Teardown(nullptr); }
    // Builds the chip module from a fresh section. The teardown comes first, so a test may call
    // this repeatedly, and the previous section is replaced after the module started from it is
    // gone.
    void Start(FmChipMode mode, const char* emulation = "compat")
    {
        ADLIB_Teardown(nullptr);
        m_section = std::make_unique<Section_prop>("sblaster");
        m_section->DefineHex("sbbase", CHANGE_WHEN_IDLE, SB_BASE);
        m_section->DefineBool("sbmixer", CHANGE_WHEN_IDLE, true);
        m_section->DefineString("oplemu", CHANGE_WHEN_IDLE, emulation);
        m_section->DefineInt("oplrate", CHANGE_WHEN_IDLE, 44100);
        ADLIB_Startup(m_section.get(), mode);
        ASSERT_NE(adlib_module, nullptr);
    }
    // The address port selects the register and the data port next to it takes the value, so the
    // order of the two writes matters.
    static void Reg(uint32_t port, uint8_t reg, uint8_t value)
    {
        IO_PortWriteByte(port, reg);
        IO_PortWriteByte(port + 1, value);
    }

    SoundMachine m_sound {{.cycles_per_tick = 100000}};
    std::unique_ptr<Section_prop> m_section;
};

} // namespace

TEST_F(CompatHandlers, EachChipGetsItsInstance)
{
    struct Case {
        FmChipMode mode;
        bool opl2;
    };
    for (const Case& c : {Case {FMCHIP_OPL2, true}, Case {FMCHIP_DUAL_OPL2, false},
             Case {FMCHIP_OPL3, false}, Case {FMCHIP_OPL3_GOLD, false}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Start(c.mode);
        Adlib::Handler* engine = adlib_module->engine;
        // A failed dynamic_cast gives null, so this pair of checks requires exactly the expected
        // handler type: OPL2 for the single chip, OPL3 for the other three modes.
        EXPECT_EQ(dynamic_cast<OPL2::Handler*>(engine) != nullptr, c.opl2);
        EXPECT_EQ(dynamic_cast<OPL3::Handler*>(engine) != nullptr, !c.opl2);
        if (c.mode == FMCHIP_DUAL_OPL2) {
            EXPECT_TRUE(COMPATOPL_Opl3Mode(compat_opl3)) << "two OPL2s play in OPL3 mode";
        }
    }
}

TEST_F(CompatHandlers, SecondAddressPortReachesTheSecondBankInOpl3Mode)
{
    Start(FMCHIP_OPL3);
    struct Step {
        uint8_t reg;
        uint8_t value;
        uint32_t index; // where the write lands
        const char* why;
    };
    // The steps depend on their order, as the chip keeps its state between them. A0h through 38Ah
    // lands at 0A0h first, and at 1A0h once the second step has set the mode bit.
    const Step steps[] = {
        {0xA0, 0x11, 0x0A0, "outside OPL3 mode 38Ah selects the first bank"},
        {0x05, 0x01, 0x105, "05h through 38Ah is the mode register"},
        {0xA0, 0x22, 0x1A0, "in OPL3 mode the second bank"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        Reg(0x38A, s.reg, s.value);
        EXPECT_EQ(compat_opl3.selected_register, s.index);
        EXPECT_EQ(compat_opl3.registers[s.index], s.value);
    }
}

TEST_F(CompatHandlers, NoteReachesTheMixer)
{
    struct Case {
        FmChipMode mode;
        uint8_t connection; // C0h
        bool left;
        bool right;
    };
    const Case cases[] = {
        {FMCHIP_OPL2, 0x00, true, true}, {FMCHIP_OPL3, 0x00, true, true},
        {FMCHIP_DUAL_OPL2, 0x00, true, false}, // the first chip sounds on the left
    };
    // heard is filled through this sink alone, so it has to be in place before the ticks run.
    MIXER_SetCaptureSink(Hear);
    capture_active_flags.store(CAPTURE_WAVE);
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Start(c.mode);
        const uint32_t port = c.mode == FMCHIP_DUAL_OPL2 ? SB_BASE : 0x388;
        // B0h goes last because it keys the note: 32h is key-on (20h), block 4 (10h) and the top
        // F-number bits (2), which with 44h in A0h make F-number 244h. Attack rate 0 in 60h keeps
        // the modulator silent.
        for (const auto& [reg, value] : std::vector<std::pair<uint8_t, uint8_t>> {{0x20, 0x01},
                 {0x60, 0x00}, {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F},
                 {0xC0, c.connection}, {0xA0, 0x44}, {0xB0, 0x32}})
            Reg(port, reg, value);
        // Drops what the previous case left behind, which could otherwise set a side's flag for
        // this chip.
        heard.clear();
        for (int tick = 0; tick < 20; ++tick)
            PIC_AdvanceTick();
        bool left = false;
        bool right = false;
        for (size_t i = 0; i + 1 < heard.size(); i += 2) {
            left |= heard[i] != 0;
            right |= heard[i + 1] != 0;
        }
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
}

namespace {

// One run of the test piece, its parts kept apart as interleaved stereo so that each can be
// measured alone and compared sample by sample with another run.
struct Piece {
    std::vector<int16_t> tone;  // 1 s: 440 Hz on channel 0
    std::vector<int16_t> left;  // 0.5 s: a channel panned left in OPL3 mode
    std::vector<int16_t> drums; // 0.5 s: bass drum and hi-hat
};

// The frames the mixer hands to capture over ms milliseconds.
std::vector<int16_t> Listen(uint32_t ms)
{
    // Starting empty makes index 0 of the result the first frame after the preceding register
    // writes.
    heard.clear();
    for (uint32_t tick = 0; tick < ms; ++tick)
        PIC_AdvanceTick();
    return heard;
}

} // namespace

TEST_F(CompatHandlers, TestPieceAgainstTheFastEngine)
{
    // A sine on the carrier of channel 0 (additive, modulator silent),
    // F-number 244h in block 4: 580 x 49716 / 2^16 = 439.99 Hz.
    const std::vector<std::pair<uint32_t, uint8_t>> tone
        = {{0x20, 0x01}, {0x40, 0x3F}, {0x60, 0x00}, {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0},
            {0x83, 0x0F}, {0xC0, 0x01}, {0xA0, 0x44}, {0xB0, 0x32}};
    // B0h = 12h repeats the first note's block and F-number without the key-on bit, releasing it.
    // 105h then turns OPL3 mode on, where C1h = 11h means left side (bit 4) and additive
    // connection (bit 0).
    const std::vector<std::pair<uint32_t, uint8_t>> left
        = {{0xB0, 0x12}, {0x105, 0x01}, {0x21, 0x01}, {0x41, 0x3F}, {0x61, 0x00}, {0x24, 0x21},
            {0x44, 0x00}, {0x64, 0xF0}, {0x84, 0x0F}, {0xC1, 0x11}, {0xA1, 0x44}, {0xB1, 0x32}};
    // Relies on OPL3 mode still being on from the part before, hence the 30h pan bits in C6h to
    // C8h. BDh comes last, when the operators are set: 31h is rhythm mode (20h), bass drum (10h)
    // and hi-hat (01h).
    const std::vector<std::pair<uint32_t, uint8_t>> drums
        = {{0xB1, 0x12}, {0x30, 0x21}, {0x33, 0x21}, {0x50, 0x00}, {0x53, 0x00}, {0x70, 0xF4},
            {0x73, 0xF4}, {0x90, 0x05}, {0x93, 0x05}, {0xC6, 0x30}, {0xA6, 0x40}, {0xB6, 0x09},
            {0x31, 0x21}, {0x51, 0x00}, {0x71, 0xF4}, {0x91, 0x05}, {0xC7, 0x30}, {0xA7, 0x00},
            {0xB7, 0x0A}, {0xC8, 0x30}, {0xBD, 0x31}};
    // Each from a mixer started afresh, as in a new run of the program.
    auto play = [&](const char* emulation) {
        // The module goes before the mixer is restarted, so that it is not left over from the old
        // mixer.
        ADLIB_Teardown(nullptr);
        m_sound.StartMixer();
        Start(FMCHIP_OPL3, emulation);
        Piece piece;
        // Bit 8 of the index picks the address port and the cast drops it: 105h becomes register
        // 05h through 38Ah.
        for (const auto& [index, value] : tone)
            Reg(index >= 0x100 ? 0x38A : 0x388, uint8_t(index), value);
        piece.tone = Listen(1000);
        for (const auto& [index, value] : left)
            Reg(index >= 0x100 ? 0x38A : 0x388, uint8_t(index), value);
        piece.left = Listen(500);
        for (const auto& [index, value] : drums)
            Reg(index >= 0x100 ? 0x38A : 0x388, uint8_t(index), value);
        piece.drums = Listen(500);
        return piece;
    };
    MIXER_SetCaptureSink(Hear);
    capture_active_flags.store(CAPTURE_WAVE);
    const Piece compat = play("compat");
    const Piece again = play("compat");
    const Piece fast = play("fast");

    const std::vector<int16_t> tone_left = WAVE_Side(compat.tone, 0);
    const size_t onset = WAVE_FindLoud(tone_left, 0, 100);
    ASSERT_LT(onset, size_t(441)) << "the note sounds within 10 ms";
    // Leaves out 10 ms (441 frames) after the onset and at the end, so the attack does not disturb
    // the measurement.
    EXPECT_NEAR(WAVE_CrossingFrequency(tone_left, onset + 441, 44100 - 441, 0.0), 440.0, 0.4);
    const std::vector<int16_t> fast_left = WAVE_Side(fast.tone, 0);
    // Both engines are measured over the same frames, counted from the compatible engine's onset.
    const double peak_ratio = double(WAVE_Peak(tone_left, onset + 441, 44100))
        / WAVE_Peak(fast_left, onset + 441, 44100);
    EXPECT_NEAR(20.0 * std::log10(peak_ratio), 0.0, 1.0) << "peaks within 1 dB";

    // Skipping the first 50 ms (2205 frames) keeps the released first note, which sounded on both
    // sides, out of the right side's level.
    const double left_rms = WAVE_Rms(WAVE_Side(compat.left, 0), 2205, 22050);
    const double right_rms = WAVE_Rms(WAVE_Side(compat.left, 1), 2205, 22050);
    ASSERT_GT(left_rms, 1000.0);
    // The floor of 1.0 avoids dividing by zero when the right side is fully silent. A left level
    // of 1000 then counts as 60 dB, and 30 dB asks for a ratio of about 31.6.
    EXPECT_GE(20.0 * std::log10(left_rms / std::max(right_rms, 1.0)), 30.0);

    EXPECT_GT(WAVE_Rms(WAVE_Side(compat.drums, 0), 0, 22050), 100.0) << "the drums sound";
    EXPECT_EQ(compat.tone, again.tone);
    EXPECT_EQ(compat.left, again.left);
    EXPECT_EQ(compat.drums, again.drums) << "the hi-hat's noise included";
}
