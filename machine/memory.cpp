// Guest memory: the RAM array and its physical-page handler table, copies and
// strings, the A20 gate with port 92h (the PS/2 "system control port A": bit 0
// fast reset, bit 1 A20), and the allocator of page chains for XMS and EMS.
//
// Not emulated: the fast reset through port 92h bit 0 (the run ends instead).
#include "machine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "config/fatal_error.h"
#include "config/section.h"
#include "frontend/console.h"
#include "machine/cpu/cpu_module.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/pic_events.h"

MemCodeWriteHook mem_code_write_hook = nullptr;

namespace {
struct FrameBufferWindow {
    bool declared = false;
    uint64_t first_page = 0;
    uint64_t end_page = 0;
    PageHandler* window_handler = nullptr;
    PageHandler* register_handler = nullptr;
};

constexpr uint32_t MIN_MEGABYTES = 1;
constexpr uint32_t MAX_MEGABYTES = 63;
constexpr uint32_t RECOMMENDED_MEGABYTES = 31;
constexpr uint32_t PAGES_PER_MEGABYTE = 256;
constexpr uint32_t FRAME_BUFFER_WINDOW_PAGES = 4096; // 16 MB
constexpr uint32_t REGISTER_PAGES = 16;              // 64 KB of memory-mapped registers
constexpr uint32_t STRING_LENGTH_LIMIT = 1024;
constexpr int32_t CHAIN_END = -1;

// The RAM array comes from calloc: a block that large is fresh zeroed memory
// from the system, whose pages are touched only as the guest uses them.
struct FreeRam {
    void operator()(uint8_t* ram) const { std::free(ram); }
};
std::unique_ptr<uint8_t[], FreeRam> mem_host_ram;
uint64_t mem_page_count = 0;
std::vector<PageHandler*> mem_page_handlers;
std::vector<int32_t> mem_page_links; // 0 free, -1 last page of a chain, else the next page
FrameBufferWindow mem_frame_buffer;
bool mem_a20_on = false;
uint8_t mem_port92_value = 0;
IO_readHandler port92_read;
IO_writeHandler port92_write;

class MEMORY final : public Module_base {
public:
    explicit MEMORY(Section* section)
        : Module_base(section)
    {
        auto* props = static_cast<Section_prop*>(section);
        const int32_t megabytes = props->ReadInt("memsize");
        if (megabytes > int32_t(RECOMMENDED_MEGABYTES)) {
            CONSOLE_PrintLine(
                "Memory sizes above %d MB are NOT recommended.", int(RECOMMENDED_MEGABYTES));
            CONSOLE_PrintLine("Stick with the default values unless you are absolutely certain.");
        }
        MEM_Initialize(uint32_t(megabytes < 1 ? 1 : megabytes));
    }
    ~MEMORY() override { MEM_Shutdown(); }
};
std::unique_ptr<MEMORY> memory_module;

bool IsFree(uint64_t page)
{
    return mem_page_links[page] == 0;
}

// A chain page the allocator could have handed out.
bool IsChainPage(int64_t page)
{
    return page >= MEM_RESERVED_PAGES && uint64_t(page) < mem_page_count;
}

// Walks runs of free pages from page 272 up; `visit(start, length, closed)`
// returns true to stop. A run is closed when a used page ends it, open when the
// end of RAM does.
template <typename Visit> void ForEachFreeRun(Visit visit)
{
    uint64_t page = MEM_RESERVED_PAGES;
    while (page < mem_page_count) {
        if (!IsFree(page)) {
            ++page;
            continue;
        }
        const uint64_t start = page;
        while (page < mem_page_count && IsFree(page))
            ++page;
        if (visit(uint32_t(start), uint32_t(page - start), page < mem_page_count))
            return;
    }
}

// Best fit: an exact closed run at once, else the shortest longer closed run;
// the open run at the end of RAM only when it is shorter still. A count of 1
// finds the smallest hole.
uint32_t FindContiguousRun(uint32_t count)
{
    uint32_t chosen = 0;
    uint32_t candidate = 0;
    uint32_t candidate_length = UINT32_MAX;
    ForEachFreeRun([&](uint32_t start, uint32_t length, bool closed) {
        if (closed) {
            if (length == count) {
                chosen = start;
                return true;
            }
            if (length > count && length < candidate_length) {
                candidate = start;
                candidate_length = length;
            }
            return false;
        }
        if (count <= length && length < candidate_length)
            chosen = start;
        return true;
    });
    return chosen ? chosen : candidate;
}

uint32_t AllocatePages(uint32_t count, bool contiguous)
{
    if (contiguous) {
        const uint32_t start = FindContiguousRun(count);
        if (!start)
            return 0;
        for (uint32_t i = 0; i + 1 < count; ++i)
            mem_page_links[start + i] = int32_t(start + i + 1);
        mem_page_links[start + count - 1] = CHAIN_END;
        return start;
    }
    if (MEM_FreePageCount() < count)
        return 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t needed = count;
    while (needed > 0) {
        const uint32_t start = FindContiguousRun(1);
        if (!start)
            UTIL_FatalError("MEM:corruption during allocate");
        for (uint64_t page = start; needed > 0 && page < mem_page_count && IsFree(page); ++page) {
            if (first)
                mem_page_links[last] = int32_t(page);
            else
                first = uint32_t(page);
            // Marked as the end for now, so the next search sees it as used.
            mem_page_links[page] = CHAIN_END;
            last = uint32_t(page);
            --needed;
        }
    }
    return first;
}

// Frees `page` and every page linked behind it. The walk stops at anything that
// is not a chain page and after at most every page once, so a damaged table
// cannot make it run away.
void FreeFrom(int64_t page)
{
    for (uint64_t steps = 0; IsChainPage(page) && steps < mem_page_count; ++steps) {
        const int32_t next = mem_page_links[page];
        mem_page_links[page] = 0;
        if (next == CHAIN_END || next == 0)
            return;
        page = next;
    }
}

// Last page of a chain and its length (bounded like FreeFrom).
uint32_t ChainLast(uint32_t first, uint32_t* length)
{
    uint32_t page = first;
    uint32_t n = 1;
    for (uint64_t steps = 0; steps < mem_page_count; ++steps) {
        const int32_t next = mem_page_links[page];
        if (!IsChainPage(next))
            break;
        page = uint32_t(next);
        ++n;
    }
    *length = n;
    return page;
}
} // namespace

// ---------------------------------------------------------------------------
// Split accessors.
// ---------------------------------------------------------------------------
uint16_t MEM_ReadWordSplit(LinearAddress address)
{
    const uint16_t low = MEM_ReadByte(address);
    const uint16_t high = MEM_ReadByte(address + 1);
    return uint16_t(low | (high << 8));
}

uint32_t MEM_ReadDwordSplit(LinearAddress address)
{
    uint32_t value = MEM_ReadByte(address);
    value |= uint32_t(MEM_ReadByte(address + 1)) << 8;
    value |= uint32_t(MEM_ReadByte(address + 2)) << 16;
    value |= uint32_t(MEM_ReadByte(address + 3)) << 24;
    return value;
}

void MEM_WriteWordSplit(LinearAddress address, uint16_t value)
{
    MEM_WriteByte(address, uint8_t(value));
    MEM_WriteByte(address + 1, uint8_t(value >> 8));
}

void MEM_WriteDwordSplit(LinearAddress address, uint32_t value)
{
    MEM_WriteByte(address, uint8_t(value));
    MEM_WriteByte(address + 1, uint8_t(value >> 8));
    MEM_WriteByte(address + 2, uint8_t(value >> 16));
    MEM_WriteByte(address + 3, uint8_t(value >> 24));
}

bool MEM_ReadWordSplitChecked(LinearAddress address, uint16_t* value)
{
    uint8_t bytes[2];
    for (uint32_t i = 0; i < 2; ++i) {
        if (MEM_ReadByteChecked(address + i, &bytes[i]))
            return true;
    }
    *value = uint16_t(bytes[0] | (bytes[1] << 8));
    return false;
}

bool MEM_ReadDwordSplitChecked(LinearAddress address, uint32_t* value)
{
    uint8_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        if (MEM_ReadByteChecked(address + i, &bytes[i]))
            return true;
    }
    *value = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16)
        | (uint32_t(bytes[3]) << 24);
    return false;
}

bool MEM_WriteWordSplitChecked(LinearAddress address, uint16_t value)
{
    for (uint32_t i = 0; i < 2; ++i) {
        if (MEM_WriteByteChecked(address + i, uint8_t(value >> (8 * i))))
            return true;
    }
    return false;
}

bool MEM_WriteDwordSplitChecked(LinearAddress address, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i) {
        if (MEM_WriteByteChecked(address + i, uint8_t(value >> (8 * i))))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Copies and strings.
// ---------------------------------------------------------------------------
// Block copies go page by page: the first byte of a page takes the way every
// access takes (and links the page); where the page then has a host pointer
// the rest of it is one memcpy, otherwise byte by byte through its handler.
void MEM_ReadToHost(LinearAddress address, void* destination, size_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    while (count > 0) {
        const size_t in_page = std::min<size_t>(count, MEM_PAGE_SIZE - (address & 0xFFF));
        out[0] = MEM_ReadByte(address);
        if (const uint8_t* host = PAGING_ReadHostPointer(address)) {
            std::memcpy(out + 1, host + 1, in_page - 1);
        } else {
            for (size_t i = 1; i < in_page; ++i)
                out[i] = MEM_ReadByte(LinearAddress(address + i));
        }
        out += in_page;
        address = LinearAddress(address + in_page);
        count -= in_page;
    }
}

void MEM_WriteFromHost(LinearAddress address, const void* source, size_t count)
{
    const auto* in = static_cast<const uint8_t*>(source);
    while (count > 0) {
        const size_t in_page = std::min<size_t>(count, MEM_PAGE_SIZE - (address & 0xFFF));
        MEM_WriteByte(address, in[0]);
        if (uint8_t* host = PAGING_WriteHostPointer(address)) {
            std::memcpy(host + 1, in + 1, in_page - 1);
        } else {
            for (size_t i = 1; i < in_page; ++i)
                MEM_WriteByte(LinearAddress(address + i), in[i]);
        }
        in += in_page;
        address = LinearAddress(address + in_page);
        count -= in_page;
    }
}

void MEM_CopyBytes(LinearAddress destination, LinearAddress source, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        MEM_WriteByte(LinearAddress(destination + i), MEM_ReadByte(LinearAddress(source + i)));
}

void MEM_CopyBlock(LinearAddress destination, LinearAddress source, size_t count)
{
    MEM_CopyBytes(destination, source, count);
}

void MEM_CopyPhysical(PhysAddress destination, PhysAddress source, size_t count)
{
    if (!PAGING_IsEnabled()) {
        MEM_CopyBlock(destination, source, count);
        return;
    }
    for (size_t done = 0; done < count;) {
        const uint64_t from = uint64_t(source) + done;
        const uint64_t to = uint64_t(destination) + done;
        const size_t piece = std::min({count - done, size_t(MEM_PAGE_SIZE - from % MEM_PAGE_SIZE),
            size_t(MEM_PAGE_SIZE - to % MEM_PAGE_SIZE)});
        PageHandler* reader = MEM_HandlerOfPage(uint32_t(from / MEM_PAGE_SIZE));
        PageHandler* writer = MEM_HandlerOfPage(uint32_t(to / MEM_PAGE_SIZE));
        const uint8_t* in = (reader->flags & PAGE_HOST_READ)
            ? reader->HostReadPointer(uint32_t(from / MEM_PAGE_SIZE)) + from % MEM_PAGE_SIZE
            : nullptr;
        uint8_t* out = (writer->flags & PAGE_HOST_WRITE)
            ? writer->HostWritePointer(uint32_t(to / MEM_PAGE_SIZE)) + to % MEM_PAGE_SIZE
            : nullptr;
        if (out) {
            if (in)
                std::memmove(out, in, piece);
            else
                std::memset(out, 0xFF, piece);
            MEM_HostWroteRange(to, piece);
        }
        done += piece;
    }
}

size_t MEM_StringLength(LinearAddress address)
{
    for (uint32_t i = 0; i < STRING_LENGTH_LIMIT; ++i) {
        if (MEM_ReadByte(address + i) == 0)
            return i;
    }
    return 0;
}

void MEM_CopyString(LinearAddress destination, LinearAddress source)
{
    for (uint32_t i = 0; i < MEM_STRING_COPY_LIMIT; ++i) {
        const uint8_t byte = MEM_ReadByte(source + i);
        MEM_WriteByte(destination + i, byte);
        if (byte == 0)
            return;
    }
}

void MEM_ReadStringToHost(LinearAddress address, char* destination, size_t capacity)
{
    if (!destination || capacity == 0)
        return;
    size_t i = 0;
    for (; i + 1 < capacity; ++i) {
        const uint8_t byte = MEM_ReadByte(LinearAddress(address + i));
        if (byte == 0)
            break;
        destination[i] = char(byte);
    }
    destination[i] = 0;
}

// ---------------------------------------------------------------------------
// RAM and the handler table.
// ---------------------------------------------------------------------------
PageHandler* MEM_HandlerOfPage(uint32_t phys_page)
{
    if (phys_page < mem_page_count)
        return mem_page_handlers[phys_page];
    if (!mem_frame_buffer.declared)
        return &illegal_page_handler;
    const FrameBufferWindow& window = mem_frame_buffer;
    if (phys_page >= window.first_page && phys_page < window.end_page)
        return window.window_handler;
    if (phys_page < window.first_page + FRAME_BUFFER_WINDOW_PAGES)
        return &illegal_page_handler;
    if (phys_page < window.first_page + FRAME_BUFFER_WINDOW_PAGES + REGISTER_PAGES)
        return window.register_handler;
    return &illegal_page_handler;
}

void MEM_AssignPageHandler(uint32_t first_page, uint32_t count, PageHandler* handler)
{
    for (uint64_t page = first_page; page < uint64_t(first_page) + count; ++page) {
        if (page >= mem_page_count)
            return;
        mem_page_handlers[page] = handler;
    }
}

void MEM_RestoreRamHandler(uint32_t first_page, uint32_t count)
{
    MEM_AssignPageHandler(first_page, count, &ram_page_handler);
}

void MEM_SetFrameBufferPages(uint32_t first_page, uint32_t page_count, PageHandler* window_handler,
    PageHandler* register_handler)
{
    mem_frame_buffer.declared = true;
    mem_frame_buffer.first_page = first_page;
    mem_frame_buffer.end_page = uint64_t(first_page) + page_count;
    mem_frame_buffer.window_handler = window_handler ? window_handler : &illegal_page_handler;
    mem_frame_buffer.register_handler = register_handler ? register_handler : &illegal_page_handler;
    PAGING_FlushTlb();
}

void MEM_SetOpenBus(uint32_t first_page, uint32_t count, bool open)
{
    PageHandler* from
        = open ? static_cast<PageHandler*>(&ram_page_handler) : &open_bus_page_handler;
    PageHandler* to = open ? static_cast<PageHandler*>(&open_bus_page_handler) : &ram_page_handler;
    for (uint64_t page = first_page; page < uint64_t(first_page) + count && page < mem_page_count;
         ++page) {
        if (mem_page_handlers[page] == from)
            mem_page_handlers[page] = to;
    }
    PAGING_FlushTlb();
}

void MEM_MakeRomE0000()
{
    MEM_AssignPageHandler(0xE0, 16, &rom_page_handler);
}
void MEM_MakeRomD0000()
{
    MEM_AssignPageHandler(0xD0, 16, &rom_page_handler);
}

uint64_t MEM_PageCount()
{
    return mem_page_count;
}
uint8_t* MEM_HostBase()
{
    return mem_host_ram.get();
}
uint8_t* MEM_HostRange(uint64_t address, uint64_t length)
{
    const uint64_t ram_bytes = mem_page_count * MEM_PAGE_SIZE;
    if (!mem_host_ram || address > ram_bytes || length > ram_bytes - address)
        return nullptr;
    return mem_host_ram.get() + address;
}

void MEM_WriteRom(PhysAddress address, const void* bytes, uint32_t count)
{
    uint8_t* host = MEM_HostRange(address, count);
    if (!host)
        UTIL_FatalError("MEMORY: Guest memory does not reach %05X", address + count - 1);
    std::memcpy(host, bytes, count);
    MEM_HostWroteRange(address, count);
}

void MEM_HostWroteRange(uint64_t address, uint64_t length)
{
    if (!mem_code_write_hook || length == 0)
        return;
    const uint64_t end = std::min(address + length, mem_page_count * MEM_PAGE_SIZE);
    for (uint64_t at = address; at < end;) {
        const uint64_t page = at / MEM_PAGE_SIZE;
        const uint64_t page_end = std::min(end, (page + 1) * MEM_PAGE_SIZE);
        PageHandler* handler = mem_page_handlers[page];
        if (handler->flags & PAGE_CODE_CACHED)
            mem_code_write_hook(handler, uint32_t(at % MEM_PAGE_SIZE), uint32_t(page_end - at));
        at = page_end;
    }
}

// ---------------------------------------------------------------------------
// Page chains.
// ---------------------------------------------------------------------------
uint32_t MEM_FreePageCount()
{
    uint32_t free = 0;
    for (uint64_t page = MEM_RESERVED_PAGES; page < mem_page_count; ++page)
        free += IsFree(page);
    return free;
}

uint32_t MEM_LargestFreeRun()
{
    uint32_t largest = 0;
    ForEachFreeRun([&](uint32_t, uint32_t length, bool) {
        if (length > largest)
            largest = length;
        return false;
    });
    return largest;
}

PageChainId MEM_AllocChain(uint32_t count, bool contiguous)
{
    if (count == 0)
        return 0;
    return PageChainId(AllocatePages(count, contiguous));
}

uint32_t MEM_BestFreePage()
{
    return FindContiguousRun(1);
}

void MEM_FreeChain(PageChainId handle)
{
    if (handle < 1)
        return;
    FreeFrom(handle);
}

bool MEM_ResizeChain(PageChainId& handle, uint32_t count, bool contiguous)
{
    if (handle <= 0) {
        if (count == 0)
            return true;
        handle = PageChainId(AllocatePages(count, contiguous));
        return handle > 0;
    }
    if (!IsChainPage(handle))
        return false;
    if (count == 0) {
        FreeFrom(handle);
        handle = -1;
        return true;
    }
    uint32_t length = 0;
    const uint32_t last = ChainLast(uint32_t(handle), &length);
    if (count == length)
        return true;
    if (count < length) {
        const uint32_t new_last = MEM_ChainSkip(uint32_t(handle), count - 1);
        const int32_t rest = mem_page_links[new_last];
        mem_page_links[new_last] = CHAIN_END;
        FreeFrom(rest);
        return true;
    }
    const uint32_t extra = count - length;
    if (contiguous) {
        uint32_t behind = 0;
        for (uint64_t page = uint64_t(last) + 1; page < mem_page_count && IsFree(page); ++page) {
            if (++behind == extra)
                break;
        }
        if (behind >= extra) {
            for (uint32_t i = 0; i < extra; ++i)
                mem_page_links[last + i] = int32_t(last + i + 1);
            mem_page_links[last + extra] = CHAIN_END;
            return true;
        }
        const uint32_t moved = AllocatePages(count, true);
        if (!moved)
            return false;
        // Chain pages are RAM; the copy names them physically, past whatever
        // paging the guest has on.
        const uint64_t bytes = uint64_t(length) * MEM_PAGE_SIZE;
        std::memcpy(mem_host_ram.get() + uint64_t(moved) * MEM_PAGE_SIZE,
            mem_host_ram.get() + uint64_t(handle) * MEM_PAGE_SIZE, bytes);
        MEM_HostWroteRange(uint64_t(moved) * MEM_PAGE_SIZE, bytes);
        FreeFrom(handle);
        handle = PageChainId(moved);
        return true;
    }
    const uint32_t added = AllocatePages(extra, false);
    if (!added)
        return false;
    mem_page_links[last] = int32_t(added);
    return true;
}

int32_t MEM_ChainNext(uint32_t page)
{
    if (page >= mem_page_count)
        return CHAIN_END;
    return mem_page_links[page];
}

uint32_t MEM_ChainSkip(uint32_t page, uint32_t steps)
{
    for (uint32_t i = 0; i < steps; ++i) {
        const int32_t next = MEM_ChainNext(page);
        if (!IsChainPage(next))
            return 0;
        page = uint32_t(next);
    }
    return page;
}

uint32_t MEM_ChainLength(PageChainId handle)
{
    if (handle < 1 || !IsChainPage(handle))
        return 0;
    uint32_t length = 0;
    ChainLast(uint32_t(handle), &length);
    return length;
}

// ---------------------------------------------------------------------------
// A20 gate.
// ---------------------------------------------------------------------------
bool MEM_IsA20On()
{
    return mem_a20_on;
}

// The gate only moves where linear pages 100h-10Fh point while paging is off:
// closed, the 64 KB above 1 MB wraps onto the first 64 KB as on an 8086.
void MEM_SetA20(bool on)
{
    for (uint32_t page = 0x100; page < 0x110; ++page)
        PAGING_MapLowPage(page, on ? page : page - 0x100);
    mem_a20_on = on;
}

uint64_t MEM_ReadPort92(uint32_t /*port*/, uint32_t /*width*/)
{
    return mem_port92_value | (mem_a20_on ? 0x02 : 0x00);
}

namespace {
// Between two slices, so that no instruction is cut in half.
void ResetFromPort92(uintptr_t /*value*/)
{
    static bool logged = false;
    if (!logged) {
        logged = true;
        CONSOLE_PrintLine("MEMORY: fast reset through port 92h; the processor is reset");
    }
    CPU_ResetProcessor();
}
} // namespace

// Bit 0 is the fast reset (IBM PS/2 Technical Reference, system control port
// A): a change from 0 to 1 pulses the processor's reset line; the bit reads
// back as written, so it must be cleared before the next reset. Memory and
// the A20 gate keep their state.
void MEM_WritePort92(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    const bool reset = (value & 0x01) && !(mem_port92_value & 0x01);
    mem_port92_value = uint8_t(value & ~0x02u);
    MEM_SetA20((value & 0x02) != 0);
    if (reset)
        PIC_ScheduleEvent(ResetFromPort92, 0);
}

// ---------------------------------------------------------------------------
// Set-up.
// ---------------------------------------------------------------------------
void MEM_Initialize(uint32_t megabytes)
{
    MEM_Shutdown();
    if (megabytes < MIN_MEGABYTES)
        megabytes = MIN_MEGABYTES;
    if (megabytes > MAX_MEGABYTES)
        megabytes = MAX_MEGABYTES;
    mem_page_count = uint64_t(megabytes) * PAGES_PER_MEGABYTE;
    mem_host_ram.reset(static_cast<uint8_t*>(std::calloc(mem_page_count, MEM_PAGE_SIZE)));
    if (!mem_host_ram)
        throw std::bad_alloc();
    mem_page_handlers.assign(mem_page_count, &ram_page_handler);
    mem_page_links.assign(mem_page_count, 0);
    mem_frame_buffer = FrameBufferWindow {};
    // Video BIOS C0000h-C7FFFh and system BIOS F0000h-FFFFFh.
    MEM_AssignPageHandler(0xC0, 8, &rom_page_handler);
    MEM_AssignPageHandler(0xF0, 16, &rom_page_handler);
    if (machine_kind == MACHINE_PCJR)
        MEM_MakeRomE0000();
    mem_port92_value = 0;
    port92_write.Attach(0x92, MEM_WritePort92, IO_WIDTH_BYTE, 1);
    port92_read.Attach(0x92, MEM_ReadPort92, IO_WIDTH_BYTE, 1);
    MEM_SetA20(false);
    PAGING_FlushTlb();
}

// Every linked TLB entry may hold a pointer into the RAM array, so the TLB is
// flushed before the array goes.
void MEM_Shutdown()
{
    PAGING_FlushTlb();
    port92_write.Detach();
    port92_read.Detach();
    mem_host_ram.reset();
    mem_page_count = 0;
    mem_page_handlers.clear();
    mem_page_links.clear();
    mem_frame_buffer = FrameBufferWindow {};
    mem_a20_on = false;
}

void MEMORY_Startup(Section* section)
{
    memory_module.reset(); // an earlier module frees its RAM before the new one is built
    memory_module = std::make_unique<MEMORY>(section);
    section->RegisterShutdown(MEMORY_Teardown, false);
}

void MEMORY_Teardown(Section* /*section*/)
{
    memory_module.reset();
}
