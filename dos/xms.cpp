// The XMS driver, after the eXtended Memory Specification 3.00 (Microsoft,
// Lotus, Intel, AST, 1991). Extended memory is the RAM above the first
// megabyte plus 64 KB, handed out as contiguous page chains by the memory
// module, so a block's address is its first page times 4096. Upper memory
// blocks are DOS memory control blocks above the video area, built by the
// kernel at start-up and allocated with the kernel's own allocator.
//
// Not emulated: the high memory area (functions 01h and 02h always answer
// 90h), and the nesting count of local A20 enables (the last call wins).
#include "dos/xms.h"

#include <cstddef>

#include "bios/bios.h"
#include "config/section.h"
#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/dos_tables.h"
#include "dos/ems.h"
#include "dos/guest_record.h"
#include "dos/list_of_lists.h"
#include "dos/multiplex.h"
#include "frontend/console.h"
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
};

XMS* xms_module = nullptr;
bool xms_umb_enabled = false;

bool ValidHandle(uint16_t handle)
{
    return handle > 0 && handle < XMS_HANDLES && !xms_handle_table[handle].free;
}

uint32_t PagesForKb(uint32_t size_kb)
{
    return (size_kb + 3) / 4;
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

// One side of a move: the linear address of `length` bytes at `offset` of the
// handle's block, or of conventional memory for handle 0.
uint8_t MoveSide(uint16_t handle, uint32_t offset, uint32_t length, uint8_t bad_handle,
    uint8_t bad_offset, LinearAddress& address)
{
    if (handle == 0) {
        address = FarPtr16Linear(offset);
        // A range past the end of RAM would only read open bus for seconds.
        if (uint64_t(address) + length > MEM_PageCount() * MEM_PAGE_SIZE)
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
    address = BlockAddress(slot) + offset;
    return 0;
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

void EnableA20()
{
    XMS_SwitchA20(true);
    Succeed();
}

void DisableA20()
{
    XMS_SwitchA20(false);
    Succeed();
}

void QueryA20()
{
    reg_ax = (IO_PortReadByte(0x92) & PORT92_A20) ? 1 : 0;
    reg_bl = 0;
}

void QueryFree()
{
    uint16_t largest = 0;
    uint16_t total = 0;
    reg_bl = XMS_CountFreeKb(largest, total);
    reg_ax = largest;
    reg_dx = total;
}

void Allocate()
{
    uint16_t handle = 0;
    if (const uint8_t code = XMS_TakeBlock(reg_dx, handle)) {
        Fail(code);
        reg_dx = 0;
        return;
    }
    Succeed();
    reg_dx = handle;
}

void FreeBlock()
{
    if (!ValidHandle(reg_dx)) {
        Fail(XMS_INVALID_HANDLE);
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
    reg_dx = uint16_t(size_kb);
}

void ResizeBlock()
{
    if (const uint8_t code = XMS_ResizeBlock(reg_dx, reg_bx)) {
        Fail(code);
        return;
    }
    Succeed();
}

void RequestUmb()
{
    if (!xms_umb_enabled) {
        Fail(XMS_NOT_IMPLEMENTED);
        return;
    }
    if (dos_list_of_lists.GetUmbChainStart() == NO_UMB_CHAIN) {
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
    if (dos_list_of_lists.GetUmbChainStart() == NO_UMB_CHAIN || !DOS_FreeBlock(reg_dx)) {
        Fail(XMS_NO_UMB);
        return;
    }
    reg_ax = 1;
}

void QueryAnyFree()
{
    QueryFree();
    reg_eax = reg_ax;
    reg_edx = reg_dx;
    reg_ecx = uint32_t(MEM_PageCount() * MEM_PAGE_SIZE - 1); // the highest address
}

void AllocateAny()
{
    reg_edx &= 0xFFFF;
    Allocate();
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
    reg_edx = uint16_t(size_kb);
}

void ResizeAnyBlock()
{
    if (reg_ebx > 0xFFFF)
        CONSOLE_PrintLine("64MB memory limit!");
    ResizeBlock();
}

struct XmsService {
    uint8_t function;
    void (*handler)();
};

constexpr XmsService XMS_SERVICES[] = {
    {0x00, GetVersion},           // -> AX version, BX revision, DX HMA present
    {0x01, NoHma},                // request HMA
    {0x02, NoHma},                // release HMA
    {0x03, EnableA20},            // global enable A20
    {0x04, DisableA20},           // global disable A20
    {0x05, EnableA20},            // local enable A20
    {0x06, DisableA20},           // local disable A20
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
    auto* props = static_cast<Section_prop*>(section);
    if (!props->ReadBool("xms"))
        return;
    BIOS_ClaimExtendedMemory(true);
    DOS_InstallMultiplexHandler(XMS_ServiceMultiplex);
    const uint16_t stub_segment = DOS_AllocTableParagraphs(1);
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
    PageChainId chain = 0;
    if (size_kb > 0) {
        chain = MEM_AllocChain(PagesForKb(size_kb), true);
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
    LinearAddress source = 0;
    LinearAddress destination = 0;
    if (const uint8_t code = MoveSide(record.SourceHandle(), record.SourceOffset(), length,
            XMS_INVALID_SOURCE_HANDLE, XMS_INVALID_SOURCE_OFFSET, source))
        return code;
    if (const uint8_t code = MoveSide(record.DestHandle(), record.DestOffset(), length,
            XMS_INVALID_DEST_HANDLE, XMS_INVALID_DEST_OFFSET, destination))
        return code;
    MEM_CopyBytes(destination, source, length);
    return 0;
}

uint8_t XMS_ResizeBlock(uint16_t handle, uint32_t size_kb)
{
    if (!ValidHandle(handle))
        return XMS_INVALID_HANDLE;
    XmsHandleSlot& slot = xms_handle_table[handle];
    if (slot.locks > 0)
        return XMS_BLOCK_LOCKED;
    PageChainId chain = slot.size_kb > 0 ? slot.chain : -1; // a zero-size block owns no chain
    if (!MEM_ResizeChain(chain, PagesForKb(size_kb), true))
        return XMS_OUT_OF_MEMORY;
    slot.chain = size_kb > 0 ? chain : PageChainId(MEM_BestFreePage());
    slot.size_kb = size_kb;
    return 0;
}

uint8_t XMS_CountFreeKb(uint16_t& largest_kb, uint16_t& total_kb)
{
    largest_kb = uint16_t(MEM_LargestFreeRun() * 4);
    total_kb = uint16_t(MEM_FreePageCount() * 4);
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
