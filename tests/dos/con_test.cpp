// The console device: text and ANSI.SYS escape sequences written to CON land
// in the 80x25 text screen at B8000h and move the cursor kept in the BIOS data
// area; keys come from the program's own int 16h handler, extended keys as
// 00h and the scan code, with BS editing and CR LF at the end of a read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"

using dos_machine::DosMachine;
using dos_machine::ExpectCalls;
using dos_machine::Int21Calls;

namespace {

constexpr int ANY = -1;
constexpr LinearAddress SCREEN = 0xB8000;

struct Cell {
    uint8_t character;
    uint8_t attribute;
    bool operator==(const Cell& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cell& cell)
{
    return out << "'" << char(cell.character) << "'/" << std::hex << int(cell.attribute);
}

Cell CellAt(int row, int column)
{
    const LinearAddress at = SCREEN + LinearAddress(row * 80 + column) * 2;
    return {MEM_ReadByte(at), MEM_ReadByte(at + 1)};
}

std::string RowText(int row, int column, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += char(CellAt(row, column + i).character);
    return text;
}

struct Cursor {
    int row;
    int column;
    bool operator==(const Cursor& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cursor& cursor)
{
    return out << "(" << cursor.row << ", " << cursor.column << ")";
}

Cursor CursorNow()
{
    return {MEM_ReadByte(0x451), MEM_ReadByte(0x450)};
}

// A program with CON on handles 0, 1 and 2, as the shell leaves them.
class Console : public testing::Test {
protected:
    Console()
        : m_program(m_machine)
    {
        const uint16_t con = m_program.Place("CON");
        ExpectCalls(m_program,
            {
                {{0x3D02, 0, 0, con}, false, 0, ANY, "standard input"},
                {{0x4500, 0}, false, 1, ANY, "standard output"},
                {{0x4500, 0}, false, 2, ANY, "standard error"},
            });
    }

    void Write(const std::string& text)
    {
        const uint16_t at = m_program.Place(text);
        const auto results = m_program.Run({{0x4000, 1, uint16_t(text.size()), at}});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].Carry());
        EXPECT_EQ(results[0].ax, text.size()) << "CON takes every byte";
    }

    DosMachine m_machine;
    Int21Calls m_program;
};

} // namespace

TEST_F(Console, EscapeSequencesMoveTheCursorAndColourTheText)
{
    struct Step {
        std::string text;
        Cursor cursor;
        const char* why;
    };
    const Step steps[] = {
        {"XYZ\x1B[2J", {0, 0}, "ESC[2J clears the screen and homes the cursor"},
        {"\x1B[1;37;44mAB", {0, 2}, "bright white on blue"},
        {"\x1B[0mC", {0, 3}, "back to light grey"},
        {"\x1B[10;20HD", {9, 20}, "ESC[10;20H is row 9, column 19"},
        {"\x1B[99;99H", {24, 79}, "limited to the last row and column"},
        {"\x1B[5;5H\x1B[sXYZ\x1B[uW", {4, 5}, "ESC[u returns to where ESC[s was"},
        {"\x1B[3;1HABCDEFGH\x1B[3;4H\x1B[44m\x1B[K", {2, 3}, "ESC[K blanks the rest of the line"},
        {"\x1B[0m\x1B[7;1H\x1B[?7hQ", {6, 3}, "'?' ends the sequence; '7hQ' is text"},
        {"\x1B[8;1H\x1B[1;2;3;4;5;6;7;8;9;44;31;32mR", {7, 1}, "twelve parameters"},
        {"\x1B[0;0;0;0;0;0;0;0;0;1;45mS", {7, 2}, "the tenth counts, the eleventh not"},
        {"\x1B[0m\x1BxT", {7, 3}, "ESC and a byte other than '[' vanish"},
        {"\x1B[1;1H\x1B[A\x1B[D", {0, 0}, "up and left stop at the edge"},
        {"\x1B[5B\x1B[200C", {5, 79}, "down, right to the last column"},
        {"\x1B[D\x1B[3D", {5, 75}, "left by 1 and by 3"},
        {"\x1B[30B\x1B[f", {0, 0}, "down stops at the last row; ESC[f goes home"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        Write(step.text);
        EXPECT_EQ(CursorNow(), step.cursor);
    }
    EXPECT_EQ(CellAt(0, 0), (Cell {'A', 0x1F}));
    EXPECT_EQ(CellAt(0, 1), (Cell {'B', 0x1F}));
    EXPECT_EQ(CellAt(0, 2), (Cell {'C', 0x07}));
    EXPECT_EQ(CellAt(0, 3), (Cell {' ', 0x07})) << "cleared with the attribute of the time";
    EXPECT_EQ(CellAt(9, 19), (Cell {'D', 0x07}));
    EXPECT_EQ(RowText(4, 4, 3), "WYZ");
    EXPECT_EQ(RowText(2, 0, 5), "ABC  ");
    EXPECT_EQ(CellAt(2, 3), (Cell {' ', 0x17})) << "ESC[K fills with the current attribute";
    EXPECT_EQ(CellAt(2, 79), (Cell {' ', 0x17}));
    EXPECT_EQ(CellAt(2, 2), (Cell {'C', 0x07}));
    EXPECT_EQ(RowText(6, 0, 3), "7hQ");
    // 1 bright, 5 blink, 7 reverse (70h), 44 blue background: 10h; 31 and 32
    // are the eleventh and twelfth and change nothing.
    EXPECT_EQ(CellAt(7, 0), (Cell {'R', 0x10}));
    EXPECT_EQ(CellAt(7, 1), (Cell {'S', 0x0F}));
    EXPECT_EQ(CellAt(7, 2), (Cell {'T', 0x07}));
}

TEST_F(Console, TabsLineFeedsAndDeletedLines)
{
    Write("\x1B[2J\x1B[21;1H12345\tX");
    EXPECT_EQ(RowText(20, 0, 9), "12345   X") << "TAB at column 5 writes three blanks";
    Write("\x1B[22;1H1234567\tX");
    EXPECT_EQ(RowText(21, 0, 9), "1234567 X") << "at least one blank";
    Write("\x1B[23;1H12345");
    const auto direct = m_program.Run({{0x0600, 0, 0, 0x09}});
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].ax & 0xFF, 0x09);
    EXPECT_EQ(CellAt(22, 5).character, 0x09) << "AH=06h writes TAB as it is";
    EXPECT_EQ(CursorNow(), (Cursor {22, 6}));

    Write("\x1B[11;6HX\nY");
    EXPECT_EQ(CellAt(11, 0).character, 'Y') << "LF after a character is CR LF";
    Write("\x1B[13;6HX\r\nY");
    EXPECT_EQ(CellAt(13, 0).character, 'Y') << "LF after CR is LF alone";
    EXPECT_EQ(CursorNow(), (Cursor {13, 1}));

    Write("\x1B[16;1HLINE16\x1B[17;1HLINE17\x1B[25;1HLAST\x1B[16;1H\x1B[M");
    EXPECT_EQ(RowText(15, 0, 6), "LINE17") << "ESC[M moves the rows below up";
    EXPECT_EQ(RowText(23, 0, 4), "LAST");
    EXPECT_EQ(RowText(24, 0, 4), "    ") << "and blanks the last row";
    EXPECT_EQ(CursorNow(), (Cursor {15, 0}));
}

TEST_F(Console, TeletypeWrapsAndScrolls)
{
    Write("\x1B[2J\x1B[25;80HA");
    EXPECT_EQ(CursorNow(), (Cursor {24, 0})) << "the last cell scrolls the screen";
    EXPECT_EQ(CellAt(23, 79).character, 'A');
}

TEST_F(Console, ReadsKeysThroughInt16)
{
    const uint16_t line = m_program.Reserve(0x20);
    const uint16_t one = m_program.Reserve(4);
    const uint16_t two = m_program.Reserve(4);
    const uint16_t three = m_program.Reserve(4);
    // AX as int 16h returns it: scan code high, character low.
    m_program.SetKeys({
        0x0E08, // BS with nothing typed: dropped
        0x4B00, // cursor left: 00h, 4Bh
        0x1E61, // 'a'
        0x3062, // 'b'
        0x0E08, // BS takes the 'b' back
        0x1C0D, // CR: the read ends with CR LF
        0x4800, // cursor up, read one byte at a time
        0x48E0, // the grey cursor up: E0h with a scan code, also 00h first
        0x00E0, // E0h without a scan code is a character
        0x0E08, // BS in a one-byte read is a byte
    });
    Write("\x1B[2J");
    const auto results = ExpectCalls(m_program,
        {
            {{0x3F00, 0, 20, line}, false, 5, ANY, "a line of keys"},
            {{0x3F00, 0, 1, one}, false, 1, ANY, "an extended key, first byte"},
            {{0x3F00, 0, 1, uint16_t(one + 1)}, false, 1, ANY, "its scan code on the next read"},
            {{0x3F00, 0, 2, two}, false, 2, ANY, "the grey key, both bytes"},
            {{0x3F00, 0, 1, three}, false, 1, ANY, "E0h"},
            {{0x3F00, 0, 1, uint16_t(three + 1)}, false, 1, ANY, "BS"},
        });
    EXPECT_EQ(m_program.BytesAt(line, 5), (std::vector<uint8_t> {0x00, 0x4B, 'a', 0x0D, 0x0A}));
    EXPECT_EQ(m_program.BytesAt(one, 2), (std::vector<uint8_t> {0x00, 0x48}));
    EXPECT_EQ(m_program.BytesAt(two, 2), (std::vector<uint8_t> {0x00, 0x48}));
    EXPECT_EQ(m_program.BytesAt(three, 2), (std::vector<uint8_t> {0xE0, 0x08}));
    // What the read echoed: the extended key's 00h, 'a', the erased 'b', then
    // CR LF.
    EXPECT_EQ(RowText(0, 1, 2), "a ");
    EXPECT_EQ(CursorNow().row, 1);
}

TEST_F(Console, InformationWordDropsAZeroKey)
{
    // The BIOS keyboard buffer (offsets from 400h): start 1Eh, end 3Eh.
    MEM_WriteWord(0x480, 0x001E);
    MEM_WriteWord(0x482, 0x003E);
    auto status = [&]() {
        const auto results = m_program.Run({{0x0B00}});
        return results.size() == 1 ? results[0].ax & 0xFF : 0xEEEE;
    };
    MEM_WriteWord(0x41A, 0x001E);
    MEM_WriteWord(0x41C, 0x001E);
    EXPECT_EQ(status(), 0x00) << "an empty buffer";
    MEM_WriteWord(0x41E, 0x1E61);
    MEM_WriteWord(0x41C, 0x0020);
    EXPECT_EQ(status(), 0xFF) << "a key waiting";
    EXPECT_EQ(MEM_ReadWord(0x41A), 0x001E) << "and left there";
    MEM_WriteWord(0x41E, 0x0000);
    EXPECT_EQ(status(), 0x00) << "a zero word is no key";
    EXPECT_EQ(MEM_ReadWord(0x41A), 0x0020) << "and is taken out";
    MEM_WriteWord(0x41A, 0x003C);
    MEM_WriteWord(0x43C, 0x0000);
    MEM_WriteWord(0x41C, 0x001E);
    EXPECT_EQ(status(), 0x00);
    EXPECT_EQ(MEM_ReadWord(0x41A), 0x001E) << "the head wraps to the start";
}
