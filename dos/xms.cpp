// The XMS driver, after the eXtended Memory Specification 3.00 (Microsoft,
// Lotus, Intel, AST, 1991). Extended memory is the RAM above the first
// megabyte plus 64 KB, handed out as contiguous page chains by the memory
// module, so a block's address is its first page times 4096. Upper memory
// blocks are DOS memory control blocks above the video area, built by the
// kernel at start-up and allocated with the kernel's own allocator.
//
// A move reaches a block's pages physically, whatever paging the guest has
// on, and conventional memory (handle 0) through the CPU's current
// translation, as a driver called from virtual-8086 mode under a memory
// manager sees both.
//
// Not emulated: the high memory area (functions 01h and 02h always answer
// 90h).
#include "dos/xms.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bios/bios.h"
#include "config/section.h"
#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/dos_tables.h"
#include "dos/ems.h"
#include "dos/guest_record.h"
#include "dos/list_of_lists.h"
#include "dos/multiplex.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/io_ports.h"

XmsHandleSlot xms_handle_table[XMS_HANDLES];
FarPtr16 xms_entry_farptr = 0;

namespace {

constexpr uint16_t NO_UMB_CHAIN = 0xFFFF;
constexpr uint8_t PORT92_A20 = 0x02;
constexpr uint8_t LOCK_LIMIT = 255;
constexpr uint32_t MOVE_PIECE = MEM_PAGE_SIZE;
// D000h-EFFFh, above the kernel's tables: upper memory blocks or the EMS frame.
constexpr uint32_t UPPER_FREE_FIRST_PAGE = (DOS_TABLE_AREA_LAST + 1) >> 8;
constexpr uint32_t UPPER_FREE_PAGES = 0x20;

// The move record of function 0Bh (XMS 3.0, "Move Extended Memory Block").
struct [[gnu::packed]] XmsMoveLayout {
    uint32_t length;
    uint16_t source_handle;
    uint32_t source_offset; // handle 0: a real-mode far pointer, segment high
    uint16_t dest_handle;
    uint32_t dest_offset;
};
static_assert(sizeof(XmsMoveLayout) == 16);
static_assert(offsetof(XmsMoveLayout, source_handle) == 0x04
    && offsetof(XmsMoveLayout, source_offset) == 0x06);
static_assert(
    offsetof(XmsMoveLayout, dest_handle) == 0x0A && offsetof(XmsMoveLayout, dest_offset) == 0x0C);

class GuestXmsMove : public GuestRecordView {
public:
    using GuestRecordView::GuestRecordView;
    uint32_t Length() const { return Get(GUEST_FIELD(XmsMoveLayout, length)); }
    uint16_t SourceHandle() const { return Get(GUEST_FIELD(XmsMoveLayout, source_handle)); }
    uint32_t SourceOffset() const { return Get(GUEST_FIELD(XmsMoveLayout, source_offset)); }
    uint16_t DestHandle() const { return Get(GUEST_FIELD(XmsMoveLayout, dest_handle)); }
    uint32_t DestOffset() const { return Get(GUEST_FIELD(XmsMoveLayout, dest_offset)); }
};

class XMS final : public Module_base {
public:
    explicit XMS(Section* section);
    ~XMS() override;

private:
    CallbackHolder m_entry;
    bool m_open_upper = false; // D000h-EFFFh shown as open bus
};

XMS* xms_module = nullptr;
bool xms_umb_enabled = false;

// The A20 owners (XMS 3.0, functions 03h-06h): the line is enabled while the
// global enable is in force or any local enable has not been cancelled.
bool xms_a20_global = false;
uint32_t xms_a20_local = 0;

bool ValidHandle(uint16_t handle)
{
    return handle > 0 && handle < XMS_HANDLES && !xms_handle_table[handle].free;
}

uint64_t PagesForKb(uint32_t size_kb)
{
    return (uint64_t(size_kb) + 3) / 4;
}

// A size in KB no run of RAM can hold; with it the chain functions are not
// asked at all.
bool BeyondRam(uint32_t size_kb)
{
    return PagesForKb(size_kb) > MEM_PageCount();
}

LinearAddress BlockAddress(const XmsHandleSlot& slot)
{
    return LinearAddress(slot.chain) * MEM_PAGE_SIZE;
}

void Succeed()
{
    reg_ax = 1;
    reg_bl = 0;
}

void Fail(uint8_t code)
{
    reg_ax = 0;
    reg_bl = code;
}

// One side of a move: conventional memory at a linear address (handle 0), or
// a block's bytes in the host's RAM array.
struct MoveSide {
    LinearAddress address = 0;
    uint8_t* block = nullptr;
};

uint8_t OpenMoveSide(uint16_t handle, uint32_t offset, uint32_t length, uint8_t bad_handle,
    uint8_t bad_offset, MoveSide& side)
{
    if (handle == 0) {
        side.address = FarPtr16Linear(offset);
        // A range past the end of RAM would only read open bus for seconds.
        if (uint64_t(side.address) + length > MEM_PageCount() * MEM_PAGE_SIZE)
            return XMS_INVALID_LENGTH;
        return 0;
    }
    if (handle >= XMS_HANDLES || xms_handle_table[handle].free)
        return bad_handle;
    const XmsHandleSlot& slot = xms_handle_table[handle];
    const uint64_t size = uint64_t(slot.size_kb) * 1024;
    if (offset >= size)
        return bad_offset;
    if (size - offset < length)
        return XMS_INVALID_LENGTH;
    // Blocks are contiguous runs of RAM pages.
    side.block = MEM_HostRange(uint64_t(BlockAddress(slot)) + offset, length);
    return side.block || length == 0 ? 0 : bad_handle;
}

void ReadSide(const MoveSide& side, uint32_t at, uint8_t* bytes, uint32_t count)
{
    if (side.block)
        std::memcpy(bytes, side.block + at, count);
    else
        MEM_ReadToHost(side.address + at, bytes, count);
}

void WriteSide(const MoveSide& side, uint32_t at, const uint8_t* bytes, uint32_t count)
{
    if (!side.block) {
        MEM_WriteFromHost(side.address + at, bytes, count);
        return;
    }
    std::memcpy(side.block + at, bytes, count);
    MEM_HostWroteRange(uint64_t(side.block + at - MEM_HostBase()), count);
}

// Copies in pieces through a host buffer, from the end when the destination
// lies above the source, so overlapping moves keep their bytes either way
// (XMS 3.0 promises forward moves of overlapping ranges).
void CopyBetween(const MoveSide& destination, const MoveSide& source, uint32_t length)
{
    const bool backwards = (destination.block && source.block && destination.block > source.block)
        || (!destination.block && !source.block && destination.address > source.address);
    uint8_t piece[MOVE_PIECE];
    for (uint32_t done = 0; done < length;) {
        const uint32_t count = std::min<uint32_t>(MOVE_PIECE, length - done);
        const uint32_t at = backwards ? length - done - count : done;
        ReadSide(source, at, piece, count);
        WriteSide(destination, at, piece, count);
        done += count;
    }
}

// The driver entry's functions, one row each (XMS 3.0, "The Programming API").
void GetVersion()
{
    reg_ax = 0x0300; // XMS 3.00
    reg_bx = 0x0301; // driver revision
    reg_dx = 0x0000; // no HMA
}

void NoHma()
{
    Fail(XMS_NO_HMA);
}

// Switches the line to what its owners want now.
void ApplyA20()
{
    XMS_SwitchA20(xms_a20_global || xms_a20_local > 0);
}

void GlobalEnableA20()
{
    xms_a20_global = true;
    ApplyA20();
    Succeed();
}

void GlobalDisableA20()
{
    xms_a20_global = false;
    ApplyA20();
    if (xms_a20_local > 0)
        Fail(XMS_A20_STILL_ENABLED);
    else
        Succeed();
}

void LocalEnableA20()
{
    if (xms_a20_local < UINT32_MAX)
        ++xms_a20_local;
    ApplyA20();
    Succeed();
}

void LocalDisableA20()
{
    if (xms_a20_local > 0)
        --xms_a20_local;
    ApplyA20();
    if (xms_a20_global || xms_a20_local > 0)
        Fail(XMS_A20_STILL_ENABLED);
    else
        Succeed();
}

void QueryA20()
{
    reg_ax = (IO_PortReadByte(0x92) & PORT92_A20) ? 1 : 0;
    reg_bl = 0;
}

// The 16-bit functions report at most FFFFh KB (XMS 3.0: 64 MB and more is
// reported through 88h).
uint16_t Saturated16(uint32_t kb)
{
    return uint16_t(std::min<uint32_t>(kb, 0xFFFF));
}

void QueryFree()
{
    uint32_t largest = 0;
    uint32_t total = 0;
    reg_bl = XMS_CountFreeKb(largest, total);
    reg_ax = Saturated16(largest);
    reg_dx = Saturated16(total);
}

void AllocateKb(uint32_t size_kb)
{
    uint16_t handle = 0;
    if (const uint8_t code = XMS_TakeBlock(size_kb, handle)) {
        Fail(code);
        reg_dx = 0;
        return;
    }
    Succeed();
    reg_dx = handle;
}

void Allocate()
{
    AllocateKb(reg_dx);
}

void FreeBlock()
{
    if (!ValidHandle(reg_dx)) {
        Fail(XMS_INVALID_HANDLE);
        return;
    }
    // A locked block may be the target of a transfer still going on.
    if (xms_handle_table[reg_dx].locks > 0) {
        Fail(XMS_BLOCK_LOCKED);
        return;
    }
    XMS_DropHandle(reg_dx);
    Succeed();
}

void MoveBlock()
{
    if (const uint8_t code = XMS_CopyBlock(segment_bases[SEG_DS] + reg_si)) {
        Fail(code);
        return;
    }
    reg_ax = 1;
}

void LockBlock()
{
    if (!ValidHandle(reg_dx)) {
        Fail(XMS_INVALID_HANDLE);
        return;
    }
    XmsHandleSlot& slot = xms_handle_table[reg_dx];
    if (slot.locks < LOCK_LIMIT)
        ++slot.locks;
    const LinearAddress address = BlockAddress(slot);
    reg_ax = 1;
    reg_dx = uint16_t(address >> 16);
    reg_bx = uint16_t(address);
}

void UnlockBlock()
{
    if (!ValidHandle(reg_dx)) {
        Fail(XMS_INVALID_HANDLE);
        return;
    }
    XmsHandleSlot& slot = xms_handle_table[reg_dx];
    if (slot.locks == 0) {
        Fail(XMS_BLOCK_NOT_LOCKED);
        return;
    }
    --slot.locks;
    Succeed();
}

void HandleInformation()
{
    uint8_t locks = 0;
    uint16_t free_handles = 0;
    uint32_t size_kb = 0;
    if (const uint8_t code = XMS_DescribeHandle(reg_dx, locks, free_handles, size_kb)) {
        Fail(code);
        return;
    }
    reg_ax = 1;
    reg_bh = locks;
    reg_bl = uint8_t(free_handles);
    reg_dx = Saturated16(size_kb);
}

void ResizeKb(uint32_t size_kb)
{
    if (const uint8_t code = XMS_ResizeBlock(reg_dx, size_kb)) {
        Fail(code);
        return;
    }
    Succeed();
}

void ResizeBlock()
{
    ResizeKb(reg_bx);
}

void RequestUmb()
{
    if (!xms_umb_enabled) {
        Fail(XMS_NOT_IMPLEMENTED);
        return;
    }
    if (!DOS_UpperMemoryExists()) {
        Fail(XMS_NO_UMB);
        reg_dx = 0;
        return;
    }
    const uint8_t linked = dos_list_of_lists.GetUmbLinkState() & 1;
    if (!linked)
        DOS_SetUmbLink(1);
    const uint16_t strategy = DOS_QueryAllocStrategy();
    DOS_ChangeAllocStrategy(DOS_ALLOC_UMB_ONLY | DOS_FIT_FIRST);
    uint16_t segment = 0;
    uint16_t paragraphs = reg_dx;
    const bool taken = DOS_AllocateBlock(segment, paragraphs);
    if ((dos_list_of_lists.GetUmbLinkState() & 1) != linked)
        DOS_SetUmbLink(linked);
    DOS_ChangeAllocStrategy(strategy);
    if (taken) {
        reg_ax = 1;
        reg_bx = segment;
        return;
    }
    Fail(paragraphs ? XMS_UMB_SMALLER : XMS_NO_UMB);
    reg_dx = paragraphs;
}

void ReleaseUmb()
{
    if (!xms_umb_enabled) {
        Fail(XMS_NOT_IMPLEMENTED);
        return;
    }
    if (!DOS_UpperMemoryExists()) {
        Fail(XMS_NO_UMB);
        return;
    }
    if (!DOS_IsUpperBlock(reg_dx) || !DOS_FreeBlock(reg_dx)) {
        Fail(XMS_INVALID_UMB);
        return;
    }
    reg_ax = 1;
}

void QueryAnyFree()
{
    uint32_t largest = 0;
    uint32_t total = 0;
    reg_bl = XMS_CountFreeKb(largest, total);
    reg_eax = largest;
    reg_edx = total;
    reg_ecx = uint32_t(MEM_PageCount() * MEM_PAGE_SIZE - 1); // the highest address
}

void AllocateAny()
{
    AllocateKb(reg_edx);
}

void AnyHandleInformation()
{
    uint8_t locks = 0;
    uint16_t free_handles = 0;
    uint32_t size_kb = 0;
    if (const uint8_t code = XMS_DescribeHandle(reg_dx, locks, free_handles, size_kb)) {
        Fail(code);
        return;
    }
    reg_ax = 1;
    reg_bh = locks;
    reg_cx = free_handles;
    reg_edx = size_kb;
}

void ResizeAnyBlock()
{
    ResizeKb(reg_ebx);
}

struct XmsService {
    uint8_t function;
    void (*handler)();
};

constexpr XmsService XMS_SERVICES[] = {
    {0x00, GetVersion},           // -> AX version, BX revision, DX HMA present
    {0x01, NoHma},                // request HMA
    {0x02, NoHma},                // release HMA
    {0x03, GlobalEnableA20},      // global enable A20
    {0x04, GlobalDisableA20},     // global disable A20; 94h while a local enable remains
    {0x05, LocalEnableA20},       // local enable A20, counted
    {0x06, LocalDisableA20},      // local disable A20; 94h while the line stays enabled
    {0x07, QueryA20},             // -> AX 1 when open
    {0x08, QueryFree},            // -> AX largest KB, DX total KB
    {0x09, Allocate},             // DX KB -> DX handle
    {0x0A, FreeBlock},            // DX handle
    {0x0B, MoveBlock},            // DS:SI move record
    {0x0C, LockBlock},            // DX handle -> DX:BX address
    {0x0D, UnlockBlock},          // DX handle
    {0x0E, HandleInformation},    // DX handle -> BH locks, BL free handles, DX KB
    {0x0F, ResizeBlock},          // DX handle, BX KB
    {0x10, RequestUmb},           // DX paragraphs -> BX segment
    {0x11, ReleaseUmb},           // DX segment
    {0x88, QueryAnyFree},         // -> EAX largest KB, EDX total KB, ECX highest address
    {0x89, AllocateAny},          // EDX KB -> DX handle
    {0x8E, AnyHandleInformation}, // DX handle -> BH locks, CX free handles, EDX KB
    {0x8F, ResizeAnyBlock},       // DX handle, EBX KB
};

XMS::XMS(Section* section)
    : Module_base(section)
{
    xms_umb_enabled = false;
    xms_a20_global = false;
    xms_a20_local = 0;
    auto* props = static_cast<Section_prop*>(section);
    // Without upper memory blocks and without an EMS page frame nothing of
    // the kernel's lies above its tables at CA00h-CFFFh, so D000h-EFFFh reads
    // as a PC's unused upper memory does, and a memory manager loaded later
    // finds the range free for its own frame and blocks.
    m_open_upper
        = !(props->ReadBool("xms") && props->ReadBool("umb")) && EMS_ReadType(section) == 0;
    if (m_open_upper)
        MEM_SetOpenBus(UPPER_FREE_FIRST_PAGE, UPPER_FREE_PAGES, true);
    if (!props->ReadBool("xms"))
        return;
    BIOS_ClaimExtendedMemory(true);
    DOS_InstallMultiplexHandler(XMS_ServiceMultiplex);
    // One paragraph for the driver's whole run, however often it restarts.
    static uint16_t kept_stub_segment = 0;
    const uint16_t stub_segment = DOS_KeptTableParagraphs(kept_stub_segment, 1);
    xms_entry_farptr = FarPtr16Make(uint16_t(stub_segment - 1), 0x0010);
    m_entry.BindAt(
        XMS_ServiceCall, STUB_HOOKABLE_RETF, PhysAddress(stub_segment) << 4, "XMS Handler");
    for (XmsHandleSlot& slot : xms_handle_table)
        slot = XmsHandleSlot {};
    xms_handle_table[0].free = false;
    xms_umb_enabled = props->ReadBool("umb");
    DOS_CreateUpperMemoryChain(xms_umb_enabled, EMS_ReadType(section) != 0);
}

XMS::~XMS()
{
    if (m_open_upper)
        MEM_SetOpenBus(UPPER_FREE_FIRST_PAGE, UPPER_FREE_PAGES, false);
    // Unlinked first, so that the conventional chain ends below the video
    // area again before the upper blocks stop being announced.
    if (dos_list_of_lists.GetUmbLinkState() & 1)
        DOS_SetUmbLink(0);
    dos_list_of_lists.SetUmbChainStart(NO_UMB_CHAIN);
    if (xms_umb_enabled) {
        dos_list_of_lists.SetUmbLinkState(0);
        xms_umb_enabled = false;
    }
    // The setting as it stood when the module was built: a change through
    // the configuration runs the shut-downs before the new value is applied.
    if (static_cast<Section_prop*>(m_section)->ReadBool("xms")) {
        BIOS_ClaimExtendedMemory(false);
        DOS_RemoveMultiplexHandler(XMS_ServiceMultiplex);
        for (uint16_t handle = 1; handle < XMS_HANDLES; ++handle)
            if (!xms_handle_table[handle].free)
                XMS_DropHandle(handle);
    }
}

} // namespace

bool XMS_ServiceMultiplex()
{
    switch (reg_ax) {
    case 0x4300: // installation check
        reg_al = 0x80;
        return true;
    case 0x4310: // driver entry
        reg_bx = FarPtr16Offset(xms_entry_farptr);
        CPU_LoadRealModeDataSegment(SEG_ES, FarPtr16Segment(xms_entry_farptr));
        return true;
    default:
        return false;
    }
}

uintptr_t XMS_ServiceCall()
{
    for (const XmsService& service : XMS_SERVICES) {
        if (service.function == reg_ah) {
            service.handler();
            return 0;
        }
    }
    Fail(XMS_NOT_IMPLEMENTED);
    return 0;
}

uint8_t XMS_TakeBlock(uint32_t size_kb, uint16_t& handle)
{
    uint16_t found = 1;
    while (found < XMS_HANDLES && !xms_handle_table[found].free)
        ++found;
    if (found == XMS_HANDLES)
        return XMS_OUT_OF_HANDLES;
    if (BeyondRam(size_kb))
        return XMS_OUT_OF_MEMORY;
    PageChainId chain = 0;
    if (size_kb > 0) {
        chain = MEM_AllocChain(uint32_t(PagesForKb(size_kb)), true);
        if (chain == 0)
            return XMS_OUT_OF_MEMORY;
    } else {
        // Owns nothing; a lock reports where a block would begin.
        chain = PageChainId(MEM_BestFreePage());
    }
    xms_handle_table[found] = XmsHandleSlot {size_kb, chain, 0, false};
    handle = found;
    return 0;
}

uint8_t XMS_CopyBlock(LinearAddress record_address)
{
    const GuestXmsMove record(record_address);
    const uint32_t length = record.Length();
    // XMS 3.0, function 0Bh: the length must be even.
    if (length & 1)
        return XMS_INVALID_LENGTH;
    MoveSide source;
    MoveSide destination;
    if (const uint8_t code = OpenMoveSide(record.SourceHandle(), record.SourceOffset(), length,
            XMS_INVALID_SOURCE_HANDLE, XMS_INVALID_SOURCE_OFFSET, source))
        return code;
    if (const uint8_t code = OpenMoveSide(record.DestHandle(), record.DestOffset(), length,
            XMS_INVALID_DEST_HANDLE, XMS_INVALID_DEST_OFFSET, destination))
        return code;
    CopyBetween(destination, source, length);
    return 0;
}

uint8_t XMS_ResizeBlock(uint16_t handle, uint32_t size_kb)
{
    if (!ValidHandle(handle))
        return XMS_INVALID_HANDLE;
    XmsHandleSlot& slot = xms_handle_table[handle];
    if (slot.locks > 0)
        return XMS_BLOCK_LOCKED;
    if (BeyondRam(size_kb))
        return XMS_OUT_OF_MEMORY;
    PageChainId chain = slot.size_kb > 0 ? slot.chain : -1; // a zero-size block owns no chain
    if (!MEM_ResizeChain(chain, uint32_t(PagesForKb(size_kb)), true))
        return XMS_OUT_OF_MEMORY;
    slot.chain = size_kb > 0 ? chain : PageChainId(MEM_BestFreePage());
    slot.size_kb = size_kb;
    return 0;
}

uint8_t XMS_CountFreeKb(uint32_t& largest_kb, uint32_t& total_kb)
{
    largest_kb = MEM_LargestFreeRun() * 4;
    total_kb = MEM_FreePageCount() * 4;
    return MEM_FreePageCount() == 0 ? XMS_OUT_OF_MEMORY : 0;
}

uint8_t XMS_DescribeHandle(
    uint16_t handle, uint8_t& locks, uint16_t& free_handles, uint32_t& size_kb)
{
    if (!ValidHandle(handle))
        return XMS_INVALID_HANDLE;
    free_handles = 0;
    for (uint16_t other = 1; other < XMS_HANDLES; ++other)
        free_handles += xms_handle_table[other].free ? 1 : 0;
    locks = xms_handle_table[handle].locks;
    size_kb = xms_handle_table[handle].size_kb;
    return 0;
}

uint8_t XMS_DropHandle(uint16_t handle)
{
    XmsHandleSlot& slot = xms_handle_table[handle];
    if (slot.size_kb > 0)
        MEM_FreeChain(slot.chain);
    slot = XmsHandleSlot {};
    return 0;
}

uint8_t XMS_SwitchA20(bool open)
{
    const uint8_t value = IO_PortReadByte(0x92);
    IO_PortWriteByte(0x92, open ? uint8_t(value | PORT92_A20) : uint8_t(value & ~PORT92_A20));
    return 0;
}

void XMS_Startup(Section* section)
{
    xms_module = new XMS(section);
    section->RegisterShutdown(XMS_Teardown, true);
}

void XMS_Teardown(Section* /*section*/)
{
    delete xms_module;
    xms_module = nullptr;
}
