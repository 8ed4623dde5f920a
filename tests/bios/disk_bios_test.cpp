// The disk BIOS on the DOS machine: int 13h from a guest program through the
// real vector and stub, over images in the four BIOS drive slots; the
// equipment word, CMOS register 14h and the fixed-disk tables that follow the
// slots; and the "swapimg" hot key's BIOS pair. Register answers are those of
// the IBM PC AT Technical Reference's diskette and fixed-disk BIOS.
#include "bios/disk_bios.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "bios/bios_data_area.h"
#include "dos/guest_record.h"
#include "frontend/mapper_events.h"
#include "machine/callbacks.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;

namespace {

// Sectors land from 8000h up, which leaves room for 64 of them before the segment ends. Int13
// passes this as BX by default, so most answers below show BX=8000.
constexpr uint16_t BUFFER = 0x8000; // ES:BX of the reads, in the program's segment

// An image whose every 512-byte sector is filled with its own number, as
// 16-bit words, so a read shows which sector it found.
std::string NumberedSectors(uint32_t count)
{
    std::string data(size_t(count) * 512, '\0');
    for (uint32_t sector = 0; sector < count; ++sector) {
        for (uint32_t i = 0; i < 512; i += 2) {
            // The low byte goes first, as the guest stores words: sector 2879 = 0B3Fh is filled
            // with 3F 0B, and a word read at its start gives the number back. Sixteen bits suffice
            // for numbers up to 65,535.
            data[sector * 512 + i] = char(sector & 0xFF);
            data[sector * 512 + i + 1] = char(sector >> 8);
        }
    }
    return data;
}

// Host transfers as a signal and a slow file system leave them: while set,
// every other pread and pwrite of the program fails with EINTR, and the others
// move at most 100 bytes.
bool interrupted_transfers = false;
// Advances just while interrupted_transfers is set, so it counts the calls that met the
// interference.
unsigned transfer_calls = 0;

// Returns true when the calling wrapper must fail with -1, errno being set already. Otherwise the
// count, taken by reference, may have been cut, and the wrapper passes the smaller one on.
bool InterruptThisCall(size_t& count)
{
    if (!interrupted_transfers)
        return false;
    // The count is raised before the test, so calls 1, 3, 5 and so on fail and the even ones go
    // through. The very first transfer is thus interrupted, and a retry straight after it
    // succeeds.
    if (++transfer_calls % 2 == 1) {
        errno = EINTR;
        return true;
    }
    count = std::min<size_t>(count, 100);
    return false;
}

} // namespace

// Defined with C linkage and outside the unnamed namespace, this takes the place of the C
// library's pread for calls from the whole program, the disk code included. With the flag off it
// passes each call on unchanged.
extern "C" ssize_t pread(int fd, void* data, size_t count, off_t offset)
{
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    // RTLD_NEXT finds the next definition after this one in the search order, the library's own; a
    // plain call to pread here would recurse. The lookup is done once, on the first call.
    static const auto next = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
    return InterruptThisCall(count) ? -1 : next(fd, data, count, offset);
}

extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset)
{
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto next = reinterpret_cast<Pwrite>(dlsym(RTLD_NEXT, "pwrite"));
    return InterruptThisCall(count) ? -1 : next(fd, data, count, offset);
}

namespace {

// Opens the image for reading and writing without truncating it and hands the stream over to the
// DiskImage, which closes it when the last reference goes. The size is passed in whole KB:
// 1,474,560 bytes become 1440, and a remainder below 1024 bytes is dropped.
std::shared_ptr<DiskImage> OpenImage(const std::string& path, bool hard_disk)
{
    FILE* file = std::fopen(path.c_str(), "rb+");
    EXPECT_NE(file, nullptr) << path;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    return std::make_shared<DiskImage>(file, path.c_str(), uint32_t(size / 1024), hard_disk);
}

// Each test gets a new machine, but the drive slots and the swap list are globals that outlast it.
// The program segment is made once per test, so the buffer keeps its contents from one Int13 call
// to the next; tests fill it before a write and inspect it after a read.
class DiskBios : public testing::Test {
protected:
    DiskBios()
        : m_psp(m_machine.MakePsp())
        , m_program(DosMachine::ReadProgram("bios_calls"))
    {
    }
    // Runs before the members are destroyed, so the global references to the images are dropped
    // while the temporary folder and the machine still exist. The swap list has to be emptied too,
    // as it holds references of its own.
    ~DiskBios() override
    {
        for (auto& slot : biosdisk_slots)
            slot.reset();
        for (auto& entry : biosdisk_swap_list)
            entry.reset();
    }

    // AX, BX, CX, DX into int 13h; the registers and CF it left.
    std::string Int13(uint16_t ax, uint16_t cx, uint16_t dx, uint16_t bx = BUFFER)
    {
        m_last = m_machine.RunIn(m_psp, m_program, {ax, bx, cx, dx, 0, 0, 0x13});
        const auto lines = m_last.Lines();
        // An ASSERT cannot be used in a function that returns a value, so a failed run yields a
        // text that matches no expected answer.
        if (lines.size() != 1)
            return "no answer";
        return lines[0].substr(0, lines[0].find(" ticks"));
    }
    // The first word of each sector the last read left in the buffer.
    std::vector<uint16_t> SectorsRead(uint32_t count) const
    {
        std::vector<uint16_t> numbers;
        for (uint32_t i = 0; i < count; ++i)
            numbers.push_back(MEM_ReadWord(DOS_Linear(m_psp, uint16_t(BUFFER + 512 * i))));
        return numbers;
    }

    // Declared before m_psp because the constructor calls MakePsp on it, and members are
    // initialised in the order of their declaration.
    DosMachine m_machine;
    TempFolder m_folder;
    uint16_t m_psp = 0;
    std::vector<uint8_t> m_program;
    dos_machine::ProgramRun m_last;
};

} // namespace

TEST_F(DiskBios, FloppyGeometryFollowsTheImageSize)
{
    struct Row {
        uint32_t bytes;
        bool active;
        uint32_t sectors, heads, cylinders;
        uint8_t type;
    };
    // In each active row without surplus bytes, sectors x heads x cylinders x 512 equals the size,
    // for instance 18 x 2 x 80 x 512 = 1,474,560. One KB more than that is tolerated; two KB more
    // match no format, which leaves the image inactive with zero geometry.
    const Row rows[] = {
        {1474560, true, 18, 2, 80, 4},
        {1474560 + 1024, true, 18, 2, 80, 4}, // trailing bytes, logged
        {1474560 + 2048, false, 0, 0, 0, 0},
        {163840, true, 8, 1, 40, 0},
        {368640, true, 9, 2, 40, 1},
        {737280, true, 9, 2, 80, 3},
        {1228800, true, 15, 2, 80, 2},
        {2949120, true, 36, 2, 80, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        const std::string path = m_folder.Write("f.img", std::string(row.bytes, '\0'));
        const auto image = OpenImage(path, false);
        EXPECT_EQ(image->active, row.active);
        EXPECT_EQ(image->sectors, row.sectors);
        EXPECT_EQ(image->heads, row.heads);
        EXPECT_EQ(image->cylinders, row.cylinders);
        EXPECT_EQ(image->BiosDriveType(), row.type);
    }
}

TEST_F(DiskBios, FloppyReadsWritesAndParameters)
{
    const std::string path = m_folder.Write("a.img", NumberedSectors(2880));
    biosdisk_slots[0] = OpenImage(path, false);
    struct Row {
        uint16_t ax, cx, dx;
        const char* answer;
        std::vector<uint16_t> sectors; // first words of the sectors read
        const char* why;
    };
    // CH is the cylinder, CL the sector counted from 1, DH the head and DL the drive. The sector's
    // number is (cylinder x 2 + head) x 18 + sector - 1, so 4F12h with head 1 is (79 x 2 + 1) x 18
    // + 17 = 2879. The order of the rows matters: AH=17h makes the next read fail once, and AH=01h
    // reports the status of the call just before it.
    const Row rows[] = {
        {0x0800, 0, 0x0000, "AX=0000 BX=8004 CX=4F12 DX=0101 CF=0", {},
            "AH=08h: 1.44 MB type, last cylinder 79, 18 sectors, last head 1, one drive"},
        {0x0202, 0x0003, 0x0100, "AX=0002 BX=8000 CX=0003 DX=0100 CF=0", {20, 21},
            "cylinder 0, head 1, sectors 3-4: sectors 20 and 21"},
        {0x0201, 0x4F12, 0x0100, "AX=0001 BX=8000 CX=4F12 DX=0100 CF=0", {2879},
            "the last sector of the disk"},
        {0x0200, 0x0001, 0x0000, "AX=0100 BX=8000 CX=0001 DX=0000 CF=1", {},
            "no sectors: bad command"},
        {0x1700, 0, 0x0000, "AX=0000 BX=8000 CX=0000 DX=0000 CF=0", {}, "AH=17h: media type"},
        {0x0201, 0x0001, 0x0000, "AX=0401 BX=8000 CX=0001 DX=0000 CF=1", {},
            "the read after AH=17h fails once"},
        {0x0201, 0x0001, 0x0000, "AX=0001 BX=8000 CX=0001 DX=0000 CF=0", {0},
            "and the next one works"},
        {0x0201, 0x5001, 0x0000, "AX=0401 BX=8000 CX=5001 DX=0000 CF=1", {},
            "cylinder 80 is past the end of the image"},
        {0x0400 | 1, 0x0001, 0x0000, "AX=0001 BX=8000 CX=0001 DX=0000 CF=0", {}, "verify"},
        {0x1100, 0, 0x0000, "AX=0000 BX=8000 CX=0000 DX=0000 CF=0", {}, "recalibrate"},
        {0x0800, 0, 0x0001, "AX=0700 BX=8000 CX=0000 DX=0001 CF=1", {},
            "AH=08h on the empty drive B:"},
        {0x0100, 0, 0x0000, "AX=0700 BX=8000 CX=0000 DX=0000 CF=1", {},
            "AH=01h: the status of the failed call"},
        {0x0201, 0x0001, 0x0080, "AX=FF01 BX=8000 CX=0001 DX=0080 CF=1", {},
            "drive 80h holds no image"},
        {0x4200, 0, 0x0080, "AX=FF00 BX=8000 CX=0000 DX=0080 CF=1", {},
            "extended reads are not served"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(Int13(row.ax, row.cx, row.dx), row.answer);
        // Rows that read nothing leave the buffer as an earlier read filled it, so there is
        // nothing to compare for them.
        if (!row.sectors.empty()) {
            EXPECT_EQ(SectorsRead(uint32_t(row.sectors.size())), row.sectors);
        }
    }
}

TEST_F(DiskBios, WritesReachTheImageFile)
{
    const std::string path = m_folder.Write("a.img", NumberedSectors(2880));
    biosdisk_slots[0] = OpenImage(path, false);
    const LinearAddress buffer = DOS_Linear(m_psp, BUFFER);
    std::string written(1024, '\0');
    // The pattern repeats every 7 bytes and 512 is not a multiple of 7, so the second sector
    // starts with A1h rather than A0h and a swap or repeat of the two sectors would show.
    for (uint32_t i = 0; i < written.size(); ++i)
        written[i] = char(0xA0 + i % 7);
    MEM_WriteFromHost(buffer, written.data(), written.size());
    EXPECT_EQ(Int13(0x0302, 0x0009, 0x0100), "AX=0002 BX=8000 CX=0009 DX=0100 CF=0");
    // Without clearing the buffer, the comparison below would pass on the bytes left from the
    // write even if the read moved no data.
    MEM_WriteFromHost(buffer, std::string(1024, '\0').data(), 1024);
    EXPECT_EQ(Int13(0x0202, 0x0009, 0x0100), "AX=0002 BX=8000 CX=0009 DX=0100 CF=0");
    std::string read_back(1024, '\0');
    MEM_ReadToHost(buffer, read_back.data(), read_back.size());
    EXPECT_EQ(read_back, written);
    biosdisk_slots[0].reset(); // closes the image file
    const std::string host = ReadWholeFile(path);
    ASSERT_EQ(host.size(), 1474560u);
    EXPECT_EQ(host.substr((18 + 8) * 512, 1024), written) << "head 1, sectors 9-10: LBA 26-27";
    // The 26 numbered sectors end with number 25, so the part from 25 x 512 is exactly what that
    // sector held before the write.
    EXPECT_EQ(host.substr(25 * 512, 512), NumberedSectors(26).substr(25 * 512))
        << "the sector in front is untouched";
}

// A signal that interrupts the host's read or write of the image is no disk
// error for the guest, and short host transfers are carried on to the end.
TEST_F(DiskBios, InterruptedHostTransfersStillComplete)
{
    const std::string path = m_folder.Write("a.img", NumberedSectors(2880));
    biosdisk_slots[0] = OpenImage(path, false);
    const LinearAddress buffer = DOS_Linear(m_psp, BUFFER);
    const std::string written(1024, char(0x5A));
    MEM_WriteFromHost(buffer, written.data(), written.size());
    // The flag affects the whole program, so it is on just for these two calls and the answers are
    // checked after it is off again.
    interrupted_transfers = true;
    const std::string write = Int13(0x0302, 0x0009, 0x0100);
    // This reads sectors 20 and 21, not the ones just written. The buffer still holds 5Ah bytes,
    // so the numbers checked below can have come only from this read.
    const std::string read = Int13(0x0202, 0x0003, 0x0100);
    interrupted_transfers = false;
    EXPECT_EQ(write, "AX=0002 BX=8000 CX=0009 DX=0100 CF=0");
    EXPECT_EQ(read, "AX=0002 BX=8000 CX=0003 DX=0100 CF=0");
    EXPECT_EQ(SectorsRead(2), (std::vector<uint16_t> {20, 21}));
    // Two sectors each way are 2,048 bytes; at no more than 100 bytes a call that takes at least
    // 21 successful calls, with the failing ones on top.
    EXPECT_GT(transfer_calls, 20u) << "the transfers went through the interrupted calls";
    biosdisk_slots[0].reset();
    EXPECT_EQ(ReadWholeFile(path).substr((18 + 8) * 512, 1024), written);
}

TEST_F(DiskBios, HardDisksAndTheReadWithoutImages)
{
    EXPECT_EQ(Int13(0x0201, 0x0001, 0x0080), "AX=0001 BX=8000 CX=0001 DX=0080 CF=0")
        << "no image anywhere: a boot loader's probe of 80h succeeds without data";
    EXPECT_EQ(Int13(0x0201, 0x0002, 0x0080), "AX=FF01 BX=8000 CX=0002 DX=0080 CF=1")
        << "but only that probe";
    // 40 cylinders of 16 heads and 63 sectors, of which the file holds 100.
    const std::string path = m_folder.Write("c.img", NumberedSectors(100));
    biosdisk_slots[2] = OpenImage(path, true);
    EXPECT_EQ(Int13(0x0800, 0, 0x0080), "AX=0700 BX=8000 CX=0000 DX=0080 CF=1")
        << "a hard disk without geometry is inactive";
    // The arguments are heads, cylinders, sectors and bytes per sector. Unlike a floppy, a hard
    // disk does not get its geometry from the image size, and until this call the drive answers as
    // not ready.
    biosdisk_slots[2]->ChangeGeometry(16, 40, 63, 512);
    struct Row {
        uint16_t ax, cx, dx;
        const char* answer;
        const char* why;
    };
    // With 63 sectors a track, head 1 sector 2 is 63 + 1 = 64, inside the 100 sectors of the file.
    // Head 2 sector 1 is 126, valid by the geometry but beyond the data, so it fails with status
    // 04h.
    const Row rows[] = {
        {0x0800, 0, 0x0080, "AX=0000 BX=8000 CX=273F DX=0F01 CF=0",
            "last cylinder 39, 63 sectors, last head 15, one hard disk"},
        {0x0201, 0x0002, 0x0180, "AX=0001 BX=8000 CX=0002 DX=0180 CF=0", "head 1, sector 2: 64"},
        {0x0201, 0x0001, 0x0280, "AX=0401 BX=8000 CX=0001 DX=0280 CF=1",
            "sector 126 lies past the end of the file"},
        {0x0201, 0x0001, 0x0081, "AX=FF01 BX=8000 CX=0001 DX=0081 CF=1", "no second disk"},
        {0x0000, 0, 0x0081, "AX=0000 BX=8000 CX=0000 DX=0081 CF=1",
            "reset of a drive without an image"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(Int13(row.ax, row.cx, row.dx), row.answer);
    }
    EXPECT_EQ(Int13(0x0201, 0x0002, 0x0180), "AX=0001 BX=8000 CX=0002 DX=0180 CF=0");
    EXPECT_EQ(SectorsRead(1), std::vector<uint16_t> {64});

    biosdisk_slots[3] = OpenImage(m_folder.Write("d.img", NumberedSectors(10)), true);
    biosdisk_slots[3]->ChangeGeometry(4, 615, 17, 512);
    // CL is 80h for the cylinder's upper bits plus 17 sectors, 91h. DL has risen to 2 because both
    // slots are now filled.
    EXPECT_EQ(Int13(0x0800, 0, 0x0081), "AX=0000 BX=8000 CX=6691 DX=0302 CF=0")
        << "last cylinder 614 = 266h: CH 66h, CL bit 7 from its bit 9";
    BIOSDISK_WriteFixedDiskTables();
    // Vectors 41h and 46h hold far pointers to 16-byte tables instead of handlers: the offset in
    // the low word, the segment in the high one.
    const auto table = [](uint8_t vector) {
        const uint32_t pointer = MEM_ReadDword(vector * 4);
        std::vector<uint8_t> bytes(16);
        MEM_ReadToHost(DOS_Linear(uint16_t(pointer >> 16), uint16_t(pointer)), bytes.data(), 16);
        return bytes;
    };
    // The first word is the cylinder count (0028h = 40), byte 2 the heads and byte 14 the sectors
    // a track. In the second table 0267h is 615, one more than the last cylinder that AH=08h
    // reports.
    EXPECT_EQ(table(0x41),
        (std::vector<uint8_t> {
            0x28, 0x00, 16, 0, 0, 0xFF, 0xFF, 0, 0xC8, 0, 0, 0, 0x28, 0x00, 63, 0}));
    EXPECT_EQ(table(0x46),
        (std::vector<uint8_t> {0x67, 0x02, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 0}));
}

// A floppy reset ends through the stub's INT 0Eh, as the real BIOS's reset
// waits for the diskette interrupt; a hard-disk reset does not.
uint32_t int0e_calls = 0;
uintptr_t CountInt0E()
{
    ++int0e_calls;
    return 0;
}

TEST_F(DiskBios, FloppyResetRunsTheDisketteInterrupt)
{
    biosdisk_slots[0] = OpenImage(m_folder.Write("a.img", std::string(1474560, '\0')), false);
    CallbackHolder int0e;
    int0e.Bind(CountInt0E, STUB_IRET, "test int 0Eh");
    // Hooked before the reset so that the interrupt lands in the counter. The holder is local and
    // is therefore destroyed before the fixture's machine.
    int0e.HookVector(0x0E);
    int0e_calls = 0;
    EXPECT_EQ(Int13(0x0000, 0, 0x0000), "AX=0000 BX=8000 CX=0000 DX=0000 CF=0");
    EXPECT_EQ(int0e_calls, 1u);
    EXPECT_EQ(Int13(0x0000, 0, 0x0001), "AX=0000 BX=8000 CX=0000 DX=0001 CF=1")
        << "drive B: has no image";
    // Still 1 from the first reset: the failed reset of a drive without an image raised no further
    // interrupt.
    EXPECT_EQ(int0e_calls, 1u);
}

TEST_F(DiskBios, FloppiesJoinTheEquipmentWordAndCmos)
{
    const BiosData bda;
    const uint16_t before = bda.Get(BDA_FIELD(equipment));
    const auto cmos14 = [] {
        IO_PortWriteByte(0x70, 0x14);
        return IO_PortReadByte(0x71);
    };
    // Opening an image is enough to change the equipment word; neither image is put in a drive
    // slot here.
    const auto first = OpenImage(m_folder.Write("a.img", std::string(737280, '\0')), false);
    // The mask takes bit 0, floppy drives present, and bits 6-7, their number less one: 01h means
    // one drive and 41h two.
    EXPECT_EQ(bda.Get(BDA_FIELD(equipment)) & 0xC1, 0x01) << "one floppy drive";
    const auto second = OpenImage(m_folder.Write("b.img", std::string(1474560, '\0')), false);
    const uint16_t after = bda.Get(BDA_FIELD(equipment));
    EXPECT_EQ(after & 0xC1, 0x41) << "two floppy drives";
    EXPECT_EQ(after & ~0xC1, before & ~0xC1) << "the other bits stay";
    EXPECT_EQ(cmos14(), after & 0xFF);
    // The count is 2 although this test opens no hard-disk image.
    EXPECT_EQ(BiosData().Get(BDA_FIELD(hard_disk_count)), 2);
}

TEST_F(DiskBios, SwapHotKeyCyclesTheFloppyPair)
{
    CHandlerEvent* hot_key = nullptr;
    for (CHandlerEvent* event : MAPPER_HandlerEvents()) {
        if (std::string(event->ButtonText()) == "Swap Image")
            hot_key = event;
    }
    ASSERT_NE(hot_key, nullptr);
    EXPECT_EQ(hot_key->DefaultKey(), HK_F4);
    EXPECT_EQ(hot_key->DefaultModifiers(), MAPPER_MOD1);
    const auto one = OpenImage(m_folder.Write("1.img", std::string(1474560, '\0')), false);
    const auto two = OpenImage(m_folder.Write("2.img", std::string(1474560, '\0')), false);
    biosdisk_swap_list[0] = one;
    biosdisk_swap_list[1] = two;
    BIOSDISK_LoadSwapPair();
    EXPECT_EQ(biosdisk_slots[0], one);
    EXPECT_EQ(biosdisk_slots[1], two);
    // Clears a notice that loading the pair may have left, so that the one found after the key
    // press comes from the key.
    BIOSDISK_TakeSwapNotice();
    hot_key->Handler()(true);
    // Slot 0 takes the entry at the position and slot 1 the one after it. At position 1 the entry
    // after it is empty, so slot 1 wraps to the first image and the two trade places.
    EXPECT_EQ(biosdisk_swap_position, 1);
    EXPECT_EQ(biosdisk_slots[0], two);
    EXPECT_EQ(biosdisk_slots[1], one);
    EXPECT_TRUE(BIOSDISK_TakeSwapNotice());
    EXPECT_FALSE(BIOSDISK_TakeSwapNotice());
    hot_key->Handler()(false);
    EXPECT_EQ(biosdisk_swap_position, 1) << "the release does nothing";
    hot_key->Handler()(true);
    EXPECT_EQ(biosdisk_swap_position, 0) << "an empty entry wraps to the start";
    EXPECT_EQ(biosdisk_slots[0], one);

    biosdisk_swap_list[1].reset();
    BIOSDISK_LoadSwapPair();
    EXPECT_EQ(biosdisk_slots[1], one) << "a single image fills both slots";
    biosdisk_swap_list[0].reset();
    biosdisk_slots[0].reset();
    biosdisk_slots[1].reset();
    // The remaining reference is the local variable; list and slots were both emptied above, and a
    // copy kept elsewhere would show here.
    EXPECT_EQ(one.use_count(), 1) << "the slots let go of the image";
}

// Offsets are 64-bit: a sparse 5 GB hard disk reads its patterns at 2.5 and
// 4.5 GB through int 13h, and a read past its end fails.
TEST_F(DiskBios, ImagesBeyondFourGigabytes)
{
    const std::string path = m_folder.File("big.img");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const uint64_t size = 5ull << 30;
    const auto put = [&](uint64_t at, const char* text) {
        fseeko(file, off_t(at), SEEK_SET);
        std::fputs(text, file);
    };
    // 255 heads x 63 sectors = 16065 sectors a cylinder.
    const uint64_t cylinder_bytes = 16065ull * 512;
    // 2.5 GB rounded down to a whole cylinder of 8,225,280 bytes, which is cylinder 326; 4.5 GB
    // gives cylinder 587. The text then starts at head 0, sector 1, where read_cylinder looks.
    const uint64_t at_2_5 = (5ull << 29) / cylinder_bytes * cylinder_bytes;
    const uint64_t at_4_5 = (9ull << 29) / cylinder_bytes * cylinder_bytes;
    put(at_2_5, "two and a half");
    put(at_4_5, "four and a half");
    // Extends the file to its full size without writing the gaps, so it takes little room on a
    // host file system that supports holes.
    ASSERT_EQ(ftruncate(fileno(file), off_t(size)), 0);
    std::fclose(file);
    biosdisk_slots[2] = OpenImage(path, true);
    biosdisk_slots[2]->ChangeGeometry(255, 1023, 63, 512);
    const auto read_cylinder = [&](uint32_t cylinder) {
        // The low eight bits of the cylinder go to CH and bits 8-9 to the top of CL. Cylinder 587
        // = 24Bh gives CH 4Bh and CL 80h + sector 1, so CX=4B81.
        const uint16_t cx = uint16_t(((cylinder & 0xFF) << 8) | ((cylinder >> 2) & 0xC0) | 1);
        const std::string answer = Int13(0x0201, cx, 0x0080);
        // Sixteen zeros with 15 bytes read over them keep a terminator at the end; the longer text
        // is exactly 15 characters.
        char text[16] = {};
        MEM_ReadToHost(DOS_Linear(m_psp, BUFFER), text, 15);
        return answer.substr(0, 7) + " " + text;
    };
    EXPECT_EQ(read_cylinder(uint32_t(at_2_5 / cylinder_bytes)), "AX=0001 two and a half");
    EXPECT_EQ(read_cylinder(uint32_t(at_4_5 / cylinder_bytes)), "AX=0001 four and a half");
    // 5 GB hold 652 whole cylinders and part of the next. Adding one gives cylinder 653, which
    // starts beyond the end of the file yet lies within the 1023 of the geometry.
    EXPECT_EQ(read_cylinder(uint32_t(size / cylinder_bytes) + 1).substr(0, 7), "AX=0401");
}
