// The XMS driver through its guest entry points: XMSTEST.COM in the real
// program, headless, against a golden file whose rows follow XMS 3.0; a
// table of single calls through the driver entry on the DOS machine with the
// answers XMS 3.0 gives; moves made under a page table that does not map the
// block (XMSPAGED.COM); the upper range that nothing uses reading as open
// bus; a
// restart of the "dos" section's changeable modules on the DOS machine, as a
// change of settings while the machine runs does it; and the same restart
// through CONFIG -set in the real program.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "dos/guest_record.h"
#include "machine/memory.h"
#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

std::string Golden(const std::string& name)
{
    return ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/dos/golden/" + name);
}

// Runs the program in the real binary as "PROG > OUT.TXT" from a mounted C:.
std::string RunInRealProgram(const std::string& program, const std::vector<std::string>& extra = {})
{
    TempFolder home;
    home.Write(program + ".COM", dos_machine::DosMachine::ReadProgramText(program));
    const ChildResult run = RunQuarvoHeadless(
        home.Path(), {"mount c " + home.Path(), "c:", program + " > OUT.TXT"}, extra);
    EXPECT_EQ(run.status, 0) << run.out;
    return ReadWholeFile(home.File("OUT.TXT"));
}

struct XmsRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint16_t Ax() const { return uint16_t(eax); }
    uint8_t Bl() const { return uint8_t(ebx); }
};

// Far calls to the driver entry made by XMSCALL.COM in one PSP; the program
// takes its registers from 0800h and leaves what the call returned at 0814h.
class XmsEntry {
public:
    static constexpr uint16_t MOVE_RECORD = 0x0900;
    static constexpr uint16_t BUFFER = 0x0A00;

    explicit XmsEntry(dos_machine::DosMachine& machine)
        : m_machine(machine)
        , m_psp(machine.MakePsp())
        , m_image(dos_machine::DosMachine::ReadProgram("xmscall"))
    {
    }

    uint16_t Psp() const { return m_psp; }

    XmsRegisters Call(uint8_t function, uint32_t edx = 0, uint32_t ebx = 0, uint32_t esi = 0)
    {
        const uint32_t in[] = {uint32_t(function) << 8, ebx, 0, edx, esi};
        MEM_WriteFromHost(DOS_Linear(m_psp, 0x0800), in, sizeof(in));
        const dos_machine::ProgramRun run = m_machine.RunIn(m_psp, m_image);
        EXPECT_FALSE(run.timed_out);
        XmsRegisters out;
        MEM_ReadToHost(DOS_Linear(m_psp, 0x0814), &out, sizeof(out));
        return out;
    }

private:
    dos_machine::DosMachine& m_machine;
    uint16_t m_psp;
    std::vector<uint8_t> m_image;
};

// Set-ups of the table below; each answers the handle or segment the row's
// calls are about (0 when none).
uint32_t Nothing(XmsEntry& /*xms*/)
{
    return 0;
}

uint32_t Block4Kb(XmsEntry& xms)
{
    return xms.Call(0x09, 4).edx & 0xFFFF;
}

uint32_t LockedBlock4Kb(XmsEntry& xms)
{
    const uint32_t handle = Block4Kb(xms);
    xms.Call(0x0C, handle);
    return handle;
}

uint32_t OneLocalEnable(XmsEntry& xms)
{
    xms.Call(0x05);
    return 0;
}

uint32_t TwoLocalEnables(XmsEntry& xms)
{
    xms.Call(0x05);
    xms.Call(0x05);
    return 0;
}

uint32_t GlobalAndLocalEnable(XmsEntry& xms)
{
    xms.Call(0x03);
    xms.Call(0x05);
    return 0;
}

// A move of three bytes from conventional memory into a 4 KB block.
uint32_t OddMoveIntoBlock(XmsEntry& xms)
{
    const uint32_t handle = Block4Kb(xms);
    struct [[gnu::packed]] {
        uint32_t length;
        uint16_t source_handle;
        uint32_t source_offset;
        uint16_t dest_handle;
        uint32_t dest_offset;
    } record {3, 0, (uint32_t(xms.Psp()) << 16) | XmsEntry::BUFFER, uint16_t(handle), 0};
    MEM_WriteFromHost(DOS_Linear(xms.Psp(), XmsEntry::MOVE_RECORD), &record, sizeof(record));
    return handle;
}

uint32_t UpperBlock(XmsEntry& xms)
{
    return xms.Call(0x10, 1).ebx & 0xFFFF;
}

void RestartDosModules(dos_machine::DosMachine& machine, const std::string& line)
{
    Section* dos = machine.Registry().FindSection("dos");
    dos->RunShutdowns(false);
    dos->HandleLine(line);
    dos->RunInits(false);
}

} // namespace

TEST(Xms, GuestClientAgainstGolden)
{
    EXPECT_EQ(RunInRealProgram("xmstest"), Golden("xmstest.txt"));
}

TEST(Xms, RestartWithXmsOffGivesBlocksBackAndReadsTheOldSetting)
{
    using dos_machine::ExpectLines;
    dos_machine::DosMachine machine;
    const uint32_t free_at_start = MEM_FreePageCount();
    ExpectLines(machine.Run("xmsprobe"),
        {
            {"88 AX=0000", "int 15h reports no extended memory while XMS holds it"},
            {"4300 AL=80", "installed"},
            {"09 AX=0001", "a 256 KB block"},
        });
    EXPECT_EQ(MEM_FreePageCount(), free_at_start - 64);

    RestartDosModules(machine, "xms=false");
    EXPECT_EQ(MEM_FreePageCount(), free_at_start)
        << "the teardown read xms=true and freed the block";
    const std::vector<std::string> lines = machine.Run("xmsprobe").Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "4300 AL=00") << "no driver after the restart";

    RestartDosModules(machine, "xms=true");
    EXPECT_EQ(machine.Run("xmsprobe").Lines().back(), "09 AX=0001");
}

TEST(Xms, ConfigSetRestartsTheMemoryManagersWithTheNewSettings)
{
    TempFolder home;
    home.Write("XMSUMB.COM", dos_machine::DosMachine::ReadProgramText("xmsumb"));
    RunQuarvoHeadless(home.Path(),
        {"mount c " + home.Path(), "c:", "xmsumb > ON.TXT", "config -set dos umb=false",
            "xmsumb > OFF.TXT", "config -set dos ems=false", "mem > MEM.TXT"});
    EXPECT_EQ(ReadWholeFile(home.File("ON.TXT")), "10 AX=0001 BL=01 11 AX=0001\r\n");
    EXPECT_EQ(ReadWholeFile(home.File("OFF.TXT")), "10 AX=0000 BL=80\r\n")
        << "the UMB services are off after the restart";
    EXPECT_EQ(ReadWholeFile(home.File("MEM.TXT")),
        "\r\n"
        "       632 Kb free conventional memory\r\n"
        "     15296 Kb free extended memory\r\n")
        << "no upper memory, no expanded memory, the system handle's pages back";
}

// Each row on a fresh machine: the set-up, one call (DX is the set-up's
// handle or segment plus `dx_add` where `dx_from_setup` says so, EDX as given
// otherwise), the AX and BL it must answer (XMS 3.0, the function's "ERRORS"
// list), then a follow-up call about the same handle and the register it
// must show.
TEST(Xms, FunctionsAnswerAsTheSpecificationSays)
{
    enum Shows { AX, EDX };
    struct Case {
        const char* why;
        uint32_t (*setup)(XmsEntry&);
        uint8_t function;
        bool dx_from_setup;
        uint32_t edx;
        uint32_t ebx;
        uint16_t si;
        uint16_t ax;
        uint8_t bl;
        uint8_t follow_up; // DX = the set-up's handle, or the call's DX when it had none
        Shows shows;
        uint32_t value;
    };
    const Case cases[] = {
        {"a locked block is not freed (ABh) and keeps its size", LockedBlock4Kb, 0x0A, true, 0, 0,
            0, 0, 0xAB, 0x8E, EDX, 4},
        {"an unlocked block is freed", Block4Kb, 0x0A, true, 0, 0, 0, 1, 0, 0x8E, AX, 0},
        {"89h of 10001h KB is 64 MB and 1 KB, more than RAM holds: A0h, not 1 KB", Nothing, 0x89,
            false, 0x10001, 0, 0, 0, 0xA0, 0x8E, AX, 0},
        {"89h of FFFFFFFFh KB: A0h, not 0 KB", Nothing, 0x89, false, 0xFFFFFFFF, 0, 0, 0, 0xA0,
            0x8E, AX, 0},
        {"89h of 20 KB gives a block of 20 KB", Nothing, 0x89, false, 20, 0, 0, 1, 0, 0x8E, EDX,
            20},
        {"8Fh to 70000h KB: A0h, the block unchanged", Block4Kb, 0x8F, true, 0, 0x70000, 0, 0, 0xA0,
            0x8E, EDX, 4},
        {"8Fh to 10004h KB: A0h, not 4 KB", Block4Kb, 0x8F, true, 0, 0x10004, 0, 0, 0xA0, 0x8E, EDX,
            4},
        {"8Fh to 8 KB grows the block", Block4Kb, 0x8F, true, 0, 8, 0, 1, 0, 0x8E, EDX, 8},
        {"06h after two 05h: 94h, A20 still enabled", TwoLocalEnables, 0x06, false, 0, 0, 0, 0,
            0x94, 0x07, AX, 1},
        {"06h after one 05h disables A20", OneLocalEnable, 0x06, false, 0, 0, 0, 1, 0, 0x07, AX, 0},
        {"06h while the global enable holds: 94h", GlobalAndLocalEnable, 0x06, false, 0, 0, 0, 0,
            0x94, 0x07, AX, 1},
        {"04h while a local enable remains: 94h", OneLocalEnable, 0x04, false, 0, 0, 0, 0, 0x94,
            0x07, AX, 1},
        {"a move of odd length: A7h, the block keeps its size", OddMoveIntoBlock, 0x0B, true, 0, 0,
            XmsEntry::MOVE_RECORD, 0, 0xA7, 0x8E, EDX, 4},
        {"11h of a segment that starts no UMB: B2h, the UMB stays", UpperBlock, 0x11, false, 0x0123,
            0, 0, 0, 0xB2, 0x11, AX, 1},
        {"11h of the paragraph after a UMB's start: B2h", UpperBlock, 0x11, true, 1, 0, 0, 0, 0xB2,
            0x11, AX, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dos_machine::DosMachine machine;
        XmsEntry xms(machine);
        const uint32_t subject = c.setup(xms);
        const uint32_t edx = c.dx_from_setup ? subject + c.edx : c.edx;
        const XmsRegisters answer = xms.Call(c.function, edx, c.ebx, c.si);
        EXPECT_EQ(answer.Ax(), c.ax);
        if (c.ax == 0) {
            EXPECT_EQ(answer.Bl(), c.bl);
        }
        const uint32_t follow_dx = subject ? subject : (answer.edx & 0xFFFF);
        const XmsRegisters follow = xms.Call(c.follow_up, follow_dx);
        EXPECT_EQ(c.shows == AX ? follow.Ax() : follow.edx, c.value);
    }
}

// The page table of XMSPAGED.COM maps only the first megabyte and 64 KB, as a
// memory manager's may: the block is reached by its physical address, the
// conventional side through the table.
TEST(Xms, MovesReachTheBlockPhysicallyUnderTheGuestsPaging)
{
    dos_machine::DosMachine machine;
    const std::vector<std::string> lines = machine.Run("xmspaged").Lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string lock = "0C AX=0001 DX:BX=";
    ASSERT_EQ(lines[0].substr(0, lock.size()), lock);
    const uint32_t address = std::stoul(lines[0].substr(lock.size()), nullptr, 16);
    EXPECT_GE(address, 0x110000u) << "above what the page table maps";
    EXPECT_EQ(lines[1], "0B in AX=0001 out AX=0001");
    EXPECT_EQ(lines[2], "back=same");
    constexpr size_t MOVE_LENGTH = 6000;
    const uint8_t* block = MEM_HostRange(address, MOVE_LENGTH);
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < MOVE_LENGTH; ++i)
        ASSERT_EQ(block[i], uint8_t(i * 7 + 3)) << "byte " << i << " at the physical address";
}

// D000h-EFFFh holds upper memory blocks or the EMS page frame; when neither
// exists it is left to the bus, as on a PC without a card there, and a
// restart with upper memory gives the RAM back.
TEST(Xms, UnusedUpperMemoryReadsAsOpenBus)
{
    struct Case {
        std::vector<std::string> settings;
        uint8_t at_d0000;
        uint8_t at_efff0;
        const char* why;
    };
    const Case cases[] = {
        {{"dos.ems=false", "dos.umb=false"}, 0xFF, 0xFF, "no blocks, no frame: open bus"},
        {{"dos.ems=false", "dos.xms=false"}, 0xFF, 0xFF, "no XMS driver, so no blocks either"},
        {{"dos.ems=false"}, 0x5A, 0x5A, "upper memory blocks from D000h to EFFFh"},
        {{"dos.umb=false"}, 0x5A, 0x5A, "with an EMS frame at E000h the range stays RAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dos_machine::DosMachine machine(c.settings);
        MEM_WriteByte(0xD0000, 0x5A);
        MEM_WriteByte(0xEFFF0, 0x5A);
        EXPECT_EQ(MEM_ReadByte(0xD0000), c.at_d0000);
        EXPECT_EQ(MEM_ReadByte(0xEFFF0), c.at_efff0);
    }
    dos_machine::DosMachine machine({"dos.ems=false", "dos.umb=false"});
    RestartDosModules(machine, "umb=true");
    MEM_WriteByte(0xD0000, 0x5A);
    EXPECT_EQ(MEM_ReadByte(0xD0000), 0x5A) << "RAM again for the upper memory blocks";
}
