// MSCDEX in the DOS machine: a program calls it through the real int 2Fh
// vector and the MSCD001 driver's entries, with the test's cue/bin disc as
// D: and a disc of one audio track as E:; the sector bytes it reads are
// compared with the images (dd's view of them), the rest of its report
// with a golden file. Then the rules of attaching and detaching drives
// (letters next to each other, subunits renumbered, the header when the
// last drive goes), the seven-drive limit, the cycles a sector read costs
// and a cue sheet that does not load.
#include "dos/cdrom/mscdex.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios/disk_bios.h"
#include "dos/cdrom/cdrom_image.h"
#include "dos/cdrom/mscdex_extension.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/memory.h"
#include "support/cd_images.h"
#include "support/dos_machine.h"

using dos_machine::DosMachine;

namespace {

std::string Hex(const std::string& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), i ? " %02X" : "%02X", uint8_t(bytes[i]));
        text += byte;
    }
    return text;
}

std::string Sectors(const std::string& file, uint32_t size, uint32_t first, uint32_t count)
{
    return CD_Shell("dd if='" + file + "' bs=" + std::to_string(size)
        + " skip=" + std::to_string(first) + " count=" + std::to_string(count) + " status=none");
}

std::string Golden(const std::string& name)
{
    return ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/dos/cdrom/golden/" + name);
}

// The program's screen text: what DOS standard output showed.
std::string ScreenText()
{
    std::string text;
    for (uint32_t cell = 0; cell < 80 * 25; ++cell)
        text += char(MEM_ReadByte(0xB8000 + 2 * cell));
    return text;
}

TEST(Mscdex, ProgramCallsThroughInt2FAndTheDriver)
{
    CdImageSet images;
    DosMachine machine({"mixer.nosound=true"});
    uint8_t subunit = 0xFF;
    ASSERT_EQ(MSCDEX_AttachDrive('D', images.Cue().c_str(), subunit), MSCDEX_ATTACHED);
    EXPECT_EQ(subunit, 0);
    ASSERT_EQ(MSCDEX_AttachDrive('E', images.AudioCue().c_str(), subunit), MSCDEX_ATTACHED);
    EXPECT_EQ(subunit, 1);
    const dos_machine::ProgramRun run = machine.Run("mscdex");
    ASSERT_FALSE(run.timed_out);

    // The sector bytes against dd's slices of the ISO and of the bin.
    struct Data {
        std::string label;
        std::string bytes;
    };
    const Data data[] = {
        {"1508 16", Sectors(images.Iso(), 2048, 16, 2)},
        {"80 raw 16", Sectors(images.Bin(), 2352, 16, 1)},
        {"80 cooked 17", Sectors(images.Iso(), 2048, 17, 1)},
    };
    std::string report;
    for (const std::string& line : run.Lines()) {
        std::string shown = line;
        for (const Data& row : data) {
            const std::string head = "DATA " + row.label + " ";
            if (line.rfind(head, 0) == 0) {
                EXPECT_EQ(line.substr(head.size()), Hex(row.bytes)) << row.label;
                shown = "DATA " + row.label + " as the image";
            }
        }
        report += shown + "\n";
    }
    // The header's segment depends on what other modules took of the DOS
    // table area before; the report shows it as "ss ss".
    const uint16_t header = MSCDEX_HeaderSegment();
    EXPECT_GE(header, 0xCA00);
    EXPECT_LE(header, 0xCFFE);
    const std::string segment = Hex({char(header & 0xFF), char(header >> 8)});
    for (size_t at = report.find(segment); at != std::string::npos; at = report.find(segment, at))
        report.replace(at, segment.size(), "ss ss");
    EXPECT_EQ(report, Golden("mscdex.txt"));
}

TEST(Mscdex, DrivesAttachNextToEachOther)
{
    CdImageSet images;
    CD_Shell("mkdir -p '" + images.Path("other")
        + "' && SOURCE_DATE_EPOCH=1000000000 xorriso -as "
          "mkisofs -V OTHERCD -o '"
        + images.Path("other.iso") + "' '" + images.Path("other") + "'");
    DosMachine machine({"mixer.nosound=true"});
    EXPECT_EQ(MSCDEX_HeaderSegment(), 0) << "no header before the first drive";
    uint8_t subunit = 0xFF;
    ASSERT_EQ(MSCDEX_AttachDrive('D', images.Iso().c_str(), subunit), MSCDEX_ATTACHED);
    ASSERT_EQ(MSCDEX_AttachDrive('E', images.Path("tree").c_str(), subunit), MSCDEX_LIMITED);
    EXPECT_EQ(subunit, 1) << "E: after D:";
    ASSERT_TRUE(MSCDEX_DetachDrive('E'));
    EXPECT_EQ(MSCDEX_AttachDrive('F', images.Iso().c_str(), subunit), MSCDEX_NOT_CONTINUOUS);
    EXPECT_EQ(subunit, 0);
    ASSERT_EQ(MSCDEX_AttachDrive('C', images.Path("other.iso").c_str(), subunit), MSCDEX_ATTACHED);
    EXPECT_EQ(subunit, 0) << "C: in front of D:";
    EXPECT_EQ(MSCDEX_SubunitOfLetter('D'), 1);
    EXPECT_FALSE(MSCDEX_DetachDrive('E')) << "not attached";
    // The images by subunit moved with the drives.
    EXPECT_EQ(CDROM_Interface_Image::subunit_images[0], mscdex_state->Interface(0));
    EXPECT_EQ(CDROM_Interface_Image::subunit_images[1], mscdex_state->Interface(1));
    EXPECT_EQ(MSCDEX_InterfaceOf('D').get(), mscdex_state->Interface(1));

    const uint16_t header = MSCDEX_HeaderSegment();
    struct Step {
        std::string line;
        const char* why;
    };
    const auto read = [&](char letter) {
        return machine.Run("cdsector", {0, 0, uint16_t(letter - 'A')}).output;
    };
    // The volume identifier is 32 characters, blank-padded; 16 are shown.
    const std::string qvtest = "QVTEST" + std::string(10, ' ');
    const std::string othercd = "OTHERCD" + std::string(9, ' ');
    EXPECT_EQ(
        read('D'), "1500 BX=0002 CX=0002 1508 AX=0000 CF=0 " + qvtest + " header 0016 001B 03 03\n")
        << "D: reads its own disc as subunit 1";
    EXPECT_EQ(read('C'),
        "1500 BX=0002 CX=0002 1508 AX=0000 CF=0 " + othercd + " header 0016 001B 03 03\n");
    std::string label;
    ASSERT_TRUE(MSCDEX_ReadVolumeLabel(1, label));
    EXPECT_EQ(label, "QVTEST");
    EXPECT_FALSE(MSCDEX_DetachDrive('X'));
    ASSERT_TRUE(MSCDEX_DetachDrive('C')) << "the first drive may go";
    EXPECT_EQ(MSCDEX_SubunitOfLetter('D'), 0);
    EXPECT_EQ(CDROM_Interface_Image::subunit_images[0], mscdex_state->Interface(0));
    EXPECT_EQ(CDROM_Interface_Image::subunit_images[1], nullptr) << "C:'s image went";
    EXPECT_EQ(read('D'),
        "1500 BX=0001 CX=0003 1508 AX=0000 CF=0 " + qvtest + " header 0016 001B 04 03\n");
    ASSERT_TRUE(MSCDEX_DetachDrive('D'));
    EXPECT_EQ(read('D'), "1500 BX=0000 CX=0003 1508 AX=000F CF=1 \n");
    EXPECT_EQ(MSCDEX_HeaderSegment(), header) << "the header stays";
    const LinearAddress at = LinearAddress(header) << 4;
    EXPECT_EQ(MEM_ReadWord(at + 6), 0x001A) << "the strategy entry at the RETF";
    EXPECT_EQ(MEM_ReadWord(at + 8), 0x001A) << "the interrupt entry at the RETF";
    EXPECT_EQ(MEM_ReadByte(at + 0x14), 0) << "no first letter";
    EXPECT_EQ(MEM_ReadByte(at + 0x1A), 0xCB);

    // Seven drives at most.
    for (char letter = 'G'; letter < 'G' + MSCDEX_MAX_DRIVES; ++letter) {
        SCOPED_TRACE(letter);
        ASSERT_EQ(MSCDEX_AttachDrive(letter, images.Path("tree").c_str(), subunit), MSCDEX_LIMITED);
    }
    EXPECT_EQ(MSCDEX_AttachDrive('N', images.Path("tree").c_str(), subunit), MSCDEX_TOO_MANY);
    EXPECT_EQ(read('G'), "1500 BX=0007 CX=0006 1508 AX=0000 CF=0  header 0016 001B 07 0A\n")
        << "a folder gives no sector bytes";
}

TEST(Mscdex, SectorReadsCostTheGuestCycles)
{
    CdImageSet images;
    DosMachine machine({"mixer.nosound=true"});
    uint8_t subunit = 0;
    ASSERT_EQ(MSCDEX_AttachDrive('D', images.Iso().c_str(), subunit), MSCDEX_ATTACHED);
    struct Case {
        int32_t slice;
        uint32_t count;
        int32_t left;
    };
    const Case cases[]
        = {{100000, 3, 100000 - 3 * 8192}, {8198, 1, 6}, {8197, 1, 5}, {10000, 40, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slice);
        cpu_slice_cycles = c.slice;
        EXPECT_TRUE(mscdex_state->CopySectorsToGuest(0, false, 0, c.count, 0x20000));
        EXPECT_EQ(cpu_slice_cycles, c.left);
    }
}

TEST(Mscdex, CueThatDoesNotLoadIsReported)
{
    CdImageSet images;
    DosMachine machine({"mixer.nosound=true"});
    const std::string cue
        = images.Folder().Write("bad.cue", "FILE \"../my disc.bin\" BINARY\n  TRACK 01 AUDIO\n");
    uint8_t subunit = 0;
    // A program whose standard output is CON (handle 1).
    machine.MakePsp();
    uint16_t handle = 0;
    ASSERT_TRUE(DOS_OpenHandle("CON", 2, handle));
    ASSERT_TRUE(DOS_OpenHandle("CON", 2, handle));
    ASSERT_EQ(handle, 1);
    EXPECT_EQ(MSCDEX_AttachDrive('D', cue.c_str(), subunit), MSCDEX_CANNOT_OPEN);
    EXPECT_NE(ScreenText().find("Could not load image file: " + cue), std::string::npos)
        << ScreenText();
    EXPECT_FALSE(MSCDEX_ServesLetter('D'));
}

// IOCTL blocks as the driver reads them: the audio channel control (only
// inputs 0 and 1 can feed the left and right outputs), the door lock,
// eject and close, the codes without a function, a subunit that is not
// there, and the disk-swap notice reported once.
TEST(Mscdex, IoctlBlocksOfTheDriver)
{
    CdImageSet images;
    DosMachine machine({"mixer.nosound=true"});
    uint8_t subunit = 0;
    ASSERT_EQ(MSCDEX_AttachDrive('D', images.Cue().c_str(), subunit), MSCDEX_ATTACHED);
    constexpr LinearAddress BLOCK = 0x20000;
    const auto run = [&](bool output, const std::vector<uint8_t>& bytes, uint8_t unit) {
        MEM_WriteFromHost(BLOCK, std::vector<uint8_t>(16, 0).data(), 16);
        MEM_WriteFromHost(BLOCK, bytes.data(), bytes.size());
        return output ? MSCDEX_IoctlOutput(BLOCK, unit) : MSCDEX_IoctlInput(BLOCK, unit);
    };
    struct Case {
        bool output;
        std::vector<uint8_t> bytes;
        uint8_t subunit;
        uint8_t result;
        const char* why;
    };
    const Case cases[] = {
        {true, {0x03, 5, 200, 7, 100, 2, 50, 3, 25}, 0, 0, "channel control"},
        {true, {0x01, 1}, 0, 0, "lock the door"},
        {true, {0x00}, 0, 0, "eject"},
        {true, {0x05}, 0, 0, "close the tray"},
        {true, {0x02}, 0, 0, "reset"},
        {true, {0x04}, 0, 3, "a control string"},
        {true, {0x06}, 0, 3, "above 05h"},
        {true, {0x03, 0, 255, 1, 255, 2, 255, 3, 255}, 1, 1, "channel control, no drive"},
        {true, {0x00}, 1, 2, "eject, no drive"},
        {true, {0x02}, 1, 2, "reset, no drive"},
        {false, {0x04}, 1, 1, "channel info, no drive"},
        {false, {0x0A}, 1, 5, "disk info, no drive"},
        {false, {0x0D}, 0, 3, "no function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(run(c.output, c.bytes, c.subunit), c.result);
    }
    ASSERT_EQ(run(false, {0x04}, 0), 0);
    uint8_t channels[8];
    MEM_ReadToHost(BLOCK + 1, channels, sizeof(channels));
    EXPECT_EQ(std::vector<uint8_t>(channels, channels + 8),
        std::vector<uint8_t>({0, 200, 1, 100, 2, 50, 3, 25}))
        << "inputs 5 and 7 of outputs 0 and 1 stored as 0 and 1";
    ASSERT_EQ(run(false, {0x06}, 0), 0);
    EXPECT_EQ(MEM_ReadDword(BLOCK + 1), 0x0314u) << "the lock changed nothing";

    // DOS handles on the device reach the same blocks, for subunit 0.
    DOS_Device* device = dos_char_devices[DOS_LookupDevice("MSCD001")];
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->DeviceInfoWord(), 0xC880);
    uint16_t moved = 0;
    MEM_WriteByte(BLOCK, 0x0E);
    ASSERT_TRUE(device->IoctlRead(BLOCK, 10, moved));
    EXPECT_EQ(moved, 10);
    EXPECT_EQ(MEM_ReadByte(BLOCK + 2), '1') << "the cue's catalog number";
    MEM_WriteByte(BLOCK, 0x10);
    EXPECT_FALSE(device->IoctlRead(BLOCK, 10, moved)) << "no such block";
    MEM_WriteByte(BLOCK, 0x01);
    EXPECT_TRUE(device->IoctlWrite(BLOCK, 2, moved)) << "lock the door";

    // A medium opened again: the new interface serves the subunit.
    auto folder = std::make_shared<CDROM_Interface_Fake>();
    MSCDEX_SwapInterface(folder, 0);
    EXPECT_EQ(MSCDEX_InterfaceOf('D'), folder);
    EXPECT_EQ(CDROM_Interface_Image::subunit_images[0], nullptr) << "the image went";

    BIOSDISK_NextSwapDisk(true);
    ASSERT_EQ(run(false, {0x09}, 1), 0);
    EXPECT_EQ(MEM_ReadByte(BLOCK + 1), 0) << "no drive: the notice stays";
    ASSERT_EQ(run(false, {0x09}, 0), 0);
    EXPECT_EQ(MEM_ReadByte(BLOCK + 1), 0xFF) << "changed";
    ASSERT_EQ(run(false, {0x09}, 0), 0);
    EXPECT_EQ(MEM_ReadByte(BLOCK + 1), 0x01) << "not changed since";
}

} // namespace
