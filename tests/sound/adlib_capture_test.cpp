// The raw OPL capture on the real chip module: register writes through the
// ports, emulated milliseconds passing, the hot key's handler pressed. Files
// are read back by a reader written from the public .dro description and
// replayed into a fresh module.
#include "sound/adlib_capture.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/init_functions.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"
#include "sound/adlib.h"
#include "sound/mixer.h"
#include "support/guest_wave.h"
#include "support/raw_opl_reader.h"
#include "support/run_command.h"
#include "support/sound_machine.h"
#include "support/temp_folder.h"

extern const char* dos_running_program_name;

namespace {

constexpr uint32_t SB_BASE = 0x220;
constexpr int32_t CYCLES_PER_TICK = 100000;

std::unique_ptr<Section_prop> SbSection()
{
    auto section = std::make_unique<Section_prop>("sblaster");
    section->DefineHex("sbbase", CHANGE_WHEN_IDLE, SB_BASE);
    section->DefineBool("sbmixer", CHANGE_WHEN_IDLE, true);
    section->DefineString("oplemu", CHANGE_WHEN_IDLE, "default");
    // Frame counts further down assume this rate: 441 frames are 10 ms, 2205 are 50 ms.
    section->DefineInt("oplrate", CHANGE_WHEN_IDLE, 44100);
    return section;
}

// The .dro files of the folder, sorted by name.
std::vector<std::string> DroFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".dro")
                names.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    // readdir gives no order. Tests take files.back() as the newest capture, so they rely on later
    // names sorting after earlier ones.
    std::sort(names.begin(), names.end());
    return names;
}

// What the mixer hands the capture sink while a file replays.
std::vector<int16_t> heard;

// The sink is a plain function without a user pointer, hence the vector at file level. The count
// is in stereo frames, so twice as many samples are kept.
void Hear(uint32_t /*rate*/, uint32_t count, const int16_t* frames)
{
    heard.insert(heard.end(), frames, frames + 2 * count);
}

// The capture writes into a temporary folder, Reg and At play the guest and the clock, and
// PressKey switches the capture: one press arms it, the first note opens the file, the next press
// closes it.
class RawOplCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dos_running_program_name = "GAME";
        testing::internal::CaptureStdout();
        m_capture_section = std::make_unique<Section_prop>("quarvo");
        m_capture_section->DefinePath("captures", CHANGE_ALWAYS, "capture");
        m_capture_section->HandleLine("captures=" + m_folder.Path());
        CAPTURE_Startup(m_capture_section.get());
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        ADLIB_Teardown(nullptr);
        m_capture_section.reset();
        testing::internal::GetCapturedStdout();
        dos_running_program_name = "QUARVO";
    }

    // Builds a fresh module and keeps the mode, by which Reg picks its ports. Tests that start a
    // second module tear the old one down first.
    void Start(FmChipMode mode)
    {
        m_mode = mode;
        m_section = SbSection();
        ADLIB_Startup(m_section.get(), mode);
        ASSERT_NE(adlib_module, nullptr);
    }
    // A register of the first or second bank (chip, in the dual layout).
    void Reg(uint32_t index, uint8_t value) const
    {
        // Register 1B0h in the OPL3 layout means B0h to port 38Ah and the value to 38Bh; with two
        // OPL2 chips the second one is at 222h and 223h. The index has to go out first, as the
        // value belongs to the index written last.
        const bool second = index >= 0x100;
        uint32_t port = second ? 0x38A : 0x388;
        if (m_mode == FMCHIP_DUAL_OPL2)
            port = second ? SB_BASE + 2 : SB_BASE;
        IO_PortWriteByte(port, index & 0xFF);
        IO_PortWriteByte(port + 1, value);
    }
    // Sets the clock alone, without running events or making sound. Replay and the 440 Hz test
    // step with PIC_AdvanceTick instead, because they need the time to really pass.
    static void At(uint32_t ms) { pic_elapsed_ticks = ms; }
    // Presses and releases the hot key; what it logged.
    static std::string PressKey()
    {
        testing::internal::CaptureStdout();
        ADLIB_RawCaptureKey(true);
        ADLIB_RawCaptureKey(false);
        return testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> Files() const { return DroFiles(m_folder.Path()); }
    RawOplFile ReadOnly() const
    {
        const std::vector<std::string> files = Files();
        // EXPECT and not ASSERT, as the function returns a value; with no file the caller gets an
        // empty RawOplFile.
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? RawOplFile {} : RAWOPL_Read(ReadWholeFile(files[0]));
    }

    // Plays a file's pairs at their times into the running module; the left
    // side of what the mixer made meanwhile.
    std::vector<int16_t> Replay(const RawOplFile& file) const
    {
        MIXER_SetCaptureSink(Hear);
        capture_active_flags.store(CAPTURE_WAVE);
        heard.clear();
        uint32_t now = 0;
        for (const RawOplWrite& w : file.writes) {
            // The ticks up to a write's time run before the write is made, so the mixer renders
            // the gap with the old registers. Nothing is rendered after the last write.
            for (; now < w.time_ms; ++now)
                PIC_AdvanceTick();
            Reg(w.bank * 0x100 + w.reg, w.value);
        }
        capture_active_flags.store(0);
        MIXER_SetCaptureSink(nullptr);
        return WAVE_Side(heard, 0);
    }

    // A voice on channel 0: a carrier at full level, 440 Hz.
    void Voice() const
    {
        // The key-on is left out: bit 5 of B0h starts a note, so the tests write 31h for on and
        // 11h for off themselves, after arming the capture.
        for (const auto& [reg, value] : std::vector<std::pair<uint32_t, uint8_t>> {{0x20, 0x01},
                 {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F}, {0xA0, 0x44}})
            Reg(reg, value);
    }

    TempFolder m_folder;
    SoundMachine m_sound {{.cycles_per_tick = CYCLES_PER_TICK}};
    std::unique_ptr<Section_prop> m_capture_section;
    std::unique_ptr<Section_prop> m_section;
    FmChipMode m_mode = FMCHIP_OPL3;
};

// The delay pairs between two recorded writes, as the reader sees them.
std::vector<std::pair<uint8_t, uint8_t>> DelayPairs(const std::string& bytes)
{
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
    // Pairs are two bytes long, so stepping by two looks at code bytes alone; a value byte that
    // happens to be 7Ah or 7Bh is not counted.
    for (size_t at = RAWOPL_DATA_OFFSET; at + 1 < bytes.size(); at += 2) {
        const uint8_t code = uint8_t(bytes[at]);
        if (code == RAWOPL_SHORT_DELAY || code == RAWOPL_LONG_DELAY)
            pairs.push_back({code, uint8_t(bytes[at + 1])});
    }
    return pairs;
}

} // namespace

TEST_F(RawOplCaptureTest, GapsBecomeDelayCodes)
{
    struct Case {
        uint32_t gap;
        std::vector<std::pair<uint8_t, uint8_t>> pairs;
    };
    // 7Ah n waits n + 1 ms and 7Bh n waits (n + 1) x 256 ms. For 300 ms that is 7B 00 for 256 and
    // 7A 2B for 43 + 1 = 44; 512 ms need the long code alone.
    const Case cases[] = {
        {1, {{0x7A, 0x00}}},
        {256, {{0x7A, 0xFF}}},
        {257, {{0x7B, 0x00}, {0x7A, 0x00}}},
        {300, {{0x7B, 0x00}, {0x7A, 0x2B}}},
        {512, {{0x7B, 0x01}}},
    };
    Start(FMCHIP_OPL3);
    Voice();
    for (const Case& c : cases) {
        SCOPED_TRACE("gap " + std::to_string(c.gap) + " ms");
        At(1000);
        PressKey();
        Reg(0xB0, 0x31); // the key-on starts the file
        At(1000 + c.gap);
        Reg(0xB0, 0x11); // key-off
        PressKey();
        const std::vector<std::string> files = Files();
        ASSERT_FALSE(files.empty());
        const std::string bytes = ReadWholeFile(files.back());
        EXPECT_EQ(DelayPairs(bytes), c.pairs);
        const RawOplFile file = RAWOPL_Read(bytes);
        EXPECT_EQ(file.length_ms, c.gap);
        EXPECT_EQ(file.delay_ms, c.gap);
    }
}

TEST_F(RawOplCaptureTest, RewritingAValueRecordsNothingAndKeepsTheClock)
{
    Start(FMCHIP_OPL3);
    Voice();
    PressKey();
    At(100);
    Reg(0xB0, 0x31);
    At(200);
    // Voice gave the register this value already, so no pair is written and the last recorded
    // write stays the one at 100 ms; the change at 400 ms then gets 400 - 100 = 300 ms.
    Reg(0xA0, 0x44); // as it stands
    At(400);
    Reg(0xA0, 0x45);
    PressKey();
    const RawOplFile file = ReadOnly();
    ASSERT_GE(file.writes.size(), 2u);
    const RawOplWrite& last = file.writes.back();
    EXPECT_EQ(last.reg, 0xA0);
    EXPECT_EQ(last.value, 0x45);
    EXPECT_EQ(last.time_ms, 300u) << "the 100 ms of the unchanged write are charged here";
    EXPECT_EQ(DelayPairs(ReadWholeFile(Files()[0])),
        (std::vector<std::pair<uint8_t, uint8_t>> {{0x7B, 0x00}, {0x7A, 0x2B}}));
}

TEST_F(RawOplCaptureTest, ArmingWithoutANoteLeavesNoFile)
{
    Start(FMCHIP_OPL3);
    EXPECT_EQ(PressKey(), "Preparing to capture Raw OPL, will start with first note played.\n");
    Voice();
    Reg(0xB0, 0x11); // a key-off starts nothing
    // Bit 5 of BDh turns on rhythm mode and bits 0 to 4 strike the drums, so 20h sets the mode
    // alone and counts as no note.
    Reg(0xBD, 0x20); // rhythm mode without a drum
    EXPECT_EQ(PressKey(), "Stopped Raw OPL capturing.\n");
    EXPECT_TRUE(Files().empty());
}

TEST_F(RawOplCaptureTest, FileStartsWithTheRegistersAsTheyStand)
{
    Start(FMCHIP_OPL3);
    Reg(0x105, 0x01); // the second bank needs OPL3 mode
    Voice();
    Reg(0xB1, 0x12);  // key-off values are not dumped
    Reg(0x102, 0x55); // a second-bank register without a code
    Reg(0x1C0, 0x30);
    PressKey();
    // The set-up was written at 0 ms and the note comes at 50, yet the file is expected to have 0
    // throughout: its clock starts with the note that opens it.
    At(50);
    Reg(0xB0, 0x31);
    PressKey();
    const RawOplFile file = ReadOnly();
    // By register, each first-bank one before its second-bank twin: 105h,
    // 20h, 23h, 63h, 83h, A0h (43h is 0), 1C0h; the key-on last.
    std::vector<std::tuple<uint32_t, uint8_t, uint8_t>> seen;
    for (const RawOplWrite& w : file.writes)
        seen.emplace_back(w.bank, w.reg, w.value);
    const std::vector<std::tuple<uint32_t, uint8_t, uint8_t>> expected
        = {{1, 0x05, 0x01}, {0, 0x20, 0x01}, {0, 0x23, 0x21}, {0, 0x63, 0xF0}, {0, 0x83, 0x0F},
            {0, 0xA0, 0x44}, {1, 0xC0, 0x30}, {0, 0xB0, 0x31}};
    EXPECT_EQ(seen, expected);
    for (const RawOplWrite& w : file.writes)
        EXPECT_EQ(w.time_ms, 0u);
}

TEST_F(RawOplCaptureTest, GapOfMoreThan30SecondsStartsANewFile)
{
    Start(FMCHIP_OPL3);
    Voice();
    PressKey();
    At(1000);
    Reg(0xB0, 0x31);
    At(1500);
    Reg(0xB0, 0x11);
    At(32500); // 31 s later: the first file ends, this write is no note
    Reg(0xA0, 0x50);
    At(33000);
    Reg(0xB0, 0x31); // the next note opens the second file
    At(33010);
    Reg(0xB0, 0x11);
    PressKey();
    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u);
    const RawOplFile first = RAWOPL_Read(ReadWholeFile(files[0]));
    const RawOplFile second = RAWOPL_Read(ReadWholeFile(files[1]));
    // The 32500 - 1500 = 31000 ms go into the header's length, but no delay pair is written for
    // them, so the sum of the delays stays at the 500 ms between the first two notes' writes.
    EXPECT_EQ(first.length_ms, 500u + 31000u) << "the gap that ends a file counts";
    EXPECT_EQ(first.delay_ms, 500u);
    EXPECT_EQ(second.length_ms, 10u);
    ASSERT_FALSE(second.writes.empty());
    EXPECT_EQ(second.writes.front().reg, 0x20) << "the new file starts with the dump";
    bool has_a0 = false;
    for (const RawOplWrite& w : second.writes)
        has_a0 |= w.reg == 0xA0 && w.value == 0x50;
    EXPECT_TRUE(has_a0) << "the write that ended the first file is in the second's dump";
}

TEST_F(RawOplCaptureTest, HardwareTypeFollowsWhatIsPlayed)
{
    struct Case {
        FmChipMode mode;
        std::vector<std::pair<uint32_t, uint8_t>> writes; // after the first note
        uint8_t hardware;
        const char* why;
    };
    // Bit 0 of 105h switches OPL3 mode on, and the bits of 104h join channels into four-operator
    // pairs. The last row enables a pair, clears it and then plays a second-bank note, which alone
    // would give the dual type; the higher type has to stay.
    const Case cases[] = {
        {FMCHIP_OPL3, {}, RAWOPL_OPL2, "first bank only"},
        {FMCHIP_DUAL_OPL2, {{0x1B0, 0x31}}, RAWOPL_DUAL_OPL2, "a note on the second chip"},
        {FMCHIP_OPL3, {{0x105, 0x01}, {0x1B0, 0x31}}, RAWOPL_DUAL_OPL2,
            "a second-bank note without four-operator channels"},
        {FMCHIP_OPL3, {{0x105, 0x01}, {0x104, 0x01}}, RAWOPL_OPL3, "four operators in OPL3 mode"},
        {FMCHIP_OPL3, {{0x105, 0x01}, {0x104, 0x00}}, RAWOPL_OPL2, "no pair enabled"},
        {FMCHIP_OPL3, {{0x105, 0x01}, {0x104, 0x01}, {0x104, 0x00}, {0x1B0, 0x31}}, RAWOPL_OPL3,
            "the type never goes down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each row needs a fresh module, as the type reached in one must not carry into the next.
        // In the first round the call comes before a module was started.
        ADLIB_Teardown(nullptr);
        At(0);
        Start(c.mode);
        Voice();
        PressKey();
        Reg(0xB0, 0x31);
        uint32_t ms = 0;
        for (const auto& [index, value] : c.writes) {
            At(ms += 10);
            Reg(index, value);
        }
        PressKey();
        const std::vector<std::string> files = Files();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(RAWOPL_Read(ReadWholeFile(files.back())).hardware, c.hardware);
    }
}

TEST_F(RawOplCaptureTest, TimersAreNotRecorded104hIsCode81h)
{
    Start(FMCHIP_OPL3);
    Voice();
    PressKey();
    Reg(0xB0, 0x31);
    At(5);
    // Registers 02h to 04h of the first bank are the timers. 104h, written below, has the same low
    // byte as 04h, so the bank has to decide what is left out.
    Reg(0x02, 0xFF);
    Reg(0x03, 0x80);
    Reg(0x04, 0x21);
    Reg(0x04, 0x80);
    Reg(0x105, 0x01);
    At(10);
    Reg(0x104, 0x3F);
    PressKey();
    const std::string bytes = ReadWholeFile(Files()[0]);
    const RawOplFile file = RAWOPL_Read(bytes);
    ASSERT_FALSE(file.writes.empty());
    for (const RawOplWrite& w : file.writes)
        EXPECT_FALSE(w.bank == 0 && w.reg >= 0x02 && w.reg <= 0x04) << int(w.reg);
    // The last pair of the file is the 104h write. Its code is the position of 04h in the code
    // map, which is 1, with bit 7 set for the second bank: 81h.
    EXPECT_EQ(uint8_t(bytes[bytes.size() - 2]), 0x81);
    EXPECT_EQ(uint8_t(bytes[bytes.size() - 1]), 0x3F);
    EXPECT_EQ(file.writes.back().time_ms, 10u) << "the timer writes left the clock alone";
}

namespace {

// A short piece on both banks of an OPL3: set-up before the capture is armed
// (it reaches the file through the dump), notes, a four-operator pair and
// the drums after.
struct TimedWrite {
    uint32_t ms;
    uint32_t index;
    uint8_t value;
};
const std::vector<TimedWrite> PIECE_SETUP
    = {{0, 0x01, 0x20}, {0, 0x105, 0x01}, {0, 0x20, 0x01}, {0, 0x23, 0x21}, {0, 0x63, 0xF0},
        {0, 0x83, 0x0F}, {0, 0xA0, 0x44}, {0, 0xC0, 0x31}, {0, 0xE3, 0x02}, {0, 0x120, 0x02},
        {0, 0x123, 0x21}, {0, 0x163, 0xF2}, {0, 0x183, 0x3F}, {0, 0x1A0, 0x80}, {0, 0x1C0, 0x20}};
// The first row is the note that opens the file, so times in the file count from 10 ms. The rows
// at 300 and 301 give the shortest delay, 1 ms.
const std::vector<TimedWrite> PIECE_PLAY = {{10, 0xB0, 0x31}, {20, 0x104, 0x01}, {30, 0x1B0, 0x32},
    {300, 0xA0, 0x50}, {301, 0xA0, 0x51}, {600, 0xBD, 0x3F}, {612, 0x1B0, 0x12}, {700, 0xB0, 0x11}};

} // namespace

TEST_F(RawOplCaptureTest, FileReadsAsTheRawOplFormatAndReplaysToTheSameRegisters)
{
    Start(FMCHIP_OPL3);
    for (const TimedWrite& w : PIECE_SETUP)
        Reg(w.index, w.value);
    PressKey();
    for (const TimedWrite& w : PIECE_PLAY) {
        At(w.ms);
        Reg(w.index, w.value);
    }
    PressKey();
    std::vector<uint8_t> played(adlib_module->register_copy, adlib_module->register_copy + 512);

    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = ReadWholeFile(files[0]);
    const RawOplFile file = RAWOPL_Read(bytes);
    EXPECT_EQ(file.problems, std::vector<std::string> {"signature"})
        << "only the first eight bytes differ from the description";
    EXPECT_EQ(file.signature, "QVRAWOPL");
    EXPECT_EQ(file.version_major, 2);
    EXPECT_EQ(file.version_minor, 0);
    // Ahead of the pairs stand 148 bytes: the code map has 5 + 18 x 5 + 9 x 3 = 122 entries, which
    // leaves 26 for the fixed header.
    EXPECT_EQ(file.pair_count * 2 + 148, bytes.size());
    EXPECT_EQ(file.length_ms, 700u - 10u);
    EXPECT_EQ(file.delay_ms, file.length_ms);
    EXPECT_EQ(file.hardware, RAWOPL_OPL3);
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.compression, 0);
    EXPECT_EQ(file.short_delay, 0x7A);
    EXPECT_EQ(file.long_delay, 0x7B);
    // The map as the format describes it: five chip registers, five per
    // operator offset 00h-05h, 08h-0Dh, 10h-15h, three per channel.
    std::vector<uint8_t> map = {0x01, 0x04, 0x05, 0x08, 0xBD};
    // The order is part of the check, because a pair's code is a position in this map.
    for (uint8_t s : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x10,
             0x11, 0x12, 0x13, 0x14, 0x15})
        for (uint8_t base : {0x20, 0x40, 0x60, 0x80, 0xE0})
            map.push_back(uint8_t(base + s));
    for (uint8_t k = 0; k < 9; ++k)
        for (uint8_t base : {0xA0, 0xB0, 0xC0})
            map.push_back(uint8_t(base + k));
    EXPECT_EQ(file.code_map, map);

    ADLIB_Teardown(nullptr);
    Start(FMCHIP_OPL3);
    // The delays are left out: the final registers depend on the order of the writes, not on their
    // times.
    for (const RawOplWrite& w : file.writes)
        Reg(w.bank * 0x100 + w.reg, w.value);
    const std::vector<uint8_t> replayed(
        adlib_module->register_copy, adlib_module->register_copy + 512);
    for (uint32_t index = 0; index < 512; ++index)
        EXPECT_EQ(replayed[index], played[index]) << std::hex << "register " << index;
}

TEST_F(RawOplCaptureTest, FailedWriteEndsTheCaptureWithAMatchingHeader)
{
    Start(FMCHIP_OPL3);
    Voice();
    PressKey();
    const std::string log = m_folder.File("log.txt");
    // Text still buffered in stdout would be copied by fork and could come out twice.
    std::fflush(stdout);
    // The size limit, the ignored signal and the reopened stdout hold for a whole process, so they
    // are set in a child and the test keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file may not grow past 2001 bytes: the second block of pairs
        // reaches the file only in part, ending in half a pair.
        const rlimit limit {2001, 2001};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored the write fails with an error instead, which is the case to test.
        std::signal(SIGXFSZ, SIG_IGN);
        if (!std::freopen(log.c_str(), "w", stdout))
            _exit(2);
        Reg(0xB0, 0x31);
        // Each step changes A0h and costs a delay pair and a register pair, 4 bytes, so the loop
        // makes about 4000 bytes, well past the limit.
        for (uint32_t i = 1; i <= 1000; ++i) {
            At(i);
            Reg(0xA0, uint8_t(i));
        }
        ADLIB_Teardown(nullptr);
        std::fflush(stdout);
        // Leaves without going back into the test framework, so the child neither runs further
        // tests nor removes the folder the parent still reads.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string logged = ReadWholeFile(log);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
    EXPECT_NE(logged.find("Capturing Raw Opl to "), std::string::npos) << logged;
    EXPECT_NE(logged.find("ended: writing the pairs failed"), std::string::npos) << logged;
    const std::string bytes = ReadWholeFile(Files().at(0));
    const RawOplFile file = RAWOPL_Read(bytes);
    EXPECT_EQ(file.problems, std::vector<std::string> {"signature"});
    // Of the 2001 bytes allowed, 1853 follow the first 148: 926 pairs and one byte. A size that
    // agrees with the count shows that the half pair is gone from the file.
    EXPECT_EQ(file.pair_count * 2 + 148, bytes.size());
    EXPECT_GT(file.pair_count, 512u);
    EXPECT_EQ(file.length_ms, file.delay_ms);
}

TEST_F(RawOplCaptureTest, ReplayOfTheFileSoundsTheSameNote)
{
    // 440 Hz for a second (F-number 244h, block 4, the carrier alone), as
    // a game plays it while the capture runs.
    const std::vector<std::pair<uint32_t, uint8_t>> note = {{0x20, 0x01}, {0x40, 0x3F},
        {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F}, {0xC0, 0x01}, {0xA0, 0x44}};
    Start(FMCHIP_OPL3);
    for (const auto& [index, value] : note)
        Reg(index, value);
    PressKey();
    // With A0h at 44h the low two bits of 32h make the F-number 244h; the rest of 32h is block 4
    // and the key-on bit.
    Reg(0xB0, 0x32);
    for (int tick = 0; tick < 1000; ++tick)
        PIC_AdvanceTick();
    Reg(0xB0, 0x12);
    PressKey();
    const RawOplFile file = ReadOnly();
    ASSERT_FALSE(file.writes.empty());
    EXPECT_EQ(file.length_ms, 1000u);

    ADLIB_Teardown(nullptr);
    Start(FMCHIP_OPL3);
    const std::vector<int16_t> left = Replay(file);
    ASSERT_GE(left.size(), 44100u * 99 / 100);
    // The first 441 frames, 10 ms, are left out so that the onset of the note does not disturb the
    // measurement.
    EXPECT_GT(WAVE_Peak(left, 441, left.size()), 2000);
    EXPECT_NEAR(WAVE_CrossingFrequency(left, 441, left.size() - 441, 0.0), 440.0, 0.4);
}

TEST_F(RawOplCaptureTest, GuestProgramsCaptureReplaysItsTone)
{
    // tests/guest/opl.asm on the whole machine, the capture armed before it
    // starts: one file, which the reader takes, and which sounds the guest's
    // 440 Hz tone when its pairs are played into a fresh module.
    const CommandRun run = RunCommand(std::string("env SDL_AUDIODRIVER=dummy ") + QUARVO_BINARY_DIR
        + "/bare-machine --floppy '" + QUARVO_GUEST_DIR + "/opl.img' --set quarvo.captures='"
        + m_folder.Path() + "' --hotkey caprawopl 2>/dev/null");
    ASSERT_EQ(run.status, 0) << run.out;
    const RawOplFile file = ReadOnly();
    EXPECT_EQ(file.problems, std::vector<std::string> {"signature"});
    ASSERT_FALSE(file.writes.empty());

    Start(FMCHIP_OPL3);
    const std::vector<int16_t> left = Replay(file);
    // The tone need not begin with the file, so its start is searched for by level. Of the second
    // that follows, 2205 frames, 50 ms, are cut off at both ends before the frequency is measured.
    const size_t start = WAVE_FindLoud(left, 0, 1000);
    ASSERT_LT(start + 44100, left.size());
    EXPECT_NEAR(WAVE_CrossingFrequency(left, start + 2205, start + 44100 - 2205, 0.0), 440.0, 0.4);
}
