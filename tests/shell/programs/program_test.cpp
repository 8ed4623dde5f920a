// The built-in program framework on the DOS machine: a program's environment,
// its command line and its output through DOS standard output.
#include "shell/programs/program.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/drives/dos_drive.h"
#include "dos/psp.h"
#include "machine/memory.h"
#include "shell/shell.h"
#include "support/dos_machine.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;

namespace {

// Run does nothing because the tests call the base class's methods directly; CommandLine opens the
// parsed arguments to them.
class QuietProgram final : public Program {
public:
    void Run() override { }
    const ArgumentList& CommandLine() const { return *m_command_line; }
};

// A PSP whose environment block has `paragraphs` and holds `contents`.
uint16_t PspWithEnvironment(DosMachine& machine, const std::string& contents, uint16_t paragraphs)
{
    const uint16_t psp = machine.MakePsp(0x100);
    uint16_t environment = 0;
    uint16_t size = paragraphs;
    EXPECT_TRUE(DOS_AllocateBlock(environment, size));
    // Fills the whole block with a marker value first, so a test can tell bytes that were written
    // from bytes left alone.
    for (uint32_t i = 0; i < uint32_t(paragraphs) * 16; ++i)
        MEM_WriteByte(DOS_Linear(environment, 0) + i, 0xEE);
    // Writes exactly the given bytes, with no terminator added: contents must bring its own zeros
    // and fit in paragraphs * 16 bytes.
    MEM_WriteFromHost(DOS_Linear(environment, 0), contents.data(), contents.size());
    GuestPsp(psp).SetEnvironment(environment);
    return environment;
}

// Reads a fixed number of bytes, as the block has zeros between its strings and a zero cannot mark
// its end.
std::string Block(uint16_t segment, size_t length)
{
    std::string text(length, '\0');
    MEM_ReadToHost(DOS_Linear(segment, 0), text.data(), length);
    return text;
}

// The part that DOS keeps after the environment strings: a count word of 1, then the program's
// path with its zero, 2 + 11 + 1 = 14 bytes. The length is given because the literal contains
// zeros.
const std::string PROGRAM_PATH = std::string("\x01\0C:\\PROG.COM\0", 14);

} // namespace

TEST(ProgramEnvironment, SetKeepsTheProgramPathBehindTheStrings)
{
    DosMachine machine;
    // The four strings take 12 + 4 + 9 + 4 bytes, and one more zero ends the list, which makes 30.
    // With the path behind them, 44 of the block's 64 bytes are used.
    const std::string strings = std::string("Path=C:\\OLD\0B=2\0NOEQUALS\0C=3\0\0", 30);
    const uint16_t environment = PspWithEnvironment(machine, strings + PROGRAM_PATH, 4);
    QuietProgram program;
    EXPECT_EQ(program.CommandLine().ProgramName(), "C:\\PROG.COM");

    std::string entry;
    EXPECT_FALSE(program.GetEnvironmentValue("PAT", entry)) << "a shorter name is no match";
    // The name is matched without regard to case, but the entry comes back as it is stored.
    ASSERT_TRUE(program.GetEnvironmentValue("path", entry));
    EXPECT_EQ(entry, "Path=C:\\OLD");
    // The string without '=' counts as an entry too. Indexes run from 0 to 3, so asking for entry
    // 4 fails below.
    EXPECT_EQ(program.CountEnvironmentEntries(), 4u);
    ASSERT_TRUE(program.GetEnvironmentEntry(2, entry));
    EXPECT_EQ(entry, "NOEQUALS");
    EXPECT_FALSE(program.GetEnvironmentEntry(4, entry));

    // The old entry and the one without '=' go; the new one, upper case, comes
    // last; the count and the path follow the strings.
    ASSERT_TRUE(program.SetEnvironmentValue("path", "Z:\\"));
    const std::string set = std::string("B=2\0C=3\0PATH=Z:\\\0\0", 18) + PROGRAM_PATH;
    EXPECT_EQ(Block(environment, set.size()), set);

    // An empty value removes the variable and stores no "B=". The strings shrink from 18 to 14
    // bytes and the path moves down with them.
    ASSERT_TRUE(program.SetEnvironmentValue("B", ""));
    const std::string removed = std::string("C=3\0PATH=Z:\\\0\0", 14) + PROGRAM_PATH;
    EXPECT_EQ(Block(environment, removed.size()), removed);

    // 64 bytes hold no more: refused, nothing changed.
    EXPECT_FALSE(program.SetEnvironmentValue("LONG", std::string(40, 'v').c_str()));
    // The new entry would need 5 + 40 + 1 = 46 bytes on top of the 28 in use, 74 in all.
    EXPECT_EQ(Block(environment, removed.size()), removed);
    EXPECT_EQ(MEM_ReadByte(DOS_Linear(environment, 63)), 0xEE) << "the block's last byte";
}

TEST(ProgramOutput, PrintWritesLineEndsAsCrLf)
{
    DosMachine machine;
    auto* drive = new MemoryDrive;
    dos_drive_slots[2] = drive;
    machine.MakePsp(0x100);
    uint16_t handle = 0;
    // IN.TXT is created only to take handle 0, so that OUT.TXT gets handle 1, the standard output
    // that Print writes to.
    ASSERT_TRUE(DOS_CreateHandle("C:\\IN.TXT", 0, handle));
    ASSERT_TRUE(DOS_CreateHandle("C:\\OUT.TXT", 0, handle));
    ASSERT_EQ(handle, 1);
    QuietProgram program;
    program.Print("%s\n", "one");
    // An existing CR LF must not gain a second CR, while each bare line feed gets one, also when
    // two stand together.
    program.Print("two\r\nthree\n\n");
    program.PrintRaw("");
    program.Print("%d%%", 50);
    ASSERT_TRUE(DOS_CloseHandle(1));
    const MemoryDrive::Entry* out = drive->Find("OUT.TXT");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out->data.begin(), out->data.end()), "one\r\ntwo\r\nthree\r\n\r\n50%");
}

TEST(ProgramCommandLine, LongLinesComeFromTheShell)
{
    DosMachine machine;
    const uint16_t psp = machine.MakePsp(0x100);
    struct Case {
        uint8_t length_byte;
        std::string tail;
        std::string full_line;
        size_t arguments;
        std::string last;
        const char* why;
    };
    const std::string long_word(130, 'w');
    // The second tail has 127 characters, one more than may be read. The third has 126, and its
    // full line ends in a 130-character word that a PSP tail could not hold.
    const Case cases[] = {
        {3, " ab", " ab", 1, "ab", "a short tail is read as it stands"},
        {200, " " + std::string(126, 'x'), " " + std::string(126, 'x') + " more", 2, "more",
            "a length above 126 reads 126 characters; the shell's full line replaces them"},
        {126, " a " + std::string(123, 'y'), " a " + long_word, 2, long_word,
            "above 100 characters the full line counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        uint8_t tail[128] = {};
        tail[0] = c.length_byte;
        // The tail area is 128 bytes: the length byte and at most 127 characters. The length byte
        // is set separately, so it can claim more than is there.
        std::memcpy(tail + 1, c.tail.data(), std::min<size_t>(c.tail.size(), 127));
        MEM_WriteFromHost(DOS_Linear(psp, 0x80), tail, sizeof(tail));
        // The PSP tail and the shell's line must both be in place before the program is built and
        // UseLongCommandLine is called.
        shell_full_command_line = c.full_line;
        QuietProgram program;
        program.UseLongCommandLine();
        EXPECT_EQ(program.CommandLine().Count(), c.arguments);
        std::string last;
        // Arguments are numbered from 1, so Count() is also the number of the last one.
        program.CommandLine().GetArgument(program.CommandLine().Count(), last);
        EXPECT_EQ(last, c.last);
        // The line is used up in every case, the short tail included, so it cannot reach the next
        // program.
        EXPECT_TRUE(shell_full_command_line.empty());
    }
}
