// Paging through the memory accessors: page tables built in guest RAM, the
// protection rules, accessed and dirty bits, fault error codes, and
// the TLB's link kinds and limits. A stand-in for the guest's page-fault handler
// records each fault and can repair the tables.
#include "machine/paging.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"

namespace {

// Both are physical addresses on a page boundary, because the low 12 bits of an entry or of CR3
// hold flags and not address bits.
constexpr uint32_t DIRECTORY = 0x10000;
constexpr uint32_t TABLE = 0x11000; // maps linear 400000h-7FFFFFh
// The fixture has 4 MB of RAM, so this linear address is the first one past it. Finding RAM here
// proves that the access was translated.
constexpr LinearAddress PAGE = 0x400000;
constexpr uint32_t FRAME = 0x200; // physical page behind PAGE
constexpr uint32_t P = PTE_PRESENT, W = PTE_WRITABLE, U = PTE_USER;

// The values are copied while the handler runs, because some change afterwards: memory_privilege,
// for one, is set back once the handler has returned.
struct FaultSeen {
    uint32_t code;
    uint64_t cr2;
    uint64_t entry_address;
    uint32_t memory_privilege; // during the handler
};
// These are at namespace scope because the delivery hook is a plain function that receives nothing
// but the error code.
std::vector<FaultSeen> faults;
std::function<void()> repair;

// The fault is already on the fault stack when delivery starts, so its record is the one at depth
// - 1. Without a repair function the entry stays as it was, and the access that faulted ends in a
// FatalError.
void FakeGuestHandler(uint32_t error_code)
{
    faults.push_back({error_code, paging_tables.cr2,
        paging_fault_stack.records[paging_fault_stack.depth - 1].entry_address,
        cpu_state.memory_privilege});
    if (repair)
        repair();
}

// How far the TLB serves a page without a new table walk: not at all, for reads and writes, or for
// reads while a write still has to go through the tables.
enum class LinkState { Unlinked, Full, ReadOnly };

LinkState StateOf(LinearAddress address)
{
    // A page without a link has init_page_handler in its slot. Reading is tested first, since a
    // page that lacks the read link counts as unlinked whatever its write slot says.
    const uint32_t page = address >> 12;
    if (paging_tables.read_handler[page] == &init_page_handler)
        return LinkState::Unlinked;
    if (paging_tables.write_handler[page] == &init_page_handler)
        return LinkState::ReadOnly;
    return LinkState::Full;
}

// A byte access through the raising accessors: a write of `value`, or a read.
void Touch(LinearAddress address, bool write, uint8_t value)
{
    if (write)
        MEM_WriteByte(address, value);
    else
        MEM_ReadByte(address);
}

class Paging : public ::testing::Test {
protected:
    // Paging is switched on last, when the directory entry for PAGE is in place. The rest of the
    // directory is zeroed RAM, which means not present. Table entries are left to each test.
    void SetUp() override
    {
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(4);
        // The CPU state is global and the tests change CPL, CR0 and the CPU kind, so it is copied
        // here and put back in TearDown.
        saved_state = cpu_state;
        saved_kind = cpu_kind;
        cpu_state.cpl = 0;
        // Privilege 3 stands for an ordinary access, which CPL then makes user or supervisor; 0
        // marks an access the CPU makes on its own behalf.
        cpu_state.memory_privilege = 3;
        faults.clear();
        repair = nullptr;
        // Faults go to the recorder instead of into the guest, where no interrupt handler has been
        // set up.
        paging_fault_delivery = FakeGuestHandler;
        SetPde(1, TABLE | P | W | U);
        PAGING_SetDirectory(DIRECTORY);
        PAGING_SetEnabled(true);
    }
    // Paging goes off while the RAM still exists, because the tables lie in it. The real delivery
    // function is put back so that later tests do not call into this recorder.
    void TearDown() override
    {
        PAGING_SetEnabled(false);
        paging_fault_delivery = PAGING_DeliverFaultToGuest;
        repair = nullptr;
        cpu_state = saved_state;
        cpu_kind = saved_kind;
        MEM_Shutdown();
    }

    // Goes straight to the host array, so looking at an entry neither needs a translation nor
    // changes an accessed bit.
    static uint32_t Entry(uint32_t address)
    {
        uint32_t value;
        std::memcpy(&value, MEM_HostBase() + address, 4);
        return value;
    }
    static void SetEntry(uint32_t address, uint32_t value)
    {
        std::memcpy(MEM_HostBase() + address, &value, 4);
    }
    static uint32_t PdeAddress(uint32_t index) { return DIRECTORY + index * 4; }
    // Bits 12 to 21 of the address choose the entry, four bytes each: 401000h is page 401h, index
    // 1, and its entry is at 11004h.
    static uint32_t PteAddress(LinearAddress address)
    {
        return TABLE + ((address >> 12) & 0x3FF) * 4;
    }
    static void SetPde(uint32_t index, uint32_t value) { SetEntry(PdeAddress(index), value); }
    static void SetPte(LinearAddress address, uint32_t value)
    {
        SetEntry(PteAddress(address), value);
    }
    static uint32_t Pte(LinearAddress address) { return Entry(PteAddress(address)); }

    CpuState saved_state;
    CpuKind saved_kind = CPUKIND_AUTO;
};

TEST_F(Paging, TablesInGuestRamTranslate)
{
    SetPte(PAGE, (FRAME << 12) | P | W);
    // The two pages follow each other in linear memory but not in physical memory, so a split
    // access that just ran on to the next physical byte would be noticed.
    SetPte(PAGE + 0x1000, (0x300 << 12) | P | W);
    MEM_HostBase()[(FRAME << 12) + 0x456] = 0xAB;
    EXPECT_EQ(MEM_ReadByte(PAGE + 0x456), 0xAB);
    EXPECT_EQ(PAGING_PhysicalAddress(PAGE + 0x456), (FRAME << 12) + 0x456);

    MEM_WriteWord(PAGE + 0xFFF, 0x2211); // last byte of one frame, first of the other
    EXPECT_EQ(MEM_HostBase()[(FRAME << 12) + 0xFFF], 0x11);
    EXPECT_EQ(MEM_HostBase()[0x300000], 0x22);

    // The argument works both ways: the linear page 400h goes in and the frame 200h comes out.
    uint32_t page = PAGE >> 12;
    EXPECT_TRUE(PAGING_LookupPhysPage(page));
    EXPECT_EQ(page, FRAME);
    EXPECT_TRUE(faults.empty());
}

TEST_F(Paging, PagingOffUsesTheFirstMegabyteMap)
{
    PAGING_SetEnabled(false);
    MEM_HostBase()[0x5010] = 0x3C;
    EXPECT_EQ(MEM_ReadByte(0x105010), 0x3C) << "A20 closed: page 105h is page 5";

    MEM_HostBase()[0x150020] = 0x99;
    PAGING_MapLowPage(0xE0, 0x150);
    EXPECT_EQ(MEM_ReadByte(0xE0020), 0x99);
    // The mapping is undone to show that page E0h finds its own RAM again, which is still zero.
    PAGING_MapLowPage(0xE0, 0xE0);
    EXPECT_EQ(MEM_ReadByte(0xE0020), 0x00);

    // The lookup follows the same first-megabyte map as an access does, the closed A20 gate
    // included.
    uint32_t page = 0x105;
    EXPECT_TRUE(PAGING_LookupPhysPage(page));
    EXPECT_EQ(page, 5u);
}

TEST_F(Paging, ProtectionLinksAndAccessedDirtyBits)
{
    constexpr int NONE = -1;
    struct Case {
        CpuKind kind;
        uint32_t cpl;
        uint32_t memory_privilege;
        uint32_t pde; // U/W bits of the directory entry (P is added)
        uint32_t pte; // U/W/D bits of the table entry
        bool write;
        // The code is a sum: 1 for a protection fault, 2 for a write, 4 for a user access. A user
        // read thus gives 5 and a user write 7.
        int fault;  // error code of the protection fault, or NONE
        bool dirty; // D set afterwards (A is always set)
        LinkState link;
        const char* why;
    };
    // In the rows that fault, dirty and link describe the page after the repair and the repeated
    // access. A read then leaves a clean page linked for reads, while a write sets D and so gets
    // the full link.
    const Case cases[] = {
        // reads
        {CPUKIND_AUTO, 3, 3, U | W, U | W, false, NONE, false, LinkState::ReadOnly,
            "a clean page is linked for reads only: the first write must set D"},
        {CPUKIND_AUTO, 3, 3, U | W, U | W | PTE_DIRTY, false, NONE, true, LinkState::Full,
            "a dirty page is linked for both"},
        {CPUKIND_386, 3, 3, U | W, U | PTE_DIRTY, false, NONE, true, LinkState::ReadOnly,
            "a read-only page is linked for reads only"},
        {CPUKIND_386, 0, 3, W, W, false, NONE, false, LinkState::ReadOnly,
            "a supervisor page at CPL 0"},
        {CPUKIND_386, 1, 3, W, W | PTE_DIRTY, false, NONE, true, LinkState::Full,
            "CPL 1 is a supervisor access"},
        {CPUKIND_386, 3, 0, W, W, false, NONE, false, LinkState::Unlinked,
            "the CPU's own access at CPL 3 to a supervisor page is not kept"},
        {CPUKIND_386, 3, 3, U | W, W, false, 5, false, LinkState::ReadOnly,
            "386: the table entry's supervisor bit restricts a user directory entry"},
        {CPUKIND_486, 3, 3, W, U | W, false, 5, false, LinkState::ReadOnly,
            "486: and the directory entry's restricts a user table entry"},
        // writes
        {CPUKIND_AUTO, 3, 3, U | W, U | W, true, NONE, true, LinkState::Full, "user write"},
        {CPUKIND_386, 3, 3, U | W, U, true, 7, true, LinkState::Full, "read-only table entry"},
        {CPUKIND_386, 3, 3, U, U | W, true, 7, true, LinkState::Full, "read-only directory entry"},
        {CPUKIND_386, 0, 3, U, U, true, NONE, true, LinkState::Full,
            "a supervisor write to a read-only page goes through"},
        {CPUKIND_386, 3, 0, U, U, true, NONE, true, LinkState::Unlinked,
            "the CPU's own write at CPL 3 to a read-only page is not kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        cpu_kind = c.kind;
        cpu_state.cpl = c.cpl;
        cpu_state.memory_privilege = c.memory_privilege;
        faults.clear();
        SetPde(1, TABLE | P | c.pde);
        SetPte(PAGE, (FRAME << 12) | P | c.pte);
        // The tables were changed behind the TLB's back, so a link from the case before would hide
        // the new bits.
        PAGING_FlushTlb();
        // The guest's handler makes the page user-writable and returns.
        repair = [] {
            SetPde(1, TABLE | P | W | U);
            // The bits are added to the current entry, so accessed and dirty bits set by then are
            // not lost.
            SetPte(PAGE, Pte(PAGE) | W | U);
        };
        uint8_t* host = MEM_HostBase() + (FRAME << 12) + 0x20;
        *host = 0x66;
        // The access must complete in every row: after a fault it is tried again with the repaired
        // entry, so the value arrives either way.
        if (c.write) {
            MEM_WriteByte(PAGE + 0x20, 0x5A);
            EXPECT_EQ(*host, 0x5A);
        } else {
            EXPECT_EQ(MEM_ReadByte(PAGE + 0x20), 0x66);
        }
        if (c.fault == NONE) {
            EXPECT_TRUE(faults.empty());
        } else {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_EQ(faults[0].code, uint32_t(c.fault));
            EXPECT_EQ(faults[0].cr2, PAGE + 0x20);
            // A protection fault names the table entry, also in the rows where the directory entry
            // is the one that forbids the access.
            EXPECT_EQ(faults[0].entry_address, PteAddress(PAGE));
        }
        EXPECT_TRUE(Entry(PdeAddress(1)) & PTE_ACCESSED);
        EXPECT_TRUE(Pte(PAGE) & PTE_ACCESSED);
        EXPECT_EQ((Pte(PAGE) & PTE_DIRTY) != 0, c.dirty);
        EXPECT_EQ(StateOf(PAGE), c.link);
    }
}

TEST_F(Paging, WriteProtectHoldsSupervisorWritesFromThe486On)
{
    // The fixture's CPL of 0 is kept, so each write here is a supervisor write to a read-only
    // page.
    struct Case {
        CpuKind kind;
        bool wp;
        bool fault;
    };
    const Case cases[] = {
        {CPUKIND_386, true, false}, // a 386 has no WP
        {CPUKIND_486, false, false},
        {CPUKIND_486, true, true},
        {CPUKIND_PENTIUM_SLOW, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " wp " << c.wp);
        cpu_kind = c.kind;
        cpu_state.cr0 = c.wp ? CR0_WRITE_PROTECT : 0;
        faults.clear();
        // Writing the entry anew takes away the W bit that the last repair added and the D bit of
        // the last write.
        SetPte(PAGE, (FRAME << 12) | P | U);
        PAGING_FlushTlb();
        repair = [] { SetPte(PAGE, Pte(PAGE) | W); };
        MEM_WriteByte(PAGE + 9, 0x99);
        ASSERT_EQ(faults.size(), c.fault ? 1u : 0u);
        if (c.fault) {
            // 1 for protection plus 2 for a write; the 4 for a user access is absent.
            EXPECT_EQ(faults[0].code, 3u) << "protection, write, supervisor";
        }
        EXPECT_EQ(MEM_HostBase()[(FRAME << 12) + 9], 0x99);
    }
}

TEST_F(Paging, NotPresentFaultsCarryTheirErrorCodes)
{
    struct Case {
        uint32_t cpl;
        uint32_t memory_privilege;
        bool write;
        bool table_missing; // else the directory entry is missing
        uint32_t code;
        const char* why;
    };
    // Bit 0 is clear since the page is missing, so a code is 2 for a write plus 4 for a user
    // access. The 4 requires both CPL 3 and privilege 3, which is why the last row gives 0 at CPL
    // 3.
    const Case cases[] = {
        {0, 3, false, false, 0, "supervisor read, no directory entry"},
        {0, 3, true, false, 2, "supervisor write"},
        {3, 3, false, true, 4, "user read, no table entry"},
        {3, 3, true, true, 6, "user write"},
        {1, 3, false, false, 0, "CPL 1 is a supervisor access"},
        {3, 0, false, true, 0, "the CPU's own access at CPL 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        cpu_kind = CPUKIND_486;
        cpu_state.cpl = c.cpl;
        cpu_state.memory_privilege = c.memory_privilege;
        const uint32_t entry = c.table_missing ? PteAddress(PAGE) : PdeAddress(1);
        // Leaves the present bit out of exactly one level. Both halves of the loop need this
        // state, because the repair in the second half sets the bit.
        auto reset_tables = [&] {
            SetPde(1, TABLE | W | U | (c.table_missing ? P : 0));
            SetPte(PAGE, (FRAME << 12) | W | U | (c.table_missing ? 0 : P));
            PAGING_FlushTlb();
        };

        // Fault-reporting form: recorded as pending, nothing touched.
        reset_tables();
        // Cleared so that the check below cannot pass on the exception number of an earlier case.
        cpu_state.exception_number = 0;
        const uint32_t pte_before = Pte(PAGE);
        uint8_t byte = 0x11;
        const bool faulted = c.write ? MEM_WriteByteChecked(PAGE + 0x44, 0x77)
                                     : MEM_ReadByteChecked(PAGE + 0x44, &byte);
        EXPECT_TRUE(faulted);
        EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_PAGE_FAULT));
        EXPECT_EQ(cpu_state.exception_error, c.code);
        EXPECT_EQ(paging_tables.cr2, PAGE + 0x44);
        // A failed read must leave the caller's byte as it was; in the write rows it is not used
        // at all.
        EXPECT_EQ(byte, 0x11);
        EXPECT_EQ(Pte(PAGE), pte_before);
        EXPECT_EQ(StateOf(PAGE), LinkState::Unlinked);
        EXPECT_TRUE(faults.empty());

        // Raising form: the handler runs, repairs, and the access completes.
        reset_tables();
        // Setting the present bit in the missing entry is all that is needed, since its other bits
        // are already right.
        repair = [&] { SetEntry(entry, Entry(entry) | P); };
        Touch(PAGE + 0x44, c.write, 0x77);
        // The function refers to locals of this pass, so it must not stay in the global after they
        // are gone.
        repair = nullptr;
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].code, c.code);
        EXPECT_EQ(faults[0].cr2, PAGE + 0x44);
        EXPECT_EQ(faults[0].entry_address, entry);
        EXPECT_EQ(faults[0].memory_privilege, 3u) << "the guest handler runs with privilege 3";
        EXPECT_EQ(cpu_state.memory_privilege, c.memory_privilege) << "restored afterwards";
        // The record of a handled fault has to be taken off again, or faults would pile up with
        // every access.
        EXPECT_EQ(paging_fault_stack.depth, 0u);
        if (c.write) {
            EXPECT_EQ(MEM_HostBase()[(FRAME << 12) + 0x44], 0x77);
        }
        faults.clear();
    }
}

TEST_F(Paging, UnrepairedFaultEndsTheRun)
{
    struct Case {
        bool table_missing;
        const char* message;
    };
    const Case cases[] = {
        {false, "Pagefault didn't correct table\n"},
        {true, "Pagefault didn't correct page\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // No repair function is set, so the handler returns with the entry still missing. The
        // wording depends on the level: "table" for a missing directory entry, "page" for a
        // missing table entry.
        SetPde(1, TABLE | W | (c.table_missing ? P : 0));
        SetPte(PAGE, (FRAME << 12) | W);
        PAGING_FlushTlb();
        try {
            MEM_ReadByte(PAGE);
            FAIL() << "read of a missing page completed";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.Text(), c.message);
        }
        // Leaving through the exception must also take the record off the stack, so that the next
        // case starts at depth 0.
        EXPECT_EQ(paging_fault_stack.depth, 0u);
    }
}

TEST_F(Paging, SupervisorLinksAreDroppedWhenCplBecomesThree)
{
    struct Case {
        uint32_t pte;
        bool write;
        uint32_t code; // of the user access after the supervisor one
    };
    const Case cases[] = {
        {W | PTE_DIRTY, false, 5}, // a supervisor page
        {U | PTE_DIRTY, true, 7},  // a user read-only page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        faults.clear();
        SetPte(PAGE, (FRAME << 12) | P | c.pte);
        PAGING_FlushTlb();
        // A plain store to cpu_state.cpl would leave the links alone. The change has to go through
        // CPU_SetCpl, whose effect on them is tested here.
        CPU_SetCpl(0);
        Touch(PAGE + 1, c.write, 0xA1);
        EXPECT_NE(StateOf(PAGE), LinkState::Unlinked) << "kept while CPL is 0";
        EXPECT_TRUE(faults.empty());

        CPU_SetCpl(3);
        // A linked page is served without a look at its U and W bits, so a link made at CPL 0
        // would let user code past the protection.
        EXPECT_EQ(StateOf(PAGE), LinkState::Unlinked);
        repair = [] { SetPte(PAGE, Pte(PAGE) | W | U); };
        Touch(PAGE + 2, c.write, 0xA2);
        repair = nullptr;
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].code, c.code);
    }
}

TEST_F(Paging, ReadOnlyLinkFaultReportingWrites)
{
    SetPte(PAGE, (FRAME << 12) | P | U);
    PAGING_FlushTlb();
    cpu_state.cpl = 3;
    MEM_ReadByte(PAGE);
    // The page is readable for the user and now linked, so the next write starts from a read-only
    // link and not from an empty one.
    ASSERT_EQ(StateOf(PAGE), LinkState::ReadOnly);

    // The read link must not lead to a silent drop or a store: the write goes back to the tables,
    // finds W clear and reports 7 (protection, write, user).
    EXPECT_TRUE(MEM_WriteWordChecked(PAGE + 4, 0x4142));
    EXPECT_EQ(cpu_state.exception_error, 7u);
    EXPECT_EQ(MEM_HostBase()[(FRAME << 12) + 4], 0x00);

    // CPL is stored directly, without CPU_SetCpl, so that the read-only link stays and the
    // supervisor write meets it.
    cpu_state.cpl = 0;
    EXPECT_FALSE(MEM_WriteByteChecked(PAGE + 3, 0x31)) << "supervisor write";
    EXPECT_EQ(MEM_HostBase()[(FRAME << 12) + 3], 0x31);
    EXPECT_TRUE(Pte(PAGE) & PTE_DIRTY);

    // Once the guest makes the page writable the user write goes through.
    CPU_SetCpl(3);
    // No flush is needed after this change: the page has no write link at this point, so the next
    // write reads the entry again.
    SetPte(PAGE, (FRAME << 12) | P | U | W);
    EXPECT_FALSE(MEM_WriteWordChecked(PAGE + 4, 0x4142));
    // The low byte of 4142h is stored first, so 42h is found at offset 4.
    EXPECT_EQ(MEM_HostBase()[(FRAME << 12) + 4], 0x42);
    EXPECT_EQ(StateOf(PAGE), LinkState::Full);
    EXPECT_TRUE(faults.empty());
}

TEST_F(Paging, SplitFaultReportingAccessesStopAtTheFaultingByte)
{
    SetPte(PAGE, (FRAME << 12) | P | W | U);
    SetPte(PAGE + 0x1000, (0x300 << 12) | W | U); // not present
    PAGING_FlushTlb();
    // A recognisable start value shows that the two bytes read before the fault are not stored in
    // part.
    uint32_t value = 0x12345678;
    EXPECT_TRUE(MEM_ReadDwordSplitChecked(PAGE + 0xFFE, &value));
    EXPECT_EQ(value, 0x12345678u) << "out value untouched";
    EXPECT_EQ(paging_tables.cr2, PAGE + 0x1000) << "the first byte of the missing page";
    // The bytes are written one by one in rising order. AAh and BBh are stored before the third
    // byte faults, and they are not taken back.
    EXPECT_TRUE(MEM_WriteDwordChecked(PAGE + 0xFFE, 0xDDCCBBAA));
    EXPECT_EQ(MEM_HostBase()[(FRAME << 12) + 0xFFE], 0xAA) << "bytes before the fault are written";
    EXPECT_EQ(MEM_HostBase()[(FRAME << 12) + 0xFFF], 0xBB);
    EXPECT_EQ(MEM_HostBase()[0x300000], 0x00);
}

TEST_F(Paging, EntriesBeyondRamReadAllOnesAndAreNotWritten)
{
    // The handler and its counters are global, so the old values are kept for the end of the test.
    const uint32_t saved_reads = illegal_page_handler.logged_reads;
    const uint32_t saved_writes = illegal_page_handler.logged_writes;
    illegal_page_handler.logged_reads = IllegalPageHandler::LOG_LIMIT; // keep the log quiet
    illegal_page_handler.logged_writes = IllegalPageHandler::LOG_LIMIT;

    // Directory beyond the 4 MB of RAM: the entry reads FFFFFFFFh (present,
    // frame FFFFFh), so does the table entry behind it, and the page is unbacked.
    PAGING_SetDirectory(0x800000);
    // No fault is raised, because an entry of all ones has its present, write and user bits set.
    EXPECT_EQ(MEM_ReadByte(PAGE), 0xFF);
    MEM_WriteDword(PAGE, 0x01020304);
    uint32_t page = PAGE >> 12;
    EXPECT_TRUE(PAGING_LookupPhysPage(page));
    // FFFFFFFFh without its 12 flag bits is frame FFFFFh.
    EXPECT_EQ(page, 0xFFFFFu);

    // Directory in RAM, table just past its end.
    PAGING_SetDirectory(DIRECTORY);
    // 400000h is the first address after the 4 MB of RAM, so the directory entry is real and the
    // whole table behind it is not.
    SetPde(1, 0x400000 | P | W | U);
    PAGING_FlushTlb();
    // Offset 3FF000h selects the last entry of the table, at 400FFCh.
    EXPECT_EQ(MEM_ReadByte(PAGE + 0x3FF000), 0xFF);
    EXPECT_TRUE(Entry(PdeAddress(1)) & PTE_ACCESSED) << "the entry in RAM is still updated";
    EXPECT_TRUE(faults.empty());

    illegal_page_handler.logged_reads = saved_reads;
    illegal_page_handler.logged_writes = saved_writes;
}

TEST_F(Paging, LinkListIsCappedByAFullFlush)
{
    PAGING_SetEnabled(false);
    // The pages are never accessed, only linked, so it does not matter that they lie far beyond
    // RAM or that all share frame 100h.
    const uint32_t first = 0x20000;
    for (uint32_t i = 0; i < PAGING_LINK_LIMIT; ++i)
        PAGING_BindPage(first + i, 0x100);
    EXPECT_EQ(paging_tables.link_count, PAGING_LINK_LIMIT);
    EXPECT_EQ(StateOf(LinearAddress(first) << 12), LinkState::Full);

    // The list is full, so this call first drops all links and then enters its own, which leaves a
    // count of 1.
    PAGING_BindPage(first + PAGING_LINK_LIMIT, 0x100);
    EXPECT_EQ(paging_tables.link_count, 1u);
    EXPECT_EQ(StateOf(LinearAddress(first) << 12), LinkState::Unlinked);
    EXPECT_EQ(StateOf(LinearAddress(first + PAGING_LINK_LIMIT - 1) << 12), LinkState::Unlinked);
    EXPECT_EQ(StateOf(LinearAddress(first + PAGING_LINK_LIMIT) << 12), LinkState::Full);
}

TEST_F(Paging, DirectoryLoadsAndSwitchesFlush)
{
    SetPte(PAGE, (FRAME << 12) | P | W | U);
    // A write gives the full link at once because it sets the dirty bit; a read would leave the
    // page linked for reads.
    MEM_WriteByte(PAGE, 1);
    ASSERT_EQ(StateOf(PAGE), LinkState::Full);
    // The value is the one already loaded. It still flushes, since guests reload CR3 to make
    // changed entries count.
    PAGING_SetDirectory(DIRECTORY);
    EXPECT_EQ(StateOf(PAGE), LinkState::Unlinked) << "CR3 load with paging on";
    EXPECT_EQ(PAGING_GetDirectory(), DIRECTORY);

    // Links the page again, so that the next check sees the effect of the switch and not of the
    // CR3 load before it.
    MEM_ReadByte(PAGE);
    PAGING_SetEnabled(false);
    EXPECT_EQ(StateOf(PAGE), LinkState::Unlinked) << "switching paging off";
    MEM_ReadByte(0x5000);
    PAGING_SetDirectory(DIRECTORY);
    // With paging off no translation comes from the directory, so a new one makes no link stale.
    EXPECT_EQ(StateOf(0x5000), LinkState::Full) << "CR3 load with paging off";
    PAGING_SetEnabled(true);
    EXPECT_EQ(StateOf(0x5000), LinkState::Unlinked) << "switching paging on";
    EXPECT_TRUE(PAGING_IsEnabled());
}

TEST_F(Paging, ResolveAndLookupWithoutAccess)
{
    SetPte(PAGE, (FRAME << 12) | P | W | U);
    uint32_t page = PAGE >> 12;
    EXPECT_TRUE(PAGING_LookupPhysPage(page));
    EXPECT_EQ(Pte(PAGE) & (PTE_ACCESSED | PTE_DIRTY), 0u) << "lookup changes no bit";
    EXPECT_EQ(StateOf(PAGE), LinkState::Unlinked);

    // True means that the page had to be linked by this call, false that a link was there already.
    EXPECT_TRUE(PAGING_ResolvePage(PAGE + 0x10));
    EXPECT_EQ(StateOf(PAGE), LinkState::ReadOnly) << "linked as a read";
    EXPECT_EQ(Pte(PAGE) & (PTE_ACCESSED | PTE_DIRTY), PTE_ACCESSED) << "A only";
    EXPECT_FALSE(PAGING_ResolvePage(PAGE + 0x10)) << "already linked";

    SetPte(PAGE + 0x1000, 0);
    page = (PAGE + 0x1000) >> 12;
    // A missing page is reported through the return value; the lookup raises no fault, so the
    // recorder stays empty.
    EXPECT_FALSE(PAGING_LookupPhysPage(page)) << "not present";
    EXPECT_TRUE(faults.empty());
}

TEST_F(Paging, PageNumbersBeyondFourGigabytesAreFatal)
{
    try {
        // A 32-bit address space has the pages 0 to FFFFFh, so 100000h is the first number that
        // names none.
        PAGING_BindPage(0x100000, 0x10);
        FAIL() << "linear page 100000h was linked";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.Text(), "Illegal page\n");
    }
    // The same bound holds for the physical page, the second argument.
    EXPECT_THROW(PAGING_BindPage(0x10, 0x100000), FatalError);
}

} // namespace

// Physical 200000h-201FFFh and 300000h-301FFFh have no linear address under
// these tables (only 400000h-7FFFFFh is mapped): a copy that names them
// physically, as the BIOS block move (int 15h AH=87h) does, passes the tables
// without a fault. A source beyond the 4 MB of RAM reads as open bus.
TEST_F(Paging, PhysicalCopiesPassTheTables)
{
    uint8_t* ram = MEM_HostBase();
    for (uint32_t i = 0; i < 0x2000; ++i)
        ram[0x200000 + i] = uint8_t(i * 13 + 1);
    // The source crosses a page after FF0h bytes and the destination after 800h, so the two
    // borders fall at different points of the copy.
    MEM_CopyPhysical(0x300800, 0x200010, 0x1800); // across a page on both sides
    // The source started 10h bytes into the pattern, hence the shift in the expected value.
    for (uint32_t i = 0; i < 0x1800; ++i)
        ASSERT_EQ(ram[0x300800 + i], uint8_t((i + 0x10) * 13 + 1)) << "byte " << i;
    MEM_CopyPhysical(0x300000, 0x500000, 0x10);
    EXPECT_EQ(ram[0x300000], 0xFF);
    EXPECT_EQ(ram[0x30000F], 0xFF);
    // The first copy began at 300800h, so this byte is still zero unless the second one stored
    // more than its 10h bytes.
    EXPECT_EQ(ram[0x300010], 0x00) << "no further";
    EXPECT_TRUE(faults.empty());
}
