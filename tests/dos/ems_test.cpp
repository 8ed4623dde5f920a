// The expanded memory manager through its guest entry points: EMSTEST.COM
// and EMSBOARD.COM in the real program, headless (the rows follow LIM EMS
// 4.0); the EMMXXXX0 device's IOCTL reads and import record; a restart of the
// "dos" section's changeable modules with EMS switched off.
#include "dos/ems.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "dos/dos_devices.h"
#include "machine/dma.h"
#include "machine/memory.h"
#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

namespace {

// The path is built on the source tree the tests were compiled from, so the golden files are found
// whatever the working directory is.
std::string Golden(const std::string& name)
{
    return ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/dos/golden/" + name);
}

// "PROG > OUT.TXT" from a mounted C:, the "dos" settings in quarvo.conf.
std::string RunInRealProgram(const std::string& program, const std::string& dos_settings = "")
{
    // The temporary folder serves as both the program's home and the guest's C: drive, so the
    // redirected OUT.TXT can be read back from the host side. It has to be read before this
    // function returns, while `home` still exists.
    TempFolder home;
    home.Write(program + ".COM", dos_machine::DosMachine::ReadProgramText(program));
    // The settings are appended as they stand, so each setting line must bring its own newline.
    // With an empty string no quarvo.conf is written at all.
    if (!dos_settings.empty())
        home.Write("quarvo.conf", "[dos]\n" + dos_settings);
    RunQuarvoHeadless(home.Path(), {"mount c " + home.Path(), "c:", program + " > OUT.TXT"});
    return ReadWholeFile(home.File("OUT.TXT"));
}

// Slots in the device table may be empty, hence the null check before the name is compared. The
// result is nullptr when no device has the name. A pointer from here should be looked up again
// after a restart of the modules, since that can remove the device.
DOS_Device* FindDevice(const char* name)
{
    for (DOS_Device* device : dos_char_devices)
        if (device && device->NameEquals(name))
            return device;
    return nullptr;
}

// The order matters: the modules shut down while the old setting still holds, then the new line is
// stored, and only then do the inits read it.
void RestartDosModules(dos_machine::DosMachine& machine, const std::string& line)
{
    Section* dos = machine.Registry().FindSection("dos");
    dos->RunShutdowns(false);
    dos->HandleLine(line);
    dos->RunInits(false);
}

} // namespace

TEST(Ems, GuestClientAgainstGolden)
{
    EXPECT_EQ(RunInRealProgram("emstest"), Golden("emstest.txt"));
}

// D000h is refused by function 50h yet accepted by 4F00h, so the outcome depends on the call as
// well as on the segment.
TEST(Ems, BoardKindRefusesSegmentsOutsideItsWindows)
{
    EXPECT_EQ(RunInRealProgram("emsboard", "ems=emsboard\n"),
        "50 AL=01 at D000h AH=8B\r\n"
        "50 AL=01 at A000h AH=00\r\n"
        "4F00 D000h AH=00\r\n"
        "4F00 C000h AH=8B\r\n"
        "DE00 AH=84\r\n");
}

// The first byte of the buffer carries the request number in, and the answer is written over the
// same bytes. Each read therefore has to store its request again: after request 00h the first byte
// holds 23h, the low half of the version word.
TEST(Ems, DeviceIoctlReadsAndImportRecord)
{
    dos_machine::DosMachine machine;
    DOS_Device* device = FindDevice("EMMXXXX0");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->DeviceInfoWord(), 0xC0C0);
    constexpr LinearAddress BUFFER = 0x9000;
    struct Case {
        uint8_t request;
        uint16_t size;
        bool answered;
        uint16_t result;
        const char* why;
    };
    const Case cases[] = {
        {0x00, 6, true, 6, "version word 0023h and a zero dword"},
        {0x00, 5, false, 0, "request 00h wants 6 bytes"},
        {0x01, 6, true, 6, "the import record's address and 0001h"},
        {0x02, 2, true, 2, "the record's version 1.0"},
        {0x02, 6, false, 0, "request 02h wants 2 bytes"},
        {0x03, 6, false, 0, "no such request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MEM_WriteByte(BUFFER, c.request);
        // A refused request is judged by the return value alone; `result` is compared only when
        // the device answered.
        uint16_t result = 0;
        EXPECT_EQ(device->IoctlRead(BUFFER, c.size, result), c.answered);
        if (c.answered) {
            EXPECT_EQ(result, c.result);
        }
    }
    MEM_WriteByte(BUFFER, 0x00);
    uint16_t result = 0;
    device->IoctlRead(BUFFER, 6, result);
    EXPECT_EQ(MEM_ReadWord(BUFFER), 0x0023);
    EXPECT_EQ(MEM_ReadDword(BUFFER + 2), 0u);
    MEM_WriteByte(BUFFER, 0x02);
    device->IoctlRead(BUFFER, 2, result);
    EXPECT_EQ(MEM_ReadWord(BUFFER), 0x0004);

    MEM_WriteByte(BUFFER, 0x01);
    device->IoctlRead(BUFFER, 6, result);
    const LinearAddress record = MEM_ReadDword(BUFFER);
    EXPECT_EQ(MEM_ReadWord(BUFFER + 4), 0x0001);
    EXPECT_EQ(record & 0xF, 0u) << "the record starts a paragraph";
    // Offsets count from the start of the record. A width of 2 reads a word and any other value
    // reads a dword, so the expected numbers are little-endian: bytes 00h FFh FFh FFh appear as
    // FFFFFF00h.
    struct Field {
        uint32_t offset;
        uint32_t width;
        uint32_t value;
        const char* why;
    };
    // The chain's first entry is a 4 KB page number, so multiplying by 4096 gives the linear
    // address the record must report.
    const uint32_t system_address = uint32_t(ems_handle_records[0].chain) * 4096;
    // The table at 00Ah has 6 bytes for each 16 KB of address space. Entry 55 is segment 55 * 400h
    // = DC00h, and entry 56 falls at 00Ah + 56 * 6 = 15Ah, where the frame starts. The 64 entries
    // that cover 1 MB end at 18Ah. The last field ends at 199h + 4 = 19Dh, which is the size
    // stored at 002h.
    const Field fields[] = {
        {0x000, 2, 0x0004, "format"},
        {0x002, 2, 0x019D, "size"},
        {0x004, 2, 0x0001, "version"},
        {0x006, 4, 0, "reserved"},
        {0x00A, 4, 0xFFFFFF00, "region 0000h: 00h FFh FFFFh"},
        {0x00E, 2, 0xAAFF, "region 0000h: FFh AAh"},
        {0x00A + 55 * 6, 4, 0xFFFFFF00, "region DC00h, the last below the frame"},
        {0x15A + 2 * 6, 4, 0x7FFFFF03, "frame page 2: 03h FFh 7FFFh"},
        {0x15A + 2 * 6 + 4, 2, 0x0002, "frame page 2: its number, 00h"},
        {0x18A, 4, 0x00010074, "74h 00h 01h, then zero"},
        {0x197, 2, 6, "the system handle's 24 pages in 64 KB units"},
        {0x199, 4, system_address, "the system handle's memory"},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.why);
        const uint32_t value = field.width == 2 ? MEM_ReadWord(record + field.offset)
                                                : MEM_ReadDword(record + field.offset);
        EXPECT_EQ(value, field.value);
    }
}

TEST(Ems, BoardKindOffersNoImportRecord)
{
    dos_machine::DosMachine machine({"dos.ems=emsboard"});
    DOS_Device* device = FindDevice("EMMXXXX0");
    ASSERT_NE(device, nullptr);
    uint16_t result = 0;
    // The sizes are the ones the default kind answers, 6 bytes for 01h and 2 for 02h, so a refusal
    // here comes from the board kind and not from a wrong size. The cast to int makes a failure
    // print a number instead of a character.
    for (const uint8_t request : {uint8_t(0x01), uint8_t(0x02)}) {
        MEM_WriteByte(0x9000, request);
        EXPECT_FALSE(device->IoctlRead(0x9000, request == 1 ? 6 : 2, result)) << int(request);
    }
}

TEST(Ems, RestartWithEmsOffGivesEveryPageBack)
{
    using dos_machine::ExpectLines;
    dos_machine::DosMachine machine({"dos.xms=false"});
    // Counts are in 4 KB pages. The system handle has 24 EMS pages of 16 KB, which makes 24 * 4 =
    // 96. The exact comparison works only while nothing else holds pages.
    const uint32_t all_free = uint32_t(MEM_PageCount()) - MEM_RESERVED_PAGES;
    EXPECT_EQ(MEM_FreePageCount(), all_free - 96) << "the system handle";
    ExpectLines(machine.Run("emsprobe"),
        {
            {"43 AH=00", "8 pages of a handle left allocated"},
            {"DE04 AH=00", "a VCPI page left allocated"},
        });
    // The probe has left 8 EMS pages and one VCPI page allocated, 8 * 4 + 1 = 33 pages on top of
    // the system handle's 96. The shutdown must return all 129 for the count to reach `all_free`.
    RestartDosModules(machine, "ems=false");
    EXPECT_EQ(MEM_FreePageCount(), all_free) << "no EMS page left behind";
    ExpectLines(machine.Run("emsprobe"), {{"no EMM", "the vector and the name are gone"}});
    EXPECT_EQ(FindDevice("EMMXXXX0"), nullptr);

    // Switching EMS back on must build the system handle afresh, taking 96 pages once more, and
    // let a guest allocate again.
    RestartDosModules(machine, "ems=true");
    EXPECT_EQ(MEM_FreePageCount(), all_free - 96);
    EXPECT_EQ(machine.Run("emsprobe").Lines().front(), "43 AH=00");
}

TEST(Ems, Emm386KindLetsDmaRunPastA64KbPage)
{
    struct Case {
        const char* kind;
        LinearAddress second_byte_at;
        const char* why;
    };
    const Case cases[] = {
        {"dos.ems=true", 0x10000, "the address wraps inside its 64 KB page, as the 8237 does"},
        {"dos.ems=emm386", 0x20000, "the page register does not hold it back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dos_machine::DosMachine machine({c.kind});
        // Both possible targets are cleared first, so a 22h found later can only come from this
        // transfer.
        MEM_WriteByte(0x10000, 0);
        MEM_WriteByte(0x20000, 0);
        const uint8_t bytes[2] = {0x11, 0x22};
        // The transfer starts at offset FFFFh of the page at 10000h. The first byte lands on
        // 1FFFFh for both kinds; the second either wraps to offset 0, address 10000h, or carries
        // on to 20000h.
        DMA_CopyToGuest(0x10000, 0xFFFF, bytes, 2, 0);
        EXPECT_EQ(MEM_ReadByte(0x1FFFF), 0x11);
        EXPECT_EQ(MEM_ReadByte(c.second_byte_at), 0x22);
    }
}
