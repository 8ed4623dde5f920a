// The prompt's line editor as a user meets it: the first shell on the DOS
// machine with a drive C: in memory, keys reaching the keyboard controller
// between CPU slices, the CON device handing them to the shell through DOS.
// TAILOUT.COM appends the command tail it was given to C:\TAIL.TXT, so each
// edited line shows up there as the program saw it. 'exit' ends every run.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/drives/dos_drive.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;
using dos_machine::KeyStep;

namespace {

// A key script: each key goes down, comes up 10 ms later, and the next one
// follows 30 ms after it went down.
class Keys {
public:
    Keys& Text(const std::string& text)
    {
        for (const char c : text) {
            if (c == ':') {
                Shifted(KBD_semicolon);
                continue;
            }
            Key(KeyFor(c));
        }
        return *this;
    }
    Keys& Key(KeyboardKey key, int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            m_steps.push_back({m_time, key, true});
            m_steps.push_back({m_time + 10, key, false});
            m_time += 30;
        }
        return *this;
    }
    Keys& Shifted(KeyboardKey key)
    {
        m_steps.push_back({m_time, KBD_leftshift, true});
        m_time += 10;
        Key(key);
        m_steps.push_back({m_time, KBD_leftshift, false});
        m_time += 10;
        return *this;
    }
    // A line and Enter; a program run gets time before the next line.
    Keys& Line(const std::string& text)
    {
        Text(text).Key(KBD_enter);
        m_time += 200;
        return *this;
    }
    const std::vector<KeyStep>& Steps() const { return m_steps; }

private:
    static KeyboardKey KeyFor(char c)
    {
        static const char* const letters = "qwertyuiopasdfghjklzxcvbnm";
        static const KeyboardKey letter_keys[] = {KBD_q, KBD_w, KBD_e, KBD_r, KBD_t, KBD_y, KBD_u,
            KBD_i, KBD_o, KBD_p, KBD_a, KBD_s, KBD_d, KBD_f, KBD_g, KBD_h, KBD_j, KBD_k, KBD_l,
            KBD_z, KBD_x, KBD_c, KBD_v, KBD_b, KBD_n, KBD_m};
        for (int i = 0; letters[i]; ++i) {
            if (letters[i] == c)
                return letter_keys[i];
        }
        if (c >= '1' && c <= '9')
            return KeyboardKey(KBD_1 + (c - '1'));
        switch (c) {
        case '0':
            return KBD_0;
        case ' ':
            return KBD_space;
        case '.':
            return KBD_period;
        case '\\':
            return KBD_backslash;
        default:
            ADD_FAILURE() << "no key for '" << c << "'";
            return KBD_space;
        }
    }

    std::vector<KeyStep> m_steps;
    double m_time = 300;
};

// The 25 rows of the text screen at B800h, trailing blanks cut.
std::vector<std::string> ScreenRows()
{
    std::vector<std::string> rows;
    for (uint32_t row = 0; row < 25; ++row) {
        std::string text;
        for (uint32_t column = 0; column < 80; ++column)
            text.push_back(char(MEM_ReadByte(0xB8000 + 2 * (row * 80 + column))));
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

// The shell on C: with TAILOUT.COM and the files given, fed the key script;
// answers C:\TAIL.TXT (and the screen's rows at the end).
std::string TailsOf(Keys keys, const std::vector<std::string>& files = {},
    const std::vector<std::string>& directories = {}, std::vector<std::string>* screen = nullptr)
{
    // The prompt idles through most of a key script; a slower CPU than the
    // machine's usual one keeps the run short and still does a key's work
    // well within the 30 ms to the next one.
    DosMachine machine({"cpu.cycles=fixed 10000"}, std::vector<std::string> {"-c", "c:"});
    auto* drive = new MemoryDrive;
    const std::vector<uint8_t> program = DosMachine::ReadProgram("tailout");
    drive->AddFile("TAILOUT.COM", std::string(program.begin(), program.end()));
    for (const std::string& name : directories)
        drive->AddDirectory(name);
    for (const std::string& name : files)
        drive->AddFile(name, "x");
    dos_drive_slots[2] = drive;
    keys.Line("exit");
    machine.TypeKeys(keys.Steps());
    const dos_machine::ProgramRun run = machine.RunShell();
    EXPECT_FALSE(run.timed_out) << "the shell did not end with 'exit'";
    if (screen)
        *screen = ScreenRows();
    const MemoryDrive::Entry* tails = drive->Find("TAIL.TXT");
    return tails ? std::string(tails->data.begin(), tails->data.end()) : "<missing>";
}

} // namespace

TEST(LineInput, EditsTheLineWithTheCursorKeys)
{
    // The tail TAILOUT got, and the row the screen shows for the line (the
    // echo's backspaces and blanks leave just the edited line).
    struct Row {
        const char* why;
        Keys keys;
        const char* tail;
        const char* shown;
    };
    const Row rows[] = {
        {"Left twice, then an insertion",
            Keys().Text("tailout dir").Key(KBD_left, 2).Text("x").Key(KBD_enter), "[ dxir]",
            "C:\\>tailout dxir"},
        {"Home, then Del takes the first character",
            Keys().Text("xtailout abc").Key(KBD_home).Key(KBD_delete).Key(KBD_enter), "[ abc]",
            "C:\\>tailout abc"},
        {"End after Home appends",
            Keys().Text("tailout ab").Key(KBD_home).Key(KBD_end).Text("c").Key(KBD_enter), "[ abc]",
            "C:\\>tailout abc"},
        {"Right walks back over the line",
            Keys().Text("tailout ac").Key(KBD_left, 2).Key(KBD_right).Text("b").Key(KBD_enter),
            "[ abc]", "C:\\>tailout abc"},
        {"Backspace inside the line",
            Keys().Text("tailout abzc").Key(KBD_left).Key(KBD_backspace).Key(KBD_enter), "[ abc]",
            "C:\\>tailout abc"},
        {"Backspace at the end and at column 0",
            Keys().Key(KBD_backspace).Text("tailout abcz").Key(KBD_backspace).Key(KBD_enter),
            "[ abc]", "C:\\>tailout abc"},
        {"Del at the end does nothing", Keys().Text("tailout abc").Key(KBD_delete).Key(KBD_enter),
            "[ abc]", "C:\\>tailout abc"},
        {"Esc starts the line afresh on the next row",
            Keys().Text("rubbish").Key(KBD_esc).Text("tailout abc").Key(KBD_enter), "[ abc]",
            "C:\\>rubbish\\"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        std::vector<std::string> screen;
        EXPECT_EQ(TailsOf(row.keys, {}, {}, &screen), std::string(row.tail) + "\r\n");
        const auto shown = std::find(screen.begin(), screen.end(), row.shown);
        ASSERT_NE(shown, screen.end()) << ::testing::PrintToString(screen);
        if (std::string(row.shown).back() == '\\') {
            EXPECT_EQ(shown[1], "tailout abc");
        }
    }
}

TEST(LineInput, RecallsEarlierLines)
{
    // Up, Up, Up (past the oldest: nothing), Down, Down (back to the line
    // being edited), Down (nothing).
    EXPECT_EQ(TailsOf(Keys()
                          .Line("tailout one")
                          .Line("tailout two")
                          .Text("tailout edit")
                          .Key(KBD_up, 3)
                          .Key(KBD_down, 3)
                          .Key(KBD_enter)),
        "[ one]\r\n[ two]\r\n[ edit]\r\n");
    // Up, Up, Down shows the newer one again; the line being edited was only
    // a temporary entry: the next Up finds 'two' first.
    EXPECT_EQ(TailsOf(Keys()
                          .Line("tailout one")
                          .Line("tailout two")
                          .Text("tailout x")
                          .Key(KBD_up, 2)
                          .Key(KBD_down)
                          .Key(KBD_enter)
                          .Key(KBD_up)
                          .Key(KBD_enter)),
        "[ one]\r\n[ two]\r\n[ two]\r\n[ two]\r\n");
    // Esc after Up: the edited line stays in the history as an entry.
    EXPECT_EQ(TailsOf(Keys()
                          .Line("tailout one")
                          .Text("tailout kept")
                          .Key(KBD_up)
                          .Key(KBD_esc)
                          .Key(KBD_up)
                          .Key(KBD_enter)),
        "[ one]\r\n[ kept]\r\n");
    // An empty line is not added: Up after Enter alone finds 'one'.
    EXPECT_EQ(TailsOf(Keys().Line("tailout one").Key(KBD_enter).Key(KBD_up).Key(KBD_enter)),
        "[ one]\r\n[ one]\r\n");
    // F3 on an empty line repeats the last one; after 'tail' it adds the rest.
    EXPECT_EQ(TailsOf(Keys()
                          .Line("tailout f three")
                          .Key(KBD_f3)
                          .Key(KBD_enter)
                          .Text("tail")
                          .Key(KBD_f3)
                          .Key(KBD_enter)),
        "[ f three]\r\n[ f three]\r\n[ f three]\r\n");
}

TEST(LineInput, CompletesNamesWithTab)
{
    // Programs first, then the other names in the order the search finds
    // them; Tab wraps, Shift-Tab goes back.
    const std::vector<std::string> files = {"GAME.TXT", "GAME.EXE", "OTHER.BAT"};
    const std::vector<std::string> games = {"GAMES"};
    struct Row {
        const char* why;
        Keys keys;
        const char* tail;
    };
    const Row rows[] = {
        {"the program first", Keys().Text("tailout ga").Key(KBD_tab).Key(KBD_enter), "[ GAME.EXE]"},
        {"the second", Keys().Text("tailout ga").Key(KBD_tab, 2).Key(KBD_enter), "[ GAME.TXT]"},
        {"the third", Keys().Text("tailout ga").Key(KBD_tab, 3).Key(KBD_enter), "[ GAMES]"},
        {"wrapped", Keys().Text("tailout ga").Key(KBD_tab, 4).Key(KBD_enter), "[ GAME.EXE]"},
        {"Shift-Tab wraps back to the last",
            Keys().Text("tailout ga").Key(KBD_tab).Shifted(KBD_tab).Key(KBD_enter), "[ GAMES]"},
        {"a typed character ends the cycle",
            Keys().Text("tailout ga").Key(KBD_tab).Text(" o").Key(KBD_tab).Key(KBD_enter),
            "[ GAME.EXE OTHER.BAT]"},
        {"an extension given: only the name's own matches",
            Keys().Text("tailout game.t").Key(KBD_tab).Key(KBD_enter), "[ GAME.TXT]"},
        {"only the name after a folder is replaced",
            Keys().Text("tailout games\\i").Key(KBD_tab).Key(KBD_enter), "[ games\\INSIDE.TXT]"},
        {"a drive stays as typed", Keys().Text("tailout c:ot").Key(KBD_tab).Key(KBD_enter),
            "[ c:OTHER.BAT]"},
        {"nothing matches: the line stays", Keys().Text("tailout zz").Key(KBD_tab).Key(KBD_enter),
            "[ zz]"},
    };
    std::vector<std::string> with_inside = files;
    with_inside.push_back("GAMES\\INSIDE.TXT");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(TailsOf(row.keys, with_inside, games), std::string(row.tail) + "\r\n");
    }
    // 'cd ga' offers folders only: GAMES, again after a second Tab; the
    // line then becomes TAILOUT's (Home, two Dels) to show what it holds.
    EXPECT_EQ(TailsOf(Keys()
                          .Text("cd ga")
                          .Key(KBD_tab, 2)
                          .Key(KBD_home)
                          .Key(KBD_delete, 2)
                          .Text("tailout")
                          .Key(KBD_enter),
                  with_inside, games),
        "[ GAMES]\r\n");
}
