// The page handlers of the linear layouts: host pointers into video memory
// (or the Tandy's and PCjr's guest RAM), the same layouts through accessors,
// the text handler that reaches the font plane, the engine's register window
// and the empty parts of the window.
#include <cstring>

#include "machine/memory.h"
#include "video/vga_page_handlers.h"
#include "video/xga.h"

// Turns a guest address inside a video window into a byte of host memory or a call to the register
// engine. Two styles sit side by side: handlers that give out a host pointer for a whole page, and
// handlers that work out the position again on every access. Both start from the physical page or
// address, make it relative to the window, add a bank offset where the window is banked, and wrap
// the result. The state they share is vga_state, so a changed bank or wrap counts from the next
// call.
VGA_Map_Handler vga_map_handler;
VGA_Changes_Handler vga_changes_handler;
VGA_TEXT_PageHandler vga_text_handler;
VGA_TANDY_PageHandler vga_tandy_handler;
VGA_PCJR_Handler vga_pcjr_handler;
VGA_HERC_Handler vga_herc_handler;
VGA_LFB_Handler vga_lfb_handler;
VGA_LFBChanges_Handler vga_lfb_changes_handler;
VGA_MMIO_Handler vga_mmio_handler;
VGA_Empty_Handler vga_empty_handler;

namespace {

constexpr uint32_t PAGE_SIZE = 4096;

// Works only with a memory_wrap that is a power of two, since memory_wrap - 1 serves as the mask.
// With a wrap of 0x40000, the third page of the window (offset 0x2000) and a bank offset of
// 0x3F000 give 0x41000, which wraps to 0x1000.
uint8_t* WindowPage(uint32_t phys_page, uint64_t bank_offset)
{
    // Whole pages only, so all 4096 bytes lie inside video memory.
    const uint64_t offset = (uint64_t(phys_page - vga_window_base_page) << 12) + bank_offset;
    // The last mask drops the low 12 bits, so a bank offset that is not a multiple of 4096 is
    // rounded down to its page here.
    return vga_state.vmem.video_memory
        + (offset & (vga_state.vmem.memory_wrap - 1) & ~uint64_t(PAGE_SIZE - 1));
}

// The Tandy's and PCjr's processor page; on the CGA its video memory.
uint8_t* CpuBase()
{
    uint8_t* base = vga_state.cga.cpu_base;
    // A null cpu_base falls back to the start of video memory, so callers can add a page offset
    // without a check of their own.
    return base ? base : vga_state.vmem.video_memory;
}

// Reads and writes have separate bank offsets, so a guest can read from one bank while it writes
// to another through the same window.
uint8_t* ReadPosition(LinearAddress address)
{
    const uint64_t offset = VGA_WindowOffset(address, vga_state.banks.bank_read_offset);
    return vga_state.vmem.video_memory + VGA_BytePosition(offset);
}

uint8_t* WritePosition(LinearAddress address)
{
    const uint64_t offset = VGA_WindowOffset(address, vga_state.banks.bank_write_offset);
    return vga_state.vmem.video_memory + VGA_BytePosition(offset);
}

uint8_t* FrameBufferPosition(LinearAddress address)
{
    // The linear address is translated first, because lfb_address is a physical one. No bank
    // offset takes part.
    const uint32_t offset = PAGING_PhysicalAddress(address) - vga_state.vmem.lfb_address;
    return vga_state.vmem.video_memory + (offset & (vga_state.vmem.memory_wrap - 1));
}

// Goes through memcpy because a guest word or dword may start at an odd address, where a cast
// pointer would be undefined behaviour.
template <typename T> T Load(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

template <typename T> void Store(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof(value));
}

// A write into the Tandy's or PCjr's window: stored through the page's host
// pointer, a byte at a time where it crosses into the next page, and reported
// when the bytes are guest RAM.
template <typename T> void StoreWindow(PageHandler& handler, LinearAddress address, T value)
{
    const uint32_t phys = PAGING_PhysicalAddress(address);
    const uint32_t offset = phys & (PAGE_SIZE - 1);
    // A word at page offset 0xFFF gives 4095 + 2 > 4096 and is split, low byte first. A single
    // byte gives at most 4095 + 1, which is not greater, so the WriteByte calls made here do not
    // split again.
    if (offset + sizeof(T) > PAGE_SIZE) {
        // Every byte passes its own linear address, since the next linear page may map to an
        // unrelated physical page.
        for (uint32_t i = 0; i < sizeof(T); ++i)
            handler.WriteByte(address + i, uint8_t(value >> (8 * i)));
        return;
    }
    uint8_t* host = handler.HostReadPointer(phys >> 12) + offset;
    Store(host, value);
    uint8_t* ram = MEM_HostBase();
    // Compared as integers, because ordering pointers into different allocations is not defined. A
    // host pointer below the RAM base cannot be guest RAM, and the subtraction that follows would
    // wrap.
    if (!ram || reinterpret_cast<uintptr_t>(host) < reinterpret_cast<uintptr_t>(ram))
        return;
    const uint64_t ram_offset = uint64_t(host - ram);
    // The page may also point into video memory that happens to lie above the RAM block. Only when
    // the range lookup returns this very pointer is the write reported.
    if (MEM_HostRange(ram_offset, sizeof(T)) == host)
        MEM_HostWroteRange(ram_offset, sizeof(T));
}

// Keeps the low 16 bits, so the register offsets repeat every 64 KB of physical address.
uint32_t RegisterOffset(LinearAddress address)
{
    return PAGING_PhysicalAddress(address) & 0xFFFF;
}

} // namespace

uint8_t* VGA_Map_Handler::HostReadPointer(uint32_t phys_page)
{
    // Differs from the write pointer only in the bank offset, so the two point to different pages
    // whenever the banks differ.
    return WindowPage(phys_page, vga_state.banks.bank_read_offset);
}

uint8_t* VGA_Map_Handler::HostWritePointer(uint32_t phys_page)
{
    return WindowPage(phys_page, vga_state.banks.bank_write_offset);
}

uint8_t VGA_Changes_Handler::ReadByte(LinearAddress address)
{
    return *ReadPosition(address);
}
uint16_t VGA_Changes_Handler::ReadWord(LinearAddress address)
{
    // Only the first byte's position is computed; the second byte is the one after it in host
    // memory.
    return Load<uint16_t>(ReadPosition(address));
}
uint32_t VGA_Changes_Handler::ReadDword(LinearAddress address)
{
    return Load<uint32_t>(ReadPosition(address));
}
void VGA_Changes_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    *WritePosition(address) = value;
}
void VGA_Changes_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    Store(WritePosition(address), value);
}
void VGA_Changes_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    Store(WritePosition(address), value);
}

// Plane 2 is the 64 KB of character generator memory; the 128 KB memory map
// reaches it twice.
uint8_t VGA_TEXT_PageHandler::ReadByte(LinearAddress address)
{
    // The font plane is addressed by the window offset alone, while planes 0 and 1 also take the
    // bank offset.
    const uint64_t offset = PAGING_PhysicalAddress(address) & vga_window_mask;
    const uint64_t position = offset + vga_state.banks.bank_read_offset;
    const uint32_t wrap = vga_state.vmem.memory_wrap - 1;
    switch (vga_state.gfx.read_map_select & 3) {
    case 0:
        return vga_state.vmem.video_memory[position & wrap];
    case 1:
        // Plane 1 lies one byte after plane 0: at position 4, plane 0 reads byte 4 and plane 1
        // reads byte 5.
        return vga_state.vmem.video_memory[(position + 1) & wrap];
    case 2:
        return vga_state.font_memory[offset & (VGA_FONT_MEMORY_SIZE - 1)];
    default:
        // Plane 3 has no storage behind it here and reads as 0.
        return 0;
    }
}

void VGA_TEXT_PageHandler::WriteByte(LinearAddress address, uint8_t value)
{
    const uint64_t offset = PAGING_PhysicalAddress(address) & vga_window_mask;
    const uint64_t position = offset + vga_state.banks.bank_read_offset;
    const uint32_t wrap = vga_state.vmem.memory_wrap - 1;
    // The mask bits are tested independently, so one write can reach several planes: a mask of
    // 0x03 stores the value at position and at position + 1. With none of the low three bits set,
    // nothing is stored.
    const uint8_t planes = vga_state.seq.map_mask;
    if (planes & 0x04)
        vga_state.font_memory[offset & (VGA_FONT_MEMORY_SIZE - 1)] = value;
    if (planes & 0x02)
        vga_state.vmem.video_memory[(position + 1) & wrap] = value;
    if (planes & 0x01)
        vga_state.vmem.video_memory[position & wrap] = value;
}

// 16 KB visible with an odd processor page, 32 KB with an even one.
uint8_t* VGA_TANDY_PageHandler::HostReadPointer(uint32_t phys_page)
{
    // Page 0xBD gives 0xBD & 7 = 5, so offset 0x5000, with an even processor page. With an odd one
    // it gives 0xBD & 3 = 1, so the upper 16 KB repeat the lower.
    const uint32_t pages = (vga_state.cga.cpu_page & 1) ? 3 : 7;
    return CpuBase() + (phys_page & pages) * PAGE_SIZE;
}
void VGA_TANDY_PageHandler::WriteByte(LinearAddress address, uint8_t value)
{
    StoreWindow(*this, address, value);
}
void VGA_TANDY_PageHandler::WriteWord(LinearAddress address, uint16_t value)
{
    StoreWindow(*this, address, value);
}
void VGA_TANDY_PageHandler::WriteDword(LinearAddress address, uint32_t value)
{
    StoreWindow(*this, address, value);
}

uint8_t* VGA_PCJR_Handler::HostReadPointer(uint32_t phys_page)
{
    // Four pages, whatever the processor page is: 0xB8 and 0xBC both give offset 0.
    return CpuBase() + (phys_page & 3) * PAGE_SIZE;
}
void VGA_PCJR_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    StoreWindow(*this, address, value);
}
void VGA_PCJR_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    StoreWindow(*this, address, value);
}
void VGA_PCJR_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    StoreWindow(*this, address, value);
}

uint8_t* VGA_HERC_Handler::HostReadPointer(uint32_t /*phys_page*/)
{
    // The page number is ignored, so every page served by this handler shows the same first 4 KB.
    return vga_state.vmem.video_memory;
}
uint8_t* VGA_HERC_Handler::HostWritePointer(uint32_t /*phys_page*/)
{
    return vga_state.vmem.video_memory;
}

uint8_t* VGA_LFB_Handler::HostReadPointer(uint32_t phys_page)
{
    // Both the page distance and a power-of-two wrap of at least 4 KB are page multiples, so the
    // result stays page-aligned without a further mask.
    const uint64_t offset = uint64_t(phys_page - vga_state.vmem.lfb_first_page) << 12;
    return vga_state.vmem.video_memory + (offset & (vga_state.vmem.memory_wrap - 1));
}
uint8_t* VGA_LFB_Handler::HostWritePointer(uint32_t phys_page)
{
    // Reads and writes share one pointer, since the linear window has no banks.
    return HostReadPointer(phys_page);
}

uint8_t VGA_LFBChanges_Handler::ReadByte(LinearAddress address)
{
    return *FrameBufferPosition(address);
}
uint16_t VGA_LFBChanges_Handler::ReadWord(LinearAddress address)
{
    return Load<uint16_t>(FrameBufferPosition(address));
}
uint32_t VGA_LFBChanges_Handler::ReadDword(LinearAddress address)
{
    return Load<uint32_t>(FrameBufferPosition(address));
}
void VGA_LFBChanges_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    *FrameBufferPosition(address) = value;
}
void VGA_LFBChanges_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    Store(FrameBufferPosition(address), value);
}
void VGA_LFBChanges_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    Store(FrameBufferPosition(address), value);
}

uint8_t VGA_MMIO_Handler::ReadByte(LinearAddress address)
{
    // The last argument is the access width in bytes; the result is cut to that width.
    return uint8_t(XGA_HandleRead(RegisterOffset(address), 1));
}
uint16_t VGA_MMIO_Handler::ReadWord(LinearAddress address)
{
    return uint16_t(XGA_HandleRead(RegisterOffset(address), 2));
}
uint32_t VGA_MMIO_Handler::ReadDword(LinearAddress address)
{
    return XGA_HandleRead(RegisterOffset(address), 4);
}
void VGA_MMIO_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    XGA_HandleWrite(RegisterOffset(address), value, 1);
}
void VGA_MMIO_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    XGA_HandleWrite(RegisterOffset(address), value, 2);
}
void VGA_MMIO_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    XGA_HandleWrite(RegisterOffset(address), value, 4);
}

uint8_t VGA_Empty_Handler::ReadByte(LinearAddress /*address*/)
{
    // All ones is what a PC bus usually returns where no device answers; writes are dropped.
    return 0xFF;
}
void VGA_Empty_Handler::WriteByte(LinearAddress /*address*/, uint8_t /*value*/) { }
