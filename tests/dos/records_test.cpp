// The views onto DOS records in guest memory: the PSP with its job file
// table, the FCB (normal and extended), the search DTA and the EXEC block.
#include <string>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_tables.h"
#include "dos/dta.h"
#include "dos/exec_block.h"
#include "dos/fcb.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/fake_drive.h"

using dos_machine::DosMachine;
using dos_machine::GuestBytes;

// The vectors and the current PSP get distinct values first, since Initialise copies them into the
// new PSP: the three vectors appear from offset 0Ah and the parent 0ABCh at 16h, all low byte
// first.
TEST(GuestPsp, InitialiseWritesTheDos5Layout)
{
    DosMachine machine;
    MEM_WriteDword(0x22 * 4, 0x11112222);
    MEM_WriteDword(0x23 * 4, 0x33334444);
    MEM_WriteDword(0x24 * 4, 0x55556666);
    GuestSda().SetCurrentPsp(0x0ABC);
    const uint16_t segment = 0x2000;
    const GuestPsp psp(segment);
    // With 77h everywhere, a zero in the checked ranges proves that Initialise wrote it and did
    // not just find it there.
    psp.Fill(0, 0x77, PSP_SIZE); // whatever was there before
    psp.Initialise(0x0800);
    const LinearAddress at = DOS_Linear(segment, 0);
    // The word at offset 2 is the memory top: segment 2000h plus the size 0800h gives 2800h,
    // stored as 00 28.
    EXPECT_EQ(GuestBytes(at + 0x00, 0x18),
        "CD 20 00 28 00 EA FF FF AD DE 22 22 11 11 44 44 33 33 66 66 55 55 BC 0A");
    EXPECT_EQ(
        GuestBytes(at + 0x18, 0x14), "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");
    // From 2Ch on: no environment, then at 32h the table size 14h (20 handles) and at 34h the far
    // pointer 2000:0018 to the table inside this PSP. The 05 00 at 40h is DOS version 5.0.
    EXPECT_EQ(GuestBytes(at + 0x2C, 0x16),
        "00 00 00 00 00 00 14 00 18 00 00 20 FF FF FF FF 00 00 00 00 05 00");
    EXPECT_EQ(GuestBytes(at + 0x50, 0x03), "CD 21 CB");
    EXPECT_EQ(GuestBytes(at + 0x80, 0x02), "00 00");
    EXPECT_EQ(dos_root_psp, segment) << "the first PSP of this machine";

    // The memory top wraps at 64 K paragraphs.
    const GuestPsp high(0x9800);
    high.Initialise(0x8000);
    // 9800h + 8000h is 11800h, of which the 16-bit field keeps 1800h.
    EXPECT_EQ(high.MemoryTop(), 0x1800);

    // The live vector is cleared so that the value read back can only have come from the copy in
    // the PSP.
    MEM_WriteDword(0x22 * 4, 0);
    psp.ReinstateExitVectors();
    EXPECT_EQ(MEM_ReadDword(0x22 * 4), 0x11112222u);
    psp.StoreCommandTail(0);
    // An empty tail is a count of 0 followed by a carriage return, unlike the two zero bytes that
    // Initialise leaves.
    EXPECT_EQ(GuestBytes(at + 0x80, 0x02), "00 0D");
}

TEST(GuestPsp, JobFileTable)
{
    DosMachine machine;
    const GuestPsp psp(0x2000);
    psp.Initialise(0x0800);
    // Two handles share entry 3 to show that a search by entry returns the lowest handle. Handle 3
    // is then the first free slot.
    psp.StoreHandle(0, 3);
    psp.StoreHandle(1, 3);
    psp.StoreHandle(2, 9);
    EXPECT_EQ(psp.FreeHandleSlot(), 3);
    EXPECT_EQ(psp.FindHandleOf(3), 0);
    EXPECT_EQ(psp.FindHandleOf(9), 2);
    EXPECT_EQ(psp.FindHandleOf(4), PSP_FREE_HANDLE);
    EXPECT_EQ(psp.TranslateHandle(19), PSP_FREE_HANDLE);
    EXPECT_EQ(psp.TranslateHandle(20), PSP_FREE_HANDLE) << "the table's size";
    // The table takes 20 bytes from 18h, so slot 20 would be offset 2Ch, the low byte of the
    // environment segment. The store must be dropped there.
    psp.StoreHandle(20, 5);
    EXPECT_EQ(MEM_ReadByte(DOS_Linear(0x2000, 0x2C)), 0) << "nothing beyond the table";

    // Growing to 21 handles: 23 bytes in 2 paragraphs of the private area.
    const uint16_t next = dos_table_next_segment;
    EXPECT_TRUE(psp.GrowHandleTable(21));
    EXPECT_EQ(dos_table_next_segment, next + 2);
    // The table has moved out of the PSP: the pointer now names the new paragraphs, and the old
    // entries were copied ahead of the free ones.
    EXPECT_EQ(psp.HandleTable(), FarPtr16Make(next, 0));
    EXPECT_EQ(psp.HandleCount(), 23);
    EXPECT_EQ(GuestBytes(DOS_Linear(next, 0), 23),
        "03 03 09 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");
    EXPECT_EQ(psp.TranslateHandle(22), PSP_FREE_HANDLE);
    EXPECT_TRUE(psp.GrowHandleTable(15)) << "20 or fewer only sets the size";
    EXPECT_EQ(psp.HandleCount(), 20);
    // Going back to 20 takes no further paragraphs from the private area.
    EXPECT_EQ(dos_table_next_segment, next + 2);
}

TEST(GuestPsp, InheritedHandlesTakeReferencesUnlessRefused)
{
    DosMachine machine;
    auto* shared = new FakeFile(nullptr, 0);
    shared->ref_count = 1;
    auto* private_file = new FakeFile(nullptr, 0);
    private_file->ref_count = 1;
    private_file->open_flags = 0x80 | DOS_OPEN_READ; // not inherited
    dos_open_files[1] = shared;
    dos_open_files[2] = private_file;
    const GuestPsp parent(0x2000);
    parent.Initialise(0x100);
    parent.StoreHandle(0, 1);
    parent.StoreHandle(1, 2);
    parent.StoreHandle(2, 3); // an empty entry
    const GuestPsp copy(0x2100);
    copy.Initialise(0x100);
    // Without references the table is copied byte for byte, including the file not to be inherited
    // and the empty entry, and the counts stay as they were.
    copy.InheritHandles(parent, false);
    EXPECT_EQ(GuestBytes(DOS_Linear(0x2100, 0x18), 4), "01 02 03 FF");
    EXPECT_EQ(shared->ref_count, 1);
    const GuestPsp child(0x2200);
    child.Initialise(0x100);
    // As a child program, the copy takes a reference on the shared file, raising it from 1 to 2.
    // The refused file and the entry without a file become FFh, so the child cannot reach them.
    child.InheritHandles(parent, true);
    EXPECT_EQ(GuestBytes(DOS_Linear(0x2200, 0x18), 4), "01 FF FF FF");
    EXPECT_EQ(shared->ref_count, 2);
    EXPECT_EQ(private_file->ref_count, 1);
}

TEST(GuestFcb, ExtendedOnlyWhereAllowed)
{
    DosMachine machine;
    const LinearAddress at = DOS_Linear(0x2000, 0);
    // FFh in the first byte marks an extended FCB. Its header is seven bytes long, with the
    // attribute at 6, so the normal part begins with the drive byte at 7.
    MEM_WriteByte(at, 0xFF);
    MEM_WriteByte(at + 6, 0x16); // the extended FCB's attribute
    MEM_WriteByte(at + 7, 3);    // drive C: of its normal part
    MEM_WriteFromHost(at + 8, "READ    ME ", 11);
    const GuestFcb extended(0x2000, 0, true);
    EXPECT_TRUE(extended.IsExtended());
    EXPECT_EQ(extended.LoadAttribute(), 0x16);
    // The drive byte counts from 1 for A:, the index from 0, so 3 becomes 2.
    EXPECT_EQ(extended.DriveIndex(), 2);
    char name[FCB_FILENAME_SIZE];
    extended.ComposeFileName(name);
    EXPECT_STREQ(name, "C:READ    .ME ");
    // The same bytes read with extended FCBs not allowed: the FFh is then an ordinary drive byte,
    // and the attribute reads as 0.
    const GuestFcb normal(0x2000, 0, false);
    EXPECT_FALSE(normal.IsExtended());
    EXPECT_EQ(normal.LoadAttribute(), 0);
    EXPECT_EQ(normal.DriveIndex(), 0xFE) << "FFh as a drive byte";

    // Opened on an open-file entry: drive, index, block, 128-byte records and
    // the file's size, date and time.
    auto* file = new FakeFile(nullptr, 300);
    file->date = 0x1234;
    file->time = 0x5678;
    dos_open_files[7] = file;
    MEM_WriteByte(at + 7, 0); // the default drive
    // Opening replaces the default drive 0 with the actual one, 1Ah for Z:. The record size
    // becomes 80h, the file size 300 is stored as 2C 01 00 00, and the entry number 7 ends up at
    // offset 1Bh of the normal part.
    GuestFcb(0x2000, 0, true).MarkOpened(7);
    EXPECT_EQ(GuestBytes(at + 7, 0x25),
        "1A 52 45 41 44 20 20 20 20 4D 45 20 00 00 80 00 2C 01 00 00 34 12 78 56 00 00 00 07 "
        "00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(file->Position(), 0u) << "seeked back to the start";
    // The fields go where a directory entry has them, one byte further on because of the drive
    // byte: the attribute from 0Bh to 0Ch, the time from 16h to 17h, the date from 18h to 19h and
    // the size from 1Ch to 1Dh.
    GuestFcb(0x2000, 0, true).StoreDirEntryFields(0xAABBCCDD, 0x1111, 0x2222, 0x20);
    EXPECT_EQ(MEM_ReadByte(at + 7 + 0x0C), 0x20);
    EXPECT_EQ(MEM_ReadWord(at + 7 + 0x17), 0x2222);
    EXPECT_EQ(MEM_ReadWord(at + 7 + 0x19), 0x1111);
    EXPECT_EQ(MEM_ReadDword(at + 7 + 0x1D), 0xAABBCCDDu);
}

TEST(GuestDta, SearchFieldsAndResult)
{
    DosMachine machine;
    const LinearAddress at = DOS_Linear(0x2000, 0x80);
    const GuestDta dta(at);
    dta.Fill(0, 0x55, 43);
    // The pattern is stored as eight and three characters without the dot, so "READ*" is padded
    // with three blanks and "TXTX" loses its last letter. The attribute mask follows at offset
    // 0Ch.
    dta.PrepareSearch(2, 0x16, "READ*.TXTX");
    EXPECT_EQ(GuestBytes(at, 13), "02 52 45 41 44 2A 20 20 20 54 58 54 16");
    uint8_t mask = 0;
    char pattern[DTA_NAME_SIZE];
    dta.ReadSearchParameters(mask, pattern);
    EXPECT_EQ(mask, 0x16);
    EXPECT_STREQ(pattern, "READ*   .TXT");
    dta.StoreResult("LONGNAME.TXT", 0x12345, 0x1111, 0x2222, 0x20);
    // The result starts at 15h: attribute, time, date, size, then the name with its terminator.
    // These 22 bytes end at 2Bh, the full 43 bytes of the DTA.
    EXPECT_EQ(GuestBytes(at + 0x15, 22),
        "20 22 22 11 11 45 23 01 00 4C 4F 4E 47 4E 41 4D 45 2E 54 58 54 00");
    const DtaResult result = dta.ReadResult();
    EXPECT_STREQ(result.name, "LONGNAME.TXT");
    EXPECT_EQ(result.size, 0x12345u);
    EXPECT_EQ(result.date, 0x1111);
    EXPECT_EQ(result.time, 0x2222);
    EXPECT_EQ(result.attributes, 0x20);
    // Storing a result leaves the search fields at the front intact, which a continued search
    // depends on.
    EXPECT_EQ(dta.SearchDriveIndex(), 2);
}

TEST(GuestExecBlock, BothReadingsAndTheWriteBack)
{
    DosMachine machine;
    const LinearAddress at = DOS_Linear(0x2000, 0);
    // A block of 22 bytes that can be read in two ways. The first word 3000h is the environment
    // segment or the overlay's load segment, and the word 0080h behind it is the low half of the
    // command tail pointer or the overlay's relocation.
    const uint8_t block[] = {0x00, 0x30, 0x80, 0x00, 0x00, 0x20, 0x5C, 0x00, 0x00, 0x20, 0x6C, 0x00,
        0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0};
    MEM_WriteFromHost(at, block, sizeof(block));
    GuestExecBlock exec(at);
    exec.LoadFromGuest();
    EXPECT_EQ(exec.data.environment, 0x3000);
    EXPECT_EQ(exec.data.command_tail, 0x20000080u);
    EXPECT_EQ(exec.data.overlay_load_segment, 0x3000);
    EXPECT_EQ(exec.data.overlay_relocation, 0x0080);
    EXPECT_EQ(exec.data.fcb2, 0x2000006Cu);
    // Changes are made to the host's copy and reach guest memory only with StoreToGuest. The stack
    // goes to offset 0Eh and the entry point to 12h, each with its offset before its segment.
    exec.data.initial_stack = 0x4000FFFE;
    exec.data.initial_entry = 0x40000100;
    exec.StoreToGuest();
    EXPECT_EQ(GuestBytes(at + 0x0E, 8), "FE FF 00 40 00 01 00 40");
    exec.Reset();
    EXPECT_EQ(exec.data.environment, 0);
}
