// int 67h, the expanded memory manager's functions (EMS 4.0, "Function
// descriptions"), one row per AH; each row answers its status in AH. AH=DEh
// is VCPI (dos/vcpi.h).
#include <algorithm>
#include <cstring>

#include "dos/ems.h"
#include "dos/vcpi.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

namespace {

// The cast wraps the sum inside the segment, as 16-bit addressing does: DI = FFFEh with offset 4
// gives 0002h, not an address past the segment's end.
LinearAddress AtEsDi(uint32_t offset = 0)
{
    return segment_bases[SEG_ES] + uint16_t(reg_di + offset);
}

LinearAddress AtDsSi(uint32_t offset = 0)
{
    return segment_bases[SEG_DS] + uint16_t(reg_si + offset);
}

// A slot takes four guest bytes, the handle word first and the page word at +2. ReadSlot expects
// the same order, so a map that a program was given can be handed back unchanged.
void WriteSlot(LinearAddress at, const EmsPageSlot& slot)
{
    MEM_WriteWord(at, slot.handle);
    MEM_WriteWord(at + 2, slot.page);
}

EmsPageSlot ReadSlot(LinearAddress at)
{
    return EmsPageSlot {MEM_ReadWord(at), MEM_ReadWord(at + 2)};
}

uint8_t GetStatus()
{
    return EMS_OK;
}

uint8_t GetPageFrame()
{
    reg_bx = EMS_FRAME_SEGMENT;
    return EMS_OK;
}

uint8_t GetPageCounts()
{
    reg_dx = uint16_t(MEM_PageCount() / EMS_GUEST_PAGES_PER_PAGE);
    // The cap is applied to the 32-bit count before it is narrowed, so a large count becomes 7FFFh
    // instead of wrapping to a small one.
    reg_bx = uint16_t(std::min<uint32_t>(MEM_FreePageCount() / EMS_GUEST_PAGES_PER_PAGE, 0x7FFF));
    return EMS_OK;
}

uint8_t AllocatePages()
{
    uint16_t handle = 0;
    const uint8_t code = EMS_OpenHandle(reg_bx, false, handle);
    // DX holds the new handle only on success; after a failure the caller's DX is untouched.
    if (code == EMS_OK)
        reg_dx = handle;
    return code;
}

uint8_t MapPage()
{
    return EMS_MapFramePage(reg_al, reg_dx, reg_bx);
}

uint8_t DeallocatePages()
{
    if (!EMS_ValidHandle(reg_dx))
        return EMS_INVALID_HANDLE;
    // The pages go back while the record still holds its old count; the record is marked free only
    // afterwards.
    EMS_ReleasePages(reg_dx);
    EmsHandleRecord& record = ems_handle_records[reg_dx];
    // The saved map and the name are dropped with the pages, so that a later owner of the same
    // handle number finds neither.
    record.map_saved = false;
    std::memset(record.name, 0, sizeof(record.name));
    // The system handle stays allocated, only emptied.
    record.pages = reg_dx == 0 ? 0 : EMS_NOT_ALLOCATED;
    return EMS_OK;
}

uint8_t GetVersion()
{
    reg_al = 0x40; // 4.0
    return EMS_OK;
}

// Each handle has room for one saved map. A second save answers EMS_MAP_SAVED until RestorePageMap
// or DeallocatePages clears the flag. Handle 0 is let through without the validity check.
uint8_t SavePageMap()
{
    if (reg_dx != 0 && !EMS_ValidHandle(reg_dx))
        return EMS_INVALID_HANDLE;
    EmsHandleRecord& record = ems_handle_records[reg_dx];
    if (record.map_saved)
        return EMS_MAP_SAVED;
    std::memcpy(record.saved_map, ems_frame_slots, sizeof(ems_frame_slots));
    record.map_saved = true;
    return EMS_OK;
}

uint8_t RestorePageMap()
{
    if (reg_dx != 0 && !EMS_ValidHandle(reg_dx))
        return EMS_INVALID_HANDLE;
    EmsHandleRecord& record = ems_handle_records[reg_dx];
    if (!record.map_saved)
        return EMS_NO_MAP_SAVED;
    // A restore uses up the saved map: the flag is cleared before the mappings are reapplied, so a
    // second restore without a new save answers EMS_NO_MAP_SAVED.
    record.map_saved = false;
    std::memcpy(ems_frame_slots, record.saved_map, sizeof(ems_frame_slots));
    // The copy above changes only the slot table. This call makes the mappings follow it, and its
    // status becomes the answer.
    return EMS_ReapplyMappings();
}

uint8_t GetHandleCount()
{
    uint16_t count = 0;
    // A handle that owns zero pages still counts, because only EMS_NOT_ALLOCATED marks a free
    // record.
    for (const EmsHandleRecord& record : ems_handle_records)
        count += record.pages != EMS_NOT_ALLOCATED ? 1 : 0;
    reg_bx = count;
    return EMS_OK;
}

uint8_t GetHandlePages()
{
    if (!EMS_ValidHandle(reg_dx))
        return EMS_INVALID_HANDLE;
    reg_bx = ems_handle_records[reg_dx].pages;
    return EMS_OK;
}

uint8_t GetAllHandlePages()
{
    uint16_t entries = 0;
    for (uint16_t handle = 0; handle < EMS_HANDLES; ++handle) {
        if (!EMS_ValidHandle(handle))
            continue;
        // The offset follows the number of entries written, not the handle, so unused handles
        // leave no gaps: with handles 0 and 3 valid, their entries start at offsets 0 and 4.
        MEM_WriteWord(AtEsDi(entries * 4), handle);
        MEM_WriteWord(AtEsDi(entries * 4 + 2), ems_handle_records[handle].pages);
        ++entries;
    }
    reg_bx = entries;
    return EMS_OK;
}

uint8_t PageMap()
{
    switch (reg_al) {
    case 0x00:
    case 0x02:
        for (uint32_t p = 0; p < EMS_FRAME_PAGES; ++p)
            WriteSlot(AtEsDi(p * 4), ems_frame_slots[p]);
        if (reg_al == 0x00)
            return EMS_OK;
        // Subfunction 02h goes on to the set. The old map is stored completely before the first
        // new slot is read, so the caller gets the map as it was before the change.
        [[fallthrough]];
    case 0x01:
        for (uint32_t p = 0; p < EMS_FRAME_PAGES; ++p)
            ems_frame_slots[p] = ReadSlot(AtDsSi(p * 4));
        return EMS_ReapplyMappings();
    case 0x03:
        // Four slots of four bytes make 10h. Writing all of AX does no harm, since
        // EMS_ServiceInt67 puts the status into AH afterwards.
        reg_ax = 0x0010; // the size of a page map
        return EMS_OK;
    default:
        return EMS_INVALID_SUBFUNCTION;
    }
}

uint8_t PartialPageMap()
{
    switch (reg_al) {
    // The list at DS:SI is a count word and one segment word per entry. The result at ES:DI is the
    // count and six bytes per entry: segment, handle, page. For i = 1 the segment is read at
    // offset 4 and written at 8, and its slot goes to 10.
    case 0x00: {
        const uint16_t count = MEM_ReadWord(AtDsSi());
        MEM_WriteWord(AtEsDi(), count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t segment = MEM_ReadWord(AtDsSi(2 + 2 * i));
            if (!EMS_PartialMappable(segment))
                return EMS_NOT_MAPPABLE;
            MEM_WriteWord(AtEsDi(2 + 6 * i), segment);
            WriteSlot(AtEsDi(4 + 6 * i), EMS_SlotOfSegment(segment));
        }
        return EMS_OK;
    }
    case 0x01: {
        const uint16_t count = MEM_ReadWord(AtDsSi());
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t segment = MEM_ReadWord(AtDsSi(2 + 6 * i));
            if (!EMS_PartialMappable(segment))
                return EMS_NOT_MAPPABLE;
            // EMS_SlotOfSegment yields a reference, so this assignment changes the slot itself;
            // the mappings follow after the loop.
            EMS_SlotOfSegment(segment) = ReadSlot(AtDsSi(4 + 6 * i));
        }
        return EMS_ReapplyMappings();
    }
    case 0x02:
        // Six bytes per entry plus the count word: BX = 4 gives 26 (1Ah).
        reg_al = uint8_t(reg_bx * 6 + 2);
        return EMS_OK;
    default:
        return EMS_UNDEFINED_FUNCTION;
    }
}

// Each pair at DS:SI is a logical page and then its target, which is a physical page number for AL
// = 0 and a segment for AL = 1. The first failure ends the loop and leaves the earlier pairs
// mapped. CX = 0 maps nothing and succeeds.
uint8_t MapMultiplePages()
{
    if (reg_al > 1)
        return EMS_INVALID_SUBFUNCTION;
    for (uint32_t i = 0; i < reg_cx; ++i) {
        const uint16_t logical = MEM_ReadWord(AtDsSi(4 * i));
        const uint16_t target = MEM_ReadWord(AtDsSi(4 * i + 2));
        const uint8_t code = reg_al == 0 ? EMS_MapFramePage(target, reg_dx, logical)
                                         : EMS_MapRegion(target, reg_dx, logical);
        if (code != EMS_OK)
            return code;
    }
    return EMS_OK;
}

uint8_t ReallocatePages()
{
    if (!EMS_ValidHandle(reg_dx))
        return EMS_INVALID_HANDLE;
    EmsHandleRecord& record = ems_handle_records[reg_dx];
    const uint32_t guest_pages = uint32_t(reg_bx) * EMS_GUEST_PAGES_PER_PAGE;
    // There are three cases: a handle with memory shrinks to nothing, has its chain resized, or,
    // having no memory yet, gets a new chain. Zero pages for an already empty handle matches none
    // of them and just stores the count.
    if (record.pages > 0 && record.chain > 0 && guest_pages == 0) {
        EMS_ReleasePages(reg_dx);
    } else if (record.pages > 0 && record.chain > 0) {
        // The resize works on a copy because it may change the chain's id; the record takes the
        // new id only on success.
        PageChainId chain = record.chain;
        if (!MEM_ResizeChain(chain, guest_pages, false))
            return EMS_NOT_ENOUGH_PAGES;
        record.chain = chain;
    } else if (guest_pages > 0) {
        const PageChainId chain = MEM_AllocChain(guest_pages, false);
        if (chain == 0)
            return EMS_NOT_ENOUGH_PAGES;
        record.chain = chain;
    }
    // This is reached only when the memory is in place, so a failed request keeps the old page
    // count.
    record.pages = reg_bx;
    return EMS_OK;
}

uint8_t HandleName()
{
    if (reg_al > 1)
        return EMS_INVALID_SUBFUNCTION;
    if (!EMS_ValidHandle(reg_dx))
        return EMS_INVALID_HANDLE;
    EmsHandleRecord& record = ems_handle_records[reg_dx];
    if (reg_al == 0x00) {
        MEM_WriteFromHost(AtEsDi(), record.name, sizeof(record.name));
        return EMS_OK;
    }
    MEM_ReadToHost(AtDsSi(), record.name, sizeof(record.name));
    return EMS_OK;
}

uint8_t HandleDirectory()
{
    switch (reg_al) {
    case 0x00: {
        uint8_t entries = 0;
        for (uint16_t handle = 0; handle < EMS_HANDLES; ++handle) {
            if (!EMS_ValidHandle(handle))
                continue;
            // An entry is ten bytes, the handle word and eight name bytes, so the third one starts
            // at offset 20.
            MEM_WriteWord(AtEsDi(entries * 10), handle);
            MEM_WriteFromHost(AtEsDi(entries * 10 + 2), ems_handle_records[handle].name, 8);
            ++entries;
        }
        reg_al = entries;
        return EMS_OK;
    }
    case 0x01: {
        // The ninth byte leaves room for a terminator after a full eight-character name. The
        // comparison stops at eight because a stored name need not have one.
        char wanted[9] = {};
        MEM_ReadStringToHost(AtDsSi(), wanted, sizeof(wanted));
        for (uint16_t handle = 0; handle < EMS_HANDLES; ++handle) {
            if (!EMS_ValidHandle(handle))
                continue;
            if (std::strncmp(
                    reinterpret_cast<const char*>(ems_handle_records[handle].name), wanted, 8)
                == 0) {
                reg_dx = handle;
                return EMS_OK;
            }
        }
        return EMS_NAME_NOT_FOUND;
    }
    case 0x02:
        reg_bx = EMS_HANDLES;
        return EMS_OK;
    default:
        return EMS_INVALID_SUBFUNCTION;
    }
}

uint8_t MappableAddresses()
{
    if (reg_al == 0x00) {
        for (uint16_t p = 0; p < EMS_FRAME_PAGES; ++p) {
            // Frame pages lie 400h paragraphs, or 16 KB, apart, so page 2 is at the frame segment
            // plus 800h.
            MEM_WriteWord(AtEsDi(4 * p), uint16_t(EMS_FRAME_SEGMENT + 0x400 * p));
            MEM_WriteWord(AtEsDi(4 * p + 2), p);
        }
    }
    // CX is set for other values of AL too, so a caller can get the count without the array.
    reg_cx = EMS_FRAME_PAGES;
    return EMS_OK;
}

// Subfunctions 0 and 1 are handled alike. The difference from AllocatePages is the true passed to
// EMS_OpenHandle, which lets a request for zero pages through.
uint8_t AllocateStandardOrRaw()
{
    if (reg_al > 1)
        return EMS_INVALID_SUBFUNCTION;
    uint16_t handle = 0;
    const uint8_t code = EMS_OpenHandle(reg_bx, true, handle);
    if (code == EMS_OK)
        reg_dx = handle;
    return code;
}

// Handlers take their arguments from the guest registers and put results there; only the status is
// returned.
struct EmsService {
    uint8_t function;
    uint8_t (*handler)();
};

constexpr EmsService EMS_SERVICES[] = {
    {0x40, GetStatus},             // -> status
    {0x41, GetPageFrame},          // -> BX frame segment
    {0x42, GetPageCounts},         // -> BX free pages, DX all pages
    {0x43, AllocatePages},         // BX pages -> DX handle
    {0x44, MapPage},               // AL physical page, BX logical page, DX handle
    {0x45, DeallocatePages},       // DX handle
    {0x46, GetVersion},            // -> AL version
    {0x47, SavePageMap},           // DX handle
    {0x48, RestorePageMap},        // DX handle
    {0x4B, GetHandleCount},        // -> BX handles
    {0x4C, GetHandlePages},        // DX handle -> BX pages
    {0x4D, GetAllHandlePages},     // ES:DI buffer -> BX entries
    {0x4E, PageMap},               // AL 0 get, 1 set, 2 both, 3 size
    {0x4F, PartialPageMap},        // AL 0 get, 1 set, 2 size
    {0x50, MapMultiplePages},      // AL 0 by number, 1 by segment; CX pairs at DS:SI
    {0x51, ReallocatePages},       // DX handle, BX pages
    {0x53, HandleName},            // AL 0 get to ES:DI, 1 set from DS:SI
    {0x54, HandleDirectory},       // AL 0 directory, 1 search, 2 total handles
    {0x57, EMS_MoveRegion},        // AL 0 move, 1 exchange; DS:SI region record
    {0x58, MappableAddresses},     // AL 0 array to ES:DI; -> CX entries
    {0x5A, AllocateStandardOrRaw}, // BX pages (0 allowed) -> DX handle
    {0xDE, VCPI_ServiceInt67},     // VCPI, AL function
};

} // namespace

uintptr_t EMS_ServiceInt67()
{
    uint8_t status = EMS_UNDEFINED_FUNCTION;
    for (const EmsService& service : EMS_SERVICES) {
        if (service.function == reg_ah) {
            status = service.handler();
            // The search must end here, because a handler may have changed AH, as PageMap does for
            // its size request.
            break;
        }
    }
    // This runs after failures too, since MapMultiplePages can return an error with some pairs
    // already mapped.
    EMS_FlushMappings();
    reg_ah = status;
    return 0;
}
