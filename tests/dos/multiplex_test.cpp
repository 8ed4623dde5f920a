// The multiplex interrupt from a program: the kernel's own answers, the
// handler list (newest first), the system file table entries of AX=1216h,
// and int 2Ah.
#include "dos/multiplex.h"

#include <string>

#include <gtest/gtest.h>

#include "dos/dos_files.h"
#include "dos/dos_tables.h"
#include "dos/guest_record.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/fake_drive.h"

using dos_machine::DosMachine;
using dos_machine::ExpectLines;
using dos_machine::GuestBytes;

namespace {
// Installed after start-up: answers AX=4A01h only when CX holds F00Dh.
bool MarkedHighMemoryQuery()
{
    if (reg_ax != 0x4A01 || reg_cx != 0xF00D)
        return false;
    reg_bx = 0x4A4A;
    return true;
}

} // namespace

TEST(DosMultiplex, KernelAnswersAndHandlersNewestFirst)
{
    // The kernel's own list: no XMS driver answering 4300h, no table
    // paragraphs of the memory managers.
    DosMachine machine({"dos.xms=false", "dos.ems=false"});
    // Installed after the machine is up, so it stands in front of the kernel's own handlers. Were
    // it asked last, the kernel would answer the marked 4A01h first.
    DOS_InstallMultiplexHandler(MarkedHighMemoryQuery);
    auto* file = new FakeFile(nullptr, 300);
    // Both kinds of separator are used so that the test shows the directories being cut off; what
    // remains is stored as eight and three characters, blank padded and without the dot.
    file->SetName("DIR\\SUB/README.TXT");
    file->open_flags = 0x42;
    file->attributes = 0x21;
    file->drive_index = 2;
    // The distinct values can be found low byte first in the expected record: time 78 56, date 34
    // 12, size 300 as 2C 01 00 00 and position 10 as 0A 00 00 00.
    file->time = 0x5678;
    file->date = 0x1234;
    file->ref_count = 2;
    uint32_t position = 10;
    file->Seek(position, DOS_SEEK_SET);
    // Handle 3 is free in the program at first and gives the device fields. Only when the
    // program's handle names this entry does the same record show the file.
    dos_open_files[3] = file;
    // Taken before the program runs, to be compared at the end. The range is 260h bytes long, and
    // building the file table elsewhere must not touch it.
    const std::string records_before = GuestBytes(0x08CC, 0x0B2C - 0x08CC);

    // Register values that a call leaves alone, as the unhandled 4300h shows. A handler that sets
    // ES:DI, such as the one for 4A01h, replaces E5E5:D1D1 with FFFF:FFFF.
    const std::string markers = "SI=5151 E5E5:D1D1 CF=0";
    const std::string name = "52 45 41 44 4D 45 20 20 54 58 54"; // "README  TXT"
    ExpectLines(machine.Run("multiplex"),
        {
            {"1680 AX=1680 BX=B0B0 CX=0000 DX=0000 " + markers, "release time slice"},
            {"1689 AX=1689 BX=B0B0 CX=0000 DX=0000 " + markers, "kernel idle"},
            {"168F AX=168F BX=B0B0 CX=0000 DX=0000 " + markers, "close awareness"},
            {"4300 AX=4300 BX=B0B0 CX=0000 DX=0000 " + markers, "nobody handles it"},
            {"4A01 AX=4A01 BX=0000 CX=0000 DX=0000 SI=5151 FFFF:FFFF CF=0", "no free HMA"},
            {"4A02 AX=4A02 BX=0000 CX=0000 DX=0000 SI=5151 FFFF:FFFF CF=0", "no free HMA"},
            {"4A01 AX=4A01 BX=4A4A CX=F00D DX=0000 " + markers,
                "the handler installed later is asked first"},
            {"1607 15 0000 AX=1607 BX=0060 CX=0001 DX=0050", "device 15h, call 0"},
            {"1607 15 0001 AX=B97C BX=0016 CX=0001 DX=A2AB", "call 1"},
            {"1607 15 0002 AX=1607 BX=0015 CX=0002 DX=0000", "call 2 is not handled"},
            {"1607 15 0003 AX=B97C BX=0015 CX=000E DX=A2AB", "call 3 with DX=1"},
            {"1607 15 0003 AX=1607 BX=0015 CX=0003 DX=0000", "call 3 with another DX"},
            {"1607 15 0004 AX=1607 BX=0015 CX=0004 DX=0000", "call 4"},
            {"1607 15 0005 AX=0000 BX=0015 CX=0005 DX=0000", "call 5"},
            {"1607 15 0006 AX=1607 BX=0015 CX=0006 DX=1234", "beyond call 5"},
            {"1607 15 0000 ES=0050", "call 0 sets ES"},
            {"1607 18 AX=1607 BX=0018 CX=0001 DX=0050", "device 18h: nothing changes"},
            {"1607 17 AX=1607 BX=0017 CX=0001 DX=0050", "other devices: not handled"},
            {"1216 80 AX=1216 BX=0080 CX=0001 DX=0050 DI=D1D1 CF=1", "outside the table"},
            {"1216 10 AX=1216 BX=0010 CX=0001 DX=0050 CF=0", "beyond the entries served"},
            {"1216 04 AX=1216 BX=0004 CX=0001 DX=0050 DI=D1D1 CF=0", "an empty entry"},
            {"1216 03 AX=C000 BX=0003 CX=0001 DX=0050 CA40:00B1 CF=0 02 00 02 00 00 D3 80 00 00 00 "
             "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                    + name,
                "handle 3 free: the device fields"},
            {"1216 03 file CA40:00B1 02 00 02 00 21 42 00 02 00 38 CA 00 00 78 56 34 12 2C 01 00 "
             "00 0A 00 00 00 00 00 00 00 00 00 00 "
                    + name,
                "handle 3 names entry 3: the file's fields"},
            {"2A AX=1234 BX=B0B0 CX=0001 DX=0050", "int 2Ah changes nothing"},
        });
    EXPECT_EQ(file->Position(), 10u) << "the position was given back";
    // Sixteen entries of 59 bytes are 944 bytes, exactly 59 paragraphs. Entry 3 starts 3 * 59 =
    // 177 bytes in, which is the offset 00B1h in the expected lines.
    EXPECT_EQ(dos_table_next_segment, 0xCA40 + 59) << "16 entries of 59 bytes on first use";
    EXPECT_EQ(GuestBytes(0x08CC, 0x0B2C - 0x08CC), records_before)
        << "file table headers, CON and the swappable data area up to the DTA untouched";
    // The test installed this handler itself, so it also takes it out of the list again.
    DOS_RemoveMultiplexHandler(MarkedHighMemoryQuery);
}
