// The checked memory helpers: which accesses are split at a page end, values
// across pages that are not adjacent in host memory, pages served by their
// handler, and page faults reported as pending instead of delivered.
#include "recompiler/checked_memory.h"

#include <cstring>

#include <gtest/gtest.h>

#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "support/core_harness.h"

namespace {

// Each helper called here returns 0 when the access completed and 1 when a fault is pending, and a
// read leaves its value in dynrec_read_result. The tests provoke page-end accesses in three
// settings: pages owned by a counting handler, low pages remapped to scattered physical pages, and
// a small page table with a hole in it. Faults are then looked up in cpu_state and
// paging_tables.cr2. Handlers and mappings are global state, so each test undoes what it
// installed.
constexpr uint32_t P = PTE_PRESENT, W = PTE_WRITABLE, U = PTE_USER;

// A page without host pointers that counts how it is reached.
class CountingPage final : public PageHandler {
public:
    CountingPage()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override
    {
        ++bytes;
        return uint8_t(address);
    }
    uint16_t ReadWord(LinearAddress address) override
    {
        ++words;
        return uint16_t(address);
    }
    uint32_t ReadDword(LinearAddress address) override
    {
        ++dwords;
        return address;
    }
    // Writes share the counters with reads and drop their data, so a test has to zero the counters
    // between groups of accesses it wants to tell apart.
    void WriteByte(LinearAddress, uint8_t) override { ++bytes; }
    void WriteWord(LinearAddress, uint16_t) override { ++words; }
    void WriteDword(LinearAddress, uint32_t) override { ++dwords; }
    int bytes = 0, words = 0, dwords = 0;
};

TEST(CheckedMemory, SplitOnlyWhereTheAccessCrossesThePageEnd)
{
    core_harness::ResetCpu();
    CountingPage handler;
    // A page number, so FIRST * 4096 is address 80000h. Two pages are needed because the word at
    // 80FFFh also touches 81000h, and that byte has to be counted too.
    constexpr uint32_t FIRST = 0x80; // both pages served by the counting handler
    MEM_AssignPageHandler(FIRST, 2, &handler);
    // Translations cached before the handler was assigned could otherwise still lead past it.
    PAGING_FlushTlb();
    struct Case {
        uint32_t (*helper)(uint32_t);
        uint32_t offset;
        int bytes, words, dwords;
        const char* why;
    };
    // The expected counts are in the order bytes, words, dwords. A dword last fits at 1000h - 4 =
    // FFCh; one byte further it becomes four byte accesses.
    const Case cases[] = {
        {DYNREC_ReadWordChecked, 0xFFE, 0, 1, 0, "word at FFEh: one word access"},
        {DYNREC_ReadWordChecked, 0xFFF, 2, 0, 0, "word at FFFh: split into bytes"},
        {DYNREC_ReadDwordChecked, 0xFFC, 0, 0, 1, "dword at FFCh: one dword access"},
        {DYNREC_ReadDwordChecked, 0xFFD, 4, 0, 0, "dword at FFDh: split"},
        {DYNREC_ReadDwordChecked, 0xFFF, 4, 0, 0, "dword at FFFh: split"},
        {DYNREC_ReadByteChecked, 0xFFF, 1, 0, 0, "a byte never splits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        handler.bytes = handler.words = handler.dwords = 0;
        EXPECT_EQ(c.helper(FIRST * 4096 + c.offset), 0u);
        EXPECT_EQ(handler.bytes, c.bytes);
        EXPECT_EQ(handler.words, c.words);
        EXPECT_EQ(handler.dwords, c.dwords);
    }
    // The word at FFFh gives 2 byte writes and the dword at FFDh gives 4, while the dword at FFCh
    // stays whole.
    handler.bytes = handler.words = handler.dwords = 0;
    EXPECT_EQ(DYNREC_WriteWordChecked(FIRST * 4096 + 0xFFF, 0x1234), 0u);
    EXPECT_EQ(DYNREC_WriteDwordChecked(FIRST * 4096 + 0xFFC, 0x1234), 0u);
    EXPECT_EQ(DYNREC_WriteDwordChecked(FIRST * 4096 + 0xFFD, 0x1234), 0u);
    EXPECT_EQ(handler.bytes, 2 + 4);
    EXPECT_EQ(handler.dwords, 1);
    // The handler is a local object, so the pages must stop referring to it before the test
    // returns.
    MEM_RestoreRamHandler(FIRST, 2);
    PAGING_FlushTlb();
}

TEST(CheckedMemory, ValuesAcrossPagesFarApartInHostMemory)
{
    core_harness::ResetCpu();
    // Linear pages 50h and 51h onto physical pages 60h and 30h, as EMS does.
    PAGING_MapLowPage(0x50, 0x60);
    PAGING_MapLowPage(0x51, 0x30);
    uint8_t* const ram = MEM_HostBase();
    const uint8_t low[] = {0x11, 0x22, 0x33};
    std::memcpy(ram + 0x60FFD, low, 3);
    ram[0x30000] = 0x44;
    ram[0x61000] = 0xEE; // what a read past the first page's host bytes would find

    struct Case {
        uint32_t (*helper)(uint32_t);
        uint32_t address;
        uint32_t value;
        uint32_t mask;
    };
    // Bytes 11 22 33 end physical page 60h and 44 starts page 30h, so the little-endian dword at
    // 50FFDh is 44332211h. The mask limits the comparison to the bytes the access read.
    const Case cases[] = {
        {DYNREC_ReadWordChecked, 0x50FFF, 0x4433, 0xFFFF},
        {DYNREC_ReadDwordChecked, 0x50FFD, 0x44332211, 0xFFFFFFFF},
        {DYNREC_ReadWordChecked, 0x50FFD, 0x2211, 0xFFFF},
        {DYNREC_ReadByteChecked, 0x51000, 0x44, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(c.helper(c.address), 0u);
        EXPECT_EQ(dynrec_read_result & c.mask, c.value);
    }
    // DD and CC fill the end of page 60h, BB and AA go to the start of page 30h; the marker at
    // 61000h must survive.
    EXPECT_EQ(DYNREC_WriteDwordChecked(0x50FFE, 0xAABBCCDD), 0u);
    EXPECT_EQ(ram[0x60FFE], 0xDD);
    EXPECT_EQ(ram[0x60FFF], 0xCC);
    EXPECT_EQ(ram[0x30000], 0xBB);
    EXPECT_EQ(ram[0x30001], 0xAA);
    EXPECT_EQ(ram[0x61000], 0xEE);
    // Back to the identity mapping, which later tests may rely on.
    PAGING_MapLowPage(0x50, 0x50);
    PAGING_MapLowPage(0x51, 0x51);
}

// Paging with a single mapped page: linear 400000h goes to physical 200000h, and the page after it
// is absent.
class CheckedPaging : public ::testing::Test {
protected:
    static constexpr uint32_t DIRECTORY = 0x10000;
    static constexpr uint32_t TABLE = 0x11000; // linear 400000h-7FFFFFh
    static constexpr LinearAddress PRESENT = 0x400000;
    static constexpr LinearAddress ABSENT = 0x401000;

    void SetUp() override
    {
        core_harness::ResetCpu();
        // Clears directory and table together, so every entry not set below is not present,
        // including the one for ABSENT.
        std::memset(MEM_HostBase() + DIRECTORY, 0, 0x2000);
        // 400000h >> 22 is 1, hence the second four-byte directory entry.
        SetEntry(DIRECTORY + 4, TABLE | P | W | U);
        SetEntry(TABLE + 0, 0x200000 | P | W | U);
        PAGING_SetDirectory(DIRECTORY);
        PAGING_SetEnabled(true);
        cpu_state.exception_number = 0;
    }
    void TearDown() override { PAGING_SetEnabled(false); }
    static void SetEntry(uint32_t address, uint32_t value)
    {
        std::memcpy(MEM_HostBase() + address, &value, 4);
    }
};

TEST_F(CheckedPaging, NotPresentPageReportsThePageFault)
{
    struct Case {
        const char* why;
        uint32_t (*access)();
        LinearAddress cr2;
        uint32_t error_code; // not present; bit 1 for writes; supervisor
    };
    // In the word read, the byte at 400FFFh succeeds and the one at 401000h faults, so CR2 holds
    // the start of the absent page and not the address of the access.
    const Case cases[] = {
        {"byte read", [] { return DYNREC_ReadByteChecked(ABSENT + 4); }, ABSENT + 4, 0},
        {"dword write", [] { return DYNREC_WriteDwordChecked(ABSENT + 8, 1); }, ABSENT + 8, 2},
        {"word read running into the absent page",
            [] { return DYNREC_ReadWordChecked(PRESENT + 0xFFF); }, ABSENT, 0},
        {"byte write", [] { return DYNREC_WriteByteChecked(ABSENT, 1); }, ABSENT, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared so that a fault left by the preceding case cannot satisfy this one.
        cpu_state.exception_number = 0;
        EXPECT_EQ(c.access(), 1u);
        EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_PAGE_FAULT));
        EXPECT_EQ(cpu_state.exception_error, c.error_code);
        EXPECT_EQ(paging_tables.cr2, c.cr2);
    }
    cpu_state.exception_number = 0;
    EXPECT_EQ(DYNREC_ReadDwordChecked(PRESENT + 0x10), 0u) << "the present page reads";
    EXPECT_EQ(cpu_state.exception_number, 0u);
}

TEST_F(CheckedPaging, SplitWriteLeavesTheBytesBeforeTheFault)
{
    // The final read covers these four bytes, so the two below the write need a known value.
    std::memset(MEM_HostBase() + 0x200FFC, 0, 4);
    // Bytes are stored in ascending order: 11 and 22 reach 200FFEh and 200FFFh, then the third
    // faults at 401000h. The stored ones are not rolled back.
    EXPECT_EQ(DYNREC_WriteDwordChecked(PRESENT + 0xFFE, 0x44332211), 1u);
    EXPECT_EQ(MEM_HostBase()[0x200FFE], 0x11);
    EXPECT_EQ(MEM_HostBase()[0x200FFF], 0x22);
    EXPECT_EQ(paging_tables.cr2, ABSENT);
    // Reads 00 00 11 22 from 200FFCh on, which is 22110000h.
    EXPECT_EQ(DYNREC_ReadDwordChecked(PRESENT + 0xFFC), 0u);
    EXPECT_EQ(dynrec_read_result, 0x22110000u);
}

} // namespace
