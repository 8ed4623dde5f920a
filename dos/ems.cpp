// The expanded memory manager, after the Lotus/Intel/Microsoft Expanded Memory
// Specification 4.0 (1987): handles of 16 KB logical pages, each page four
// guest pages of a page chain, shown in the first megabyte by pointing the
// low linear pages at them. This file holds the manager's state, the workers
// of the int 67h rows and the module's start-up and teardown.
//
// Not emulated: the alternate map register sets and the functions of EMS 4.0
// that move code between pages (55h, 56h), which answer 84h.
#include "dos/ems.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bios/bios.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "dos/dos_devices.h"
#include "dos/dos_tables.h"
#include "dos/ems_device.h"
#include "dos/guest_record.h"
#include "dos/vcpi.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/dma.h"
#include "machine/init_functions.h"
#include "machine/machine_startup.h"
#include "machine/paging.h"

uint8_t ems_kind = EMS_OFF;
EmsPageSlot ems_frame_slots[EMS_FRAME_PAGES];
EmsPageSlot ems_region_slots[EMS_REGIONS];
EmsHandleRecord ems_handle_records[EMS_HANDLES];
uint16_t ems_stub_segment = 0;
uint16_t ems_import_segment = 0;

namespace {

constexpr uint32_t FRAME_LINEAR_PAGE = EMS_FRAME_SEGMENT >> 8; // E0h
constexpr uint32_t FRAME_REGION = EMS_FRAME_SEGMENT >> 10;     // 56
constexpr uint32_t INT67_VECTOR_ADDRESS = 0x67 * 4;
constexpr uint16_t STUB_OFFSET = 0x0004;
constexpr uint16_t NAME_OFFSET = 0x000A;
constexpr uint32_t STUB_AREA_BYTES = 32;
constexpr uint32_t MOVE_PIECE = MEM_PAGE_SIZE;
constexpr uint64_t MEGABYTE = 0x100000;

bool ems_tlb_dirty = false;
// The system handle's chain after a program emptied the handle while the VCPI
// control area lay in it.
PageChainId ems_kept_area_chain = 0;

// The region record of function 57h (EMS 4.0, "Move/Exchange Memory Region").
struct [[gnu::packed]] EmsRegionLayout {
    uint32_t length;
    uint8_t source_type; // 0 conventional, otherwise expanded
    uint16_t source_handle;
    uint16_t source_offset;
    uint16_t source_segment; // or logical page
    uint8_t dest_type;
    uint16_t dest_handle;
    uint16_t dest_offset;
    uint16_t dest_segment;
};
static_assert(sizeof(EmsRegionLayout) == 18);
static_assert(offsetof(EmsRegionLayout, source_handle) == 0x05
    && offsetof(EmsRegionLayout, source_segment) == 0x09);
static_assert(offsetof(EmsRegionLayout, dest_type) == 0x0B
    && offsetof(EmsRegionLayout, dest_segment) == 0x10);

class GuestEmsRegion : public GuestRecordView {
public:
    using GuestRecordView::GuestRecordView;
    uint32_t Length() const { return Get(GUEST_FIELD(EmsRegionLayout, length)); }
    uint8_t SourceType() const { return Get(GUEST_FIELD(EmsRegionLayout, source_type)); }
    uint16_t SourceHandle() const { return Get(GUEST_FIELD(EmsRegionLayout, source_handle)); }
    uint16_t SourceOffset() const { return Get(GUEST_FIELD(EmsRegionLayout, source_offset)); }
    uint16_t SourceSegment() const { return Get(GUEST_FIELD(EmsRegionLayout, source_segment)); }
    uint8_t DestType() const { return Get(GUEST_FIELD(EmsRegionLayout, dest_type)); }
    uint16_t DestHandle() const { return Get(GUEST_FIELD(EmsRegionLayout, dest_handle)); }
    uint16_t DestOffset() const { return Get(GUEST_FIELD(EmsRegionLayout, dest_offset)); }
    uint16_t DestSegment() const { return Get(GUEST_FIELD(EmsRegionLayout, dest_segment)); }
};

// Where one side of a move stands: a linear address in conventional memory,
// or a guest page of a handle's chain and the offset in it.
struct RegionCursor {
    bool expanded = false;
    LinearAddress address = 0;
    int32_t page = 0;
    uint32_t offset = 0;
};

uint8_t OpenCursor(uint8_t type, uint16_t handle, uint16_t offset, uint16_t segment,
    uint32_t length, RegionCursor& cursor)
{
    if (type == 0) {
        cursor.address = DOS_Linear(segment, offset);
        if (uint64_t(cursor.address) + length > MEGABYTE)
            return EMS_REGION_WRAPS;
        return EMS_OK;
    }
    if (!EMS_ValidHandle(handle))
        return EMS_INVALID_HANDLE;
    const EmsHandleRecord& record = ems_handle_records[handle];
    if (uint64_t(record.pages) * EMS_PAGE_SIZE
        < uint64_t(segment) * EMS_PAGE_SIZE + offset + uint64_t(length))
        return EMS_LOGICAL_OUT_OF_RANGE;
    cursor.expanded = true;
    cursor.offset = offset & (MEM_PAGE_SIZE - 1);
    if (length == 0)
        return EMS_OK;
    cursor.page
        = int32_t(MEM_ChainSkip(uint32_t(record.chain), (offset >> 12) + uint32_t(segment) * 4));
    return EMS_OK;
}

// Host bytes of a guest page's range; null past the end of a chain or of RAM.
uint8_t* PageBytes(int32_t page, uint32_t offset, uint32_t count)
{
    if (page <= 0)
        return nullptr;
    return MEM_HostRange(uint64_t(page) * MEM_PAGE_SIZE + offset, count);
}

// Reads (or writes) `count` bytes at the cursor, which does not move; an
// expanded piece may run from the tail of its page into the next page.
bool TransferPiece(const RegionCursor& cursor, uint8_t* buffer, uint32_t count, bool write)
{
    if (!cursor.expanded) {
        if (write)
            MEM_WriteFromHost(cursor.address, buffer, count);
        else
            MEM_ReadToHost(cursor.address, buffer, count);
        return true;
    }
    const uint32_t head = std::min(count, MEM_PAGE_SIZE - cursor.offset);
    int32_t page = cursor.page;
    uint32_t offset = cursor.offset;
    for (uint32_t done = 0, part = head; done < count; done += part, part = count - done) {
        uint8_t* bytes = PageBytes(page, offset, part);
        if (!bytes)
            return false;
        if (write) {
            std::memcpy(bytes, buffer + done, part);
            MEM_HostWroteRange(uint64_t(page) * MEM_PAGE_SIZE + offset, part);
        } else {
            std::memcpy(buffer + done, bytes, part);
        }
        page = MEM_ChainNext(uint32_t(page));
        offset = 0;
    }
    return true;
}

void AdvanceCursor(RegionCursor& cursor)
{
    if (cursor.expanded)
        cursor.page = MEM_ChainNext(uint32_t(cursor.page));
    else
        cursor.address += MOVE_PIECE;
}

void PointLowPages(uint32_t linear_page, uint16_t handle, uint16_t logical_page)
{
    for (uint32_t piece = 0; piece < EMS_GUEST_PAGES_PER_PAGE; ++piece)
        PAGING_MapLowPage(linear_page + piece, EMS_GuestPage(handle, logical_page, piece));
    ems_tlb_dirty = true;
}

void RestoreLowPages(uint32_t linear_page)
{
    for (uint32_t piece = 0; piece < EMS_GUEST_PAGES_PER_PAGE; ++piece)
        PAGING_MapLowPage(linear_page + piece, linear_page + piece);
    ems_tlb_dirty = true;
}

// Shows a handle's logical page at four low linear pages and records it in
// the slot, or shows the pages' own RAM again for EMS_UNMAPPED.
uint8_t MapSlot(EmsPageSlot& slot, uint32_t linear_page, uint16_t handle, uint16_t logical_page)
{
    if (logical_page == EMS_UNMAPPED) {
        slot = EmsPageSlot {};
        RestoreLowPages(linear_page);
        return EMS_OK;
    }
    if (!EMS_ValidHandle(handle))
        return EMS_INVALID_HANDLE;
    if (logical_page >= ems_handle_records[handle].pages)
        return EMS_LOGICAL_OUT_OF_RANGE;
    slot = EmsPageSlot {handle, logical_page};
    PointLowPages(linear_page, handle, logical_page);
    return EMS_OK;
}

void ResetHandles()
{
    for (EmsHandleRecord& record : ems_handle_records)
        record = EmsHandleRecord {};
    for (EmsPageSlot& slot : ems_frame_slots)
        slot = EmsPageSlot {};
    for (EmsPageSlot& slot : ems_region_slots)
        slot = EmsPageSlot {};
}

class EMS final : public Module_base {
public:
    explicit EMS(Section* section);
    ~EMS() override;

private:
    device_EMM* m_device = nullptr;
    uint32_t m_saved_int67 = 0;
    CallbackHolder m_int4b;
    CallbackHolder m_vcpi_pm;
    CallbackHolder m_v86_monitor;
    uintptr_t m_int67_slot = 0;
    bool m_wrap_changed = false;
};

EMS* ems_module = nullptr;

EMS::EMS(Section* section)
    : Module_base(section)
{
    ems_kind = EMS_OFF;
    m_int4b.Bind(EMS_ServiceInt4B, STUB_IRET, "Int 4b vdma");
    m_int4b.HookVector(0x4B);
    vcpi_active = false;
    ems_kind = EMS_ReadType(section);
    if (ems_kind == EMS_OFF)
        return;
    if (machine_kind == MACHINE_PCJR) {
        ems_kind = EMS_OFF;
        CONSOLE_PrintLine("EMS disabled for PCJr machine");
        return;
    }
    BIOS_ClaimExtendedMemory(true);
    // The stub and the import record stay in the kernel's table area across
    // restarts of the driver.
    DOS_KeptTableParagraphs(ems_stub_segment, 2);
    // Programs that look for the driver read the name at offset 0Ah of the
    // int 67h vector's segment (EMS 4.0, "Testing for the presence of the EMM").
    static constexpr char NAME[] = "EMMXXXX0";
    MEM_WriteFromHost(DOS_Linear(ems_stub_segment, NAME_OFFSET), NAME, sizeof(NAME));
    m_int67_slot = CALLBACK_ReserveSlot();
    CALLBACK_BindAt(m_int67_slot, EMS_ServiceInt67, STUB_IRET,
        (PhysAddress(ems_stub_segment) << 4) + STUB_OFFSET, "Int 67 ems");
    m_saved_int67 = MEM_ReadDword(INT67_VECTOR_ADDRESS);
    MEM_WriteDword(INT67_VECTOR_ADDRESS, FarPtr16Make(ems_stub_segment, STUB_OFFSET));

    m_device = new device_EMM(ems_kind != EMS_BOARD);
    DOS_RegisterDevice(m_device);

    ResetHandles();
    if (MEM_FreePageCount() >= EMS_SYSTEM_GUEST_PAGES) {
        const PageChainId chain = MEM_AllocChain(EMS_SYSTEM_GUEST_PAGES, false);
        if (chain == 0)
            UTIL_FatalError("EMS:System handle memory allocation failure");
        ems_handle_records[0].chain = chain;
        ems_handle_records[0].pages = EMS_SYSTEM_GUEST_PAGES / EMS_GUEST_PAGES_PER_PAGE;
    }
    if (ems_kind == EMS_EMM386) {
        DMA_SetWrapMask(0xFFFFFFFF);
        m_wrap_changed = true;
    }
    // The control area lives in the system handle's first four pages, which
    // the CPU reads as one physical range; without them no VCPI is offered.
    const PageChainId system = ems_handle_records[0].chain;
    if ((ems_kind == EMS_TRUE || ems_kind == EMS_EMM386) && system > 0
        && MEM_ChainSkip(uint32_t(system), 3) == uint32_t(system) + 3)
        VCPI_Setup(uint32_t(system) * MEM_PAGE_SIZE, m_vcpi_pm, m_v86_monitor);
}

EMS::~EMS()
{
    if (ems_kind != EMS_OFF) {
        BIOS_ClaimExtendedMemory(false);
        DOS_UnregisterDevice(m_device); // deletes it
        m_device = nullptr;
        const uint8_t zero[STUB_AREA_BYTES] = {};
        MEM_WriteFromHost(DOS_Linear(ems_stub_segment, 0), zero, sizeof(zero));
        MEM_WriteDword(INT67_VECTOR_ADDRESS, m_saved_int67);
        CALLBACK_ReleaseSlot(m_int67_slot);
        // Every handle's pages go back, so the frame and the regions must not
        // show them any longer.
        for (uint32_t p = 0; p < EMS_FRAME_PAGES; ++p)
            if (ems_frame_slots[p].handle != EMS_UNMAPPED)
                RestoreLowPages(FRAME_LINEAR_PAGE + 4 * p);
        for (uint32_t region = 0; region < EMS_REGIONS; ++region)
            if (ems_region_slots[region].handle != EMS_UNMAPPED)
                RestoreLowPages(region * 4);
        EMS_FlushMappings();
        for (EmsHandleRecord& record : ems_handle_records)
            if (record.pages != EMS_NOT_ALLOCATED && record.chain > 0)
                MEM_FreeChain(record.chain);
        MEM_FreeChain(ems_kept_area_chain);
        ems_kept_area_chain = 0;
        ResetHandles();
        if (vcpi_active) {
            VCPI_Teardown();
            if (cpu_state.protected_mode && (reg_flags & FLAGBIT_VM)) {
                CPU_StoreControlRegister(0, 0);
                CPU_StoreControlRegister(3, 0);
                reg_flags &= ~(FLAGBIT_VM | FLAGBIT_IOPL);
                CPU_LoadIdtRegister(0x03FF, 0);
                CPU_SetCpl(0);
            }
        }
        if (m_wrap_changed)
            DMA_SetWrapMask(0xFFFF);
    }
    vcpi_active = false;
    ems_kind = EMS_OFF;
}

} // namespace

uint8_t EMS_ReadType(Section* section)
{
    const std::string kind = static_cast<Section_prop*>(section)->ReadString("ems");
    if (kind == "true")
        return EMS_TRUE;
    if (kind == "emsboard")
        return EMS_BOARD;
    if (kind == "emm386")
        return EMS_EMM386;
    return EMS_OFF;
}

bool EMS_ValidHandle(uint16_t handle)
{
    return handle < EMS_HANDLES && ems_handle_records[handle].pages != EMS_NOT_ALLOCATED;
}

void EMS_ReleasePages(uint16_t handle)
{
    EmsHandleRecord& record = ems_handle_records[handle];
    if (record.chain <= 0)
        return;
    if (handle == 0 && vcpi_active && ems_kept_area_chain == 0)
        ems_kept_area_chain = record.chain;
    else
        MEM_FreeChain(record.chain);
    record.chain = 0;
}

uint32_t EMS_GuestPage(uint16_t handle, uint16_t logical_page, uint32_t piece)
{
    const PageChainId chain = ems_handle_records[handle].chain;
    return MEM_ChainSkip(uint32_t(chain), uint32_t(logical_page) * 4 + piece);
}

EmsPageSlot& EMS_SlotOfSegment(uint16_t segment)
{
    if (segment >= EMS_FRAME_SEGMENT && segment <= 0xEFFF)
        return ems_frame_slots[(segment - EMS_FRAME_SEGMENT) >> 10];
    return ems_region_slots[segment >> 10];
}

bool EMS_PartialMappable(uint16_t segment)
{
    if (ems_kind != EMS_BOARD)
        return true;
    return (segment >= 0xD000 && segment <= 0xDFFF) || (segment >= 0xA000 && segment <= 0xAFFF)
        || (segment >= EMS_FRAME_SEGMENT && segment <= 0xEFFF);
}

uint8_t EMS_OpenHandle(uint16_t pages, bool zero_allowed, uint16_t& handle)
{
    if (pages == 0 && !zero_allowed)
        return EMS_ZERO_PAGES;
    if (MEM_FreePageCount() / EMS_GUEST_PAGES_PER_PAGE < pages)
        return EMS_NOT_ENOUGH_PAGES;
    uint16_t found = 1;
    while (found < EMS_HANDLES && ems_handle_records[found].pages != EMS_NOT_ALLOCATED)
        ++found;
    if (found == EMS_HANDLES)
        return EMS_NO_HANDLE;
    PageChainId chain = 0;
    if (pages > 0) {
        chain = MEM_AllocChain(uint32_t(pages) * EMS_GUEST_PAGES_PER_PAGE, false);
        if (chain == 0)
            return EMS_NOT_ENOUGH_PAGES;
    }
    ems_handle_records[found].chain = chain;
    ems_handle_records[found].pages = pages;
    handle = found;
    return EMS_OK;
}

uint8_t EMS_MapFramePage(uint16_t physical_page, uint16_t handle, uint16_t logical_page)
{
    if (physical_page >= EMS_FRAME_PAGES)
        return EMS_NOT_MAPPABLE;
    return MapSlot(ems_frame_slots[physical_page], FRAME_LINEAR_PAGE + 4 * physical_page, handle,
        logical_page);
}

uint8_t EMS_MapRegion(uint16_t segment, uint16_t handle, uint16_t logical_page)
{
    if (ems_kind == EMS_BOARD) {
        const uint16_t folded = segment & ~0x4000; // A000h-AFFFh or E000h-EFFFh
        if (folded < 0xA000 || folded > 0xAFFF)
            return EMS_NOT_MAPPABLE;
    }
    return MapSlot(
        EMS_SlotOfSegment(segment), (uint32_t(segment) << 4) / MEM_PAGE_SIZE, handle, logical_page);
}

uint8_t EMS_ReapplyMappings()
{
    for (uint32_t region = 0; region < EMS_REGIONS; ++region) {
        if (region >= FRAME_REGION && region < FRAME_REGION + EMS_FRAME_PAGES)
            continue;
        const EmsPageSlot slot = ems_region_slots[region];
        EMS_MapRegion(uint16_t(region * 1024), slot.handle, slot.page);
    }
    for (uint16_t p = 0; p < EMS_FRAME_PAGES; ++p) {
        const EmsPageSlot slot = ems_frame_slots[p];
        EMS_MapFramePage(p, slot.handle, slot.page);
    }
    return EMS_OK;
}

uint8_t EMS_MoveRegion()
{
    if (reg_al > 1)
        return EMS_UNDEFINED_FUNCTION;
    const bool exchange = reg_al == 1;
    const GuestEmsRegion record(segment_bases[SEG_DS] + reg_si);
    const uint32_t length = record.Length();
    RegionCursor source;
    RegionCursor destination;
    if (const uint8_t code = OpenCursor(record.SourceType(), record.SourceHandle(),
            record.SourceOffset(), record.SourceSegment(), length, source))
        return code;
    if (const uint8_t code = OpenCursor(record.DestType(), record.DestHandle(), record.DestOffset(),
            record.DestSegment(), length, destination))
        return code;
    static uint8_t first[MOVE_PIECE];
    static uint8_t second[MOVE_PIECE];
    for (uint32_t done = 0; done < length; done += MOVE_PIECE) {
        const uint32_t count = std::min(MOVE_PIECE, length - done);
        if (!TransferPiece(source, first, count, false))
            return EMS_LOGICAL_OUT_OF_RANGE;
        if (exchange) {
            if (!TransferPiece(destination, second, count, false)
                || !TransferPiece(source, second, count, true))
                return EMS_LOGICAL_OUT_OF_RANGE;
        }
        if (!TransferPiece(destination, first, count, true))
            return EMS_LOGICAL_OUT_OF_RANGE;
        if (count == MOVE_PIECE) {
            AdvanceCursor(source);
            AdvanceCursor(destination);
        }
    }
    return EMS_OK;
}

void EMS_FlushMappings()
{
    if (!ems_tlb_dirty)
        return;
    ems_tlb_dirty = false;
    PAGING_FlushTlb();
}

uintptr_t EMS_ServiceInt4B()
{
    // Virtual DMA services (int 4Bh AX=81xxh) are not offered.
    if (reg_ah == 0x81) {
        CALLBACK_SetReturnCF(true);
        reg_ax = 0x0001;
    }
    return 0;
}

void EMS_Startup(Section* section)
{
    ems_module = new EMS(section);
    section->RegisterShutdown(EMS_Teardown, true);
}

void EMS_Teardown(Section* /*section*/)
{
    delete ems_module;
    ems_module = nullptr;
}
