// Guest memory through the accessors: page-crossing accesses, ROM and unbacked
// pages, A20 and port 92h, copies and strings, and the page-chain allocator.
#include "machine/memory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/property.h"
#include "config/section.h"
#include "machine/io_ports.h"
#include "machine/paging.h"

namespace {

// Every test starts on a fresh 2 MB machine, which is 512 pages of 4 KB (0 to 1FFh). The tests set
// up or inspect bytes straight in the host array and go through the accessors for the access under
// test, so each path checks the other.
class Memory : public ::testing::Test {
protected:
    void SetUp() override { Build(2); }
    void TearDown() override { MEM_Shutdown(); }

    // Tests may call this again in mid-run to replace the RAM with another size;
    // ReinitialisingDropsLinksIntoTheOldRam does so to check that links to the first array are
    // gone.
    static void Build(uint32_t megabytes)
    {
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(megabytes);
    }
    // The base is asked for on each call and not kept, because a new MEM_Initialize can put the
    // array elsewhere.
    static uint8_t* Ram() { return MEM_HostBase(); }
};

// Counts the calls a page reaches, so tests can see how an access was served.
class CountingHandler final : public PageHandler {
public:
    CountingHandler()
        : PageHandler(0)
    {
    }
    // The value returned is the low part of the address, so a result proves which address was
    // asked for: a byte read at 50FFFh gives FFh, a word read at 50010h gives 0010h.
    uint8_t ReadByte(LinearAddress address) override
    {
        ++byte_reads;
        return uint8_t(address);
    }
    uint16_t ReadWord(LinearAddress address) override
    {
        ++word_reads;
        return uint16_t(address);
    }
    // Writes are counted and their data dropped, so nothing written to such a page reaches the RAM
    // array behind it.
    void WriteByte(LinearAddress, uint8_t) override { ++byte_writes; }
    void WriteDword(LinearAddress, uint32_t) override { ++dword_writes; }
    int byte_reads = 0, word_reads = 0, byte_writes = 0, dword_writes = 0;
};

TEST_F(Memory, AccessesAtPageEndsCombineBothPages)
{
    struct Case {
        LinearAddress address;
        int size;
        const char* why;
    };
    // An access is split when its page offset plus its size exceeds 1000h. FFDh + 4 is 1001h, so
    // one byte lies in the next page; FFCh + 4 is exactly 1000h and still fits.
    const Case cases[] = {
        {0x00FFF, 2, "word at the last byte of page 0"},
        {0x10FFF, 2, "word across pages 10h and 11h"},
        {0x00FFD, 4, "dword with one byte in the next page"},
        {0x00FFE, 4, "dword with two bytes in the next page"},
        {0x01FFF, 4, "dword with three bytes in the next page"},
        {0x00FFC, 4, "dword ending exactly at the page end"},
        {0x00FFE, 2, "word ending exactly at the page end"},
        {0x12345, 4, "unaligned dword inside a page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const uint8_t pattern[4] = {0x11, 0x22, 0x33, 0x44};
        // Four known bytes are laid down even for a word case, so that the later compare can show
        // that a word write left the two bytes after it alone.
        std::memcpy(Ram() + c.address, pattern, 4);
        if (c.size == 2)
            EXPECT_EQ(MEM_ReadWord(c.address), 0x2211);
        else
            EXPECT_EQ(MEM_ReadDword(c.address), 0x44332211u);

        if (c.size == 2)
            MEM_WriteWord(c.address, 0xBBAA);
        else
            MEM_WriteDword(c.address, 0xDDCCBBAA);
        // Values are stored low byte first: the word BBAAh becomes AA BB and leaves 33 44 behind
        // it, while the dword DDCCBBAAh replaces all four bytes.
        const uint8_t expected[4]
            = {0xAA, 0xBB, uint8_t(c.size == 2 ? 0x33 : 0xCC), uint8_t(c.size == 2 ? 0x44 : 0xDD)};
        EXPECT_EQ(std::memcmp(Ram() + c.address, expected, 4), 0);
    }
}

TEST_F(Memory, HandlerPagesGetOneCallPerAccessUnlessSplit)
{
    CountingHandler counting;
    MEM_AssignPageHandler(0x50, 1, &counting);
    // The flush makes the next access look up the page's handler again, so that a link made before
    // the assignment cannot bypass it.
    PAGING_FlushTlb();

    // A word that fits in the page must arrive as one ReadWord call. Two byte calls would give the
    // same value here, which is why the counters are checked as well.
    EXPECT_EQ(MEM_ReadWord(0x50010), 0x0010);
    EXPECT_EQ(counting.word_reads, 1);
    EXPECT_EQ(counting.byte_reads, 0);

    // Split at the page end: one byte from the handler, one from RAM page 51h.
    Ram()[0x51000] = 0x77;
    // The low byte is the handler's answer for 50FFFh, FFh, and the high byte is the 77h from RAM
    // at 51000h, together 77FFh.
    EXPECT_EQ(MEM_ReadWord(0x50FFF), 0x77FF);
    EXPECT_EQ(counting.byte_reads, 1);
    EXPECT_EQ(counting.word_reads, 1);

    // Dwords at page offsets FFDh-FFFh are split: the handler's byte, not the RAM
    // array behind the page, supplies the bytes of page 50h.
    Ram()[0x4FFFD] = 0x01;
    Ram()[0x50000] = 0xEE;
    // Three bytes come from RAM at 4FFFDh (01, then two zero bytes of fresh RAM) and the top byte
    // from the handler, which answers 00h for 50000h. Taking it from the array would give
    // EE000001h.
    EXPECT_EQ(MEM_ReadDword(0x4FFFD), 0x00000001u);
    EXPECT_EQ(counting.byte_reads, 2);

    MEM_WriteDword(0x50100, 1);
    EXPECT_EQ(counting.dword_writes, 1);
    MEM_WriteDword(0x4FFFE, 0xAABBCCDD); // two bytes to RAM page 4Fh, two to the handler
    // Of AABBCCDDh the low bytes DDh and CCh go to RAM, while BBh and AAh reach the handler as two
    // WriteByte calls and not as part of a dword.
    EXPECT_EQ(counting.byte_writes, 2);
    EXPECT_EQ(Ram()[0x4FFFE], 0xDD);
    EXPECT_EQ(Ram()[0x4FFFF], 0xCC);

    // The handler is a local object, so page 50h must stop pointing to it before the test returns;
    // the flush drops the links that still name it.
    MEM_RestoreRamHandler(0x50, 1);
    PAGING_FlushTlb();
}

TEST_F(Memory, RomPagesIgnoreEveryWrite)
{
    // The first two addresses are the start and the last dword of the 32 KB at C0000h, the other
    // two lie in the 64 KB that end at the 1 MB mark.
    const LinearAddress roms[] = {0xC0000, 0xC7FFC, 0xF0000, 0xFFFF0};
    for (LinearAddress address : roms) {
        SCOPED_TRACE(address);
        // The content has to be placed through the host array, since the accessors cannot store
        // into these pages.
        std::memcpy(Ram() + address, "\x01\x02\x03\x04", 4);
        MEM_WriteByte(address, 0xAA);
        MEM_WriteWord(address, 0xAAAA);
        MEM_WriteDword(address, 0xAAAAAAAA);
        // The checked form returns true for a fault. A dropped ROM write is not one, so false is
        // expected although nothing was stored.
        EXPECT_FALSE(MEM_WriteDwordChecked(address, 0xAAAAAAAA)) << "ROM never faults";
        EXPECT_EQ(MEM_ReadDword(address), 0x04030201u);
    }
    // The byte before the video BIOS is RAM; a dword across the edge writes only it.
    MEM_WriteDword(0xBFFFF, 0x44332211);
    // The low byte 11h lands in the last RAM byte and the other three are dropped. C0000h still
    // holds the 01h from the first pass of the loop above.
    EXPECT_EQ(Ram()[0xBFFFF], 0x11);
    EXPECT_EQ(Ram()[0xC0000], 0x01);
}

TEST_F(Memory, IllegalMemoryReadsAllOnesAndLogsUpToItsLimit)
{
    // 2 MB of RAM and no frame-buffer window: 200000h has nothing behind it.
    const uint32_t saved_reads = illegal_page_handler.logged_reads;
    // The counters belong to a global handler and outlive a test. They are zeroed to make the
    // exact count below possible and put back at the end, so that this test does not use up the
    // log limit for others.
    const uint32_t saved_writes = illegal_page_handler.logged_writes;
    illegal_page_handler.logged_reads = 0;
    illegal_page_handler.logged_writes = 0;

    testing::internal::CaptureStdout();
    EXPECT_EQ(MEM_ReadByte(0x200000), 0xFF);
    EXPECT_EQ(MEM_ReadWord(0x200010), 0xFFFF);
    uint8_t byte = 0;
    // Unbacked memory is not a page fault: the checked read reports success and stores FFh, which
    // differs from the 0 that the byte started with.
    EXPECT_FALSE(MEM_ReadByteChecked(0x200020, &byte));
    EXPECT_EQ(byte, 0xFF);
    MEM_WriteByte(0x200000, 1);
    EXPECT_EQ(MEM_ReadByte(0x200000), 0xFF);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Illegal read from 200000, CS:IP"), std::string::npos) << log;
    // The word read at 200010h is carried out as two byte reads, so its second byte has a log line
    // of its own.
    EXPECT_NE(log.find("Illegal read from 200011, CS:IP"), std::string::npos) << log;
    EXPECT_NE(log.find("Illegal write to 200000, CS:IP"), std::string::npos) << log;
    // The sum is one for the first byte read, two for the word, one for the checked read and one
    // for the read after the write.
    EXPECT_EQ(illegal_page_handler.logged_reads, 5u) << "a word read counts as two";

    // With one log entry left, the first read below is still logged and the second is not. Both
    // must return FFh all the same, because the limit concerns the log alone.
    illegal_page_handler.logged_reads = IllegalPageHandler::LOG_LIMIT - 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(MEM_ReadByte(0x300000), 0xFF);
    EXPECT_EQ(MEM_ReadByte(0x300001), 0xFF);
    const std::string capped = testing::internal::GetCapturedStdout();
    EXPECT_NE(capped.find("Illegal read from 300000"), std::string::npos);
    EXPECT_EQ(capped.find("Illegal read from 300001"), std::string::npos) << "over the limit";

    illegal_page_handler.logged_reads = saved_reads;
    illegal_page_handler.logged_writes = saved_writes;
}

TEST_F(Memory, FrameBufferWindowDecidesThePagesBeyondRam)
{
    CountingHandler window, registers;
    // The window is 512 pages long, so it runs from E0000h to E01FFh. The register pages start
    // 1000h pages (16 MB) after its start, at E1000h, and there are 16 of them.
    MEM_SetFrameBufferPages(0xE0000, 512, &window, &registers);
    struct Case {
        uint32_t page;
        PageHandler* expected;
        const char* why;
    };
    // The rows sit on both sides of each border, where an off-by-one would show: 1FFh is the last
    // of the 512 RAM pages and 200h the first without RAM, E100Fh the last register page and
    // E1010h the first behind them.
    const Case cases[] = {
        {0x001FF, &ram_page_handler, "last RAM page"},
        {0x000F0, &rom_page_handler, "system BIOS"},
        {0x00200, &illegal_page_handler, "first page past RAM"},
        {0xE0000, &window, "window start"},
        {0xE01FF, &window, "last window page"},
        {0xE0200, &illegal_page_handler, "rest of the 16 MB after the window"},
        {0xE1000, &registers, "register pages 16 MB after the window start"},
        {0xE100F, &registers, "last register page"},
        {0xE1010, &illegal_page_handler, "past the register pages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(MEM_HandlerOfPage(c.page), c.expected);
    }
    EXPECT_EQ(MEM_ReadWord(0xE0000010), 0x0010) << "served by the window handler";
}

TEST_F(Memory, A20GateWrapsTheHighMemoryArea)
{
    struct Case {
        bool a20;
        LinearAddress written;
        LinearAddress seen;
        bool same;
        const char* why;
    };
    // With the gate closed, 100000h to 10FFFFh show the bytes at 0 to FFFFh, so 100010h is 10h.
    // The last row is the first address past that range: 110000h keeps its own RAM and does not
    // fall onto 10000h.
    const Case cases[] = {
        {false, 0x100010, 0x000010, true, "closed: 1 MB + 10h is 10h"},
        {true, 0x100010, 0x000010, false, "open: 1 MB + 10h is its own RAM"},
        {false, 0x10FFFF, 0x00FFFF, true, "closed: last byte of the 64 KB"},
        {false, 0x110000, 0x010000, false, "past the 64 KB the gate changes nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MEM_SetA20(c.a20);
        EXPECT_EQ(MEM_IsA20On(), c.a20);
        // The order matters: the low address is cleared first and the mark written second. If both
        // name the same byte the mark survives there; the other way round the clearing would wipe
        // it out.
        MEM_WriteByte(c.seen, 0x00);
        MEM_WriteByte(c.written, 0x5A);
        EXPECT_EQ(MEM_ReadByte(c.seen) == 0x5A, c.same);
        // Whatever the gate does, an address must read back what was written through it.
        EXPECT_EQ(MEM_ReadByte(c.written), 0x5A);
    }
}

TEST_F(Memory, Port92ControlsA20)
{
    EXPECT_EQ(IO_PortReadByte(0x92), 0x00) << "A20 starts closed";
    // Bit 1 of the port is the gate, so 02h opens it and 00h closes it.
    IO_PortWriteByte(0x92, 0x02);
    EXPECT_TRUE(MEM_IsA20On());
    EXPECT_EQ(IO_PortReadByte(0x92), 0x02);
    IO_PortWriteByte(0x92, 0x00);
    EXPECT_FALSE(MEM_IsA20On());
    EXPECT_EQ(IO_PortReadByte(0x92), 0x00);
    IO_PortWriteByte(0x92, 0x0A); // other bits are kept
    EXPECT_EQ(IO_PortReadByte(0x92), 0x0A);
    MEM_SetA20(false); // closed elsewhere (the keyboard controller): bit 1 follows the gate
    // The port held 0Ah. Bit 1 is taken from the gate's present state, now closed, and bit 3 from
    // the last write, which leaves 08h.
    EXPECT_EQ(IO_PortReadByte(0x92), 0x08);
    // The fast reset itself (bit 0) is seen from a guest: tests/guest/port92_reset.
    IO_PortWriteByte(0x92, 0x03);
    EXPECT_EQ(IO_PortReadByte(0x92), 0x03) << "bit 0 reads back; the gate stays open";
}

TEST_F(Memory, StringsAndCopies)
{
    std::memset(Ram() + 0x2000, 'x', 2000);
    struct LengthCase {
        uint32_t characters;
        size_t expected;
    };
    // The search covers 1024 bytes including the terminator, so 1023 characters are the longest
    // length found. A string without an end in that range gives 0, the same answer as an empty
    // string, and a caller cannot tell the two apart.
    const LengthCase lengths[] = {{0, 0}, {3, 3}, {1023, 1023}, {1024, 0}, {1500, 0}};
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.characters);
        // The fill is repeated for each case because the terminator of the one before would
        // otherwise end the longer strings early.
        std::memset(Ram() + 0x2000, 'x', 2000);
        Ram()[0x2000 + c.characters] = 0;
        EXPECT_EQ(MEM_StringLength(0x2000), c.expected);
    }

    std::memcpy(Ram() + 0x3000, "abcdef", 7);
    char text[8];
    // The '#' bytes show which places were stored to: after the call with room for 5, text[5] must
    // still be one.
    std::memset(text, '#', sizeof(text));
    MEM_ReadStringToHost(0x3000, text, 5);
    EXPECT_STREQ(text, "abcd") << "four characters and the terminator fill 5 bytes";
    EXPECT_EQ(text[5], '#');
    // The size given includes the terminator, so a size of 1 leaves room for the terminator alone
    // and the result is an empty string.
    MEM_ReadStringToHost(0x3000, text, 1);
    EXPECT_STREQ(text, "");
    text[0] = '#';
    MEM_ReadStringToHost(0x3000, text, 0);
    EXPECT_EQ(text[0], '#') << "no room, nothing stored";
    MEM_ReadStringToHost(0x3000, text, sizeof(text));
    EXPECT_STREQ(text, "abcdef");

    // A forward byte copy onto an overlapping higher destination repeats the start.
    std::memcpy(Ram() + 0x4000, "12345678", 8);
    // The first two steps put "12" at 4002h and 4003h. The next steps read those bytes again as
    // their source, and so the pair spreads over all eight. A copy that first saved the source
    // would give "12123456".
    MEM_CopyBytes(0x4002, 0x4000, 6);
    EXPECT_EQ(std::memcmp(Ram() + 0x4000, "12121212", 8), 0);

    MEM_CopyString(0x5000, 0x3000);
    EXPECT_STREQ(reinterpret_cast<char*>(Ram() + 0x5000), "abcdef");

    const uint8_t block[5] = {9, 8, 7, 6, 5};
    // Two bytes go to the end of page 6 and three to the start of page 7.
    MEM_WriteFromHost(0x6FFE, block, sizeof(block)); // across a page end
    uint8_t back[5] = {};
    MEM_ReadToHost(0x6FFE, back, sizeof(back));
    EXPECT_EQ(std::memcmp(back, block, sizeof(block)), 0);
}

TEST_F(Memory, BlockCopiesFollowEveryPageTheirOwnWay)
{
    // Pages of a handler, of RAM remapped away from its neighbour, and of RAM
    // in order, in one copy each way.
    CountingHandler handler;
    MEM_AssignPageHandler(0x31, 1, &handler);
    PAGING_MapLowPage(0x33, 0x150); // linear 33000h shows physical 150000h
    std::vector<uint8_t> block(3 * MEM_PAGE_SIZE);
    // Neighbouring bytes differ in this pattern, so a copy that is off by a few bytes is noticed.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 13 + 1);
    // The 3000h bytes from 30800h cover half of page 30h, all of 31h and 32h, and half of 33h.
    // Their parts of the block start at offsets 0, 800h, 1800h and 2800h, the offsets used in the
    // checks below.
    MEM_WriteFromHost(0x30800, block.data(), block.size());
    EXPECT_EQ(std::memcmp(Ram() + 0x30800, block.data(), 0x800), 0) << "RAM before the handler";
    EXPECT_EQ(handler.byte_writes, int(MEM_PAGE_SIZE)) << "every byte of its page";
    EXPECT_EQ(std::memcmp(Ram() + 0x32000, block.data() + 0x1800, MEM_PAGE_SIZE), 0);
    EXPECT_EQ(std::memcmp(Ram() + 0x150000, block.data() + 0x2800, 0x800), 0)
        << "the remapped page's physical memory";
    // The block holds 1 at offset 2800h and the fresh RAM at physical 33000h is 0. They would be
    // equal if the copy had run on through the array without looking at the mapping of page 33h.
    EXPECT_NE(Ram()[0x33000], block[0x2800]) << "not the page in order behind it";

    std::vector<uint8_t> back(block.size());
    MEM_ReadToHost(0x30800, back.data(), back.size());
    EXPECT_EQ(std::memcmp(back.data(), block.data(), 0x800), 0);
    // The handler discarded what was written and answers with the low byte of the address, so this
    // part must differ from the block. ASSERT ends the test at the first wrong byte instead of
    // reporting up to 4096 of them.
    for (size_t i = 0; i < MEM_PAGE_SIZE; ++i)
        ASSERT_EQ(back[0x800 + i], uint8_t(0x31000 + i)) << "read through the handler";
    // The last 1800h bytes are page 32h and the first half of page 33h, so reading back must
    // follow the remapping just as the write did.
    EXPECT_EQ(std::memcmp(back.data() + 0x1800, block.data() + 0x1800, MEM_PAGE_SIZE + 0x800), 0);
    PAGING_MapLowPage(0x33, 0x33);
    MEM_RestoreRamHandler(0x31, 1);
}

TEST_F(Memory, CopyStringStopsWithoutTerminator)
{
    const LinearAddress source = 0x20000;
    // The destination starts right where the filled source area ends, so the copy cannot overwrite
    // bytes it has yet to read.
    const LinearAddress destination = source + MEM_STRING_COPY_LIMIT + 0x1000;
    // The fill is longer than the limit, so no terminator comes up before the bound is reached.
    std::memset(Ram() + source, 'z', MEM_STRING_COPY_LIMIT + 0x1000);
    std::memset(Ram() + destination, 0, MEM_STRING_COPY_LIMIT + 16);
    MEM_CopyString(destination, source);
    // Exactly MEM_STRING_COPY_LIMIT bytes are copied: the last one inside the bound is a 'z', and
    // the next still has the zero put there beforehand.
    EXPECT_EQ(Ram()[destination + MEM_STRING_COPY_LIMIT - 1], 'z');
    EXPECT_EQ(Ram()[destination + MEM_STRING_COPY_LIMIT], 0) << "copy went past its bound";
}

TEST_F(Memory, HostRangeStaysInsideTheRamArray)
{
    constexpr uint64_t RAM_BYTES = 2 * 1024 * 1024;
    struct Case {
        uint64_t address;
        uint64_t length;
        bool inside;
    };
    // A range may end exactly at the end of RAM, and an empty range may start there. In the last
    // row FFFFFFFFFFFFFFFEh + 4 wraps to 2, so a check of the end alone would accept it.
    const Case cases[] = {
        {0, 4, true}, {RAM_BYTES - 4, 4, true}, {RAM_BYTES - 3, 4, false}, {RAM_BYTES, 0, true},
        {RAM_BYTES, 1, false}, {0, RAM_BYTES + 1, false},
        {~uint64_t(0) - 1, 4, false}, // the end wraps past zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << "+" << c.length);
        uint8_t* host = MEM_HostRange(c.address, c.length);
        EXPECT_EQ(host, c.inside ? Ram() + c.address : nullptr);
    }
    // TearDown calls MEM_Shutdown once more after this, so a second call without RAM has to be
    // harmless.
    MEM_Shutdown();
    EXPECT_EQ(MEM_HostRange(0, 1), nullptr) << "no RAM, no range";
}

TEST_F(Memory, ReinitialisingDropsLinksIntoTheOldRam)
{
    MEM_WriteByte(0x1000, 0x42); // links page 1 to the 2 MB array
    Build(4);
    // 4 MB divided by 4 KB per page is 1024 pages.
    EXPECT_EQ(MEM_PageCount(), 1024u);
    EXPECT_EQ(MEM_ReadByte(0x1000), 0x00) << "fresh RAM, not the freed array";
    // The last byte of the 4 MB lies beyond the old 2 MB array, so this shows that the new size is
    // in force for writes too.
    MEM_WriteByte(0x3FFFFF, 0x17);
    EXPECT_EQ(Ram()[0x3FFFFF], 0x17);
}

// ---------------------------------------------------------------------------
// Page chains. A layout string describes pages from 272 up: 'F' free, 'U' used;
// the pages after it are used, except `open_tail` free pages at the end of RAM.
// ---------------------------------------------------------------------------
class PageChains : public Memory {
protected:
    // Chains get no page below this one. 272 pages of 4 KB are the first megabyte plus the 64 KB
    // above it.
    static constexpr uint32_t FIRST = MEM_RESERVED_PAGES;

    // Needs a freshly initialised allocator: it takes every chain page singly and then frees the
    // ones wanted. "UFFU" leaves pages 273 and 274 free. With 2 MB and an open_tail of 3, pages
    // 509 to 511 are free as well, a run with no used page behind it.
    void Layout(const std::string& pattern, uint32_t open_tail = 0)
    {
        const uint32_t pages = uint32_t(MEM_PageCount());
        // Each request for one page must give the lowest free page. If one does not, ASSERT leaves
        // this function and the layout stays incomplete.
        for (uint32_t page = FIRST; page < pages; ++page)
            ASSERT_EQ(MEM_AllocChain(1, true), PageChainId(page));
        for (size_t i = 0; i < pattern.size(); ++i)
            if (pattern[i] == 'F')
                MEM_FreeChain(PageChainId(FIRST + i));
        for (uint32_t page = pages - open_tail; page < pages; ++page)
            MEM_FreeChain(PageChainId(page));
    }
    static std::vector<uint32_t> Chain(PageChainId handle)
    {
        std::vector<uint32_t> pages;
        // A link of -1 ends a chain and 0 is the link of a free page, so both stop the walk. The
        // cap of 1000, more than the 512 pages there are, ends it if the links form a loop.
        for (int32_t page = handle; page > 0 && pages.size() < 1000; page = MEM_ChainNext(page))
            pages.push_back(uint32_t(page));
        return pages;
    }
};

TEST_F(PageChains, ContiguousRequestsTakeTheBestFit)
{
    struct Case {
        const char* layout;
        uint32_t open_tail;
        uint32_t count;
        int32_t first; // offset from page 272, -1 for failure
        const char* why;
    };
    // The offset of the first of three open pages: 512 - 3 - 272 = 237, which is page 509.
    const uint32_t tail_start = 512 - 3 - FIRST;
    // The smallest closed run that fits is taken, the lower one on a tie. The run that reaches the
    // end of RAM is chosen if it fits and is strictly shorter than that one, or if no closed run
    // fits.
    const Case cases[] = {
        {"UFFFFFFUFFFFUFFFFFU", 0, 4, 8, "runs 6, 4, 5: the exact 4"},
        {"UFFFFFFUFFFFFU", 0, 4, 8, "runs 6, 5: the 5"},
        {"UFFFFFFUFFFFFFU", 0, 4, 1, "two runs of 6: the lower"},
        {"UFFFFFU", 3, 3, int32_t(tail_start), "open run of 3 beats the closed 5"},
        {"UFFFFFU", 3, 4, 1, "open run too short: the closed 5"},
        {"UFFFFFU", 5, 4, 1, "open run as long as the closed one: the closed"},
        {"UFFFU", 5, 4, int32_t(512 - 5 - FIRST), "no closed run fits: the open run"},
        {"UFFFUFFU", 0, 4, -1, "nothing fits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Layout needs all chain pages free, so the allocator starts afresh for each case.
        MEM_Initialize(2);
        Layout(c.layout, c.open_tail);
        const uint32_t free_before = MEM_FreePageCount();
        const PageChainId chain = MEM_AllocChain(c.count, true);
        if (c.first < 0) {
            EXPECT_EQ(chain, 0);
            // A request that fails must not have taken pages on the way.
            EXPECT_EQ(MEM_FreePageCount(), free_before);
            continue;
        }
        ASSERT_EQ(chain, PageChainId(FIRST + c.first));
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < c.count; ++i)
            expected.push_back(FIRST + c.first + i);
        // A contiguous chain must link its pages in rising order without a gap, not merely start
        // at the right page.
        EXPECT_EQ(Chain(chain), expected);
        EXPECT_EQ(MEM_FreePageCount(), free_before - c.count);
    }
}

TEST_F(PageChains, ScatteredRequestsFillTheSmallestHolesFirst)
{
    struct Case {
        const char* layout;
        uint32_t open_tail;
        uint32_t count;
        std::vector<uint32_t> offsets; // from page 272; empty for failure
        const char* why;
    };
    const uint32_t tail = 512 - 4 - FIRST;
    // Runs are used up from the shortest on, and the chain keeps the order in which they were
    // taken, so page numbers may fall along it. In the first row the single page at offset 4 comes
    // before 1 and 2; the run of 8 is never touched.
    const Case cases[] = {
        {"UFFUFUFFFFFFFFU", 0, 3, {4, 1, 2}, "runs 2, 1, 8: the single page, then the 2"},
        {"UFFFUFFU", 0, 4, {5, 6, 1, 2}, "runs 3, 2: the 2 first, then from the 3"},
        {"UFFFFU", 4, 2, {1, 2}, "open run not strictly shorter: the closed 4"},
        {"UFFFFFFFFU", 4, 6, {tail, tail + 1, tail + 2, tail + 3, 1, 2},
            "the shorter open run first"},
        {"UFFU", 0, 3, {}, "fewer free pages than asked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MEM_Initialize(2);
        Layout(c.layout, c.open_tail);
        const PageChainId chain = MEM_AllocChain(c.count, false);
        // Two free pages cannot serve a request for three, and the answer is 0 rather than a
        // shorter chain.
        if (c.offsets.empty()) {
            EXPECT_EQ(chain, 0);
            continue;
        }
        std::vector<uint32_t> expected;
        for (uint32_t offset : c.offsets)
            expected.push_back(FIRST + offset);
        EXPECT_EQ(Chain(chain), expected);
        EXPECT_EQ(MEM_ChainLength(chain), c.count);
        // Skipping count - 1 links from the first page lands on the last one.
        EXPECT_EQ(MEM_ChainSkip(uint32_t(chain), c.count - 1), expected.back());
    }
}

TEST_F(PageChains, FreeCountsAndRuns)
{
    Layout("UFFUFFFFU", 2);
    // Runs of 2 and 4 and the open 2 at the end make 8 free pages.
    EXPECT_EQ(MEM_FreePageCount(), 8u);
    EXPECT_EQ(MEM_LargestFreeRun(), 4u);
    // The closed run of 2 and the open run of 2 are equally long, and the closed one wins such a
    // tie.
    EXPECT_EQ(MEM_BestFreePage(), FIRST + 1) << "the run a scattered request takes next";
    EXPECT_EQ(MEM_AllocChain(0, false), 0);
    // 0 and -1 are the values for "no chain". Freeing them must do nothing, as the unchanged count
    // shows.
    MEM_FreeChain(0);
    MEM_FreeChain(-1);
    EXPECT_EQ(MEM_FreePageCount(), 8u);
    EXPECT_EQ(MEM_ChainLength(-1), 0u);
}

TEST_F(PageChains, OneMegabyteHasNoChainPages)
{
    // 256 pages are fewer than the 272 reserved ones. Code that subtracts the two as unsigned
    // numbers would wrap to a huge count, so each query is tried at this size.
    MEM_Initialize(1);
    EXPECT_EQ(MEM_PageCount(), 256u);
    EXPECT_EQ(MEM_FreePageCount(), 0u);
    EXPECT_EQ(MEM_AllocChain(1, true), 0);
    EXPECT_EQ(MEM_AllocChain(1, false), 0);
    EXPECT_EQ(MEM_BestFreePage(), 0u);
}

TEST_F(PageChains, ResizeGrowsInPlaceOrMoves)
{
    // In place: the two pages behind the chain are free.
    PageChainId chain = MEM_AllocChain(4, true);
    ASSERT_EQ(chain, PageChainId(FIRST));
    // The handle is passed by reference because a resize may move the chain. Here it has to stay
    // the same.
    ASSERT_TRUE(MEM_ResizeChain(chain, 6, true));
    EXPECT_EQ(chain, PageChainId(FIRST));
    EXPECT_EQ(MEM_ChainLength(chain), 6u);

    // Moved: a chain right behind blocks growth, the content comes along.
    const PageChainId blocker = MEM_AllocChain(1, true);
    // The six pages end at offset 5, so the blocker sits directly behind them and growth in place
    // is no longer possible.
    ASSERT_EQ(blocker, PageChainId(FIRST + 6));
    std::memset(Ram() + FIRST * MEM_PAGE_SIZE, 0x5C, 6 * MEM_PAGE_SIZE);
    ASSERT_TRUE(MEM_ResizeChain(chain, 8, true));
    // The new chain starts behind the blocker, because the eight pages are looked for while the
    // old six are still in use.
    EXPECT_EQ(chain, PageChainId(FIRST + 7));
    EXPECT_EQ(MEM_ChainLength(chain), 8u);
    EXPECT_EQ(Ram()[(FIRST + 7) * MEM_PAGE_SIZE], 0x5C);
    // The six old pages now lie at offsets 7 to 12, so this is the last byte of the moved content.
    EXPECT_EQ(Ram()[(FIRST + 13) * MEM_PAGE_SIZE - 1], 0x5C);
    EXPECT_EQ(MEM_ChainNext(FIRST), 0) << "old pages freed";

    // Scattered growth links the old last page to the new pages.
    ASSERT_TRUE(MEM_ResizeChain(chain, 14, false));
    // The chain has 8 pages at offsets 7 to 14. The six still needed fit exactly into the hole at
    // offsets 0 to 5 that the move left behind.
    const std::vector<uint32_t> pages = Chain(chain);
    ASSERT_EQ(pages.size(), 14u);
    EXPECT_EQ(pages[7], FIRST + 14);
    EXPECT_EQ(pages[8], FIRST + 0) << "the hole before the blocker is filled";

    // Shrinking frees the tail; shrinking to nothing frees all and gives -1.
    ASSERT_TRUE(MEM_ResizeChain(chain, 3, false));
    EXPECT_EQ(MEM_ChainLength(chain), 3u);
    // The three pages kept are offsets 7, 8 and 9, so the last of them must now carry the end
    // mark.
    EXPECT_EQ(MEM_ChainNext(FIRST + 9), -1);
    ASSERT_TRUE(MEM_ResizeChain(chain, 0, false));
    EXPECT_EQ(chain, -1);
    // Of the 240 chain pages only the blocker is still in use.
    EXPECT_EQ(MEM_FreePageCount(), 512u - FIRST - 1);

    // No chain yet: count 0 succeeds unchanged, anything else allocates.
    PageChainId none = 0;
    EXPECT_TRUE(MEM_ResizeChain(none, 0, true));
    EXPECT_EQ(none, 0);
    EXPECT_TRUE(MEM_ResizeChain(none, 2, true));
    EXPECT_GT(none, 0);

    // A request that cannot be met changes nothing.
    PageChainId small = MEM_AllocChain(1, true);
    const uint32_t free_before = MEM_FreePageCount();
    // The machine has 512 pages in all, so neither a contiguous nor a scattered chain of 1000 can
    // exist. Both forms have to fail without giving up the page already held.
    EXPECT_FALSE(MEM_ResizeChain(small, 1000, true));
    EXPECT_FALSE(MEM_ResizeChain(small, 1000, false));
    EXPECT_EQ(MEM_ChainLength(small), 1u);
    EXPECT_EQ(MEM_FreePageCount(), free_before);
}

// ---------------------------------------------------------------------------
// Start-up from the "memsize" setting.
// ---------------------------------------------------------------------------
TEST(MemoryStartup, MemsizeGivesTheRamSizeAndWarnsAboveThirtyOne)
{
    struct Case {
        int32_t memsize;
        uint64_t pages;
        bool warned;
    };
    // One megabyte is 256 pages, so 31 MB are 7936. The pair 31 and 32 pins the warning to sizes
    // strictly above 31.
    const Case cases[] = {{1, 256, false}, {16, 4096, false}, {31, 7936, false}, {32, 8192, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memsize);
        // This test has no fixture, so every case sets up ports and paging itself before memory is
        // started.
        IO_Initialize();
        PAGING_Initialize();
        Section_prop section("quarvo");
        Prop_int* memsize = section.DefineInt("memsize", CHANGE_ONLY_AT_START, 16);
        memsize->SetMinMax(1, 63);
        // The value takes the same way as a line of a settings file and is read from the section
        // by MEMORY_Startup.
        ASSERT_TRUE(section.HandleLine("memsize=" + std::to_string(c.memsize)));
        testing::internal::CaptureStdout();
        MEMORY_Startup(&section);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(MEM_PageCount(), c.pages);
        EXPECT_EQ(log.find("Memory sizes above 31 MB are NOT recommended.") != std::string::npos,
            c.warned)
            << log;
        EXPECT_EQ(log.find("Stick with the default values") != std::string::npos, c.warned);
        EXPECT_EQ(IO_PortReadByte(0x92), 0x00);
        // Runs what start-up registered with the section, which must free the RAM and give up the
        // port.
        section.RunShutdowns(true);
        EXPECT_EQ(MEM_PageCount(), 0u);
        EXPECT_EQ(IO_PortReadByte(0x92), 0xFF) << "port 92h released";
    }
}

} // namespace
