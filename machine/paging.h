// machine/paging.h -- the paging unit: linear-to-physical translation and the
// TLB through which every guest memory access runs.
//
// The TLB is a flat table indexed by linear page. An entry is unlinked (both
// sides name init_page_handler, which translates the page on first use) or
// linked to one physical page, with host pointers where its handler offers them.
// Host pointers are stored biased by the linear page base (host page address
// minus page * 4096, as an integer), so adding the full linear address gives the
// host byte; 0 means "go through the handler".
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/cpu/registers.h"
#include "machine/page_handler.h"
#include "machine/types.h"

class Section;

constexpr uint32_t PAGING_TLB_ENTRIES = 1u << 20; // linear pages of the 4 GB space
constexpr uint32_t PAGING_LINK_LIMIT = 32768;     // links kept before a full flush
constexpr uint32_t PAGING_LOW_PAGES = 272;        // first megabyte plus 64 KB (A20, EMS)
constexpr uint32_t PAGING_FAULT_STACK_LIMIT = 16; // nested guest page faults

// Guest page-table entry bits (Intel SDM vol. 3, 4.3).
constexpr uint32_t PTE_PRESENT = 0x01;
constexpr uint32_t PTE_WRITABLE = 0x02;
constexpr uint32_t PTE_USER = 0x04;
constexpr uint32_t PTE_ACCESSED = 0x20;
constexpr uint32_t PTE_DIRTY = 0x40;
constexpr uint32_t CR0_WRITE_PROTECT = 0x10000; // 486 and later

struct PagingTables {
    uint64_t cr3 = 0;
    uint64_t cr2 = 0;
    uint64_t directory_base_page = 0; // cr3 >> 12
    uintptr_t read_host[PAGING_TLB_ENTRIES];
    uintptr_t write_host[PAGING_TLB_ENTRIES];
    PageHandler* read_handler[PAGING_TLB_ENTRIES];
    PageHandler* write_handler[PAGING_TLB_ENTRIES];
    uint32_t phys_page[PAGING_TLB_ENTRIES]; // recorded when the page is linked
    uint64_t link_count = 0;
    // Bumped by every link made or removed. A core that keeps a host pointer into
    // a code page between instructions takes it again when this has changed.
    uint32_t link_generation = 0;
    uint32_t links[PAGING_LINK_LIMIT]; // pages linked since the last flush
    // Pages linked by accesses at CPL 0-2 with rights CPL 3 does not have;
    // unlinked when CPL becomes 3.
    uint32_t supervisor_links[PAGING_LINK_LIMIT];
    uint32_t supervisor_link_count = 0;
    uint32_t low_pages[PAGING_LOW_PAGES]; // used while paging is off
    bool enabled = false;
};
extern PagingTables paging_tables;

struct PageFaultRecord {
    uint64_t cs;
    uint64_t eip;
    uint64_t entry_address;    // physical address of the directory or table entry
    uint64_t memory_privilege; // cpu_state.memory_privilege at the fault
    // Where the guest was, and where its handler starts: the nested run ends
    // when the guest leaves the handler.
    uint32_t context_cpl;
    uint32_t context_vm;
    uint32_t handler_cpl;
    uint32_t frame_ss; // selector of the stack that holds the exception frame
    uint32_t frame_esp;
    uint32_t task;
};
struct PageFaultStack {
    uint64_t depth = 0;
    PageFaultRecord records[PAGING_FAULT_STACK_LIMIT];
};
extern PageFaultStack paging_fault_stack;

// Host pointer of a linked page's byte at `address`, or null when that side of
// the entry goes through its handler.
inline uint8_t* PAGING_ReadHostPointer(LinearAddress address)
{
    const uintptr_t bias = paging_tables.read_host[address >> 12];
    return bias ? reinterpret_cast<uint8_t*>(bias + address) : nullptr;
}
inline uint8_t* PAGING_WriteHostPointer(LinearAddress address)
{
    const uintptr_t bias = paging_tables.write_host[address >> 12];
    return bias ? reinterpret_cast<uint8_t*>(bias + address) : nullptr;
}

void PAGING_BindPage(uint32_t linear_page, uint32_t phys_page);
void PAGING_FlushTlb();
void PAGING_DropSupervisorLinks();
void PAGING_UnmapPages(uint32_t first_linear_page, uint32_t count);
void PAGING_MapLowPage(uint32_t linear_page, uint32_t phys_page);
bool PAGING_LookupPhysPage(uint32_t& page);
bool PAGING_ResolvePage(LinearAddress address);
// Physical address of an access to a linked page; page handlers that need it
// ask here (inline: the video memory handlers call it on every access).
inline PhysAddress PAGING_PhysicalAddress(LinearAddress address)
{
    return (paging_tables.phys_page[address >> 12] << 12) | (address & 0xFFF);
}
uint32_t PAGING_GetDirectory();
void PAGING_SetDirectory(uint32_t cr3);
void PAGING_SetEnabled(bool on);
bool PAGING_IsEnabled();

// A directory or table entry at a physical address, read from the RAM array;
// beyond RAM it reads as all ones.
uint32_t PAGING_ReadEntry(uint64_t address);

// Records CR2 and the fault, then delivers page fault 14 with `error_code` to
// the guest through `paging_fault_delivery`. When it returns, the walk reads the
// entries again.
void PAGING_RaisePageFault(LinearAddress address, PhysAddress entry_address, uint32_t error_code);

// How a raised page fault reaches the guest: by default CPU_RaiseException(14,
// error code). Replaceable so the core harness and tests can stand in for the
// guest's fault handler.
using PageFaultDeliveryFn = void (*)(uint32_t error_code);
extern PageFaultDeliveryFn paging_fault_delivery;
void PAGING_DeliverFaultToGuest(uint32_t error_code);

// Set-up without a configuration: paging off, TLB unlinked, identity low map.
void PAGING_Initialize();
void PAGING_Startup(Section* section);
