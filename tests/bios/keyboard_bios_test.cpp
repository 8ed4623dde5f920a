// The keyboard from the front end's keys to int 16h: keys go to the keyboard
// controller between slices at their times, the controller delivers their
// scan codes on IRQ 1, the keyboard BIOS turns them into key words, and a DOS
// program reads them through int 16h. Key words are those of the IBM PS/2
// and PC BIOS Interface Technical Reference (int 16h, enhanced keyboard).
#include "bios/keyboard_bios.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    Keys& With(KeyboardKey modifier, KeyboardKey key)
    {
        return Down(modifier).Tap(key).Up(modifier);
    }
    const std::vector<KeyStep>& Steps() const { return m_steps; }

private:
    Keys& Step(KeyboardKey key, bool pressed)
    {
        m_steps.push_back({m_ms, key, pressed});
        m_ms += 20;
        return *this;
    }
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

void RunKeys(const KeysCase& c, const char* print_screens = "00")
{
    SCOPED_TRACE(c.why);
    DosMachine machine;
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

} // namespace
