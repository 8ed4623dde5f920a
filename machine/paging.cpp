// Paging unit: the TLB, the first-megabyte map used while paging is off, and the
// two placeholder handlers that translate a page on its first access.
//
// Page-table walks follow the two-level 32-bit scheme of the Intel SDM vol. 3,
// chapter 4 (4 KB pages only; no PSE, PAE or global pages). Protection follows
// the emulated CPU kind: the 486 and later combine the user bits of the
// directory and table entries by AND, the 386 by OR; the "strict" kinds keep
// supervisor accesses to user-restricted pages from hiding later user accesses
// (one-access and read-only links). Supervisor writes are never write-protected
// (CR0.WP is not emulated).
//
// Not emulated yet: the nested run of the guest's page-fault handler. A raised
// fault is delivered through `paging_fault_delivery`; the walk then reads the
// entries again and ends the run if the handler has not made them present.
#include "machine/paging.h"

#include <cstring>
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
InitPageUserROHandler init_page_user_ro_handler;
PageFaultDeliveryFn paging_fault_delivery = PAGING_DeliverFaultToGuest;

void PAGING_ConstructInitHandlers() { }

namespace {
// Every entry names the placeholder from the start, so an access before the
// machine is set up links to the illegal-memory handler instead of crashing.
struct InitialTlb {
    InitialTlb() { PAGING_Initialize(); }
} initial_tlb;

constexpr uint32_t MAX_PAGE = 0xFFFFF;

enum class LinkKind { Full, ReadOnly, OneAccess, WriteThenReadOnly };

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

bool UserLevel()
{
    return (cpu_state.cpl & cpu_state.memory_privilege) == 3;
}

// Error code of a not-present fault (Intel SDM vol. 3, 4.7): bit 1 for writes,
// bit 2 for any access made from CPL above 0.
uint32_t NotPresentCode(bool write)
{
    return (write ? 2u : 0u) | ((cpu_state.cpl & cpu_state.memory_privilege) != 0 ? 4u : 0u);
}

bool UserTestByAnd()
{
    return cpu_kind >= CPUKIND_486_EARLY && cpu_kind <= CPUKIND_PENTIUM_SLOW;
}

bool StrictKind()
{
    switch (cpu_kind) {
    case CPUKIND_386_SLOW:
    case CPUKIND_486_EARLY:
    case CPUKIND_486:
    case CPUKIND_PENTIUM_SLOW:
        return true;
    default:
        return false;
    }
}

bool UserAccessible(uint32_t pde, uint32_t pte)
{
    if (UserTestByAnd())
        return (pde & pte & PTE_USER) != 0;
    return ((pde | pte) & PTE_USER) != 0;
}

bool Writable(uint32_t pde, uint32_t pte)
{
    return (pde & pte & PTE_WRITABLE) != 0;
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

void Link(uint32_t linear_page, uint32_t phys_page, bool read_only)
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
    if (!read_only && (handler->flags & PAGE_HOST_WRITE))
        paging_tables.write_host[linear_page]
            = Bias(handler->HostWritePointer(phys_page), linear_page);
    else
        paging_tables.write_host[linear_page] = 0;
    paging_tables.read_handler[linear_page] = handler;
    paging_tables.write_handler[linear_page] = read_only ? &init_page_user_ro_handler : handler;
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

// A read-only link needs one host page that serves both reads and writes, so
// supervisor writes can go straight to it.
bool SharesHostPage(uint32_t phys_page)
{
    PageHandler* handler = MEM_HandlerOfPage(phys_page);
    constexpr uint64_t both = PAGE_HOST_READ | PAGE_HOST_WRITE;
    return (handler->flags & both) == both
        && handler->HostReadPointer(phys_page) == handler->HostWritePointer(phys_page);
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

// Reads both entries, raising not-present faults until the guest has made them
// present. `write` selects the error code.
WalkResult WalkRaising(LinearAddress address, bool write)
{
    WalkResult walk {};
    walk.pde_address = DirectoryEntryAddress(address);
    walk.pde = PAGING_ReadEntry(walk.pde_address);
    if (!(walk.pde & PTE_PRESENT)) {
        PAGING_RaisePageFault(address, PhysAddress(walk.pde_address), NotPresentCode(write));
        walk.pde = PAGING_ReadEntry(walk.pde_address);
        if (!(walk.pde & PTE_PRESENT))
            UTIL_FatalError("Pagefault didn't correct table");
    }
    walk.pte_address = TableEntryAddress(walk.pde, address);
    walk.pte = PAGING_ReadEntry(walk.pte_address);
    if (!(walk.pte & PTE_PRESENT)) {
        PAGING_RaisePageFault(address, PhysAddress(walk.pte_address), NotPresentCode(write));
        walk.pte = PAGING_ReadEntry(walk.pte_address);
        if (!(walk.pte & PTE_PRESENT))
            UTIL_FatalError("Pagefault didn't correct page");
    }
    return walk;
}

// Protection fault on the table entry; afterwards the entries are taken as the
// guest's handler left them.
void RaiseProtectionFault(LinearAddress address, WalkResult& walk, uint32_t code)
{
    PAGING_RaisePageFault(address, PhysAddress(walk.pte_address), code);
    ReadEntries(address, walk);
}

void SetAccessed(const WalkResult& walk, bool dirty)
{
    if (!(walk.pde & PTE_ACCESSED))
        WriteEntry(walk.pde_address, walk.pde | PTE_ACCESSED);
    const uint32_t updated = walk.pte | PTE_ACCESSED | (dirty ? PTE_DIRTY : 0);
    if (updated != walk.pte)
        WriteEntry(walk.pte_address, updated);
}

struct Translation {
    uint32_t phys_page;
    LinkKind kind;
};

// Translates the page of a read (raising forms) and updates A/D.
Translation TranslateRead(LinearAddress address)
{
    const uint32_t page = address >> 12;
    if (!paging_tables.enabled)
        return {PagingOffFrame(page), LinkKind::Full};
    WalkResult walk = WalkRaising(address, false);
    const bool strict = StrictKind();
    LinkKind kind = LinkKind::Full;
    bool dirty = true;
    if (!UserAccessible(walk.pde, walk.pte)) {
        if (UserLevel()) {
            RaiseProtectionFault(address, walk, 5);
        } else if (strict) {
            kind = LinkKind::OneAccess;
            dirty = false;
        }
    } else if (!Writable(walk.pde, walk.pte) && strict) {
        kind = LinkKind::ReadOnly;
        dirty = false;
    }
    SetAccessed(walk, dirty);
    const uint32_t phys_page = walk.pte >> 12;
    if (kind == LinkKind::ReadOnly && !SharesHostPage(phys_page))
        kind = LinkKind::OneAccess;
    return {phys_page, kind};
}

// Translates the page of a write (raising forms); A and D are always set.
Translation TranslateWrite(LinearAddress address)
{
    const uint32_t page = address >> 12;
    if (!paging_tables.enabled)
        return {PagingOffFrame(page), LinkKind::Full};
    WalkResult walk = WalkRaising(address, true);
    LinkKind kind = LinkKind::Full;
    const bool user_ok = UserAccessible(walk.pde, walk.pte);
    if (!user_ok || !Writable(walk.pde, walk.pte)) {
        if (UserLevel())
            RaiseProtectionFault(address, walk, 7);
        else if (StrictKind())
            kind = user_ok ? LinkKind::WriteThenReadOnly : LinkKind::OneAccess;
    }
    SetAccessed(walk, true);
    const uint32_t phys_page = walk.pte >> 12;
    if (kind == LinkKind::WriteThenReadOnly && (phys_page < 2 || !SharesHostPage(phys_page)))
        kind = LinkKind::OneAccess;
    return {phys_page, kind};
}

// Links the page as translated and performs the access through the accessor,
// which now finds the linked entry.
template <typename Access>
auto LinkAndAccess(LinearAddress address, const Translation& t, Access access)
{
    const uint32_t page = address >> 12;
    switch (t.kind) {
    case LinkKind::Full:
        Link(page, t.phys_page, false);
        return access();
    case LinkKind::ReadOnly:
        Link(page, t.phys_page, true);
        return access();
    case LinkKind::OneAccess:
    case LinkKind::WriteThenReadOnly: {
        Link(page, t.phys_page, false);
        if constexpr (std::is_void_v<decltype(access())>) {
            access();
            UndoLastLink(page);
            if (t.kind == LinkKind::WriteThenReadOnly)
                Link(page, t.phys_page, true);
            return;
        } else {
            auto value = access();
            UndoLastLink(page);
            return value;
        }
    }
    }
    return access();
}

// Fault-reporting forms: the presence and protection tests without raising.
// Returns true with the fault recorded as pending.
bool RecordFault(LinearAddress address, uint32_t code)
{
    paging_tables.cr2 = address;
    return CPU_SetPendingFault(EXC_PAGE_FAULT, code);
}

bool CheckAccess(LinearAddress address, bool write)
{
    WalkResult walk {};
    walk.pde = PAGING_ReadEntry(DirectoryEntryAddress(address));
    if (!(walk.pde & PTE_PRESENT))
        return RecordFault(address, NotPresentCode(write));
    walk.pte = PAGING_ReadEntry(TableEntryAddress(walk.pde, address));
    if (!(walk.pte & PTE_PRESENT))
        return RecordFault(address, NotPresentCode(write));
    if (UserLevel()) {
        const bool user_ok = UserAccessible(walk.pde, walk.pte);
        if (!write && !user_ok)
            return RecordFault(address, 5);
        if (write && (!user_ok || !Writable(walk.pde, walk.pte)))
            return RecordFault(address, 7);
    }
    return false;
}

template <typename Checked> bool CheckedAccess(LinearAddress address, bool write, Checked checked)
{
    if (!paging_tables.enabled) {
        Link(address >> 12, PagingOffFrame(address >> 12), false);
        return checked();
    }
    if (CheckAccess(address, write))
        return true;
    return checked();
}

// After the checks pass, the plain accessor translates the page (the entry is
// still unlinked) and cannot fault any more; a handler the page turns out to
// have may still report a fault of its own through its checked forms.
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
            MEM_Write(address, value);
        else
            return MEM_WriteChecked(address, value);
        return false;
    });
}
} // namespace

// ---------------------------------------------------------------------------
// Placeholder of unlinked entries.
// ---------------------------------------------------------------------------
uint8_t InitPageHandler::ReadByte(LinearAddress address)
{
    return LinkAndAccess(
        address, TranslateRead(address), [address] { return MEM_ReadByte(address); });
}
uint16_t InitPageHandler::ReadWord(LinearAddress address)
{
    return LinkAndAccess(
        address, TranslateRead(address), [address] { return MEM_ReadWord(address); });
}
uint32_t InitPageHandler::ReadDword(LinearAddress address)
{
    return LinkAndAccess(
        address, TranslateRead(address), [address] { return MEM_ReadDword(address); });
}
void InitPageHandler::WriteByte(LinearAddress address, uint8_t value)
{
    LinkAndAccess(
        address, TranslateWrite(address), [address, value] { MEM_WriteByte(address, value); });
}
void InitPageHandler::WriteWord(LinearAddress address, uint16_t value)
{
    LinkAndAccess(
        address, TranslateWrite(address), [address, value] { MEM_WriteWord(address, value); });
}
void InitPageHandler::WriteDword(LinearAddress address, uint32_t value)
{
    LinkAndAccess(
        address, TranslateWrite(address), [address, value] { MEM_WriteDword(address, value); });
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

// ---------------------------------------------------------------------------
// Write side of read-only links.
// ---------------------------------------------------------------------------
namespace {
// Supervisor write into a read-only linked page: straight into the page's host
// memory, which serves reads and writes alike.
template <typename T> void StoreThroughReadPointer(LinearAddress address, T value)
{
    const uint32_t page = address >> 12;
    const uintptr_t bias = paging_tables.read_host[page];
    if (!bias) {
        // Not a read-only link any more (the page was relinked): translate anew.
        Unlink(page);
        MEM_Write(address, value);
        return;
    }
    std::memcpy(reinterpret_cast<void*>(bias + address), &value, sizeof(T));
}

template <typename Write> void ReadOnlyWrite(LinearAddress address, Write write_through)
{
    const uint32_t page = address >> 12;
    if (!paging_tables.enabled) {
        Link(page, PagingOffFrame(page), false);
        write_through();
        return;
    }
    WalkResult walk = WalkRaising(address, true);
    RaiseProtectionFault(address, walk, 7);
    walk.pde |= PTE_ACCESSED;
    WriteEntry(walk.pde_address, walk.pde);
    WriteEntry(walk.pte_address, walk.pte | PTE_ACCESSED | PTE_DIRTY);
    Link(page, walk.pte >> 12, false);
    write_through();
}

template <typename Write> bool ReadOnlyWriteChecked(LinearAddress address, Write write_through)
{
    const uint32_t page = address >> 12;
    if (!paging_tables.enabled) {
        Link(page, PagingOffFrame(page), false);
        return write_through();
    }
    WalkResult walk {};
    ReadEntries(address, walk);
    if (!(walk.pde & PTE_PRESENT) || !(walk.pte & PTE_PRESENT))
        return RecordFault(address, NotPresentCode(true));
    if (!UserAccessible(walk.pde, walk.pte) || !Writable(walk.pde, walk.pte))
        return RecordFault(address, 7);
    SetAccessed(walk, true);
    Link(page, walk.pte >> 12, false);
    return write_through();
}

// Supervisor writes go through the read pointer; the rest take the walk.
template <typename T> void UserReadOnlyWrite(LinearAddress address, T value)
{
    if (paging_tables.enabled && !UserLevel()) {
        StoreThroughReadPointer(address, value);
        return;
    }
    ReadOnlyWrite(address, [&] { MEM_Write(address, value); });
}
template <typename T> bool UserReadOnlyWriteChecked(LinearAddress address, T value)
{
    if (paging_tables.enabled && !UserLevel()) {
        StoreThroughReadPointer(address, value);
        return false;
    }
    return ReadOnlyWriteChecked(address, [&] { return MEM_WriteChecked(address, value); });
}
} // namespace

void InitPageUserROHandler::WriteByte(LinearAddress address, uint8_t value)
{
    UserReadOnlyWrite(address, value);
}
void InitPageUserROHandler::WriteWord(LinearAddress address, uint16_t value)
{
    UserReadOnlyWrite(address, value);
}
void InitPageUserROHandler::WriteDword(LinearAddress address, uint32_t value)
{
    UserReadOnlyWrite(address, value);
}
bool InitPageUserROHandler::WriteByteChecked(LinearAddress address, uint8_t value)
{
    return UserReadOnlyWriteChecked(address, value);
}
bool InitPageUserROHandler::WriteWordChecked(LinearAddress address, uint16_t value)
{
    return UserReadOnlyWriteChecked(address, value);
}
bool InitPageUserROHandler::WriteDwordChecked(LinearAddress address, uint32_t value)
{
    return UserReadOnlyWriteChecked(address, value);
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
    Link(linear_page, phys_page, false);
}

void PAGING_BindPageReadOnly(uint32_t linear_page, uint32_t phys_page)
{
    Link(linear_page, phys_page, true);
}

void PAGING_FlushTlb()
{
    for (uint64_t i = 0; i < paging_tables.link_count; ++i)
        Unlink(paging_tables.links[i]);
    paging_tables.link_count = 0;
}

void PAGING_ResetTlb()
{
    for (uint32_t page = 0; page < PAGING_TLB_ENTRIES; ++page)
        Unlink(page);
    paging_tables.link_count = 0;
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
    bool write_codes = false;
    if (paging_tables.read_handler[page] != &init_page_handler) {
        if (paging_tables.write_handler[page] != &init_page_user_ro_handler)
            return false;
        Unlink(page);
        write_codes = true;
    }
    if (!paging_tables.enabled) {
        Link(page, PagingOffFrame(page), false);
        return true;
    }
    const WalkResult walk = WalkRaising(address, write_codes);
    SetAccessed(walk, false);
    Link(page, walk.pte >> 12, false);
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
    PAGING_ResetTlb();
    for (uint32_t page = 0; page < PAGING_LOW_PAGES; ++page)
        paging_tables.low_pages[page] = page;
    paging_fault_stack.depth = 0;
}

void PAGING_Startup(Section* /*section*/)
{
    PAGING_Initialize();
}
