// The character rows of int 21h (01h-0Ch) on a program whose standard handles
// are CON, with keys from its own int 16h handler; and buffered input (0Ah)
// from a file on Z: forced onto standard input.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/drives/dos_drive.h"
#include "dos/drives/virtual_drive.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;
using dos_machine::ExpectCalls;
using dos_machine::Int21Calls;

namespace {

// Runs short lists of DOS calls in an emulated machine and checks the registers, screen text and
// input buffers they leave. The fixture opens CON on handle 0 and duplicates it to handle 1, so
// its tests start with keyboard input and screen output in place. The keyboard has two halves: the
// BIOS buffer tells whether a key waits, while the list given to SetKeys supplies the key itself,
// so a test that needs a waiting key sets both. The last test builds its own machine and reads
// from a file instead.
constexpr int ANY = -1;
constexpr LinearAddress SCREEN = 0xB8000;

// A cell is a character byte followed by an attribute byte, so the cell index is doubled and the
// attribute skipped: row 1, column 0 is cell 80, at B80A0h.
std::string ScreenText(int row, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += char(MEM_ReadByte(SCREEN + LinearAddress(row * 80 + i) * 2));
    return text;
}

// The BIOS keyboard buffer with `waiting` keys in it (the program's int 16h
// takes one out for every key it hands over).
void FillKeyboardBuffer(int waiting)
{
    MEM_WriteWord(0x480, 0x001E);
    MEM_WriteWord(0x482, 0x003E);
    // Head equal to tail means an empty buffer, which is what `waiting` = 0 leaves. Offsets count
    // from 400h, so 1Eh is the word at 41Eh.
    MEM_WriteWord(0x41A, 0x001E);
    for (int i = 0; i < waiting; ++i)
        MEM_WriteWord(0x41E + 2 * i, 0x2E63);
    // Three keys put the tail at 24h. Keep `waiting` at 15 or less: 16 would give 3Eh, the end
    // offset, where the tail of this ring has to wrap to 1Eh.
    MEM_WriteWord(0x41C, uint16_t(0x001E + 2 * waiting));
}

class Characters : public testing::Test {
protected:
    Characters()
        : m_program(m_machine)
    {
        const uint16_t con = m_program.Place("CON");
        ExpectCalls(m_program,
            {
                {{0x3D02, 0, 0, con}, false, 0, ANY, "standard input"},
                {{0x4500, 0}, false, 1, ANY, "standard output"},
            });
        FillKeyboardBuffer(0);
    }

    // Declared before m_program, whose constructor takes it: members are built in this order and
    // destroyed in reverse.
    DosMachine m_machine;
    Int21Calls m_program;
};

} // namespace

TEST_F(Characters, ReadWriteAndStatus)
{
    const uint16_t text = m_program.Place("Hi$there");
    // One key for each of five reads: 'a' to 'd' go to 01h, 07h, 08h and 0Ch in the first list,
    // and 'e' is left for 06h in the second.
    m_program.SetKeys({0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265});
    const auto results = ExpectCalls(m_program,
        {
            {{0x0100}, false, 0x0161, ANY, "01h reads 'a' and echoes it"},
            {{0x0700}, false, 0x0762, ANY, "07h reads 'b' without echo"},
            {{0x0800}, false, 0x0863, ANY, "08h reads 'c' without echo"},
            {{0x0200, 0, 0, 'X'}, false, 0x0258, ANY, "02h writes X"},
            {{0x0200, 0, 0, 0x09}, false, 0x0220, ANY, "02h with TAB answers a blank"},
            {{0x0900, 0, 0, text}, false, 0x0924, ANY, "09h writes up to the '$'"},
            {{0x0B00}, false, 0x0B00, ANY, "0Bh: no key waiting"},
            {{0x06FF, 0, 0x1234, 0x00FF}, false, 0x0600, 0x1234, "06h with no key: AL=00h"},
            {{0x0602, 0, 0, 'Y'}, false, 0x0659, ANY, "06h writes DL"},
            {{0x0500, 0, 0, 'P'}, false, 0x0500, ANY, "05h: the printer takes it"},
            {{0x0C02}, false, 0x0C00, ANY, "0Ch with AL=02h runs nothing"},
            {{0x0C07}, false, 0x0C64, ANY, "0Ch with AL=07h reads 'd'"},
        });
    ASSERT_EQ(results.size(), 12u);
    EXPECT_TRUE(results[7].Zero()) << "ZF set: nothing was read";
    // The TAB written at column 2 fills up to column 8 with six blanks, so "Hi" lands in columns 8
    // and 9 and Y in 10.
    EXPECT_EQ(ScreenText(0, 11), "aX      HiY") << "the echo and what was written";

    // The word in the buffer is 'c', yet 06h answers 65h, 'e': the buffer only signals a key, and
    // the character comes from the int 16h list.
    FillKeyboardBuffer(1);
    const auto waiting = ExpectCalls(m_program,
        {
            {{0x0B00}, false, 0x0BFF, ANY, "0Bh: a key waiting"},
            {{0x06FF, 0, 0x1234, 0x00FF}, false, 0x0665, 0x1234, "06h reads it"},
        });
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_FALSE(waiting[1].Zero()) << "ZF clear: a key was read";
}

TEST_F(Characters, FlushDropsTheWaitingKeysFirst)
{
    FillKeyboardBuffer(3);
    m_program.SetKeys({0x1E61, 0x3062, 0x2E63, 0x2064});
    ExpectCalls(m_program, {{{0x0C08}, false, 0x0C64, ANY, "three keys dropped, 'd' read"}});
    // Two waiting keys cost 'a' and 'b', so CR is the first key 0Ah sees and the line ends with a
    // count of 0.
    FillKeyboardBuffer(2);
    m_program.SetKeys({0x1E61, 0x3062, 0x1C0D});
    const uint16_t buffer = m_program.Reserve(8);
    m_program.PutBytes(buffer, {6});
    ExpectCalls(m_program, {{{0x0C0A, 0, 0, buffer}, false, 0x0C0A, ANY, "then 0Ah"}});
    EXPECT_EQ(m_program.BytesAt(buffer, 3), (std::vector<uint8_t> {6, 0, 0x0D}));
}

TEST_F(Characters, BufferedInputFromTheKeyboard)
{
    // Standard output goes to a file, so that the bell shows.
    auto* c = new MemoryDrive;
    dos_drive_slots[2] = c;
    const uint16_t out = m_program.Place("C:\\OUT.TXT");
    const uint16_t five = m_program.Reserve(8);
    const uint16_t one = m_program.Reserve(4);
    // The first byte is the room, CR included; the call puts the number of characters, CR not
    // counted, in the second.
    m_program.PutBytes(five, {5});
    m_program.PutBytes(one, {1});
    m_program.SetKeys({
        0x0E08, 0x1E61, 0x3062, 0x0E08, 0x000A, 0x2E63, 0x2064, 0x1265, 0x2166, 0x1C0D, // line 1
        0x2D78, 0x0E08, 0x1C0D,                                                         // line 2
    });
    // Handles 0 and 1 are taken, so the file gets 2; 46h then points handle 1 at it, and the echo
    // of both reads lands there.
    ExpectCalls(m_program,
        {
            {{0x3C00, 0, 0, out}, false, 2, ANY, "the output file"},
            {{0x4600, 2, 1}, false, 1, ANY, "as standard output"},
            {{0x0A00, 0, 0, five}, false, ANY, ANY, "room for 4 and the CR"},
            {{0x0A00, 0, 0, one}, false, ANY, ANY, "room for the CR alone"},
        });
    EXPECT_EQ(m_program.BytesAt(five, 7), (std::vector<uint8_t> {5, 4, 'a', 'c', 'd', 'e', 0x0D}))
        << "BS takes 'b' back, LF is ignored, 'f' does not fit";
    EXPECT_EQ(m_program.BytesAt(one, 3), (std::vector<uint8_t> {1, 0, 0x0D}));
    ASSERT_NE(c->Find("OUT.TXT"), nullptr);
    const std::vector<uint8_t>& echo = c->Find("OUT.TXT")->data;
    EXPECT_EQ(std::string(echo.begin(), echo.end()), "ab\b \bcde\x07\r\x07\r")
        << "echoed keys, BS as BS blank BS, the bell for every key without room";
}

TEST(DosCharacters, BufferedInputFromAFile)
{
    DosMachine machine;
    // Static, so the raw pointer registered below stays valid after the test returns.
    static const std::string input = "AB\bC\r\nXY\rQ";
    VDRIVE_RegisterFile(
        "INPUT.TXT", reinterpret_cast<const uint8_t*>(input.data()), uint32_t(input.size()));
    Int21Calls program(machine);
    const uint16_t file = program.Place("Z:\\INPUT.TXT");
    const uint16_t first = program.Reserve(12);
    const uint16_t second = program.Reserve(12);
    const uint16_t third = program.Reserve(4);
    const uint16_t fourth = program.Reserve(12);
    program.PutBytes(first, {10});
    program.PutBytes(second, {10});
    program.PutBytes(third, {1});
    program.PutBytes(fourth, {10});
    // The reads share one file position. The first stops at CR and leaves the LF to the second;
    // the third meets 'Q' with no room, then the end of the file, which closes the line with a CR
    // as a key would.
    ExpectCalls(program,
        {
            {{0x3D00, 0, 0, file}, false, 0, ANY, "the file on handle 0"},
            {{0x4500, 0}, false, 1, ANY, "a second handle on it"},
            {{0x4600, 1, 0}, false, 0, ANY, "forced onto standard input"},
            {{0x0A00, 0, 0, first}, false, ANY, ANY, "a line with BS"},
            {{0x0A00, 0, 0, second}, false, ANY, ANY, "the LF before it is ignored"},
            {{0x0A00, 0, 0, third}, false, ANY, ANY, "no room: 'Q' dropped, then the end"},
            {{0x0A00, 0, 0, fourth}, false, ANY, ANY, "at the end of the file"},
        });
    EXPECT_EQ(program.BytesAt(first, 5), (std::vector<uint8_t> {10, 2, 'A', 'C', 0x0D}));
    EXPECT_EQ(program.BytesAt(second, 5), (std::vector<uint8_t> {10, 2, 'X', 'Y', 0x0D}));
    EXPECT_EQ(program.BytesAt(third, 3), (std::vector<uint8_t> {1, 0, 0x0D}));
    EXPECT_EQ(program.BytesAt(fourth, 3), (std::vector<uint8_t> {10, 0, 0x0D}));
}
