// The first shell on the DOS machine: AUTOEXEC.BAT made from -c arguments,
// programs from a drive C: in memory started through the guest's own EXEC,
// redirection, batch files and int 2Eh. Every run ends through -exit.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/sda.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;

namespace {

// A test writes this as nested braces: the commands, the files, then the hook where it needs one.
// A hook left out stays null, and the constructor of ShellOnDriveC skips it.
struct ShellRun {
    std::vector<std::string> commands; // each one -c
    std::vector<std::pair<std::string, std::string>> files;
    // Runs on the built machine before the shell starts.
    std::function<void(MemoryDrive&)> prepare = nullptr;
};

// The 20 bytes of a built-in program's file on Z:.
std::string ProgramStub(const char* path)
{
    uint16_t handle = 0;
    if (!DOS_OpenHandle(path, DOS_OPEN_READ, handle, true))
        return "";
    uint8_t bytes[64];
    // The count goes in as the room in the buffer and comes back as the bytes read. With room for
    // 64, a file longer than 20 bytes shows up as a wrong size instead of being cut to the right
    // one.
    uint16_t count = sizeof(bytes);
    DOS_ReadHandle(handle, bytes, count, true);
    DOS_CloseHandle(handle, true);
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

// Runs the commands on drive C: (the programs of tests/guest/dos under the
// names given) and answers the drive, which keeps what they wrote.
class ShellOnDriveC {
public:
    // The whole run happens in here: the machine is built from the arguments, the drive is filled
    // and entered in the drive table, the hook runs, then the guest. A test body just compares
    // what was left on the drive.
    explicit ShellOnDriveC(const ShellRun& run)
        : m_machine({}, Arguments(run.commands))
    {
        m_drive = new MemoryDrive;
        for (const auto& [name, contents] : run.files)
            m_drive->AddFile(name, contents);
        // Slot 0 is A:, so slot 2 is C:. The drive has to be in place before RunShell, because the
        // first generated command is "c:" and the redirected files are created there.
        dos_drive_slots[2] = m_drive;
        // By now the machine with its Z: drive exists and C: is in the table, so a hook may open
        // guest files as well as add entries to the drive.
        if (run.prepare)
            run.prepare(*m_drive);
        m_result = m_machine.RunShell();
    }
    // Contents of a file after the run. The text "<missing>" keeps an absent file apart from one
    // that was created and left empty: NOTRUN.TXT is expected to be missing, BAD.TXT to be "".
    std::string File(const std::string& name) const
    {
        const MemoryDrive::Entry* entry = m_drive->Find(name);
        return entry ? std::string(entry->data.begin(), entry->data.end()) : "<missing>";
    }
    const dos_machine::ProgramRun& Result() const { return m_result; }

private:
    // Turns {"HELLO > OUT.TXT"} into -c, c:, -c, HELLO > OUT.TXT, -exit. It is static because it
    // runs in the initializer of m_machine, before the other members are constructed.
    static std::vector<std::string> Arguments(const std::vector<std::string>& commands)
    {
        std::vector<std::string> arguments;
        arguments.push_back("-c");
        arguments.push_back("c:");
        for (const std::string& command : commands) {
            arguments.push_back("-c");
            arguments.push_back(command);
        }
        // Becomes the closing "exit" line of the generated AUTOEXEC.BAT, as the OUT.TXT check of
        // RunsBatchFilesLineByLine shows, so it has to follow the last command.
        arguments.push_back("-exit");
        return arguments;
    }

    DosMachine m_machine;
    MemoryDrive* m_drive = nullptr; // the drive table owns it
    dos_machine::ProgramRun m_result;
};

} // namespace

TEST(Shell, StartsProgramsThroughExec)
{
    std::string high = DosMachine::ReadProgramText("reloc");
    // Offsets 0Ah and 0Ch of an MZ header hold the minimum and the maximum of extra paragraphs as
    // 16-bit words; both must be zero to ask for the high load, hence four bytes.
    high[0x0A] = high[0x0B] = high[0x0C] = high[0x0D] = 0; // no extra paragraphs: loaded high
    // CHILD, TSR, EMPTY, ONE, TSR27, OVERLAY and BADHDR are named by no command; they serve the
    // steps listed in PARENT.TXT. BADHDR.EXE needs an explicit length because of the zeros in its
    // header: 41h paragraphs are 65 x 16 = 1040 bytes, more than the 2 x 512 = 1024 its pages
    // claim.
    ShellOnDriveC shell({{"HELLO > OUT.TXT", "REGS > REGS.TXT", "RELOC > RELOC.TXT",
                             "HIGH > HIGH.TXT", "PARENT > PARENT.TXT", "PSP ab > PSP.TXT",
                             "BIG > BIG.TXT"},
        {{"HELLO.COM", DosMachine::ReadProgramText("hello")},
            {"REGS.COM", DosMachine::ReadProgramText("regs")},
            {"RELOC.EXE", DosMachine::ReadProgramText("reloc")}, {"HIGH.EXE", high},
            {"PARENT.COM", DosMachine::ReadProgramText("parent")},
            {"CHILD.EXE", DosMachine::ReadProgramText("child")},
            {"TSR.COM", DosMachine::ReadProgramText("tsr")}, {"EMPTY.COM", ""},
            {"ONE.COM", "\xC3"}, // RET: to the INT 20h at PSP:0000
            {"TSR27.COM", DosMachine::ReadProgramText("tsr27")},
            {"OVERLAY.EXE", DosMachine::ReadProgramText("overlay")},
            {"PSP.COM", DosMachine::ReadProgramText("psp")},
            {"BIG.EXE", DosMachine::ReadProgramText("big")},
            // Two pages claimed, a header of 41h paragraphs: more than the pages hold.
            {"BADHDR.EXE", std::string("MZ\0\0\x02\0\0\0\x41\0", 10) + std::string(18, '\0')}}});
    EXPECT_FALSE(shell.Result().timed_out);
    EXPECT_EQ(shell.File("OUT.TXT"), "Hello from AH=09h\r\nHello from AH=40h\r\n");
    // A .COM program: AX the FCB drive check, CX 00FFh, DX its PSP, SI the
    // entry IP, DI and SP the stack top of a 64 KB segment with a zero word,
    // BP 091Ch, every segment register the PSP, IF set and the status flags clear.
    EXPECT_EQ(shell.File("REGS.TXT"),
        "AX=0000 CX=00FF DX-CS=0000 SI=0100 DI=FFFE BP=091C\r\n"
        "SP=FFFE [SS:SP]=0000 DS-CS=0000 ES-CS=0000 SS-CS=0000 FLAGS&0AD5=0200\r\n");
    // An .EXE: the image 10h paragraphs above the PSP, its stack paragraph
    // and both relocated words moved by the same load segment.
    EXPECT_EQ(shell.File("RELOC.TXT"),
        "CS-PSP=0010 SS-PSP=0027 SP=0100 W1-PSP=0010 W2-PSP=0027\r\nTOP-CS=above 0100\r\n");
    // Loaded high, the image ends at the top of the block: its size counts
    // whole pages, 2 x 512 bytes less the 64-byte header (3Ch paragraphs);
    // the relocations follow the load segment.
    const std::string high_run = shell.File("HIGH.TXT");
    // The load address depends on how much memory is free, so this file is not compared as a
    // whole. The line ends on both sides make the search match a complete line.
    EXPECT_NE(high_run.find("\r\nTOP-CS=003C\r\n"), std::string::npos) << high_run;
    const size_t cs = high_run.find("CS-PSP="), w1 = high_run.find("W1-PSP=");
    // Without this stop a missing label would be compared from position 6, as npos + 7 wraps
    // around, and the failure would show unrelated text.
    ASSERT_NE(w1, std::string::npos);
    // In the low load both values are 0010. Loaded high they are larger but still have to be
    // equal, which shows that the relocation used the segment the image really went to.
    EXPECT_EQ(high_run.substr(cs + 7, 4), high_run.substr(w1 + 7, 4));
    // The parent's registers come back from its stack (AX as it called EXEC);
    // the overlay has its one relocation moved by the factor, and only the
    // bytes the file holds are copied (its header claims a whole page); the
    // load without start leaves the child's PSP current, the FCB drive check
    // on the child's stack and its entry point in the block.
    EXPECT_EQ(shell.File("PARENT.TXT"),
        "shrink CF=0\r\n"
        "tail=[ one two]\r\n"
        "env=GREETING=hi\r\n"
        "env=MODE=test\r\n"
        "count=0001 path=C:\\CHILD.EXE\r\n"
        "exec CHILD.EXE AX=4B00 CF=0\r\n"
        "return code 002A\r\n"
        "tail=[ one two]\r\n"
        "env=GREETING=hi\r\n"
        "env=MODE=test\r\n"
        "count=0001 path=C:\\CHILD.EXE\r\n"
        "exec with AL=80h AX=4B80 CF=0\r\n"
        "return code 002A\r\n"
        "mode 2 AX=000B CF=1\r\n"
        "missing file AX=0002 CF=1\r\n"
        "empty file AX=0005 CF=1\r\n"
        "header beyond the image AX=000B CF=1\r\n"
        "one-byte program AX=4B00 CF=0\r\n"
        "return code 0000\r\n"
        "resident program AX=4B00 CF=0\r\n"
        "return code 0305\r\n"
        "int 27h AX=4B00 CF=0\r\n"
        "return code 0300\r\n"
        "overlay AX=4B03 CF=0\r\n"
        "words 1005 0006 AAAA\r\n"
        "load only AX=0000 CF=0\r\n"
        "DX=0000 child PSP current CS-PSP=0010 IP=0000 SS-PSP=0020 SP=01FE [SS:SP]=0000\r\n"
        "no memory left AX=0008 CF=1\r\n");
    // AH=26h copies the current PSP (its tail too); AH=55h makes a child of it
    // with the memory top asked for, and makes it current.
    EXPECT_EQ(shell.File("PSP.TXT"),
        "26h AL=F0 INT=20CD top-same=yes tail=0320\r\n"
        "55h AL=F0 current=yes parent=yes environment=yes top=1234 tail=0320\r\n");
    EXPECT_EQ(shell.File("BIG.TXT"), "piece 1 1111 piece 2 2222 end 3333\r\n")
        << "an image of more than 32 KB, read in pieces";
}

TEST(Shell, RedirectsStandardInputAndOutput)
{
    // Two pairs of lines share a file on purpose. TWICE.TXT would hold the text twice if '>'
    // appended; MORE.TXT starts with old text, which the first line has to empty, while '>>' in
    // the second has to keep what the first wrote.
    ShellOnDriveC shell(
        {{"HELLO > TWICE.TXT", "HELLO > TWICE.TXT", "HELLO > MORE.TXT", "HELLO >> MORE.TXT",
             "CAT < IN.TXT > COPY.TXT", "command /c hello > SUB.TXT",
             "CHILD \"a>b\" x<y > QUOTED.TXT", "CHILD <con: > CONIN.TXT", "HELLO | CAT > PIPE.TXT",
             "HELLO>TIGHT.TXT"},
            {{"HELLO.COM", DosMachine::ReadProgramText("hello")},
                {"CAT.COM", DosMachine::ReadProgramText("cat")},
                {"CHILD.EXE", DosMachine::ReadProgramText("child")},
                {"IN.TXT", "line one\r\nline two\r\n"},
                {"MORE.TXT", "old text that is replaced\r\n"}}});
    EXPECT_FALSE(shell.Result().timed_out);
    const std::string hello = "Hello from AH=09h\r\nHello from AH=40h\r\n";
    const std::string environment = "env=PATH=Z:\\\r\nenv=COMSPEC=Z:\\COMMAND.COM\r\nenv=BLASTER="
                                    "A220 I7 D1 H5 T6\r\ncount=0001 "
                                    "path=C:\\CHILD.EXE\r\n";
    struct Case {
        const char* file;
        std::string contents;
        const char* why;
    };
    // QUOTED.TXT traced: in CHILD "a>b" x<y > QUOTED.TXT the quoted '>' is text, <y and >
    // QUOTED.TXT are taken out, and the tail left over is "a>b" x with its leading blank but none
    // at the end. The drive has no file Y, and CHILD runs all the same.
    const Case cases[] = {
        {"TWICE.TXT", hello, "'>' empties the file it opens"},
        {"MORE.TXT", hello + hello, "'>>' appends"},
        {"COPY.TXT", "line one\r\nline two\r\n", "'<' makes the file standard input"},
        {"SUB.TXT", hello, "a second shell from PATH runs one line and ends"},
        {"QUOTED.TXT", "tail=[ \"a>b\" x]\r\n" + environment,
            "quoted '>' stays, an unquoted '<' takes a name"},
        {"CONIN.TXT", "tail=[]\r\n" + environment, "'<con:' names the console device"},
        {"PIPE.TXT", hello, "the text from the pipe on is cut; its redirection still counts"},
        {"TIGHT.TXT", hello, "the redirection needs no blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shell.File(c.file), c.contents);
    }
}

// The CHILD line of RUN.BAT carries the expansion cases: %0 gives RUN, %3 has no argument and
// vanishes, 100%% becomes 100%, %PATH% becomes Z:\, an unknown variable becomes nothing and the
// single % after 50 is dropped. The blanks around vanished parts stay, hence the double blanks in
// LOG.TXT.
TEST(Shell, RunsBatchFilesLineByLine)
{
    // The batch files run in a second shell through COMMAND /C. The -c lines are lines of a batch
    // file themselves, and one started there without CALL would replace it, so the second command
    // would not be reached.
    ShellOnDriveC shell({{"command /c RUN OUT.TXT second > LOG.TXT",
                             "command /c CALLS > CALLS.TXT"},
        {{"HELLO.COM", DosMachine::ReadProgramText("hello")},
            {"CAT.COM", DosMachine::ReadProgramText("cat")},
            {"CHILD.EXE", DosMachine::ReadProgramText("child")},
            {"RUN.BAT",
                ":start\r\n"
                "\r\n"
                "CHILD %0 %1 %2 %3 100%% %PATH% %NOSUCH% 50%\r\n"
                "@HELLO > %1\r\n"
                "\tCAT %PATH%AUTOEXEC.BAT >> %1\r\n"
                "NEXT\r\n"
                "HELLO > NOTRUN.TXT\r\n"},
            {"NEXT.BAT", "CHILD next >> %0.TXT\r\n"}, {"CALLS.BAT", "@CHILD one\r\nCHILD two"}}});
    EXPECT_FALSE(shell.Result().timed_out);
    const std::string environment = "env=PATH=Z:\\\r\nenv=COMSPEC=Z:\\COMMAND.COM\r\nenv=BLASTER="
                                    "A220 I7 D1 H5 T6\r\ncount=0001 path=C:\\CHILD.EXE\r\n";
    // The temporary shell of /C echoes each line with the prompt (not the
    // '@' line), then an empty line; after a line's own redirection standard
    // output goes back to LOG.TXT, so the later lines are logged there too.
    EXPECT_EQ(shell.File("LOG.TXT"),
        "C:\\>CHILD RUN OUT.TXT second  100% Z:\\  50\r\n"
        "tail=[ RUN OUT.TXT second  100% Z:\\  50]\r\n"
            + environment
            + "\r\n\r\nC:\\>\tCAT Z:\\AUTOEXEC.BAT >> OUT.TXT\r\n\r\nC:\\>NEXT\r\n\r\n"
              "C:\\>CHILD next >> NEXT.TXT\r\n\r\n");
    // The generated AUTOEXEC.BAT: the Sound Blaster's line, the empty
    // "autoexec" section, then the -c lines.
    EXPECT_EQ(shell.File("OUT.TXT"),
        "Hello from AH=09h\r\nHello from AH=40h\r\n"
        "SET BLASTER=A220 I7 D1 H5 T6\r\n\r\nc:\r\ncommand /c RUN OUT.TXT second > "
        "LOG.TXT\r\ncommand /c CALLS > "
        "CALLS.TXT\r\nexit\r\n");
    EXPECT_EQ(shell.File("NEXT.TXT"), "tail=[ next]\r\n" + environment);
    EXPECT_EQ(shell.File("NOTRUN.TXT"), "<missing>")
        << "a batch file started without CALL replaces the running one";
    // '@' hides the echo of its line only; a last line without a line end runs.
    EXPECT_EQ(shell.File("CALLS.TXT"),
        "tail=[ one]\r\n" + environment + "\r\nC:\\>CHILD two\r\ntail=[ two]\r\n" + environment
            + "\r\n");
}

TEST(Shell, CommandTailAndProgramStubs)
{
    // More than a tail can hold. The blank after CHILD takes one of the 126 places, so 125 x's
    // remain, and the redirection behind them still has to work although the argument is cut.
    const std::string long_argument(130, 'x');
    ShellOnDriveC shell({{"CHILD " + long_argument + " > LONG.TXT", "Q: > DRIVE.TXT",
                             "INT2E > INT2E.TXT", "NOSUCH > ILLEGAL.TXT"},
        {{"CHILD.EXE", DosMachine::ReadProgramText("child")},
            {"HELLO.COM", DosMachine::ReadProgramText("hello")},
            {"INT2E.COM", DosMachine::ReadProgramText("int2e")}}});
    EXPECT_FALSE(shell.Result().timed_out);
    EXPECT_EQ(shell.File("LONG.TXT"),
        "tail=[ " + std::string(125, 'x')
            + "]\r\nenv=PATH=Z:\\\r\nenv=COMSPEC=Z:\\COMMAND.COM\r\nenv=BLASTER=A220 I7 D1 H5 "
              "T6\r\ncount=0001 "
              "path=C:\\CHILD.EXE\r\n")
        << "the tail holds 126 characters";
    EXPECT_EQ(shell.File("DRIVE.TXT"),
        "Drive Q does not exist!\r\nYou must \033[31mmount\033[0m it first. Type "
        "\033[1;33mintro\033[0m or \033[1;33mintro mount\033[0m for more information.\r\n");
    EXPECT_EQ(shell.File("INT2E.TXT"), "back from int 2Eh, AX=0000\r\n");
    // No -c line writes this file: it comes from the command that INT2E.COM hands to int 2Eh.
    // INT2E.TXT above shows that the program got control back afterwards.
    EXPECT_EQ(shell.File("FROM2E.TXT"), "Hello from AH=09h\r\nHello from AH=40h\r\n");
    EXPECT_EQ(shell.File("ILLEGAL.TXT"), "Illegal command: NOSUCH.\r\n");
}

TEST(Shell, FindsProgramsAndRunsBuiltInStubs)
{
    // The output tells which program ran: HELLO prints two fixed lines, CHILD its tail,
    // environment and path. So GAME.COM, GAME.EXE and GAME.BAT, all present at once, would each
    // leave a different GAME.TXT.
    ShellOnDriveC shell({{"GAME > GAME.TXT", "NOEXT > NOEXT.TXT", "ONLY > ONLY.TXT",
                             "MOUNTED > COPY.TXT", "BAD > BAD.TXT", "HELLO > AFTER.TXT"},
        {{"GAME.COM", DosMachine::ReadProgramText("hello")},
            {"GAME.EXE", DosMachine::ReadProgramText("child")},
            {"GAME.BAT", "CHILD from the batch file\r\n"}, {"NOEXT", "not a program"},
            {"NOEXT.EXE", DosMachine::ReadProgramText("child")}, {"ONLY", "not a program"},
            {"CHILD.EXE", DosMachine::ReadProgramText("child")},
            {"HELLO.COM", DosMachine::ReadProgramText("hello")}},
        [](MemoryDrive& drive) {
            const std::string stub = ProgramStub("Z:\\MOUNT.COM");
            // A failure here leaves the lambda, not the test: the shell still runs, and the check
            // of COPY.TXT fails as well. The size also guards the write to bad[19] below.
            ASSERT_EQ(stub.size(), 20u);
            // The new name differs from MOUNT on purpose: what runs has to follow from the bytes
            // of the file and not from its name.
            drive.AddFile("MOUNTED.COM", stub);
            std::string bad = stub;
            bad[19] = char(0xFF); // an index no program has
            drive.AddFile("BAD.COM", bad);
        }});
    EXPECT_FALSE(shell.Result().timed_out);
    EXPECT_EQ(shell.File("GAME.TXT"), "Hello from AH=09h\r\nHello from AH=40h\r\n")
        << ".COM before .EXE before .BAT";
    EXPECT_NE(shell.File("NOEXT.TXT").find("path=C:\\NOEXT.EXE"), std::string::npos)
        << "a file without extension is found, then its .EXE runs";
    EXPECT_EQ(shell.File("ONLY.TXT"), "Illegal command: ONLY.\r\n");
    EXPECT_NE(shell.File("COPY.TXT").find("The currently mounted drives are:"), std::string::npos)
        << "a copy of MOUNT.COM on C: is MOUNT";
    EXPECT_EQ(shell.File("BAD.TXT"), "") << "a stub whose index names no program runs nothing";
    EXPECT_EQ(shell.File("AFTER.TXT"), "Hello from AH=09h\r\nHello from AH=40h\r\n");
}

// Memory is read after the run. The blocks fit together by paragraphs: the PSP is segment 0118h,
// linear 1180h, with its MCB one paragraph below; 12h paragraphs further on comes the
// environment's MCB at 12A0h, and the strings start at 12B0h, segment 012Bh.
TEST(Shell, FirstShellGuestLayout)
{
    ShellOnDriveC shell({{}, {}});
    EXPECT_FALSE(shell.Result().timed_out);
    struct Case {
        LinearAddress address;
        std::string bytes;
        const char* why;
    };
    // The 75 bytes are 9 for PATH, 23 for COMSPEC, 25 for BLASTER, one for the empty string that
    // ends the list, two for the count and 15 for the path, zeros included. Without a length the
    // string would stop after PATH.
    const std::string environment("PATH=Z:\\\0COMSPEC=Z:\\COMMAND.COM\0BLASTER=A220 I7 D1 H5 "
                                  "T6\0\0\x01\0Z:\\COMMAND.COM\0",
        75);
    // Words are little-endian, and a vector stores its offset before its segment. Int 24h thus
    // reads 0118:0110, linear 1290h, where the EAh byte stands; int 2Eh reads 0129:0008, linear
    // 1298h, still inside the shell's 12h paragraphs.
    const Case cases[] = {
        {0x1170, std::string("M\x18\x01\x12\0", 5), "the shell's MCB: owner 0118h, 12h paragraphs"},
        {0x12A0, std::string("M\x18\x01\x44\0", 5), "the environment's MCB: 44h paragraphs"},
        {0x12B0, environment, "PATH, COMSPEC, BLASTER, the count and the shell's path"},
        {0x1180, std::string("\xCD\x20", 2), "the PSP's INT 20h"},
        {0x1180 + 0x16, std::string("\x18\x01", 2), "the first shell is its own parent"},
        {0x1180 + 0x2C, std::string("\x2B\x01", 2), "its environment"},
        {0x1180 + 0x80, std::string("\x12/INIT AUTOEXEC.BAT\0", 20), "the tail, without CR"},
        {0x1180 + 0x110, std::string("\xEA", 1), "the far jump to the old int 24h"},
        {0x23 * 4, std::string("\x00\x00\x18\x01", 4), "int 23h: the PSP's INT 20h"},
        {0x24 * 4, std::string("\x10\x01\x18\x01", 4), "int 24h: the far jump"},
        {0x2E * 4, std::string("\x08\x00\x29\x01", 4), "int 2Eh: 0129:0008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes(c.bytes.size(), '\0');
        MEM_ReadToHost(c.address, bytes.data(), bytes.size());
        EXPECT_EQ(bytes, c.bytes);
    }
    const uint16_t sda_psp = GuestSda().CurrentPsp();
    EXPECT_EQ(sda_psp, 0x0118);
}

TEST(Shell, CommandLineFcbs)
{
    // The program prints a drive number, 0 for none given and 1 for A:, then the name as 8 and 3
    // characters padded with blanks; c:one.c gives 03. There are two blocks, so b:two, the third
    // word of the first command, appears nowhere.
    ShellOnDriveC shell(
        {{"FCB file1.txt /w b:two > F1.TXT", "FCB c:one.c,two > F2.TXT", "FCB > F3.TXT"},
            {{"FCB.COM", DosMachine::ReadProgramText("fcb")}}});
    EXPECT_FALSE(shell.Result().timed_out);
    EXPECT_EQ(shell.File("F1.TXT"), "FCB1 00:[FILE1   TXT] FCB2 00:[W          ]\r\n")
        << "a switch letter stands alone and is the second word";
    EXPECT_EQ(shell.File("F2.TXT"), "FCB1 03:[ONE     C  ] FCB2 00:[TWO        ]\r\n")
        << "a drive letter; ',' separates";
    EXPECT_EQ(shell.File("F3.TXT"), "FCB1 00:[           ] FCB2 00:[           ]\r\n");
}

TEST(Shell, ReadsCommandLinesFromStandardInput)
{
    // HELLO, started by the inner shell, inherits its redirected output, so prompts, echoes and
    // program text come out in one file in the order they happened. NOSUCH shows that an unknown
    // command does not end the shell.
    ShellOnDriveC shell({{"command < LINES.TXT > OUT.TXT"},
        {{"HELLO.COM", DosMachine::ReadProgramText("hello")},
            {"LINES.TXT", "HELLO\r\nNOSUCH\r\n"}}});
    EXPECT_FALSE(shell.Result().timed_out);
    // A shell without /C or /INIT greets; each line is echoed after the
    // prompt and ended by the LF of Enter; at the end of its input (the LF
    // after the last CR is ignored) the shell ends.
    EXPECT_EQ(shell.File("OUT.TXT"),
        "\r\n\r\n\033[32;1mQuarvo SVN Command Shell\033[0m\r\n\r\n"
        "C:\\>HELLO\nHello from AH=09h\r\nHello from AH=40h\r\n\r\n"
        "C:\\>NOSUCH\nIllegal command: NOSUCH.\r\n\r\n"
        "C:\\>\r\n");
}

TEST(Shell, BatchCommands)
{
    // "echo wrong" marks lines that must not run, so a branch wrongly taken shows up in OUT.TXT.
    // The two NOTs cancel out. IF ERRORLEVEL is true for the level named and above, so at level 0
    // the test for 1 fails and NOT turns it round.
    ShellOnDriveC shell({{"command /c T a b > OUT.TXT", "command /c ECHOES > ECHOES.TXT"},
        {{"T.BAT",
             "@echo off\r\n"
             "echo start %0 %1 %2\r\n"
             "if not not exist T.BAT echo exists\r\n"
             "if exist NOPE.TXT echo wrong\r\n"
             "if errorlevel 256 echo level 256 is 0\r\n"
             "if errorlevel 1 echo wrong\r\n"
             "if not errorlevel 1 echo below 1\r\n"
             "if errorlevel 1x echo wrong\r\n"
             "if errorlevel echo wrong\r\n"
             "if a==a echo same\r\n"
             "if a==A echo wrong\r\n"
             "if a=b echo wrong\r\n"
             "if a==b\r\n"
             "set X=1\r\n"
             "set X\r\n"
             "set P=%PATH%;C:\\\r\n"
             "set P\r\n"
             "set X=\r\n"
             "set X\r\n"
             "path C:\\;Z:\\\r\n"
             "path\r\n"
             "echo.\r\n"
             "ver set 6.22\r\n"
             "ver\r\n"
             "ver set 6 22\r\n"
             "ver\r\n"
             "ver set 6.2\r\n"
             "ver\r\n"
             "ver junk\r\n"
             "ver\r\n"
             "ver set\r\n"
             "ver\r\n"
             "goto skip\r\n"
             "echo wrong\r\n"
             ":skip\r\n"
             "shift\r\n"
             "echo shifted %0 %1\r\n"
             "call SUB one\r\n"
             "echo back\r\n"
             "set /p X=Name?\r\n"
             "echo after set /p\r\n"
             "goto missing\r\n"
             "echo wrong\r\n"},
            {"SUB.BAT", "echo in sub %1\r\n"},
            {"ECHOES.BAT",
                "echo\r\n"
                "echo OFF\r\n"
                "echo\r\n"
                "echo a /? b\r\n"
                "echo on\r\n"
                "rem a remark\r\n"
                "echo /?\r\n"}}});
    EXPECT_FALSE(shell.Result().timed_out);
    // The version lines belong to the five plain VER commands: "6.22" and "6 22" set the same
    // version, "6.2" means minor 2 and reads 6.02, VER JUNK changes and prints nothing, and VER
    // SET without a number gives 5.00. P shows PATH as it was when P was set, before PATH itself
    // changed. GOTO without its label ends the batch file, so the last echo is not reached.
    EXPECT_EQ(shell.File("OUT.TXT"),
        "start T a b\r\n"
        "exists\r\n"
        "level 256 is 0\r\n"
        "below 1\r\n"
        "IF ERRORLEVEL: Invalid number.\r\n"
        "IF ERRORLEVEL: Missing number.\r\n"
        "same\r\n"
        "The syntax of the command is incorrect.\r\n"
        "X=1\r\n"
        "P=Z:\\;C:\\\r\n"
        "Environment variable X not defined.\r\n"
        "\r\n"
        "PATH=C:\\;Z:\\"
        "\r\n"
        "Quarvo version SVN. Reported DOS version 6.22.\r\n"
        "Quarvo version SVN. Reported DOS version 6.22.\r\n"
        "Quarvo version SVN. Reported DOS version 6.02.\r\n"
        "Quarvo version SVN. Reported DOS version 6.02.\r\n"
        "Quarvo version SVN. Reported DOS version 5.00.\r\n"
        "shifted a b\r\n"
        "in sub one\r\n"
        "back\r\n"
        "Set /P is not supported. Use Choice!\r\n"
        "after set /p\r\n"
        "GOTO: Label missing not found.\r\n"
        "\r\n");
    // With echo on each line is shown after the prompt and followed by an
    // empty line; "ECHO /?" alone asks for the help, inside a text it is text.
    EXPECT_EQ(shell.File("ECHOES.TXT"),
        "C:\\>echo\r\nECHO is on.\r\n\r\n"
        "C:\\>echo OFF\r\n"
        "ECHO is off.\r\n"
        "a /? b\r\n\r\n"
        "C:\\>rem a remark\r\n\r\n"
        "C:\\>echo /?\r\nDisplay messages and enable/disable command echoing.\r\n\r\nECHO\r\n\r\n");
}

TEST(Shell, FileCommands)
{
    // The lines build on each other: the second MD NEW fails because the first made it, CD ..
    // undoes CD FULL before the relative names further down, and B.TXT has to be there for DEL /q
    // to refuse.
    ShellRun run {{"command /c F > OUT.TXT"},
        {{"F.BAT",
             "@echo off\r\n"
             "type A.TXT\r\n"
             "type B.TXT A.TXT\r\n"
             "type NOPE.TXT B.TXT\r\n"
             "type\r\n"
             "md NEW\r\n"
             "md NEW\r\n"
             "md /x NEWER\r\n"
             "rd FULL\r\n"
             "md GONE\r\n"
             "rd GONE\r\n"
             "cd FULL\r\n"
             "cd\r\n"
             "cd ..\r\n"
             "cd c:\r\n"
             "cd nosuch\r\n"
             "cd Program Files\r\n"
             "cd \\verylongname.dir\r\n"
             "del *.tmp\r\n"
             "del NOPE.*\r\n"
             "del.log\r\n"
             "del /q B.TXT\r\n"
             "ren KEEP.TXT KEPT.TXT\r\n"
             "ren FULL\\IN.TXT OUT2.TXT\r\n"
             "ren *.txt x\r\n"
             "ren A.TXT\r\n"
             "ren\r\n"},
            {"A.TXT", std::string("one\r\ntwo\x1Ahidden")}, {"B.TXT", "bee\r\n"}, {"X.TMP", "x"},
            {"Y.TMP", "y"}, {"L.LOG", "l"}, {"KEEP.TXT", "k"}}};
    // The list of files has no place for directories and attributes, so the hook adds them. FULL
    // holds a file so that RD refuses it, and RO.TMP matches *.tmp so that DEL meets a protected
    // file.
    run.prepare = [](MemoryDrive& drive) {
        drive.AddDirectory("FULL");
        drive.AddFile("FULL\\IN.TXT", "in");
        drive.AddFile("RO.TMP", "r", DOS_ATTR_READ_ONLY);
    };
    ShellOnDriveC shell(run);
    EXPECT_FALSE(shell.Result().timed_out);
    // TYPE stops at the byte 1Ah, so "hidden" is not printed, and as "two" has no line end the
    // next output follows directly. A missing file ends TYPE, so B.TXT is not shown after
    // NOPE.TXT. Successful deletes and renames print nothing and are checked on the drive below.
    EXPECT_EQ(shell.File("OUT.TXT"),
        "one\r\ntwo"
        "bee\r\none\r\ntwo"
        "File NOPE.TXT not found.\r\n"
        "The syntax of the command is incorrect.\r\n"
        "Unable to make: NEW.\r\n"
        "Illegal switch: /x.\r\n"
        "Unable to remove: FULL.\r\n"
        "C:\\FULL\r\n"
        "C:\\\r\n"
        "Unable to change to: nosuch.\r\n"
        "directoryname is longer than 8 characters and/or contains spaces.\r\n"
        "Try \033[31mcd Progra~1\033[0m\r\n"
        "directoryname is longer than 8 characters and/or contains spaces.\r\n"
        "Try \033[31mcd \\verylo~1\033[0m\r\n"
        "Unable to delete: NOPE.*.\r\n"
        "Illegal switch: /q.\r\n"
        "This is a simple version of the command, no wildcards allowed!\r\n"
        "The syntax of the command is incorrect.\r\n"
        "The syntax of the command is incorrect.\r\n");
    struct Case {
        const char* name;
        const char* contents;
        const char* why;
    };
    const Case cases[] = {
        {"X.TMP", "<missing>", "DEL with a pattern"},
        {"Y.TMP", "<missing>", "DEL with a pattern"},
        {"RO.TMP", "r", "read-only files are passed over"},
        {"L.LOG", "<missing>", "'DEL.LOG' is every file with the extension"},
        {"B.TXT", "bee\r\n", "a switch refuses the whole command"},
        {"KEEP.TXT", "<missing>", "renamed"},
        {"KEPT.TXT", "k", "renamed"},
        {"FULL\\OUT2.TXT", "in", "the new name takes the old one's directory"},
        {"FULL\\IN.TXT", "<missing>", "renamed in its directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shell.File(c.name), c.contents) << c.name;
    }
}

TEST(Shell, ChoiceDateTimeAndHelp)
{
    // KEY.TXT traced: the first CHOICE passes over x and takes b, shown as B, level 2. With /s the
    // case counts, so A and b are passed over and B is taken, again level 2. CHOICE /x reads no
    // key, and the last one takes N. The keys must match these steps exactly, as one too many or
    // too few shifts the later answers.
    ShellOnDriveC shell({{"command /c Q > OUT.TXT < KEY.TXT", "command /c E > EMPTY.TXT < NONE.TXT",
                             "help /all > HELP.TXT < KEYS.TXT"},
        {{"Q.BAT",
             "@echo off\r\n"
             "choice /C:abc Pick one\r\n"
             "if errorlevel 3 echo wrong\r\n"
             "if errorlevel 2 echo two\r\n"
             "choice /s /c:aB /n\r\n"
             "if errorlevel 2 echo B\r\n"
             "choice /x\r\n"
             "choice \"Go on\"\r\n"
             "if errorlevel 2 echo no\r\n"
             "date 12-31-1999\r\n"
             "date /t\r\n"
             "date 13-01-2000\r\n"
             "date /t\r\n"
             "date\r\n"},
            {"KEY.TXT", "xbAbBN"},
            {"E.BAT",
                "@echo off\r\n"
                "choice\r\n"
                "if errorlevel 255 echo at the end\r\n"
                "pause\r\n"
                "echo went on\r\n"},
            {"NONE.TXT", ""}, {"KEYS.TXT", "  "}}});
    EXPECT_FALSE(shell.Result().timed_out);
    EXPECT_EQ(shell.File("OUT.TXT"),
        "Pick one [A,B,C]?Btwo\r\n"
        "BB\r\n"
        "Illegal switch: /x.\r\n"
        "Go on [Y,N]?Nno\r\n"
        "Fri 12/31/1999\r\n"
        "The specified date is not correct.\r\n"
        "Fri 12/31/1999\r\n"
        "Current date: Fri 12/31/1999\r\n"
        "Type 'date MM-DD-YYYY' to change.\r\n");
    // With nothing left to read, CHOICE gives level 255 and PAUSE goes on instead of waiting, so
    // the batch file reaches its last line.
    EXPECT_EQ(
        shell.File("EMPTY.TXT"), "[Y,N]?at the end\r\nPress any key to continue.\r\nwent on\r\n");
    const std::string help = shell.File("HELP.TXT");
    size_t rows = 0;
    for (size_t at = help.find("<\033[34;1m"); at != std::string::npos;
         at = help.find("<\033[34;1m", at + 1))
        ++rows;
    EXPECT_EQ(rows, 34u) << help;
    EXPECT_NE(help.find("> Waits for a keypress and sets ERRORLEVEL.\r\n"), std::string::npos);
    EXPECT_NE(help.find("Press any key to continue.\r\n"), std::string::npos)
        << "a pause after 22 lines";
}

TEST(Shell, ListsDirectories)
{
    // The order counts. The plain DIR comes first, while no other output file is on the drive, and
    // SET DIRCMD comes just before the last listing, so its /B does not reach the earlier ones.
    ShellRun run {{"dir > DIR.TXT", "dir /b > BARE.TXT", "dir /w > WIDE.TXT", "dir /ad > AD.TXT",
                      "dir /x > BAD.TXT", "dir *.zip > NONE.TXT", "dir GAMES > GAMES.TXT",
                      "set DIRCMD=/B", "dir .COM > CMD.TXT"},
        {{"BIG.COM", std::string(1234567, 'b')}, {"A.TXT", "a"}}};
    run.prepare = [](MemoryDrive& drive) {
        drive.AddDirectory("GAMES");
        drive.AddFile("GAMES\\DOOM.EXE", "d");
    };
    ShellOnDriveC shell(run);
    EXPECT_FALSE(shell.Result().timed_out);
    const std::string dir = shell.File("DIR.TXT");
    EXPECT_NE(dir.find("Directory of C:\\.\r\n"), std::string::npos) << dir;
    EXPECT_NE(dir.find("BIG      COM          1,234,567 01-01-2000 12:00\r\n"), std::string::npos)
        << dir;
    EXPECT_NE(dir.find("GAMES          <DIR>            "), std::string::npos) << dir;
    // The total can be traced: 1,234,567 bytes of BIG.COM and 1 of A.TXT leave 119 for DIR.TXT,
    // which is still being written: the heading of 19 bytes and two rows of 50. A change to the
    // heading or the row format changes this number.
    EXPECT_NE(
        dir.find("    3 File(s)         1,234,687 Bytes.\r\n    1 Dir(s)  "), std::string::npos)
        << "the counts; the listing's own output file is one of the files\n"
        << dir;
    EXPECT_NE(dir.find(" Bytes free.\r\n"), std::string::npos) << dir;
    EXPECT_NE(dir.find("3,072,000 Bytes free."), std::string::npos)
        << "512 bytes x 4 sectors x 1500 free clusters\n"
        << dir;
    EXPECT_EQ(shell.File("BAD.TXT"), "Illegal switch: /x.\r\n");
    EXPECT_EQ(shell.File("NONE.TXT"), "Directory of C:\\.\r\nFile *.zip not found.\r\n");
    EXPECT_NE(shell.File("GAMES.TXT").find("DOOM     EXE"), std::string::npos)
        << "a directory name lists its contents";
    EXPECT_EQ(shell.File("CMD.TXT"), "BIG.COM\r\n") << "DIRCMD adds its switches";
    const std::string bare = shell.File("BARE.TXT");
    EXPECT_EQ(bare.find(".\r\n"), std::string::npos) << bare;
    EXPECT_NE(bare.find("BIG.COM\r\n"), std::string::npos) << bare;
    EXPECT_NE(shell.File("WIDE.TXT").find("[GAMES]         "), std::string::npos)
        << shell.File("WIDE.TXT");
    const std::string ad = shell.File("AD.TXT");
    EXPECT_EQ(ad.find("BIG"), std::string::npos) << ad;
    EXPECT_NE(ad.find("GAMES"), std::string::npos) << ad;
}

TEST(Shell, CopiesFiles)
{
    // Outputs end in .LOG and .DAT so that *.TXT in the second command finds the five sources and
    // nothing else. That command also has to run before C.TXT and D.TXT grow, or ALL.DAT would
    // hold the longer contents.
    ShellRun run {{"copy A.TXT ONE.DAT > LOG1.LOG", "copy *.TXT ALL.DAT > LOG2.LOG",
                      "copy A.TXT+B.TXT AB.DAT > LOG3.LOG", "copy C.TXT+B.TXT > LOG4.LOG",
                      "copy D.TXT+B.TXT D.TXT > LOG5.LOG", "copy E.TXT E.TXT > LOG6.LOG",
                      "copy A.TXT SUB > LOG7.LOG", "copy NOPE.TXT X.TXT > LOG8.LOG",
                      "copy /z A.TXT X.TXT > LOG9.LOG", "copy > LOG10.LOG"},
        {{"A.TXT", "aa"}, {"B.TXT", "bb"}, {"C.TXT", "cc"}, {"D.TXT", "dd"}, {"E.TXT", "ee"}}};
    run.prepare = [](MemoryDrive& drive) { drive.AddDirectory("SUB"); };
    ShellOnDriveC shell(run);
    EXPECT_FALSE(shell.Result().timed_out);
    struct Case {
        const char* name;
        std::string contents;
        const char* why;
    };
    // For D.TXT the target is also the first source, so emptying it on opening would lose "dd"
    // before it was read. The count in LOG2.LOG is of files made, not of files read.
    const Case cases[] = {
        {"ONE.DAT", "aa", "a plain copy"},
        {"LOG1.LOG", " A.TXT\r\n   1 File(s) copied.\r\n", "the name and the count"},
        {"ALL.DAT", "aabbccddee", "a wildcard source collected into one file"},
        {"LOG2.LOG", " A.TXT\r\n B.TXT\r\n C.TXT\r\n D.TXT\r\n E.TXT\r\n   1 File(s) copied.\r\n",
            "one file made"},
        {"AB.DAT", "aabb", "'a+b c' joins the two"},
        {"C.TXT", "ccbb", "'a+b' appends b to a"},
        {"D.TXT", "ddbb", "'a+b a' appends instead of emptying a"},
        {"E.TXT", "ee", "a copy onto its source leaves it intact"},
        {"LOG6.LOG", "Copy failure : E.TXT.\r\n   0 File(s) copied.\r\n", "and reports it"},
        {"SUB\\A.TXT", "aa", "a directory target keeps the name"},
        {"LOG8.LOG", "File NOPE.TXT not found.\r\n", "no summary"},
        {"LOG9.LOG", "Illegal switch: /z.\r\n", "unknown switch"},
        {"X.TXT", "<missing>", "nothing copied on errors"},
        {"LOG10.LOG", "Required parameter missing.\r\n", "no source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shell.File(c.name), c.contents) << c.name;
    }
}
