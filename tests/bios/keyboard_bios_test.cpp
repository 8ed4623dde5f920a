// The keyboard from the front end's keys to int 16h: keys go to the keyboard
// controller between slices at their times, the controller delivers their
// scan codes on IRQ 1, the keyboard BIOS turns them into key words, and a DOS
// program reads them through int 16h. Key words are those of the IBM PS/2
// and PC BIOS Interface Technical Reference (int 16h, enhanced keyboard).
#include "bios/keyboard_bios.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "support/dos_machine.h"

using dos_machine::DosMachine;
using dos_machine::ExpectedLine;
using dos_machine::ExpectLines;
using dos_machine::KeyStep;

namespace {

// A key script: steps 20 ms apart, well inside the typematic delay, so a key
// held across other keys never repeats.
class Keys {
public:
    Keys& Down(KeyboardKey key) { return Step(key, true); }
    Keys& Up(KeyboardKey key) { return Step(key, false); }
    Keys& Tap(KeyboardKey key) { return Down(key).Up(key); }
    Keys& Step(KeyboardKey key, bool pressed)
    {
        m_steps.push_back({m_ms, key, pressed});
        m_ms += 20;
        return *this;
    }
    Keys& Wait(double ms)
    {
        m_ms += ms;
        return *this;
    }
    Keys& With(KeyboardKey modifier, KeyboardKey key)
    {
        return Down(modifier).Tap(key).Up(modifier);
    }
    const std::vector<KeyStep>& Steps() const { return m_steps; }

private:
    std::vector<KeyStep> m_steps;
    double m_ms = 10;
};

// Registers of the keys program: AX the read function, BX the peek function
// (0 for none), CX the number of keys.
struct KeysCase {
    const char* why;
    Keys keys;
    uint16_t read;
    uint16_t peek;
    std::vector<std::string> lines; // without the final "print screen" line
};

void RunKeys(const KeysCase& c, const char* print_screens = "00",
    const std::vector<std::string>& settings = {})
{
    SCOPED_TRACE(c.why);
    // The program waits for keys most of the time: a slower CPU than the
    // machine's usual one keeps the run short.
    std::vector<std::string> slower = {"cpu.cycles=fixed 10000"};
    slower.insert(slower.end(), settings.begin(), settings.end());
    DosMachine machine(slower);
    machine.TypeKeys(c.keys.Steps());
    const auto run = machine.Run("keys", {c.read, c.peek, uint16_t(c.lines.size())});
    std::vector<ExpectedLine> expected;
    for (const std::string& line : c.lines)
        expected.push_back({line, c.why});
    expected.push_back({std::string("print screen ") + print_screens, "int 05h calls"});
    ExpectLines(run, expected);
}

TEST(KeyboardBios, KeyWordsThroughInt16h)
{
    const KeysCase cases[] = {
        {"Shift+A; the flags show the Shift still held", Keys().With(KBD_leftshift, KBD_a), 0x10, 0,
            {"1E41 flags 0002"}},
        {"Caps Lock turns letters round, not digits; it toggles on its release",
            Keys()
                .Tap(KBD_capslock)
                .Tap(KBD_a)
                .Down(KBD_leftshift)
                .Tap(KBD_a)
                .Tap(KBD_1)
                .Up(KBD_leftshift)
                .Tap(KBD_capslock)
                .Tap(KBD_a),
            0x10, 0, {"1E41 flags 0040", "1E61 flags 0042", "0221 flags 0042", "1E61 flags 0000"}},
        {"gray Home, old call: the keypad key's word", Keys().Tap(KBD_home), 0x00, 0,
            {"4700 flags 0000"}},
        {"gray Home, enhanced call: character E0h", Keys().Tap(KBD_home), 0x10, 0,
            {"47E0 flags 0000"}},
        {"keypad Enter, old call: the Enter key's word", Keys().Tap(KBD_kpenter), 0x00, 0,
            {"1C0D flags 0000"}},
        {"keypad Enter, enhanced call", Keys().Tap(KBD_kpenter), 0x10, 0, {"E00D flags 0000"}},
        {"keypad slash, enhanced call", Keys().Tap(KBD_kpdivide), 0x10, 0, {"E02F flags 0000"}},
        {"Alt+keypad 6, 5: character 65 when Alt goes up",
            Keys().Down(KBD_leftalt).Tap(KBD_kp6).Tap(KBD_kp5).Up(KBD_leftalt), 0x00, 0,
            {"0041 flags 0000"}},
        {"F11 is dropped by the old read", Keys().Tap(KBD_f11).Tap(KBD_a), 0x00, 0,
            {"1E61 flags 0000"}},
        {"F11 is dropped by the old peek", Keys().Tap(KBD_f11).Tap(KBD_a), 0x00, 0x01,
            {"peek 1E61 1E61 flags 0000"}},
        {"F11 through the enhanced peek and read", Keys().Tap(KBD_f11).Tap(KBD_a), 0x10, 0x11,
            {"peek 8500 8500 flags 0000", "peek 1E61 1E61 flags 0000"}},
        {"Alt+Esc is dropped by the old read", Keys().With(KBD_leftalt, KBD_esc).Tap(KBD_a), 0x00,
            0, {"1E61 flags 0000"}},
        {"Alt+Esc through the enhanced read: the scan code alone",
            Keys().With(KBD_leftalt, KBD_esc).Tap(KBD_a), 0x10, 0,
            {"0100 flags 0208", "1E61 flags 0000"}},
        {"right Ctrl: its own bit in AH=12h", Keys().With(KBD_rightctrl, KBD_a), 0x10, 0,
            {"1E01 flags 0404"}},
        {"Num Lock turns the keypad into digits", Keys().Tap(KBD_numlock).Tap(KBD_kp7), 0x10, 0,
            {"4737 flags 0020"}},
    };
    for (const KeysCase& c : cases)
        RunKeys(c);
}

TEST(KeyboardBios, WaitingForAKeyIsIdleTime)
{
    // A program reads a key that comes half a second later: the machine is
    // idle meanwhile, as a BIOS that halts in its wait loop is, and counts
    // the time as such (the time the host is given back, which max cycles
    // adapt to); the key is still read.
    constexpr int64_t CYCLES_PER_MS = 10000;
    constexpr double WAIT_MS = 500;
    DosMachine machine({"cpu.cycles=fixed 10000"});
    machine.TypeKeys(Keys().Wait(WAIT_MS).Tap(KBD_a).Steps());
    cpu_io_delay_cycles = 0;
    const auto run = machine.Run("keys", {0x10, 0, 1});
    ExpectLines(run, {{"1E61 flags 0000", "the key"}, {"print screen 00", "int 05h calls"}});
    EXPECT_GT(cpu_io_delay_cycles, int64_t(WAIT_MS) * CYCLES_PER_MS * 9 / 10);
}

TEST(KeyboardBios, PcjrKeysArriveOnIrq6)
{
    // The PCjr's IRQ 6 stub passes every code but E0h on to int 09h: its
    // keyboard has no gray keys, so the gray Home reads as the keypad's.
    RunKeys({"Shift+A, then the gray Home key on the PCjr",
                Keys().With(KBD_leftshift, KBD_a).Tap(KBD_home), 0x10, 0,
                {"1E41 flags 0002", "4700 flags 0000"}},
        "00", {"quarvo.machine=pcjr"});
}

TEST(KeyboardBios, PrintScreenCallsInt05h)
{
    RunKeys({"Print Screen: the stub's second entry; its fake Shift is gone again",
                Keys().Tap(KBD_printscreen).Tap(KBD_a), 0x10, 0, {"1E61 flags 0000"}},
        "01");
}

TEST(KeyboardBios, PauseHoldsTheMachineUntilTheNextKey)
{
    // The key that ends the pause is swallowed; the next one arrives.
    RunKeys({"Pause, then b ends it, then c", Keys().Tap(KBD_pause).Tap(KBD_b).Tap(KBD_c), 0x10, 0,
        {"2E63 flags 0000"}});
}

TEST(KeyboardBios, TheBufferHoldsFifteenWords)
{
    struct Case {
        const char* machine;
        uint16_t move_bounds;
        const char* why;
    };
    const Case cases[] = {
        {"vgaonly", 0, "the sixteenth word is refused"},
        {"pcjr", 1, "the PCjr keeps its bounds whatever 40h:80h and 40h:82h say"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine machine({std::string("quarvo.machine=") + c.machine});
        ExpectLines(machine.Run("keystore", {0, 0, 0, c.move_bounds}),
            {
                {"stored 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01", "AL per AH=05h call"},
                {"taken 0F first 1E61", "fifteen words, oldest first"},
            });
    }
}

// The key names of the recording's scripts: the KeyboardKey names without
// their KBD_ prefix.
const std::map<std::string, KeyboardKey> KEY_NAMES = {
    {"leftshift", KBD_leftshift},
    {"rightctrl", KBD_rightctrl},
    {"leftctrl", KBD_leftctrl},
    {"leftalt", KBD_leftalt},
    {"capslock", KBD_capslock},
    {"numlock", KBD_numlock},
    {"esc", KBD_esc},
    {"home", KBD_home},
    {"kpenter", KBD_kpenter},
    {"kpdivide", KBD_kpdivide},
    {"kp5", KBD_kp5},
    {"kp6", KBD_kp6},
    {"kp7", KBD_kp7},
    {"f1", KBD_f1},
    {"f11", KBD_f11},
    {"a", KBD_a},
    {"z", KBD_z},
    {"1", KBD_1},
    {"6", KBD_6},
};

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// tests/bios/seabios_keys.txt holds what SeaBIOS's int 16h gave for each key
// script (tools/seabios_keys/record.py made it under qemu). Where the two
// BIOSes are meant to agree, ours gives the same words.
TEST(KeyboardBios, GivesTheWordsSeaBiosGives)
{
    const std::map<std::string, const char*> differs = {
        {"10 | +leftalt kp6 kp5 -leftalt",
            "SeaBIOS has no Alt+keypad codes; the IBM BIOS's give 0041h"},
        {"00 | +leftalt kp6 kp5 -leftalt", "the same"},
        {"00 | f11", "SeaBIOS's AH=00h hands out the enhanced keys; the IBM BIOS drops them"},
        {"00 | +leftalt esc -leftalt", "the same"},
    };
    std::ifstream file(std::string(QUARVO_SOURCE_DIR) + "/tests/bios/seabios_keys.txt");
    ASSERT_TRUE(file) << "the recording";
    std::string row;
    int compared = 0;
    while (std::getline(file, row)) {
        if (row.empty() || row[0] == '#')
            continue;
        const size_t bar1 = row.find('|');
        const size_t bar2 = row.find('|', bar1 + 1);
        ASSERT_NE(bar2, std::string::npos) << row;
        const std::string function = Trim(row.substr(0, bar1));
        const std::string script = Trim(row.substr(bar1 + 1, bar2 - bar1 - 1));
        if (differs.count(function + " | " + script))
            continue;
        SCOPED_TRACE(row);
        Keys keys;
        std::istringstream tokens(script);
        std::string token;
        while (tokens >> token) {
            const bool held = token[0] == '+' || token[0] == '-';
            const auto key = KEY_NAMES.find(held ? token.substr(1) : token);
            ASSERT_NE(key, KEY_NAMES.end()) << token;
            if (held)
                keys.Step(key->second, token[0] == '+');
            else
                keys.Tap(key->second);
        }
        keys.Tap(KBD_z); // ends the row's words, as in the recording
        std::vector<std::string> want;
        std::istringstream words(row.substr(bar2 + 1));
        std::string word;
        while (words >> word)
            want.push_back(word);
        want.push_back("2C7A");

        DosMachine machine({"cpu.cycles=fixed 10000"});
        machine.TypeKeys(keys.Steps());
        const uint16_t read = function == "00" ? 0x00 : 0x10;
        const auto run = machine.Run("keys", {read, 0, uint16_t(want.size())});
        std::vector<std::string> got;
        for (const std::string& line : run.Lines()) {
            if (line.rfind("print screen", 0) != 0)
                got.push_back(line.substr(0, 4));
        }
        EXPECT_EQ(got, want);
        ++compared;
    }
    EXPECT_GE(compared, 15) << "rows compared";
}

} // namespace
