// Directories, attributes, renames and deletes, the current drive and the
// drive-space rows of int 21h, on a writable drive C: and on Z:; and the
// cycles a transfer through a handle costs the caller.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/virtual_drive.h"
#include "dos/sda.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;
using dos_machine::ExpectCalls;
using dos_machine::Int21Calls;

namespace {

// Three of the tests mount a MemoryDrive in slot 2, place path strings in the program's memory and
// hand ExpectCalls a table of int 21h calls. Row order matters there, since later rows rely on
// what earlier ones did to the drive or the current directory. A row holds AX, BX, CX, DX, SI and
// DI, whether the call fails, then the AX and CX expected. The last test sets registers and stack
// itself and calls DOS_ServiceInt21 directly to watch the cycle counters. ANY is -1, which no
// 16-bit register can hold, so it stays distinct from a real result such as FFFFh.
constexpr int ANY = -1;

} // namespace

TEST(DosDirectories, MakeChangeAndRemove)
{
    DosMachine machine;
    auto* c = new MemoryDrive;
    c->AddFile("FILE.TXT", "x");
    c->AddDirectory("FULL");
    c->AddFile("FULL\\INSIDE.TXT", "y");
    // Slots count from 0 for A:, so C: is 2, while the 47h rows below pass 3 for C: in DX.
    dos_drive_slots[2] = c;
    Int21Calls program(machine);
    const uint16_t new_dir = program.Place("C:\\NEWDIR");
    const uint16_t new_dir_slash = program.Place("C:\\NEWDIR\\");
    // Without a backslash after the colon the name is resolved against C:'s current directory,
    // which is still the root when its row runs.
    const uint16_t relative = program.Place("C:NEWDIR");
    const uint16_t deep = program.Place("C:\\NOPE\\X");
    const uint16_t file = program.Place("C:\\FILE.TXT");
    const uint16_t full = program.Place("C:\\FULL");
    const uint16_t drive_only = program.Place("C:");
    const uint16_t root = program.Place("C:\\");
    const uint16_t empty = program.Place("");
    const uint16_t text = program.Reserve(80);
    // Both answers are read only after the whole table has run, so the two successful 47h calls
    // need separate buffers. The failing call for E: reuses the first one, so the later check also
    // shows that it leaves the text there alone.
    const uint16_t root_text = program.Reserve(80);
    // Success is told by the flag and not by AX: making NEWDIR succeeds with AX 5, the same number
    // that means access denied when the call fails. NEWDIR cannot be removed while it is current
    // (error 16), so the change back to the root has to come before the row that removes it.
    const auto results = ExpectCalls(program,
        {
            {{0x3900, 0, 0, new_dir}, false, 5, ANY, "made"},
            {{0x3900, 0, 0, new_dir}, true, 5, ANY, "made already"},
            {{0x3900, 0, 0, file}, true, 5, ANY, "a file has the name"},
            {{0x3900, 0, 0, deep}, true, 3, ANY, "in a missing directory"},
            {{0x3900, 0, 0, new_dir_slash}, true, 3, ANY, "a name ending in '\\'"},
            {{0x3900, 0, 0, empty}, true, 3, ANY, "no name"},
            {{0x3B00, 0, 0, new_dir_slash}, true, 3, ANY, "cd to a name ending in '\\'"},
            {{0x3B00, 0, 0, drive_only}, true, 3, ANY, "cd to a drive alone"},
            {{0x3B00, 0, 0, deep}, true, 3, ANY, "cd to a missing directory"},
            {{0x3B00, 0, 0, file}, true, 3, ANY, "cd to a file"},
            {{0x3B00, 0, 0, relative}, false, 0, ANY, "cd NEWDIR"},
            {{0x4700, 0, 0, 3, text}, false, 0x0100, ANY, "C:'s current directory"},
            {{0x3A00, 0, 0, new_dir}, true, 16, ANY, "the current directory stays"},
            {{0x3B00, 0, 0, root}, false, 0, ANY, "cd \\"},
            {{0x4700, 0, 0, 3, root_text}, false, 0x0100, ANY, "the root"},
            {{0x3A00, 0, 0, new_dir}, false, 5, ANY, "removed"},
            {{0x3A00, 0, 0, new_dir}, true, 3, ANY, "removed already"},
            {{0x3A00, 0, 0, full}, true, 5, ANY, "a directory with a file in it"},
            {{0x3A00, 0, 0, file}, true, 3, ANY, "a file is no directory"},
            {{0x4700, 0, 0, 5, text}, true, 15, ANY, "E: is not mounted"},
        });
    // 47h gives the path without drive letter or leading backslash, which makes the root an empty
    // text.
    EXPECT_EQ(program.TextAt(text), "NEWDIR");
    EXPECT_EQ(program.TextAt(root_text), "");
    EXPECT_FALSE(c->HasDirectory("NEWDIR"));
    EXPECT_TRUE(c->HasDirectory("FULL"));
}

TEST(DosDirectories, FilesRenamedDeletedAndTheirAttributes)
{
    DosMachine machine;
    auto* c = new MemoryDrive;
    c->AddFile("A.TXT", "a");
    c->AddFile("TAKEN.TXT", "t");
    // Read-only is 01h and archive 20h, which together give the 21h expected by the 4300h rows.
    c->AddFile("RO.TXT", "r", DOS_ATTR_READ_ONLY | DOS_ATTR_ARCHIVE);
    dos_drive_slots[2] = c;
    Int21Calls program(machine);
    const uint16_t a = program.Place("C:\\A.TXT");
    const uint16_t b = program.Place("C:\\B.TXT");
    const uint16_t taken = program.Place("C:\\TAKEN.TXT");
    const uint16_t on_z = program.Place("Z:\\B.TXT");
    const uint16_t ro = program.Place("C:\\RO.TXT");
    const uint16_t missing = program.Place("C:\\MISSING.TXT");
    // After the first row A.TXT is free again, so the rename from MISSING.TXT can fail only for
    // its source. The last row asks for the extended error and still gets 2, from the missing
    // file, although 4302h failed with 1 in between.
    ExpectCalls(program,
        {
            {{0x5600, 0, 0, a, 0, b}, false, ANY, ANY, "A.TXT becomes B.TXT"},
            {{0x5600, 0, 0, b, 0, taken}, true, 5, ANY, "onto an existing name"},
            {{0x5600, 0, 0, missing, 0, a}, true, 2, ANY, "a missing source"},
            {{0x5600, 0, 0, b, 0, on_z}, true, 17, ANY, "onto another drive"},
            {{0x4100, 0, 0, taken}, false, ANY, ANY, "deleted"},
            {{0x4100, 0, 0, taken}, true, 2, ANY, "deleted already"},
            {{0x4300, 0, 0, ro}, false, 0x21, 0x21, "read-only and archive"},
            {{0x4301, 0, 0, ro}, false, 0x0202, ANY, "asked to change"},
            {{0x4300, 0, 0, ro}, false, 0x21, 0x21, "but nothing changes"},
            {{0x4301, 0, 0, missing}, true, 2, ANY, "a missing file"},
            {{0x4302, 0, 0, ro}, true, 1, ANY, "no such sub-function"},
            {{0x5900}, false, 2, ANY, "which records no error"},
        });
    EXPECT_EQ(c->Find("A.TXT"), nullptr);
    EXPECT_NE(c->Find("B.TXT"), nullptr);
    EXPECT_EQ(c->Find("TAKEN.TXT"), nullptr);
}

TEST(DosDirectories, DrivesAndTheirSpace)
{
    DosMachine machine;
    dos_drive_slots[2] = new MemoryDrive; // C:
    Int21Calls program(machine);
    const uint16_t dta = program.Reserve(0x40);
    // 0Eh counts drives from 0 (2 is C:), while 36h and 1Ch count from 1 and 36h takes 0 as the
    // default drive. 0Eh answers 1Ah, 26 drives, in AL even for the unmounted H:, so only the 19h
    // row after it shows whether the drive changed.
    const auto results = ExpectCalls(program,
        {
            {{0x1900}, false, 0x1919, ANY, "Z: after start-up"},
            {{0x0E02, 0, 0, 0x02}, false, 0x0E1A, ANY, "C:; 26 drives"},
            {{0x1900}, false, 0x1902, ANY, "C:"},
            {{0x0E07, 0, 0, 0x07}, false, 0x0E1A, ANY, "H: is not mounted"},
            {{0x1900}, false, 0x1902, ANY, "so C: stays"},
            {{0x0E00, 0, 0, 0x00}, false, 0x0E1A, ANY, "A: is taken, mounted or not"},
            {{0x1900}, false, 0x1900, ANY, "A:"},
            {{0x0E19, 0, 0, 0x19}, false, ANY, ANY, "back to Z:"},
            {{0x3600, 0, 0, 3}, false, 4, 512, "C:: 4 sectors per cluster"},
            {{0x3600, 0, 0, 0}, false, 32, 512, "Z: (the default)"},
            {{0x3600, 0, 0, 5}, false, 0xFFFF, ANY, "E: is not mounted"},
            {{0x1C00, 0, 0, 3}, false, 0x1C04, 512, "1Ch for C:"},
            {{0x1C00, 0, 0, 5}, false, 0x1CFF, ANY, "1Ch for E:"},
            {{0x1B00}, false, 0x1B20, 512, "1Bh for the default drive"},
            {{0x1A00, 0, 0, dta}, false, ANY, ANY, "a new DTA"},
            {{0x2F00}, false, ANY, ANY, "read back"},
        });
    // The checks below pick rows by position, so a row added to or taken from the table shifts
    // their indexes.
    ASSERT_EQ(results.size(), 16u);
    EXPECT_EQ(results[8].bx, 1500);
    EXPECT_EQ(results[8].dx, 2000);
    EXPECT_EQ(results[9].bx, 0) << "nothing is free on Z:";
    EXPECT_EQ(results[9].dx, 32765);
    const FarPtr16 media = dos_state.tables.media;
    EXPECT_EQ(results[11].ds, FarPtr16Segment(media));
    // The media table has two bytes per drive: C: is drive 2 and lies at offset 4, Z: is drive 25
    // and lies at offset 50.
    EXPECT_EQ(results[11].bx, FarPtr16Offset(media) + 4) << "C:'s word of the media table";
    EXPECT_EQ(results[11].dx, 2000);
    EXPECT_EQ(results[13].bx, FarPtr16Offset(media) + 50) << "Z:'s";
    EXPECT_EQ(results[15].es, program.Psp());
    EXPECT_EQ(results[15].bx, dta);
}

TEST(DosDirectories, TransfersChargeTheCallersSlice)
{
    DosMachine machine;
    // The four successful reads below take 1000 bytes each from one handle, which uses up exactly
    // these 4000; a fifth would come up short.
    static const std::vector<uint8_t> data(4000, 0x55);
    VDRIVE_RegisterFile("DATA.BIN", data.data(), uint32_t(data.size()));
    const uint16_t psp = machine.MakePsp();
    uint16_t handle = 0;
    ASSERT_TRUE(DOS_OpenHandle("Z:\\DATA.BIN", DOS_OPEN_READ, handle));
    // The call as the int 21h stub makes it: an interrupt frame on the stack.
    for (SegmentIndex segment : {SEG_DS, SEG_ES, SEG_SS}) {
        segment_values[segment] = psp;
        // In real mode a segment's base is its value times 16; value and base are stored apart, so
        // both have to be set.
        segment_bases[segment] = uint32_t(psp) << 4;
    }
    struct Case {
        uint16_t handle;
        uint16_t count;
        int32_t slice;
        uint16_t ax;
        int64_t charged;
        int32_t slice_after;
        const char* why;
    };
    // The charge is 4 times the AX returned: 1000 bytes cost 4000, and error 6 costs 24. It is
    // taken as it stands only if at least 5 cycles remain, as 4005 - 4000 does. From 4004 only 4
    // would remain, so the whole slice is charged and the slice is set to 5.
    const Case cases[] = {
        {handle, 1000, 100000, 1000, 4000, 96000, "4 cycles per byte read"},
        {handle, 1000, 3000, 1000, 3000, 5, "a slice too short gives all it has"},
        {handle, 1000, 4004, 1000, 4004, 5, "4 would be left: the same"},
        {handle, 1000, 4005, 1000, 4000, 5, "5 left: the plain charge"},
        {9, 1000, 100000, 6, 24, 99976, "a failed read costs its error code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        reg_sp = 0xFF00;
        // An interrupt pushes flags, CS and IP, so with SP at FF00h the flags word lies at FF04h.
        // 0202h has interrupts enabled and carry clear.
        MEM_WriteWord(DOS_Linear(psp, 0xFF04), 0x0202);
        reg_ax = 0x3F00;
        reg_bx = c.handle;
        reg_cx = c.count;
        reg_dx = 0x1000;
        cpu_slice_cycles = c.slice;
        cpu_io_delay_cycles = 0;
        DOS_ServiceInt21();
        EXPECT_EQ(reg_ax, c.ax);
        EXPECT_EQ(cpu_io_delay_cycles, c.charged);
        EXPECT_EQ(cpu_slice_cycles, c.slice_after);
    }
}
