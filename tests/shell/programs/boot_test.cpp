// BOOT in the real program, headless: a boot sector (tests/guest/bootprobe.asm)
// put into sector 0 of a mkfs.fat floppy image, or of a raw hard-disk image
// attached with IMGMOUNT -fs none, records what it was entered with into
// sector 2 and restarts the machine; the test reads that sector with dd.
// Then the refusals, and PCjr cartridges in the DOS machine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "support/cd_images.h"
#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;

namespace {

// The tests need this to be exactly one sector, and its first 16 bytes double as the expected
// contents of B: when one floppy image serves both drives.
std::string BootProbe()
{
    return ReadWholeFile(std::string(QUARVO_GUEST_DIR) + "/bootprobe.img");
}

// Low byte first, as the x86 stores it: 12h 4Fh gives 4F12h. The uint8_t casts matter where char
// is signed, since a byte such as FFh would otherwise widen to FFFFFFFFh and spoil the upper bits.
uint32_t Word(const std::string& record, size_t at)
{
    return uint8_t(record[at]) | uint32_t(uint8_t(record[at + 1])) << 8;
}

// The low word comes first, so 53h FFh 00h F0h reads as F000FF53h, the vector value expected
// below.
uint32_t Dword(const std::string& record, size_t at)
{
    return Word(record, at) | Word(record, at + 2) << 16;
}

// The record the boot sector wrote into sector 2 (the second 512 bytes).
std::string Record(const std::string& image)
{
    // dd counts blocks from 0, so skip=1 reads bytes 512 to 1023, the sector the BIOS numbers 2.
    return CD_Shell("dd if='" + image + "' bs=512 skip=1 count=1 status=none");
}

std::string Floppy(const TempFolder& t, const std::string& name)
{
    const std::string path = t.File(name);
    // mkfs.fat takes the size in KB, giving 1474560 bytes. conv=notrunc keeps that length; without
    // it dd would cut the image down to the 512 bytes it writes.
    CD_Shell("mkfs.fat -C '" + path + "' 1440 >/dev/null && dd if='" + std::string(QUARVO_GUEST_DIR)
        + "/bootprobe.img' of='" + path + "' conv=notrunc status=none");
    return path;
}

} // namespace

TEST(Boot, BootSectorGetsTheDiskBootState)
{
    TempFolder t;
    // A longer probe would spill into the sector where the record goes.
    ASSERT_EQ(BootProbe().size(), 512u);
    const std::string floppy = Floppy(t, "boot.img");
    // The 16 letters and 1474544 zeros add up to 1474560 bytes, the size of a 1440 KB floppy.
    const std::string second
        = t.Write("second.img", "SECOND DISK IMG!" + std::string(1474544, '\0'));
    const std::string hard = t.File("hd.img");
    // 20 cylinders of 16 heads and 63 sectors make 10321920 bytes. The size must agree with the
    // -size 512,63,16,20 given to IMGMOUNT below.
    CD_Shell("head -c " + std::to_string(512 * 63 * 16 * 20) + " /dev/zero > '" + hard
        + "' && dd if='" + std::string(QUARVO_GUEST_DIR) + "/bootprobe.img' of='" + hard
        + "' conv=notrunc status=none");
    struct Row {
        const char* why;
        std::vector<std::string> commands;
        std::string image; // where the record goes
        uint8_t dl;
        uint16_t cx_08h; // the int 13h AH=08h geometry
        uint16_t dh_08h;
        std::string b_start; // B:'s first bytes; empty: B: cannot be read
    };
    // AH=08h answers with highest numbers, not counts. 4F12h is cylinder 79 in CH and sector 18 in
    // CL, with head 1 in DH; 133Fh and 0Fh are cylinder 19, sector 63 and head 15, for 20
    // cylinders and 16 heads.
    const std::vector<Row> rows = {
        {"A: from a floppy image, also B:", {"boot " + floppy}, floppy, 0x00, 0x4F12, 0x01,
            BootProbe().substr(0, 16)},
        {"B: the second image", {"boot " + floppy + " " + second}, floppy, 0x00, 0x4F12, 0x01,
            "SECOND DISK IMG!"},
        {"C: from a BIOS hard disk",
            {"imgmount 2 " + hard + " -fs none -size 512,63,16,20", "boot -l c"}, hard, 0x80,
            0x133F, 0x0F, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The first two rows boot the same floppy, so the record of one run must be wiped or the
        // next could pass on stale bytes.
        CD_Shell("dd if=/dev/zero of='" + row.image
            + "' bs=512 seek=1 count=1 conv=notrunc status=none");
        const ChildResult run = RunQuarvoHeadless(t.Path(), row.commands);
        ASSERT_FALSE(run.hung) << run.out;
        const std::string record = Record(row.image);
        // The offsets below index the record directly, so a short read has to stop the test here.
        ASSERT_EQ(record.size(), 512u);
        struct Field {
            const char* name;
            uint32_t at;
            uint32_t size;
            uint32_t expected;
        };
        // The general registers lie from 04h to 1Ch in the order PUSHAD leaves them, with EAX
        // highest. The last entry is a flag: 1 is expected when the row names no bytes for B:,
        // otherwise 0.
        const Field fields[] = {
            {"EAX", 0x1C, 4, 0},
            {"ECX", 0x18, 4, 1},
            {"EDX", 0x14, 4, row.dl},
            {"EBX", 0x10, 4, 0x7C00},
            {"ESP", 0x0C, 4, 0x100},
            {"EBP", 0x08, 4, 0},
            {"ESI", 0x04, 4, 0},
            {"CS", 0x20, 2, 0},
            {"DS", 0x22, 2, 0},
            {"ES", 0x24, 2, 0},
            {"SS", 0x26, 2, 0x7000},
            {"IP", 0x28, 2, 0x7C00},
            {"int 13h AH=08h AH", 0x2B, 1, 0},
            {"int 13h AH=08h CX", 0x2E, 2, row.cx_08h},
            {"int 13h AH=08h DH", 0x31, 1, row.dh_08h},
            {"vector 1", 0x3C, 4, 0xF000FF53},
            {"vector 3", 0x40, 4, 0xF000FF53},
            {"no EMM behind int 67h", 0x39, 1, 0},
            {"B: read fails", 0x45, 1, row.b_start.empty()},
        };
        for (const Field& field : fields) {
            SCOPED_TRACE(field.name);
            const uint32_t value = field.size == 4 ? Dword(record, field.at)
                : field.size == 2                  ? Word(record, field.at)
                                                   : uint8_t(record[field.at]);
            EXPECT_EQ(value, field.expected);
        }
        // Bit 0 of the saved flags byte is CF, which the BIOS sets on an error.
        EXPECT_EQ(uint8_t(record[0x36]) & 0x01, 0) << "int 13h AH=08h answers without CF";
        // An XMS driver answers the installation check with AL=80h; other values pass.
        EXPECT_NE(uint8_t(record[0x38]), 0x80) << "no XMS driver answers int 2Fh AX=4300h";
        EXPECT_EQ(record[0x3B], record[0x3A]) << "E000:0000 is ROM: the write did not stick";
        if (!row.b_start.empty()) {
            EXPECT_EQ(record.substr(0x46, 16), row.b_start);
        }
    }
}

TEST(Boot, ReadOnlyImageStillBoots)
{
    TempFolder t;
    const std::string floppy = Floppy(t, "ro.img");
    const std::string writable = t.Write("rw.img", std::string(1474560, '\0'));
    // Mode 444 does not stop root from writing, so the immutable attribute is tried as well. Where
    // chattr does not work, "|| true" ignores that, and the probe below decides whether the image
    // is really read-only.
    CD_Shell("chmod 444 '" + floppy + "' && (chattr +i '" + floppy + "' 2>/dev/null || true)");
    // "rb+" asks for write access without truncating, so the image stays intact even if the open
    // succeeds.
    FILE* probe = std::fopen(floppy.c_str(), "rb+");
    const bool read_only = probe == nullptr;
    if (probe)
        std::fclose(probe);
    RunQuarvoHeadless(t.Path(), {"mount c " + t.Path(), "boot ro.img rw.img > c:\\o.txt"});
    // This comes before the ASSERT, which leaves the function on failure: an immutable file cannot
    // be deleted with its folder.
    CD_Shell("chattr -i '" + floppy + "' 2>/dev/null || true");
    ASSERT_TRUE(read_only) << "the test could not make the image read-only";
    const std::string out = ReadWholeFile(t.File("O.TXT"));
    EXPECT_EQ(out,
        "Opening image file: ro.img\r\nImage file is read-only! Might create problems.\r\n"
        "Opening image file: rw.img\r\nBooting from drive A...\r\n");
    // The image was all zeros before the run, so the saved EBX of 7C00h can only come from the
    // probe.
    EXPECT_EQ(Dword(Record(writable), 0x10), 0x7C00u) << "the boot sector ran: its record on B:";
}

TEST(Boot, Refusals)
{
    TempFolder t;
    // Ten times "-l a" is 20 words, which puts x.img at position 20 counted from 0.
    std::string many;
    for (int i = 0; i < 10; ++i)
        many += " -l a";
    // Secure mode is switched on only after the ordinary refusals, because the commands following
    // it must be refused for that reason.
    RunQuarvoHeadless(t.Path(),
        {"mount c " + t.Path(), "boot -l b > c:\\help.txt", "boot -l c > c:\\c.txt",
            "boot " + t.File("none.img") + " > c:\\none.txt",
            "boot" + many + " x.img > c:\\s21.txt", "config -securemode",
            "boot x.img > c:\\secure.txt", "imgmount d x.iso -t iso > c:\\secure2.txt"});
    const std::string help = ReadWholeFile(t.File("HELP.TXT"));
    // rfind with position 0 can match only at the start, so this is a "begins with" check.
    EXPECT_EQ(
        help.rfind("This command boots Quarvo from either a floppy or hard disk image.", 0), 0u)
        << help;
    EXPECT_NE(help.find("BOOT [diskimg1.img diskimg2.img] [-l driveletter]"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(t.File("C.TXT")), "Unable to boot off of drive C");
    EXPECT_EQ(ReadWholeFile(t.File("NONE.TXT")),
        "Opening image file: " + t.File("none.img") + "\r\nCannot open " + t.File("none.img"));
    EXPECT_EQ(ReadWholeFile(t.File("S21.TXT")), help) << "an image at swap position 20";
    const std::string secure = ReadWholeFile(t.File("SECURE.TXT"));
    EXPECT_FALSE(secure.empty());
    EXPECT_EQ(secure.find("Opening"), std::string::npos) << secure;
    EXPECT_EQ(ReadWholeFile(t.File("SECURE2.TXT")), secure);
}

namespace {

// A cartridge image: the 512-byte header ("PCjr", the load segment at
// 1CEh), then the ROM data: 55h AAh, a length, the start routine at 0003h,
// and the command table from 0006h: HELLO, whose routine stores 1234h at
// 0000:04F0h, and TEST; then the data is padded to `data_size` bytes of ABh.
std::string Cartridge(uint16_t segment, size_t data_size)
{
    std::string header(512, '\0');
    std::memcpy(&header[0], "PCjr", 4);
    // The segment is stored low byte first: 5000h becomes 00h 50h.
    header[0x1CE] = char(segment & 0xFF);
    header[0x1CF] = char(segment >> 8);
    std::string data = "\x55\xAA\x01"
                       "\xCB\x90\x90";                 // the start routine: RETF
    // Each entry is a length byte, the name and three bytes of code. HELLO's jump sits at 0Ch and
    // ends at 0Eh, so its displacement of 0Ah leads to 18h.
    data += std::string("\x05HELLO") + "\xEB\x0A\x90"; // to the routine after the table
    data += std::string("\x04TEST") + "\xCB\x90\x90";
    // A zero length ends the table.
    data += '\0';
    // 18h: XOR AX,AX; MOV DS,AX; MOV WORD [04F0h],1234h; RETF
    const size_t routine = data.size();
    // The jump's displacement is fixed by hand, so a change to the table's length must fail here
    // rather than send HELLO to the wrong place.
    EXPECT_EQ(routine, 0x18u);
    data += "\x31\xC0\x8E\xD8\xC7\x06\xF0\x04\x34\x12\xCB";
    // The code so far takes 23h bytes; a smaller data_size would cut it off.
    data.resize(data_size, '\xAB');
    return header + data;
}

} // namespace

TEST(Boot, PcjrCartridges)
{
    TempFolder t;
    t.Write("cart.jrc", Cartridge(0x5000, 4096));
    // 70 KB is more than one segment holds. Loaded at 60000h, its first 64 KB end at 6FFFFh, and
    // the byte after them would fall on 70000h.
    t.Write("big.jrc", Cartridge(0x6000, 70 * 1024));
    DosMachine machine({"quarvo.machine=pcjr"},
        {"-c", "mount c " + t.Path(), "-c", "boot c:\\cart.jrc -e ? > c:\\list.txt", "-c",
            "boot c:\\cart.jrc -e nosuch > c:\\nosuch.txt", "-c",
            "boot c:\\cart.jrc -e hello > c:\\hello.txt", "-c", "boot c:\\big.jrc -e test",
            "-exit"});
    // Both cells get known values before the shell runs: 0 shows that HELLO really stored its
    // word, and EEh differs from the ABh padding that an overrun would leave.
    MEM_WriteWord(0x4F0, 0);
    MEM_WriteByte(0x70000, 0xEE);
    machine.RunShell();
    EXPECT_EQ(ReadWholeFile(t.File("LIST.TXT")),
        "Opening image file: c:\\cart.jrc\r\nAvailable PCjr cartridge commandos: HELLO TEST");
    // An unknown command gets the same list as "?".
    EXPECT_EQ(ReadWholeFile(t.File("NOSUCH.TXT")),
        "Opening image file: c:\\cart.jrc\r\nAvailable PCjr cartridge commandos: HELLO TEST");
    EXPECT_EQ(ReadWholeFile(t.File("HELLO.TXT")), "Opening image file: c:\\cart.jrc\r\n");
    EXPECT_EQ(MEM_ReadWord(0x4F0), 0x1234) << "HELLO ran";
    // 55h is the first byte after the header, so the 512 header bytes are not part of what is
    // loaded.
    EXPECT_EQ(MEM_ReadByte(0x50000), 0x55) << "cart.jrc loaded at its segment";
    EXPECT_EQ(MEM_ReadByte(0x6FFFF), 0xAB) << "big.jrc's first 64 KB";
    EXPECT_EQ(MEM_ReadByte(0x70000), 0xEE) << "nothing past 64 KB";
}

TEST(Boot, CartridgeNeedsAPcjr)
{
    TempFolder t;
    // The same cartridge loads in the test above, so the machine setting is what makes the
    // difference here.
    t.Write("cart.jrc", Cartridge(0x5000, 4096));
    DosMachine machine(
        {}, {"-c", "mount c " + t.Path(), "-c", "boot c:\\cart.jrc > c:\\out.txt", "-exit"});
    machine.RunShell();
    EXPECT_EQ(ReadWholeFile(t.File("OUT.TXT")),
        "Opening image file: c:\\cart.jrc\r\nPCjr cartridge found, but machine is not PCjr");
}
