// Files through handles: programs open, read, seek, write, duplicate and close
// files on drive Z: and on a writable drive, with the errors DOS gives when
// the table is full, the handle is closed or the drive refuses.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos_files.h"
#include "dos/dos_tables.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/drives/virtual_drive.h"
#include "dos/psp.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;
using dos_machine::ExpectCalls;
using dos_machine::Int21Calls;

namespace {

// Stands in a row for a register that is not compared. A row gives the registers going in (AX, BX,
// CX, DX, then SI and DI), the carry flag expected back, and the AX and CX expected back. It is -1
// because no 16-bit register value equals it, so 0 and FFFFh can still be expected.
constexpr int ANY = -1;
// The tests cut it at fixed places: 5 bytes are "Hello", 7 are "Hello, ", and the 8 after those
// are "world!\r\n". Changing the text shifts the counts and positions in the rows.
const std::string HELLO = "Hello, world!\r\n"; // 15 bytes

} // namespace

// One handle is followed through its whole life, so each row depends on the position the rows
// before it left: 5 bytes read, 2 skipped to 7, and 15 - 7 = 8 left to read. A refused seek or
// write gives error 5.
TEST(DosHandles, ReadAndSeekOnDriveZ)
{
    DosMachine machine;
    VDRIVE_RegisterFile(
        "HELLO.TXT", reinterpret_cast<const uint8_t*>(HELLO.data()), uint32_t(HELLO.size()));
    Int21Calls program(machine);
    const uint16_t hello = program.Place("Z:\\HELLO.TXT");
    const uint16_t lower = program.Place("z:\\hello.txt");
    const uint16_t missing = program.Place("Z:\\NOSUCH.TXT");
    const uint16_t no_dir = program.Place("Z:\\DIR\\X.TXT");
    // Two buffers, so that reading the rest of the file does not overwrite the five bytes checked
    // at the end. The read at the end of the file is aimed 80h further on, clear of the 8 bytes
    // before it.
    const uint16_t buffer = program.Reserve(0x100);
    const uint16_t rest = program.Reserve(0x100);
    // Seek distances are signed 32-bit values in CX:DX: FFFF:FFF6h is -10, and 15 - 10 gives
    // position 5. Position 15, just after the last byte, is still allowed, while 16 is not.
    const auto results = ExpectCalls(program,
        {
            {{0x3D00, 0, 0, hello}, false, 0, ANY, "the first free handle of the program"},
            {{0x3F00, 0, 5, buffer}, false, 5, ANY, "five bytes"},
            {{0x4201, 0, 0, 2}, false, 7, ANY, "two on from the current position"},
            {{0x3F00, 0, 100, rest}, false, 8, ANY, "the rest of the file"},
            {{0x3F00, 0, 100, uint16_t(rest + 0x80)}, false, 0, ANY, "nothing more at the end"},
            {{0x4202, 0, 0xFFFF, 0xFFF6}, false, 5, ANY, "ten before the end"},
            {{0x4202, 0, 0, 1}, true, 5, ANY, "beyond the end of a Z: file"},
            {{0x4200, 0, 0, 15}, false, 15, ANY, "the end itself"},
            {{0x4200, 0, 0, 16}, true, 5, ANY, "one beyond it"},
            {{0x4001, 0, 3, buffer}, true, 5, ANY, "Z: cannot be written"},
            {{0x5700, 0}, false, ANY, 0x645C, "12:34:56 (DX 2002-10-01)"},
            {{0x3E00, 0}, false, ANY, ANY, "closed"},
            {{0x3E00, 0}, true, 6, ANY, "closed already"},
            {{0x4000, 0, 3, buffer}, true, 6, ANY, "written after the close"},
            {{0x3D00, 0, 0, lower}, false, 0, ANY, "names on Z: ignore case"},
            {{0x3D00, 0, 0, missing}, true, 2, ANY, "no such file"},
            {{0x3D00, 0, 0, no_dir}, true, 3, ANY, "no such directory"},
        });
    // Stops the test here if a row is missing, because the next check picks the date call by its
    // index.
    ASSERT_EQ(results.size(), 17u);
    // The rows compare AX and CX only, so the date in DX is checked here: (2002 - 1980) << 9 | 10
    // << 5 | 1 = 2D41h.
    EXPECT_EQ(results[10].dx, 0x2D41);
    const auto bytes = program.BytesAt(buffer, 5);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Hello");
    const auto tail = program.BytesAt(rest, 8);
    EXPECT_EQ(std::string(tail.begin(), tail.end()), "world!\r\n");
}

// Requests that would change Z: fail with differing errors: 2 for create, delete and rename, 3 for
// a directory, 80 where create-new meets an existing file. Opening for writing does succeed, and
// the refusal comes only with the write itself.
TEST(DosHandles, NothingOnDriveZChanges)
{
    DosMachine machine;
    VDRIVE_RegisterFile(
        "HELLO.TXT", reinterpret_cast<const uint8_t*>(HELLO.data()), uint32_t(HELLO.size()));
    Int21Calls program(machine);
    const uint16_t hello = program.Place("Z:\\HELLO.TXT");
    const uint16_t fresh = program.Place("Z:\\NEW.TXT");
    const uint16_t dir = program.Place("Z:\\NEWDIR");
    ExpectCalls(program,
        {
            {{0x3C00, 0, 0, fresh}, true, 2, ANY, "create"},
            {{0x5B00, 0, 0, hello}, true, 80, ANY, "create new over an existing file"},
            {{0x4100, 0, 0, hello}, true, 2, ANY, "delete"},
            {{0x5600, 0, 0, hello, 0, fresh}, true, 2, ANY, "rename"},
            {{0x3900, 0, 0, dir}, true, 3, ANY, "make a directory"},
            {{0x3D02, 0, 0, hello}, false, 0, ANY, "open for reading and writing"},
            {{0x4000, 0, 4, hello}, true, 5, ANY, "but the write is refused"},
            {{0x4300, 0, 0, hello}, false, 0x20, 0x20, "an archive"},
            {{0x4301, 0, 0x01, hello}, false, 0x0202, ANY, "its attributes stay"},
        });
}

// Two limits are kept apart here: the program's own handle table and the table of open files that
// handles refer to. The handle table is made larger than 127 first, so that error 4 can come only
// from the file table.
TEST(DosHandles, TheOpenFileTableHolds127Files)
{
    DosMachine machine;
    VDRIVE_RegisterFile(
        "HELLO.TXT", reinterpret_cast<const uint8_t*>(HELLO.data()), uint32_t(HELLO.size()));
    Int21Calls program(machine);
    const uint16_t hello = program.Place("Z:\\HELLO.TXT");
    // This row has to come first: a program starts with 20 handles, and without the larger table
    // the opens would fail at the 21st.
    std::vector<dos_machine::Int21Expectation> rows
        = {{{0x6700, 140}, false, ANY, ANY, "room for 140 handles"}};
    // No handle is in use at the start and each open takes the lowest free one, so the i-th open
    // returns i.
    for (int i = 0; i < 127; ++i)
        rows.push_back({{0x3D00, 0, 0, hello}, false, i, ANY, "one more open file"});
    rows.push_back({{0x3D00, 0, 0, hello}, true, 4, ANY, "the 128th, with handles free"});
    // The duplicate gets handle 127 although the file table is full, because it refers to the file
    // handle 3 already has open.
    rows.push_back({{0x4500, 3}, false, 127, ANY, "a duplicate takes no new slot"});
    // Handle 50 is the only one on its file, so closing it frees the slot as well. Closing handle
    // 3 would not do, since its duplicate 127 still holds that file.
    rows.push_back({{0x3E00, 50}, false, ANY, ANY, "one closed"});
    rows.push_back({{0x3D00, 0, 0, hello}, false, 50, ANY, "frees a slot and its handle"});
    ExpectCalls(program, rows);
}

// Duplicated handles share one file and one position, and the file lives until its last handle is
// closed. After 7 bytes read through handle 0, handle 1 goes on at "world!" even though 0 is
// closed by then.
TEST(DosHandles, DuplicatesShareTheFile)
{
    DosMachine machine;
    VDRIVE_RegisterFile(
        "HELLO.TXT", reinterpret_cast<const uint8_t*>(HELLO.data()), uint32_t(HELLO.size()));
    Int21Calls program(machine);
    const uint16_t hello = program.Place("Z:\\HELLO.TXT");
    const uint16_t buffer = program.Reserve(0x40);
    // Forcing a handle onto one in use closes the latter first: 5 leaves the first file, which
    // handle 1 still holds until it is closed. Position 0 on handle 5 then proves the switch, as
    // the first file stood at 7 + 6 = 13. Handle 20 is refused because the table ends at 19.
    ExpectCalls(program,
        {
            {{0x3D00, 0, 0, hello}, false, 0, ANY, "handle 0"},
            {{0x4500, 0}, false, 1, ANY, "handle 1 on the same file"},
            {{0x3F00, 0, 7, buffer}, false, 7, ANY, "read through 0"},
            {{0x3E00, 0}, false, ANY, ANY, "the source closed"},
            {{0x3F00, 1, 6, buffer}, false, 6, ANY, "1 reads on where 0 stopped"},
            {{0x4600, 1, 5}, false, 5, ANY, "forced onto 5"},
            {{0x4600, 1, 1}, true, 6, ANY, "onto itself"},
            {{0x4600, 0, 5}, true, 6, ANY, "from a closed handle"},
            {{0x4600, 1, 20}, true, 6, ANY, "beyond the program's table"},
            {{0x3D00, 0, 0, hello}, false, 0, ANY, "a second file"},
            {{0x4600, 0, 5}, false, 5, ANY, "forced onto 5, which drops the first file"},
            {{0x3E00, 1}, false, ANY, ANY, "the first file's last handle"},
            {{0x4201, 5, 0, 0}, false, 0, ANY, "5 is the second file, at its start"},
            {{0x3E00, 0}, false, ANY, ANY, ""},
            {{0x3E00, 5}, false, ANY, ANY, "the second file's last handle"},
        });
    // A single reference counted too many in the duplicating or forcing calls would leave an entry
    // here.
    for (DOS_File* file : dos_open_files)
        EXPECT_EQ(file, nullptr) << "every file is gone with its last handle";
    // Both reads used this buffer, so its first six bytes are those of the second read.
    const auto bytes = program.BytesAt(buffer, 6);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "world!");
}

// The action in DX for 6C00h has two halves: the low digit is for an existing file (1 opens, 2
// replaces), the high digit for a missing one (1 creates), and 0 means fail. So 12h replaces or
// creates. CX comes back as 1 opened, 2 created or 3 replaced.
TEST(DosHandles, CreateReplaceAndExtendedOpen)
{
    DosMachine machine;
    auto* c = new MemoryDrive;
    c->AddFile("EXIST.TXT", "old contents");
    c->AddFile("KEEP.TXT", "kept");
    c->AddFile("LOCKED.TXT", "read-only", DOS_ATTR_READ_ONLY | DOS_ATTR_ARCHIVE);
    c->AddDirectory("DIR");
    // Slots count from A: as 0, so 2 is C:. The pointer is kept to look into the drive after the
    // calls.
    dos_drive_slots[2] = c;
    Int21Calls program(machine);
    const uint16_t exist = program.Place("C:\\EXIST.TXT");
    const uint16_t keep = program.Place("C:\\KEEP.TXT");
    const uint16_t locked = program.Place("C:\\LOCKED.TXT");
    const uint16_t missing = program.Place("C:\\MISSING.TXT");
    const uint16_t made = program.Place("C:\\MADE.TXT");
    const uint16_t dir = program.Place("C:\\DIR");
    const uint16_t no_dir = program.Place("C:\\NODIR\\X.TXT");
    const uint16_t fresh = program.Place("C:\\DIR\\FRESH.TXT");
    const uint16_t data = program.Place("new");
    // For 6C00h the name is in SI and the open mode in BX, unlike the older calls with the name in
    // DX. No handle is closed, so successful opens number 0 to 4 in order, and a refused call must
    // not use up a handle.
    ExpectCalls(program,
        {
            {{0x6C00, 0x02, 0, 0x12, exist}, false, 0, 3, "12h on an existing file: replaced"},
            {{0x4000, 0, 3, data}, false, 3, ANY, "written into the emptied file"},
            {{0x6C00, 0x00, 0, 0x01, missing}, true, 2, ANY, "01h on a missing file"},
            {{0x6C00, 0x00, 0, 0x11, keep}, false, 1, 1, "11h on an existing file: opened"},
            {{0x6C00, 0x00, 0, 0x10, keep}, true, 80, ANY, "10h on an existing file"},
            {{0x6C00, 0x02, 0, 0x10, made}, false, 2, 2, "10h on a missing file: created"},
            {{0x6C00, 0x00, 0, 0x00, keep}, true, 1, ANY, "action 00h"},
            {{0x6C00, 0x00, 0, 0x03, keep}, true, 1, ANY, "action 03h"},
            {{0x6C00, 0x00, 0, 0x20, keep}, true, 1, ANY, "action 20h"},
            {{0x6C00, 0x01, 0, 0x12, locked}, true, 5, ANY, "a read-only file is not replaced"},
            {{0x5B00, 0, 0, keep}, true, 80, ANY, "5Bh on an existing file"},
            {{0x5B00, 0, 0, fresh}, false, 3, ANY, "5Bh on a new one"},
            {{0x3C00, 0, 0, no_dir}, true, 3, ANY, "3Ch in a missing directory"},
            {{0x3C00, 0, 0x10, missing}, true, 5, ANY, "3Ch of a directory"},
            {{0x3D00, 0, 0, dir}, true, 5, ANY, "3Dh of a directory"},
            {{0x3D01, 0, 0, locked}, true, 5, ANY, "a read-only file for writing"},
            {{0x3D00, 0, 0, locked}, false, 4, ANY, "and for reading"},
            {{0x3D02, 0, 0, no_dir}, true, 3, ANY, "a missing directory"},
        });
    ASSERT_NE(c->Find("EXIST.TXT"), nullptr);
    // Writing over the first three bytes without emptying the file would have left "new contents".
    EXPECT_EQ(
        std::string(c->Find("EXIST.TXT")->data.begin(), c->Find("EXIST.TXT")->data.end()), "new");
    ASSERT_NE(c->Find("LOCKED.TXT"), nullptr);
    // Replacing must be refused before the file is emptied, not after: all 9 bytes have to be
    // there still.
    EXPECT_EQ(c->Find("LOCKED.TXT")->data.size(), 9u) << "the read-only file keeps its bytes";
    EXPECT_NE(c->Find("MADE.TXT"), nullptr);
    EXPECT_NE(c->Find("DIR\\FRESH.TXT"), nullptr);
}

// The unique-name call must step over a name that already exists. The test works out the
// generator's first name from the same seed, creates that file, and checks that its contents
// survive.
TEST(DosHandles, UniqueFilesAreNewFiles)
{
    DosMachine machine;
    auto* c = new MemoryDrive;
    dos_drive_slots[2] = c;
    // The first name the generator will give, made to exist already.
    std::srand(21);
    // Repeats the generator's draws, eight letters from A to Z. If the generator changes how it
    // draws, this name no longer collides and the test passes without trying the case.
    std::string first = "TMP\\";
    for (int i = 0; i < 8; ++i)
        first += char('A' + std::rand() % 26);
    c->AddDirectory("TMP");
    c->AddFile(first, "precious");
    // Restarts the sequence used up by the loop above. Another draw between here and the first
    // 5A00h call would shift it and lose the collision.
    std::srand(21);
    Int21Calls program(machine);
    // The call writes the finished path back over the directory, so spare bytes follow it: a
    // backslash, eight letters and the closing zero need 10 of the 20.
    const uint16_t in_tmp = program.Place(std::string("C:\\TMP") + std::string(20, '\0'));
    const uint16_t in_root = program.Place(std::string("C:\\") + std::string(20, '\0'));
    const uint16_t nowhere = program.Place(std::string("C:\\NODIR") + std::string(20, '\0'));
    const uint16_t long_path = program.Place(std::string(255, 'A'));
    ExpectCalls(program,
        {
            {{0x5A00, 0, 0, in_tmp}, false, 0, ANY, "a new name in TMP"},
            {{0x5A00, 0, 0, in_root}, false, 1, ANY, "one in the root"},
            {{0x5A00, 0, 0, nowhere}, true, 3, ANY, "no such directory"},
            {{0x5A00, 0, 0, long_path}, true, 3, ANY, "a 255-character directory"},
        });
    const std::string tmp_name = program.TextAt(in_tmp);
    // 6 characters of "C:\TMP", a backslash added by the call and 8 letters make 15. The root
    // below already ends in a backslash, so it gets none: 3 + 8 = 11.
    ASSERT_EQ(tmp_name.size(), 15u) << tmp_name;
    EXPECT_EQ(tmp_name.substr(0, 7), "C:\\TMP\\");
    // Dropping the three characters of "C:\" leaves the path in the form the memory drive uses.
    EXPECT_NE(tmp_name.substr(3), first) << "the existing file's name was passed over";
    EXPECT_EQ(std::string(c->Find(first)->data.begin(), c->Find(first)->data.end()), "precious");
    EXPECT_NE(c->Find(tmp_name.substr(3)), nullptr);
    const std::string root_name = program.TextAt(in_root);
    ASSERT_EQ(root_name.size(), 11u) << root_name;
    EXPECT_NE(c->Find(root_name.substr(3)), nullptr);
}

TEST(DosHandles, HandleTableGrowsFromThePrivateArea)
{
    DosMachine machine;
    Int21Calls program(machine);
    const GuestPsp psp(program.Psp());
    // Read before the call, which takes its table from this segment and moves the value on.
    const uint16_t first_free = dos_table_next_segment;
    ExpectCalls(program, {{{0x6700, 21}, false, ANY, ANY, "21 handles"}});
    // The table gets two entries more than were asked for, 21 + 2 = 23, and at one byte an entry
    // that fills two 16-byte paragraphs.
    EXPECT_EQ(psp.HandleCount(), 23);
    EXPECT_EQ(psp.HandleTable(), FarPtr16Make(first_free, 0));
    // The old table had handles 0 to 19; the added entries must read as closed, or the program
    // would seem to own files it never opened.
    for (uint16_t handle = 20; handle < 23; ++handle)
        EXPECT_EQ(psp.TranslateHandle(handle), 0xFF);
    EXPECT_EQ(dos_table_next_segment, first_free + 2) << "23 bytes take two paragraphs";
}

// Running out of table space must be an error 8 for the program, not the end of the run. Each
// growth takes a new block and the old ones do not come back: 63 + 313 + 626 = 1002 paragraphs are
// gone before 1251 are asked for, which would have fitted at the start. FFFEh fails since two more
// entries exceed 16 bits.
TEST(DosHandles, HandleTableGrowthEndsWithoutEndingTheRun)
{
    DosMachine machine;
    Int21Calls program(machine);
    const GuestPsp psp(program.Psp());
    // The private area has about 1470 paragraphs left after start-up.
    ExpectCalls(program,
        {
            {{0x6700, 1000}, false, ANY, ANY, "63 paragraphs"},
            {{0x6700, 5000}, false, ANY, ANY, "313 paragraphs"},
            {{0x6700, 10000}, false, ANY, ANY, "626 paragraphs"},
            {{0x6700, 20000}, true, 8, ANY, "1251 paragraphs are not there"},
            {{0x6700, 30}, false, ANY, ANY, "a smaller table fits the one there"},
            {{0x6700, 0xFFFE}, true, 8, ANY, "more entries than a table can count"},
            {{0x3000}, false, 5, ANY, "the program goes on"},
        });
    // The last successful request was 30, plus two; the refused one after it changed nothing.
    EXPECT_EQ(psp.HandleCount(), 32);
    // Offset 0 shows the table still in its own block, as the one inside the PSP starts at 18h.
    EXPECT_EQ(FarPtr16Offset(psp.HandleTable()), 0);
}
