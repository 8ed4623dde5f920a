// Paging unit: the TLB, the first-megabyte map used while paging is off, and the
// placeholder handler that translates a page on its first access.
//
// Page-table walks follow the two-level 32-bit scheme of the Intel SDM vol. 3,
// chapter 4 (4 KB pages only; no PSE, PAE or global pages). The rights of the
// two levels combine into the stricter one; supervisor accesses are bound by
// R/W only from the 486 on with CR0.WP set. Accessed and dirty bits are set as
// the processor sets them: A in both entries on every access that succeeds, D
// on the first write.
//
// A raised fault is delivered through `paging_fault_delivery`; the walk then
// reads the entries again and judges the access anew.
#include "machine/paging.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "config/fatal_error.h"
#include "cores/normal/corenormal.h"
#include "cores/simple/coresimple.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/fault_replay.h"
#include "machine/memory.h"

PagingTables paging_tables;
PageFaultStack paging_fault_stack;
InitPageHandler init_page_handler;
PageFaultDeliveryFn paging_fault_delivery = PAGING_DeliverFaultToGuest;

void PAGING_ConstructInitHandlers() { }

namespace {
// Every entry names the placeholder from the start, so an access before the
// machine is set up links to the illegal-memory handler instead of crashing.
// The tables are static: their host entries start at zero, unlinked already,
// and only the handler entries need the placeholder (writing the zeros would
// touch 16 MB for nothing).
struct InitialTlb {
    InitialTlb()
    {
        std::fill(std::begin(paging_tables.read_handler), std::end(paging_tables.read_handler),
            &init_page_handler);
        std::fill(std::begin(paging_tables.write_handler), std::end(paging_tables.write_handler),
            &init_page_handler);
        PAGING_Initialize();
    }
} initial_tlb;

constexpr uint32_t MAX_PAGE = 0xFFFFF;

// Guest page-table entries are read from the RAM array at their physical
// address. An entry outside RAM reads as all ones and its updates are dropped,
// so a guest pointing CR3 or a directory entry past the end of RAM can never
// make the host touch memory outside the array.
void WriteEntry(uint64_t address, uint32_t value)
{
    if (uint8_t* host = MEM_HostRange(address, sizeof(value))) {
        std::memcpy(host, &value, sizeof(value));
        MEM_HostWroteRange(address, sizeof(value));
    }
}

// A user-level access: CPL 3 and not one of the CPU's own accesses (descriptor
// tables, TSS), which are supervisor accesses at any CPL (Intel SDM vol. 3,
// 4.6.1).
bool UserLevel()
{
    return (cpu_state.cpl & cpu_state.memory_privilege) == 3;
}

// CR0.WP exists from the 486 on; with it set, supervisor writes obey R/W.
bool WriteProtect()
{
    return cpu_kind >= CPUKIND_486_EARLY && cpu_kind != CPUKIND_AUTO
        && (cpu_state.cr0 & CR0_WRITE_PROTECT) != 0;
}

// Rights of both levels together: the stricter of the two entries (Intel SDM
// vol. 3, 4.6 and the 80386 Programmer's Reference Manual, 6.4.1.3).
bool UserReadable(uint32_t pde, uint32_t pte)
{
    return (pde & pte & PTE_USER) != 0;
}
bool BothWritable(uint32_t pde, uint32_t pte)
{
    return (pde & pte & PTE_WRITABLE) != 0;
}
bool Permitted(uint32_t pde, uint32_t pte, bool write, bool user)
{
    if (user)
        return UserReadable(pde, pte) && (!write || BothWritable(pde, pte));
    return !write || !WriteProtect() || BothWritable(pde, pte);
}

void Unlink(uint32_t page)
{
    ++paging_tables.link_generation;
    paging_tables.read_host[page] = 0;
    paging_tables.write_host[page] = 0;
    paging_tables.read_handler[page] = &init_page_handler;
    paging_tables.write_handler[page] = &init_page_handler;
}

uintptr_t Bias(uint8_t* host, uint32_t linear_page)
{
    return reinterpret_cast<uintptr_t>(host) - uintptr_t(linear_page) * MEM_PAGE_SIZE;
}

// Links the page for reads, and for writes when `writable`; an entry linked for
// reads only takes its writes through the placeholder, which walks again.
void Link(uint32_t linear_page, uint32_t phys_page, bool writable)
{
    if (linear_page > MAX_PAGE || phys_page > MAX_PAGE)
        UTIL_FatalError("Illegal page");
    PageHandler* handler = MEM_HandlerOfPage(phys_page);
    if (paging_tables.link_count >= PAGING_LINK_LIMIT)
        PAGING_FlushTlb();
    paging_tables.phys_page[linear_page] = phys_page;
    ++paging_tables.link_generation;
    paging_tables.read_host[linear_page] = (handler->flags & PAGE_HOST_READ)
        ? Bias(handler->HostReadPointer(phys_page), linear_page)
        : 0;
    if (writable && (handler->flags & PAGE_HOST_WRITE))
        paging_tables.write_host[linear_page]
            = Bias(handler->HostWritePointer(phys_page), linear_page);
    else
        paging_tables.write_host[linear_page] = 0;
    paging_tables.read_handler[linear_page] = handler;
    paging_tables.write_handler[linear_page] = writable ? handler : &init_page_handler;
    paging_tables.links[paging_tables.link_count++] = linear_page;
}

// Drops the newest link again when it is this page, so the page's next access
// is translated anew.
void UndoLastLink(uint32_t linear_page)
{
    if (paging_tables.link_count > 0
        && paging_tables.links[paging_tables.link_count - 1] == linear_page) {
        --paging_tables.link_count;
        Unlink(linear_page);
    }
}

uint32_t PagingOffFrame(uint32_t linear_page)
{
    return linear_page < PAGING_LOW_PAGES ? paging_tables.low_pages[linear_page] : linear_page;
}

struct WalkResult {
    uint64_t pde_address;
    uint64_t pte_address;
    uint32_t pde;
    uint32_t pte;
};

uint64_t DirectoryEntryAddress(LinearAddress address)
{
    return paging_tables.directory_base_page * MEM_PAGE_SIZE + uint64_t(address >> 22) * 4;
}

uint64_t TableEntryAddress(uint32_t pde, LinearAddress address)
{
    return uint64_t(pde & 0xFFFFF000) + uint64_t((address >> 12) & 0x3FF) * 4;
}

void ReadEntries(LinearAddress address, WalkResult& walk)
{
    walk.pde_address = DirectoryEntryAddress(address);
    walk.pde = PAGING_ReadEntry(walk.pde_address);
    walk.pte_address = TableEntryAddress(walk.pde, address);
    walk.pte = PAGING_ReadEntry(walk.pte_address);
}

// The page fault an access through these entries raises, if any (Intel SDM
// vol. 3, 4.7): not-present is found first, the directory entry before the
// table entry; then protection. Error code bit 0: a protection violation (else
// not present), bit 1: a write, bit 2: a user-level access.
struct Verdict {
    bool fault;
    uint32_t code;
    uint64_t entry_address; // the entry the fault names
};
Verdict Judge(const WalkResult& walk, bool write)
{
    const bool user = UserLevel();
    const uint32_t code = (write ? 2u : 0u) | (user ? 4u : 0u);
    if (!(walk.pde & PTE_PRESENT))
        return {true, code, walk.pde_address};
    if (!(walk.pte & PTE_PRESENT))
        return {true, code, walk.pte_address};
    if (!Permitted(walk.pde, walk.pte, write, user))
        return {true, code | 1u, walk.pte_address};
    return {false, 0, 0};
}

// Reads both entries, raising page faults until the guest has made the access
// allowed. A handler that leaves an entry not present ends the run (the nested
// run returns only once the entry is present); one that leaves a protection
// fault in place sees the access fault again.
WalkResult WalkRaising(LinearAddress address, bool write)
{
    WalkResult walk {};
    ReadEntries(address, walk);
    for (;;) {
        const Verdict verdict = Judge(walk, write);
        if (!verdict.fault)
            return walk;
        PAGING_RaisePageFault(address, PhysAddress(verdict.entry_address), verdict.code);
        ReadEntries(address, walk);
        if (!(walk.pde & PTE_PRESENT) && verdict.entry_address == walk.pde_address)
            UTIL_FatalError("Pagefault didn't correct table");
        if ((walk.pde & PTE_PRESENT) && !(walk.pte & PTE_PRESENT)
            && verdict.entry_address == walk.pte_address)
            UTIL_FatalError("Pagefault didn't correct page");
    }
}

// A successful access sets A in both entries, and D in the table entry when it
// writes (Intel SDM vol. 3, 4.8). Returns the table entry as it now stands.
uint32_t SetAccessed(const WalkResult& walk, bool write)
{
    if (!(walk.pde & PTE_ACCESSED))
        WriteEntry(walk.pde_address, walk.pde | PTE_ACCESSED);
    const uint32_t updated = walk.pte | PTE_ACCESSED | (write ? PTE_DIRTY : 0);
    if (updated != walk.pte)
        WriteEntry(walk.pte_address, updated);
    return updated;
}

// How an allowed access links its page. The TLB serves every privilege level,
// so a side is linked only where what it lets through is allowed: the read side
// for user-readable pages, or for any page while CPL is below 3 (such links are
// dropped when CPL becomes 3); the write side the same way for writes, and only
// once D is set, so the first write through the entry still marks it dirty.
// The CPU's own supervisor accesses at CPL 3 to pages the user may not touch
// the same way are not kept at all.
enum class LinkKind { ReadOnly, Full, OneAccess };
struct Translation {
    uint32_t phys_page;
    LinkKind kind;
    bool supervisor; // the link gives more than CPL 3 may use
};

Translation Translate(LinearAddress address, bool write)
{
    const uint32_t page = address >> 12;
    if (!paging_tables.enabled)
        return {PagingOffFrame(page), LinkKind::Full, false};
    const WalkResult walk = WalkRaising(address, write);
    const uint32_t pte = SetAccessed(walk, write);
    const bool ring3 = cpu_state.cpl == 3;
    const bool user_read = UserReadable(walk.pde, pte);
    const bool user_write = user_read && BothWritable(walk.pde, pte);
    const bool writes_linkable
        = (pte & PTE_DIRTY) && (user_write || (!ring3 && Permitted(walk.pde, pte, true, false)));
    if (!user_read && ring3)
        return {pte >> 12, LinkKind::OneAccess, false};
    if (writes_linkable)
        return {pte >> 12, LinkKind::Full, !user_write};
    if (write)
        return {pte >> 12, LinkKind::OneAccess, false};
    return {pte >> 12, LinkKind::ReadOnly, !user_read};
}

// For a translation that keeps its link (not OneAccess).
void LinkTranslation(uint32_t page, const Translation& t)
{
    Link(page, t.phys_page, t.kind == LinkKind::Full);
    if (t.supervisor) {
        if (paging_tables.supervisor_link_count >= PAGING_LINK_LIMIT)
            PAGING_FlushTlb();
        else
            paging_tables.supervisor_links[paging_tables.supervisor_link_count++] = page;
    }
}

// Links the page as translated and performs the access through the accessor,
// which now finds the linked entry.
template <typename Access>
auto LinkAndAccess(LinearAddress address, const Translation& t, Access access)
{
    const uint32_t page = address >> 12;
    if (t.kind != LinkKind::OneAccess) {
        LinkTranslation(page, t);
        return access();
    }
    Link(page, t.phys_page, true);
    if constexpr (std::is_void_v<decltype(access())>) {
        access();
        UndoLastLink(page);
    } else {
        auto value = access();
        UndoLastLink(page);
        return value;
    }
}

// Fault-reporting forms: the presence and protection tests without raising.
// Returns true with the fault recorded as pending.
bool CheckAccess(LinearAddress address, bool write)
{
    WalkResult walk {};
    ReadEntries(address, walk);
    const Verdict verdict = Judge(walk, write);
    if (!verdict.fault)
        return false;
    paging_tables.cr2 = address;
    return CPU_SetPendingFault(EXC_PAGE_FAULT, verdict.code);
}

template <typename Checked> bool CheckedAccess(LinearAddress address, bool write, Checked checked)
{
    if (!paging_tables.enabled) {
        Link(address >> 12, PagingOffFrame(address >> 12), true);
        return checked();
    }
    if (CheckAccess(address, write))
        return true;
    return checked();
}

// After the checks pass, the plain accessor translates the page (the entry is
// still unlinked) and cannot fault any more; a handler the page turns out to
// have may still report a fault of its own through its checked forms. A write
// links the page and then takes the checked form of that handler (a code page
// refuses a write onto the running block of translated code).
template <typename T> bool InitReadChecked(LinearAddress address, T* value)
{
    return CheckedAccess(address, false, [&] {
        if (paging_tables.read_handler[address >> 12] == &init_page_handler)
            *value = MEM_Read<T>(address);
        else
            return MEM_ReadChecked(address, value);
        return false;
    });
}
template <typename T> bool InitWriteChecked(LinearAddress address, T value)
{
    return CheckedAccess(address, true, [&] {
        if (paging_tables.write_handler[address >> 12] == &init_page_handler)
            return LinkAndAccess(address, Translate(address, true),
                [&] { return MEM_WriteChecked(address, value); });
        return MEM_WriteChecked(address, value);
    });
}
} // namespace

// ---------------------------------------------------------------------------
// Placeholder of unlinked entries.
// ---------------------------------------------------------------------------
uint8_t InitPageHandler::ReadByte(LinearAddress address)
{
    return LinkAndAccess(
        address, Translate(address, false), [address] { return MEM_ReadByte(address); });
}
uint16_t InitPageHandler::ReadWord(LinearAddress address)
{
    return LinkAndAccess(
        address, Translate(address, false), [address] { return MEM_ReadWord(address); });
}
uint32_t InitPageHandler::ReadDword(LinearAddress address)
{
    return LinkAndAccess(
        address, Translate(address, false), [address] { return MEM_ReadDword(address); });
}
void InitPageHandler::WriteByte(LinearAddress address, uint8_t value)
{
    LinkAndAccess(
        address, Translate(address, true), [address, value] { MEM_WriteByte(address, value); });
}
void InitPageHandler::WriteWord(LinearAddress address, uint16_t value)
{
    LinkAndAccess(
        address, Translate(address, true), [address, value] { MEM_WriteWord(address, value); });
}
void InitPageHandler::WriteDword(LinearAddress address, uint32_t value)
{
    LinkAndAccess(
        address, Translate(address, true), [address, value] { MEM_WriteDword(address, value); });
}

bool InitPageHandler::ReadByteChecked(LinearAddress address, uint8_t* value)
{
    return InitReadChecked(address, value);
}
bool InitPageHandler::ReadWordChecked(LinearAddress address, uint16_t* value)
{
    return InitReadChecked(address, value);
}
bool InitPageHandler::ReadDwordChecked(LinearAddress address, uint32_t* value)
{
    return InitReadChecked(address, value);
}
bool InitPageHandler::WriteByteChecked(LinearAddress address, uint8_t value)
{
    return InitWriteChecked(address, value);
}
bool InitPageHandler::WriteWordChecked(LinearAddress address, uint16_t value)
{
    return InitWriteChecked(address, value);
}
bool InitPageHandler::WriteDwordChecked(LinearAddress address, uint32_t value)
{
    return InitWriteChecked(address, value);
}

uint32_t PAGING_ReadEntry(uint64_t address)
{
    uint32_t value = 0xFFFFFFFF;
    if (const uint8_t* host = MEM_HostRange(address, sizeof(value)))
        std::memcpy(&value, host, sizeof(value));
    return value;
}

// ---------------------------------------------------------------------------
// TLB operations.
// ---------------------------------------------------------------------------
void PAGING_BindPage(uint32_t linear_page, uint32_t phys_page)
{
    Link(linear_page, phys_page, true);
}

void PAGING_FlushTlb()
{
    for (uint64_t i = 0; i < paging_tables.link_count; ++i)
        Unlink(paging_tables.links[i]);
    paging_tables.link_count = 0;
    paging_tables.supervisor_link_count = 0;
}

void PAGING_DropSupervisorLinks()
{
    for (uint32_t i = 0; i < paging_tables.supervisor_link_count; ++i)
        Unlink(paging_tables.supervisor_links[i]);
    paging_tables.supervisor_link_count = 0;
}

void PAGING_UnmapPages(uint32_t first_linear_page, uint32_t count)
{
    for (uint32_t i = 0; i < count && first_linear_page + uint64_t(i) <= MAX_PAGE; ++i)
        Unlink(first_linear_page + i);
}

void PAGING_MapLowPage(uint32_t linear_page, uint32_t phys_page)
{
    if (linear_page < PAGING_LOW_PAGES) {
        paging_tables.low_pages[linear_page] = phys_page;
        Unlink(linear_page);
        return;
    }
    PAGING_BindPage(linear_page, phys_page);
}

bool PAGING_LookupPhysPage(uint32_t& page)
{
    if (!paging_tables.enabled) {
        if (page < PAGING_LOW_PAGES)
            page = paging_tables.low_pages[page];
        return true;
    }
    const LinearAddress address = LinearAddress(page) << 12;
    WalkResult walk {};
    ReadEntries(address, walk);
    if (!(walk.pde & PTE_PRESENT) || !(walk.pte & PTE_PRESENT))
        return false;
    page = walk.pte >> 12;
    return true;
}

bool PAGING_ResolvePage(LinearAddress address)
{
    const uint32_t page = address >> 12;
    if (paging_tables.read_handler[page] != &init_page_handler)
        return false;
    const Translation t = Translate(address, false);
    if (t.kind == LinkKind::OneAccess)
        return false;
    LinkTranslation(page, t);
    return true;
}

uint32_t PAGING_GetDirectory()
{
    return uint32_t(paging_tables.cr3);
}

void PAGING_SetDirectory(uint32_t cr3)
{
    paging_tables.cr3 = cr3;
    paging_tables.directory_base_page = cr3 >> 12;
    if (paging_tables.enabled)
        PAGING_FlushTlb();
}

void PAGING_SetEnabled(bool on)
{
    if (paging_tables.enabled == on)
        return;
    paging_tables.enabled = on;
    if (on) {
        // The simple core fetches straight from the RAM array and cannot follow
        // page tables.
        if (cpu_active_core == CORESIMPLE_Run) {
            cpu_active_core = CORENORMAL_Run;
            cpu_tick_cycles_left += cpu_slice_cycles;
            cpu_slice_cycles = 0;
        }
        paging_tables.directory_base_page = paging_tables.cr3 >> 12;
    }
    PAGING_FlushTlb();
}

bool PAGING_IsEnabled()
{
    return paging_tables.enabled;
}

// ---------------------------------------------------------------------------
// Page faults.
// ---------------------------------------------------------------------------
void PAGING_DeliverFaultToGuest(uint32_t error_code)
{
    FAULT_RunPageFault(error_code);
}

void PAGING_RaisePageFault(LinearAddress address, PhysAddress entry_address, uint32_t error_code)
{
    if (paging_fault_stack.depth >= PAGING_FAULT_STACK_LIMIT)
        UTIL_FatalError("Page faults nested more than %u deep", PAGING_FAULT_STACK_LIMIT);
    paging_tables.cr2 = address;
    PageFaultRecord& record = paging_fault_stack.records[paging_fault_stack.depth++];
    record.cs = segment_values[SEG_CS];
    record.eip = reg_eip;
    record.entry_address = entry_address;
    record.memory_privilege = cpu_state.memory_privilege;
    cpu_state.memory_privilege = 3;
    try {
        paging_fault_delivery(error_code);
    } catch (...) {
        cpu_state.memory_privilege = uint32_t(record.memory_privilege);
        --paging_fault_stack.depth;
        throw;
    }
    cpu_state.memory_privilege = uint32_t(record.memory_privilege);
    --paging_fault_stack.depth;
}

void PAGING_Initialize()
{
    paging_tables.enabled = false;
    paging_tables.cr2 = 0;
    paging_tables.cr3 = 0;
    paging_tables.directory_base_page = 0;
    // Every entry is linked by Link alone, which lists it (flushing first when
    // the list is full): unlinking the listed ones unlinks them all.
    PAGING_FlushTlb();
    for (uint32_t page = 0; page < PAGING_LOW_PAGES; ++page)
        paging_tables.low_pages[page] = page;
    paging_fault_stack.depth = 0;
}

void PAGING_Startup(Section* /*section*/)
{
    PAGING_Initialize();
}
