// VCPI 1.0 services and mode switches: the installation check and the page
// services, the interface query that hands a client a page table for the
// first megabyte and the server's protected-mode entry, and the two switches
// between virtual-8086 mode and the client's protected mode.
//
// The server's own descriptor tables, interrupt stubs and task state segment
// form the control area in the EMS system handle's first pages; the machine
// runs under them from a client's first return to virtual-8086 mode on.
#include "dos/vcpi.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/ems.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/interrupts.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

bool vcpi_active = false;
uint32_t vcpi_area_base = 0;
uint16_t vcpi_pm_entry_offset = 0;
uint8_t vcpi_pic_bases[2] = {0x08, 0x70};

namespace {

constexpr uint16_t SELECTOR_LDT = 0x08;
constexpr uint16_t SELECTOR_TSS = 0x10;
constexpr uint16_t SELECTOR_MONITOR_CODE = 0x0C; // LDT index 1
constexpr uint16_t SELECTOR_MONITOR_DATA = 0x14; // LDT index 2
constexpr uint32_t PTE_FLAGS = 0x67;             // present, writable, user, accessed, dirty
constexpr uint32_t PAGE_TABLE_FIRST_MB = 255;
constexpr uint32_t V86_RETURN_EFLAGS = 0x00023002; // VM, IOPL 3, bit 1
constexpr uint8_t TSS_BUSY_BIT = 0x02;

// The pages DE04h handed out; DE05h frees only these.
std::vector<uint32_t> vcpi_handed_pages;

struct Descriptor {
    uint32_t low;
    uint32_t high;
};

// A segment or system descriptor (Intel SDM vol. 3, 3.4.5): byte granular,
// the access byte as given.
constexpr Descriptor MakeDescriptor(uint32_t base, uint32_t limit, uint8_t access)
{
    return Descriptor {(limit & 0xFFFF) | (base << 16),
        ((base >> 16) & 0xFF) | (uint32_t(access) << 8) | (limit & 0xF0000) | (base & 0xFF000000)};
}

void Put32(std::vector<uint8_t>& area, uint32_t offset, uint32_t value)
{
    std::memcpy(area.data() + offset, &value, sizeof(value));
}

void PutDescriptor(std::vector<uint8_t>& area, uint32_t offset, const Descriptor& descriptor)
{
    Put32(area, offset, descriptor.low);
    Put32(area, offset + 4, descriptor.high);
}

void WriteGuestDescriptor(LinearAddress at, const Descriptor& descriptor)
{
    MEM_WriteDword(at, descriptor.low);
    MEM_WriteDword(at + 4, descriptor.high);
}

// The guest page behind a page of the first megabyte as the EMS frame maps
// it; 0 for a frame page that shows nothing.
uint32_t FramePageBacking(uint32_t page)
{
    const uint32_t physical = (page - (EMS_FRAME_SEGMENT >> 8)) / 4;
    const EmsPageSlot& slot = ems_frame_slots[physical];
    if (slot.handle == EMS_UNMAPPED)
        return 0;
    return EMS_GuestPage(slot.handle, slot.page, page & 3);
}

bool InFrame(uint32_t page)
{
    return page >= (EMS_FRAME_SEGMENT >> 8) && page < (EMS_FRAME_SEGMENT >> 8) + 16;
}

uint8_t InstallationCheck()
{
    const bool v86 = cpu_state.protected_mode && (reg_flags & FLAGBIT_VM);
    if (!v86 && !(reg_cx == 0 && reg_di == 0x0012))
        return EMS_UNDEFINED_FUNCTION;
    reg_bx = 0x0100; // version 1.0
    return EMS_OK;
}

uint8_t GetInterface()
{
    const LinearAddress table = segment_bases[SEG_ES];
    for (uint32_t page = 0; page <= PAGE_TABLE_FIRST_MB; ++page) {
        uint32_t address = page < PAGE_TABLE_FIRST_MB ? page * MEM_PAGE_SIZE : 0x110000;
        if (const uint32_t backing = InFrame(page) ? FramePageBacking(page) : 0)
            address = backing * MEM_PAGE_SIZE;
        MEM_WriteDword(table + uint16_t(reg_di + page * 4), address | PTE_FLAGS);
    }
    reg_di = uint16_t(reg_di + 0x400);
    const LinearAddress descriptors = segment_bases[SEG_DS];
    WriteGuestDescriptor(descriptors + reg_si, MakeDescriptor(0x000F1000, 0xFFFF, 0x9A));
    WriteGuestDescriptor(descriptors + uint16_t(reg_si + 8), MakeDescriptor(0, 0xFFFF, 0x92));
    WriteGuestDescriptor(descriptors + uint16_t(reg_si + 16), MakeDescriptor(0, 0xFFFF, 0x92));
    reg_ebx = vcpi_pm_entry_offset;
    return EMS_OK;
}

uint8_t MaximumPhysicalAddress()
{
    reg_edx = uint32_t(MEM_PageCount() * MEM_PAGE_SIZE - MEM_PAGE_SIZE);
    return EMS_OK;
}

uint8_t FreePages()
{
    reg_edx = MEM_FreePageCount();
    return EMS_OK;
}

uint8_t AllocatePage()
{
    const PageChainId page = MEM_AllocChain(1, false);
    if (page <= 0)
        return EMS_NOT_ENOUGH_PAGES;
    vcpi_handed_pages.push_back(uint32_t(page));
    reg_edx = uint32_t(page) * MEM_PAGE_SIZE;
    return EMS_OK;
}

// A page that DE04h did not hand out (XMS or EMS memory, DOS memory, an
// address beyond RAM, a page freed already) is refused.
uint8_t FreePage()
{
    const uint32_t page = reg_edx >> 12;
    const auto found = std::find(vcpi_handed_pages.begin(), vcpi_handed_pages.end(), page);
    if (found == vcpi_handed_pages.end())
        return EMS_LOGICAL_OUT_OF_RANGE;
    vcpi_handed_pages.erase(found);
    MEM_FreeChain(PageChainId(page));
    return EMS_OK;
}

uint8_t PhysicalAddressOfPage()
{
    const uint32_t page = reg_cx;
    if (!InFrame(page)) {
        reg_edx = page * MEM_PAGE_SIZE;
        return EMS_OK;
    }
    const uint32_t backing = FramePageBacking(page);
    if (!backing)
        return EMS_NOT_MAPPABLE;
    reg_edx = backing * MEM_PAGE_SIZE;
    return EMS_OK;
}

uint8_t GetPicMappings()
{
    reg_bx = vcpi_pic_bases[0];
    reg_cx = vcpi_pic_bases[1];
    return EMS_OK;
}

uint8_t SetPicMappings()
{
    // The caller goes on with interrupts off: its flags come back through
    // the interrupt frame.
    reg_flags &= ~FLAGBIT_IF;
    CALLBACK_SetReturnIF(false);
    vcpi_pic_bases[0] = reg_bl;
    vcpi_pic_bases[1] = reg_cl;
    return EMS_OK;
}

// The switch record of DE0Ch from virtual-8086 mode (VCPI 1.0, function 0Ch).
struct SwitchRecord {
    uint32_t cr3;
    uint32_t gdtr_address;
    uint32_t idtr_address;
    uint16_t ldt;
    uint16_t tss;
    uint32_t eip;
    uint16_t cs;
};

uint8_t SwitchToProtectedMode()
{
    const LinearAddress at = reg_esi;
    const SwitchRecord record {MEM_ReadDword(at), MEM_ReadDword(at + 0x04),
        MEM_ReadDword(at + 0x08), MEM_ReadWord(at + 0x0C), MEM_ReadWord(at + 0x0E),
        MEM_ReadDword(at + 0x10), MEM_ReadWord(at + 0x14)};
    const uint16_t gdt_limit = MEM_ReadWord(record.gdtr_address);
    const uint32_t gdt_base = MEM_ReadDword(record.gdtr_address + 2);
    const uint16_t idt_limit = MEM_ReadWord(record.idtr_address);
    const uint32_t idt_base = MEM_ReadDword(record.idtr_address + 2);

    reg_flags &= ~FLAGBIT_IF;
    CPU_SetCpl(0);
    const uint32_t cr0 = CPU_ControlRegisterValue(0) | (record.cr3 ? 0x80000001u : 0x00000001u);
    CPU_StoreControlRegister(0, cr0);
    CPU_StoreControlRegister(3, record.cr3);
    const LinearAddress tss_access = gdt_base + (record.tss & 0xFFF8) + 5;
    MEM_WriteByte(tss_access, MEM_ReadByte(tss_access) & ~TSS_BUSY_BIT);
    CPU_LoadGdtRegister(gdt_limit, gdt_base);
    CPU_LoadIdtRegister(idt_limit, idt_base);
    reg_flags &= ~(FLAGBIT_VM | FLAGBIT_NT);
    reg_flags |= FLAGBIT_IOPL;
    if (CPU_LoadLdt(record.ldt))
        CONSOLE_PrintLine("VCPI: Could not load LDT with %x", record.ldt);
    if (CPU_LoadTaskRegister(record.tss))
        CONSOLE_PrintLine("VCPI: Could not load TR with %x", record.tss);
    for (const SegmentIndex segment : {SEG_DS, SEG_ES, SEG_FS, SEG_GS})
        CPU_SetSegGeneral(segment, 0);
    CPU_JumpFar(true, record.cs, record.eip, reg_eip);
    return reg_ah;
}

// Back to virtual-8086 mode from the client's protected mode: the client's
// stack holds its far return address and then the program's frame (EIP, CS,
// EFLAGS, ESP, SS, ES, DS, FS, GS).
void SwitchToVirtual8086()
{
    reg_flags &= ~FLAGBIT_IF;
    const LinearAddress frame = segment_bases[SEG_SS] + (reg_esp & cpu_state.stack_mask);
    MEM_WriteDword(frame + 0x10, V86_RETURN_EFLAGS);
    CPU_StoreControlRegister(0, CPU_ControlRegisterValue(0) & 0x7FFFFFF7);
    CPU_StoreControlRegister(3, 0);
    const LinearAddress tss_access = vcpi_area_base + VCPI_GDT + SELECTOR_TSS + 5;
    MEM_WriteByte(tss_access, MEM_ReadByte(tss_access) & ~TSS_BUSY_BIT);
    CPU_LoadGdtRegister(0x00FF, vcpi_area_base + VCPI_GDT);
    CPU_LoadIdtRegister(0x07FF, vcpi_area_base + VCPI_IDT);
    if (CPU_LoadLdt(SELECTOR_LDT))
        CONSOLE_PrintLine("VCPI: Could not load LDT");
    if (CPU_LoadTaskRegister(SELECTOR_TSS))
        CONSOLE_PrintLine("VCPI: Could not load TR");
    CPU_SetStackPointer(reg_esp + 8);
    reg_flags &= ~FLAGBIT_NT;
    CPU_ReturnFromInterrupt(true, reg_eip);
}

struct VcpiService {
    uint8_t function;
    uint8_t (*handler)();
};

constexpr VcpiService VCPI_SERVICES[] = {
    {0x00, InstallationCheck},      // -> BX version
    {0x01, GetInterface},           // ES:DI page table, DS:SI descriptors -> EBX entry
    {0x02, MaximumPhysicalAddress}, // -> EDX
    {0x03, FreePages},              // -> EDX free 4 KB pages
    {0x04, AllocatePage},           // -> EDX physical address
    {0x05, FreePage},               // EDX physical address
    {0x06, PhysicalAddressOfPage},  // CX page of the first megabyte -> EDX
    {0x0A, GetPicMappings},         // -> BX, CX vector bases
    {0x0B, SetPicMappings},         // BL, CL vector bases
    {0x0C, SwitchToProtectedMode},  // ESI switch record
};

} // namespace

void VCPI_Setup(uint32_t area_base, CallbackHolder& pm_entry, CallbackHolder& monitor)
{
    pm_entry.Bind(VCPI_ServiceProtectedMode, STUB_IRETD, "VCPI PM");
    vcpi_pic_bases[0] = 0x08;
    vcpi_pic_bases[1] = 0x70;
    vcpi_active = true;
    vcpi_area_base = area_base;
    vcpi_pm_entry_offset = CALLBACK_StubOffset(pm_entry.Slot()) - CALLBACK_STUB_OFFSET;
    vcpi_handed_pages.clear();

    std::vector<uint8_t> area(VCPI_AREA_SIZE, 0);
    PutDescriptor(
        area, VCPI_GDT + SELECTOR_LDT, MakeDescriptor(area_base + VCPI_LDT, 0x00FF, 0x82));
    PutDescriptor(
        area, VCPI_GDT + SELECTOR_TSS, MakeDescriptor(area_base + VCPI_TSS, VCPI_TSS_LIMIT, 0x89));
    PutDescriptor(area, VCPI_LDT + 8, MakeDescriptor(area_base, 0xFFFF, 0x9A));
    PutDescriptor(area, VCPI_LDT + 16, MakeDescriptor(area_base, 0xFFFF, 0x92));
    for (uint32_t n = 0; n < 256; ++n) {
        // A 32-bit interrupt gate, DPL 3, to the stub in the monitor's code.
        const uint32_t stub = VCPI_STUBS + 4 * n;
        Put32(area, VCPI_IDT + 8 * n, stub | (uint32_t(SELECTOR_MONITOR_CODE) << 16));
        Put32(area, VCPI_IDT + 8 * n + 4, 0x0000EE00);
        // CALL near to the monitor entry (pushing 2803h + 4n), then IRET.
        const uint16_t displacement = uint16_t(VCPI_MONITOR_ENTRY - (stub + 3));
        area[stub] = 0xE8;
        area[stub + 1] = uint8_t(displacement);
        area[stub + 2] = uint8_t(displacement >> 8);
        area[stub + 3] = 0xCF;
    }
    Put32(area, VCPI_TSS + 0x04, VCPI_MONITOR_STACK_TOP); // ESP0
    Put32(area, VCPI_TSS + 0x08, SELECTOR_MONITOR_DATA);  // SS0
    Put32(area, VCPI_TSS + 0x66, 0x0068);                 // I/O map base: every port allowed

    monitor.Bind(V86MON_Dispatch, STUB_IRET, "V86 Monitor");
    const uint16_t slot = uint16_t(monitor.Slot());
    const uint8_t entry[] = {CALLBACK_OPCODE, CALLBACK_MODRM, uint8_t(slot), uint8_t(slot >> 8),
        0x66, 0xCF}; // the callback instruction, then IRETD
    std::memcpy(area.data() + VCPI_MONITOR_ENTRY, entry, sizeof(entry));

    uint8_t* host = MEM_HostRange(area_base, area.size());
    if (!host) {
        vcpi_active = false;
        return;
    }
    std::memcpy(host, area.data(), area.size());
    MEM_HostWroteRange(area_base, area.size());
}

void VCPI_Teardown()
{
    for (const uint32_t page : vcpi_handed_pages)
        MEM_FreeChain(PageChainId(page));
    vcpi_handed_pages.clear();
    vcpi_active = false;
}

uint8_t VCPI_ServiceInt67()
{
    if (!vcpi_active)
        return EMS_UNDEFINED_FUNCTION;
    for (const VcpiService& service : VCPI_SERVICES)
        if (service.function == reg_al)
            return service.handler();
    return EMS_UNDEFINED_FUNCTION;
}

uintptr_t VCPI_ServiceProtectedMode()
{
    uint8_t status = 0;
    switch (reg_ax) {
    case 0xDE03:
        status = FreePages();
        break;
    case 0xDE04:
        status = AllocatePage();
        break;
    case 0xDE05:
        status = FreePage();
        break;
    case 0xDE0C:
        SwitchToVirtual8086();
        return 0;
    default:
        // Nothing changes; the client's far call returns.
        CPU_ReturnFar(true, 0);
        return 0;
    }
    reg_ah = status;
    // The entry is reached by a far call, so it returns with a far return
    // (VCPI 1.0, "Protected mode interface").
    CPU_ReturnFar(true, 0);
    return 0;
}
