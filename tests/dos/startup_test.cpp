// What DOS start-up leaves in guest memory and in the vector table, compared
// with the layout DOS 5 has (RBIL int 21h AH=52h, AX=5D06h, AH=65h), and how
// the kernel's shut-down gives the vectors back.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "config/section.h"
#include "dos/dos.h"
#include "dos/dos_tables.h"
#include "dos/guest_record.h"
#include "dos/mcb.h"
#include "machine/callbacks.h"
#include "machine/memory.h"
#include "support/dos_machine.h"

using dos_machine::DosMachine;
using dos_machine::GuestBytes;

namespace {

// The slot whose description is `name`, or 0.
uintptr_t SlotNamed(const char* name)
{
    // Slot 0 is skipped, which leaves 0 free to mean "not found". Callers assert on it before they
    // work out a stub address.
    for (uintptr_t slot = 1; slot < CALLBACK_SLOT_COUNT; ++slot) {
        // A slot may have no description, and building a std::string from a null pointer is
        // undefined, hence the test before the comparison.
        const char* text = CALLBACK_GetName(slot);
        if (text && std::string(text) == name)
            return slot;
    }
    return 0;
}

// The kernel as its own start-up leaves it, before the memory managers take
// their table paragraphs and build the upper memory chain.
const std::vector<std::string> KERNEL_ALONE = {"dos.xms=false", "dos.ems=false"};

FarPtr16 Vector(uint8_t vector)
{
    // The table starts at address 0 with four bytes a vector, offset first and then segment: int
    // 21h is read from 84h.
    return MEM_ReadDword(LinearAddress(vector) * 4);
}

} // namespace

TEST(DosStartup, FixedRecordsHoldTheirStartupBytes)
{
    DosMachine machine(KERNEL_ALONE);
    struct Row {
        uint16_t segment;
        uint16_t offset;
        std::string bytes;
        const char* why;
    };
    // Words are stored low byte first. In the row at 20h, "6F 01" at 24h is segment 016Fh, two
    // bytes before the list of lists, and "CC 00 80 00" at 2Ah is 0080:00CC. The rows also point
    // at each other: the buffer pointer at 38h is 0080:006D, and the four bytes there give
    // CA3A:0000, the disk buffer header checked at the end. Moving one table therefore means
    // changing every row that refers to it.
    const Row rows[] = {
        // The information block, list of lists at 26h (16 MB of RAM: 15360 KB
        // of extended memory at 6Bh).
        {0x0080, 0x00, "00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00", "block 00h"},
        {0x0080, 0x10, "00 00 00 00 FF FF FF FF FF FF 00 00 00 00 FF FF", "block 10h"},
        {0x0080, 0x20, "FF FF 00 00 6F 01 FF FF FF FF CC 00 80 00 FF FF",
            "first MCB at -2, first file table 0080:00CC"},
        {0x0080, 0x30, "FF FF FF FF FF FF 00 02 6D 00 80 00 00 00 08 01",
            "sector size, buffer pointer, current directories 0108:0000"},
        {0x0080, 0x40, "00 00 34 CA 00 00 00 01 00 00 A0 00 04 80 00 00",
            "FCB table, the NUL header chained to CON"},
        {0x0080, 0x50, "00 00 4E 55 4C 20 20 20 20 20 00 00 00 00 00 00", "NUL"},
        {0x0080, 0x60, "00 00 00 00 00 32 00 32 00 00 01 00 3C 00 00 3A",
            "buffers 50 and 50, extended memory, disk buffer"},
        {0x0080, 0x70, "CA 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF", "block 70h"},
        {0x0080, 0x80, "FF FF FF FF FF FF FF FF FF 00 00 00 FF FF 6F 01",
            "UMBs unlinked, no UMB chain, searches from 016Fh"},
        {0x0080, 0xCC, "00 00 A6 00 64 00", "first file table header: next 00A6:0000, 100"},
        {0x00A0, 0x00, "FF FF FF FF 13 80 FF FF FF FF 43 4F 4E 20 20 20 20 20", "CON header"},
        {0x00A6, 0x00, "FF FF FF FF 64 00", "second file table header"},
        {0x0000, 0x0A8A, "43 4F 4E 20", "CON entry name"},
        {0x0000, 0x0A9A, "43 4F 4E 20", "CON entry name"},
        {0x0000, 0x0AAA, "43 4F 4E 20", "CON entry name"},
        {0x00B2, 0x00,
            "00 00 FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 19 00 00 00",
            "swappable data area: no critical drive, current drive Z:"},
        {0x0108, 0x00, "43 3A 5C 00", "current-directory table"},
        {0xCA01, 0x00,
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
            "media table: 26 words"},
        {0xCA0D, 0x00, "00 00 00 00", "no double-byte lead ranges"},
        {0xCA19, 0x00, "16 00 01 00 FF 00 00 20 02 0E 2E 22 2F 5C 5B 5D 3A 7C 3C 3E 2B 3D 3B 2C",
            "file-name characters"},
        {0xCA1B, 0x00, "00 01 00 01 02 03", "collating table: 256 entries in order"},
        {0xCA1B, 0x0102, "80 00 80 81 82 83", "upper-case table: 128 entries in order"},
        {0xCA34, 0x00, "FF FF FF FF 64 00", "system FCB table header"},
        {0xCA38, 0x00,
            "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19",
            "drive parameter table"},
        {0xCA3A, 0x00,
            "FF FF FF FF FF 00 00 00 00 00 01 00 00 FF FF FF FF 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00",
            "disk buffer header"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each byte is two digits and a space, except that the last has no space: 17 characters
        // are (17 + 1) / 3 = 6 bytes.
        const size_t count = (row.bytes.size() + 1) / 3;
        EXPECT_EQ(GuestBytes(DOS_Linear(row.segment, row.offset), count), row.bytes);
    }
    // Both tables begin with a word holding their entry count, so the entries start two bytes in:
    // at 2 here, and at 0104h for the table at 0102h, which covers only characters 80h to FFh.
    for (uint32_t c = 0; c < 256; ++c)
        ASSERT_EQ(MEM_ReadByte(DOS_Linear(0xCA1B, 2) + c), c);
    for (uint32_t c = 0; c < 128; ++c)
        ASSERT_EQ(MEM_ReadByte(DOS_Linear(0xCA1B, 0x0104) + c), 0x80 + c);
    // The area is handed out from CA00h: 1 + 63 = 64 paragraphs, or 40h, gives CA40h. A table
    // added to the kernel's start-up moves this figure.
    EXPECT_EQ(dos_table_next_segment, 0xCA40) << "the mouse driver's paragraph and the kernel's 63";

    // The country record: United States, the case-map routine a far return.
    const uintptr_t case_map = SlotNamed("DOS CaseMap");
    ASSERT_NE(case_map, 0u);
    const auto* country = reinterpret_cast<const uint8_t*>(dos_state.country_info);
    // Bytes 18 to 21 are the far pointer to the case-map routine, offset first and then segment
    // F000h. The offset depends on the slot, so it is computed and not written out. The ten bytes
    // after the last initializer are zero and are compared too.
    const uint8_t want[34] = {0, 0, '$', 0, 0, 0, 0, ',', 0, '.', 0, '-', 0, ':', 0, 0, 2, 0,
        uint8_t(CALLBACK_StubOffset(case_map)), uint8_t(CALLBACK_StubOffset(case_map) >> 8), 0x00,
        0xF0, ',', 0};
    for (size_t i = 0; i < sizeof(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(country[i], want[i]);
    }
    // The callback instruction takes four bytes, FE 38 and the slot number, so the return is at
    // offset 4.
    EXPECT_EQ(MEM_ReadByte(CALLBACK_StubAddress(case_map) + 4), 0xCB) << "RETF after the callback";
}

TEST(DosStartup, VectorsPointAtTheKernelsStubs)
{
    DosMachine machine;
    struct Row {
        uint8_t vector;
        const char* name;
        std::string stub; // "cb" for the callback instruction
        const char* why;
    };
    const Row rows[] = {
        {0x20, "DOS Int 20", "cb CF", "int 20h: callback, IRET"},
        {0x21, "DOS Int 21", "FB cb CF CB 51 B9 40 01 E2 FE 59 CF",
            "int 21h: STI, callback, IRET, RETF, delay routine"},
        {0x25, "DOS Int 25", "cb CB", "int 25h: callback, RETF"},
        {0x26, "DOS Int 26", "cb CB", "int 26h: callback, RETF"},
        {0x27, "DOS Int 27", "cb CF", "int 27h: callback, IRET"},
        {0x28, "DOS Int 28", "CF", "int 28h: IRET alone"},
        {0x29, "CON Output Int 29", "50 53 B4 0E BB 07 00 CD 10 5B 58 CF",
            "int 29h: teletype through int 10h"},
        {0x2F, "DOS Int 2f", "cb CF", "int 2Fh"},
        {0x2A, "DOS Int 2a", "cb CF", "int 2Ah"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const uintptr_t slot = SlotNamed(row.name);
        ASSERT_NE(slot, 0u);
        // Checks that the vector leads to the stub; the bytes compared below show what the stub
        // does.
        EXPECT_EQ(Vector(row.vector), CALLBACK_StubPointer(slot));
        std::string want = row.stub;
        char callback[16];
        // The slot number follows FE 38 low byte first. It is filled in at run time, so the rows
        // do not depend on the order in which slots were handed out.
        std::snprintf(callback, sizeof(callback), "FE 38 %02X %02X", unsigned(slot & 0xFF),
            unsigned(slot >> 8));
        const size_t at = want.find("cb");
        // Stubs without a callback, such as int 28h, have no "cb" and are compared as written.
        if (at != std::string::npos)
            want.replace(at, 2, callback);
        // The length is taken after the replacement: "cb CF" has become "FE 38 lo hi CF", which is
        // 5 bytes.
        EXPECT_EQ(GuestBytes(CALLBACK_StubAddress(slot), (want.size() + 1) / 3), want);
    }
    const uintptr_t default_int = SlotNamed("DOS default int");
    ASSERT_NE(default_int, 0u);
    char code[32];
    std::snprintf(code, sizeof(code), "FE 38 %02X %02X CF", unsigned(default_int & 0xFF),
        unsigned(default_int >> 8));
    EXPECT_EQ(GuestBytes(DOS_Linear(0x0070, 0x0008), 5), code);
    // Vectors 1 to 4 share the one default stub at 0070:0008, whose bytes were checked just above.
    for (uint8_t vector = 1; vector <= 4; ++vector) {
        SCOPED_TRACE(int(vector));
        EXPECT_EQ(Vector(vector), FarPtr16Make(0x0070, 0x0008));
    }
    EXPECT_EQ(dos_state.version.major, 5);
    EXPECT_EQ(dos_state.version.minor, 0);
    // Drives count from 0 for A:, so 25 is Z:.
    EXPECT_EQ(dos_state.current_drive, 25) << "Z:";
}

TEST(DosStartup, ShutDownGivesBackTheVectorsStillPointingAtItsStubs)
{
    DosMachine machine;
    // Fetched before the shut-down, to compare with what the vectors hold afterwards.
    const FarPtr16 unserved = CALLBACK_StubPointer(callback_default_slot);
    // Any address will do that is not the kernel's own stub; nothing calls it.
    const FarPtr16 program_handler = FarPtr16Make(0x1234, 0x5678);
    MEM_WriteDword(0x28 * 4, program_handler); // a program took over int 28h
    machine.Registry().FindSection("dos")->RunShutdowns(true);
    // Int 28h is left out because the program's handler now sits there. These vectors were
    // untouched, so each must go back to the default stub.
    for (uint8_t vector : {0x20, 0x21, 0x25, 0x26, 0x27, 0x29}) {
        SCOPED_TRACE(int(vector));
        EXPECT_EQ(Vector(vector), unserved);
    }
    // Writing every vector back without looking at it first would wipe out this handler.
    EXPECT_EQ(Vector(0x28), program_handler);
    EXPECT_EQ(dos_state.module, nullptr);
}

TEST(DosStartup, InitialChainFollowsTheMachineKind)
{
    // Sizes are in paragraphs and leave out the block's own one-paragraph header. Owner 0 is a
    // free block and 0008h is DOS; type M means another block follows, Z that this is the last.
    struct Mcb {
        uint16_t segment;
        char type;
        uint16_t owner;
        uint16_t size;
    };
    struct Case {
        const char* machine;
        std::vector<Mcb> chain;
    };
    // Common to every machine kind. A block's segment plus its size plus 1 gives the next: 016Fh +
    // 1 + 1 = 0171h, 0171h + 4 + 1 = 0176h, 0176h + 10h + 1 = 0187h, where each tail has to begin.
    const std::vector<Mcb> head = {
        {0x016F, 'M', 0x0008, 0x0001},
        {0x0171, 'M', 0x0000, 0x0004},
        {0x0176, 'M', 0x0040, 0x0010},
    };
    auto with = [&head](std::vector<Mcb> tail) {
        std::vector<Mcb> chain = head;
        chain.insert(chain.end(), tail.begin(), tail.end());
        return chain;
    };
    // The same sum checks the tails: 0187h + 9E77h + 1 = 9FFFh, and for the Tandy 0187h + 9A78h +
    // 1 = 9C00h. On the PCjr 0187h + 1677h + 1 = 17FFh, the header of a block DOS owns, so the
    // video memory starts one paragraph later at 1800h.
    const Case cases[] = {
        {"svga_s3", with({{0x0187, 'Z', 0x0000, 0x9E77}})}, // up to 9FFFh
        {"ega", with({{0x0187, 'Z', 0x0000, 0x9E77}})},
        {"tandy", with({{0x0187, 'Z', 0x0000, 0x9A78}})}, // up to 9C00h
        {"pcjr",
            with({{0x0187, 'M', 0x0000, 0x1677}, {0x17FF, 'M', 0x0008, 0x0800},
                {0x2000, 'Z', 0x0000, 0x7FFF}})}, // 1800h-1FFFh for video
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        // Without the XMS driver there are no upper memory blocks, so the chain holds conventional
        // memory alone.
        DosMachine machine({std::string("quarvo.machine=") + c.machine, "dos.xms=false"});
        uint16_t segment = DOS_FIRST_MCB;
        for (const Mcb& want : c.chain) {
            SCOPED_TRACE(want.segment);
            // Stops the test at the first wrong segment, since the fields read after it would not
            // be those of an MCB.
            ASSERT_EQ(segment, want.segment);
            const GuestMcb mcb(segment);
            EXPECT_EQ(mcb.Type(), want.type);
            EXPECT_EQ(mcb.Owner(), want.owner);
            EXPECT_EQ(mcb.Size(), want.size);
            // Steps by the size found in guest memory, not the expected one, so the next segment
            // check also proves that the blocks join up.
            segment = uint16_t(segment + mcb.Size() + 1);
        }
        EXPECT_EQ(GuestMcb(c.chain.back().segment).Type(), 'Z');
    }
}

TEST(DosStartup, PrivateTableAreaEndsAtCFFFh)
{
    DosMachine machine(KERNEL_ALONE);
    // Takes 10h paragraphs from where start-up stopped, so the next free one is CA50h.
    EXPECT_EQ(DOS_AllocTableParagraphs(0x10), 0xCA40);
    // CFFFh - CA50h = 5AFh paragraphs are left, and this asks for one more.
    EXPECT_THROW(DOS_AllocTableParagraphs(0xCFFF - 0xCA50 + 1), FatalError);
    EXPECT_STREQ(fatal_error_text, "DOS:Not enough memory for internal tables\n");
    // Asks for exactly the 5AFh that remain. Getting CA50h also shows that the refused request
    // took nothing.
    EXPECT_EQ(DOS_AllocTableParagraphs(0xCFFF - 0xCA50), 0xCA50) << "what is left";
}
