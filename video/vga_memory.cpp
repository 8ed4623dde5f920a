// Which handler serves which page of the A0000h-BFFFFh window, by machine,
// mode and the graphics controller's memory map (IBM VGA Technical Reference,
// graphics register 06h: 0 A0000h 128 KB, 1 A0000h 64 KB, 2 B0000h 32 KB,
// 3 B8000h 32 KB). Every re-mapping flushes the TLB, so that no linear page
// keeps a host pointer into the old layout.
#include "video/vga_memory.h"

#include "frontend/console.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "video/vga_page_handlers.h"
#include "video/vga_state.h"

uint64_t vga_window_base_page;
uint64_t vga_window_mask;

namespace {

constexpr uint32_t PAGE_A0 = 0xA0;
constexpr uint32_t PAGE_B0 = 0xB0;
constexpr uint32_t PAGE_B8 = 0xB8;
constexpr uint32_t WINDOW_END = 0xC0;
constexpr uint32_t TANDY_PAGE_SIZE = 16 * 1024;
constexpr uint32_t TANDY_VISIBLE = 32 * 1024;

void Assign(uint32_t first, uint32_t end, PageHandler* handler)
{
    MEM_AssignPageHandler(first, end - first, handler);
}

void MapHercules()
{
    const uint8_t config = vga_state.herc.herc_config;
    Assign(PAGE_A0, PAGE_B0, &vga_empty_handler);
    vga_window_base_page = PAGE_B0;
    if (config & 0x02) {
        vga_window_mask = 0xFFFF;
        Assign(PAGE_B0, WINDOW_END, &vga_map_handler);
        return;
    }
    vga_window_mask = 0x7FFF;
    Assign(PAGE_B0, PAGE_B8,
        (config & 0x01) ? static_cast<PageHandler*>(&vga_map_handler) : &vga_herc_handler);
    Assign(PAGE_B8, WINDOW_END, &vga_empty_handler);
}

// 16 KB pages of guest RAM from 128 KB on, or video memory when the page lies
// beyond RAM.
uint8_t* TandyRamPage(uint32_t page)
{
    uint8_t* host = MEM_HostRange((uint64_t(page) + 32) * TANDY_PAGE_SIZE, TANDY_VISIBLE);
    return host ? host : vga_state.vmem.video_memory;
}

void MapTandy()
{
    CgaFamilyRegs& cga = vga_state.cga;
    vga_window_base_page = PAGE_A0;
    vga_window_mask = 0x1FFFF;
    Assign(PAGE_A0, WINDOW_END, &vga_map_handler);
    if (cga.memory_mode & 0x01) {
        cga.draw_base = vga_state.vmem.video_memory;
        cga.cpu_base = vga_state.vmem.video_memory;
        return;
    }
    cga.draw_base = TandyRamPage(cga.draw_page);
    cga.cpu_base = TandyRamPage(cga.cpu_page);
    Assign(PAGE_B8, WINDOW_END, &vga_tandy_handler);
}

PageHandler* EgaVgaHandler()
{
    const VgaConfig& config = vga_state.config;
    switch (vga_state.mode) {
    case VMODE_EGA:
        return config.chained ? static_cast<PageHandler*>(&vga_chained_ega_handler)
                              : &vga_unchained_ega_handler;
    case VMODE_VGA:
    case VMODE_LIN8:
        if (!config.chained)
            return &vga_unchained_vga_handler;
        return config.compatible_chain4 ? static_cast<PageHandler*>(&vga_chained_vga_handler)
                                        : &vga_map_handler;
    case VMODE_LIN4:
        return &vga_lin4_handler;
    case VMODE_TEXT:
        // Odd/even addressing (graphics 06h bit 1) makes the text buffer linear.
        return (vga_state.gfx.miscellaneous & 0x02) ? static_cast<PageHandler*>(&vga_map_handler)
                                                    : &vga_text_handler;
    default:
        return &vga_map_handler; // CGA-compatible and direct-colour modes
    }
}

// Returns false when the mapping stays as it is.
bool MapEgaVga()
{
    if (vga_state.mode > VMODE_TEXT)
        return false;
    PageHandler* handler = EgaVgaHandler();
    switch ((vga_state.gfx.miscellaneous >> 2) & 3) {
    case 0:
        vga_window_base_page = PAGE_A0;
        // The Tseng chips decode only 64 KB of the 128 KB map.
        vga_window_mask = (svga_chip == CARD_ET4000 || svga_chip == CARD_ET3000) ? 0xFFFF : 0x1FFFF;
        Assign(PAGE_A0, WINDOW_END, handler);
        break;
    case 1:
        vga_window_base_page = PAGE_A0;
        vga_window_mask = 0xFFFF;
        Assign(PAGE_A0, PAGE_B0, handler);
        Assign(PAGE_B0, WINDOW_END, &vga_empty_handler);
        break;
    case 2:
        vga_window_base_page = PAGE_B0;
        vga_window_mask = 0x7FFF;
        Assign(PAGE_A0, PAGE_B0, &vga_empty_handler);
        Assign(PAGE_B0, PAGE_B8, handler);
        Assign(PAGE_B8, WINDOW_END, &vga_empty_handler);
        break;
    default:
        vga_window_base_page = PAGE_B8;
        vga_window_mask = 0x7FFF;
        Assign(PAGE_A0, PAGE_B8, &vga_empty_handler);
        Assign(PAGE_B8, WINDOW_END, handler);
        break;
    }
    if (svga_chip == CARD_S3 && (vga_state.s3.cr53 & 0x10))
        Assign(PAGE_A0, PAGE_B0, &vga_mmio_handler);
    return true;
}

} // namespace

void VGA_MapVideoMemory()
{
    VgaBanks& banks = vga_state.banks;
    banks.bank_read_offset = banks.bank_read * banks.bank_size;
    banks.bank_write_offset = banks.bank_write * banks.bank_size;
    switch (machine_kind) {
    case MACHINE_HERCULES:
        MapHercules();
        break;
    case MACHINE_CGA:
    case MACHINE_PCJR:
        Assign(PAGE_A0, PAGE_B8, &vga_empty_handler);
        Assign(PAGE_B8, WINDOW_END, &vga_pcjr_handler);
        break;
    case MACHINE_TANDY:
        MapTandy();
        break;
    case MACHINE_EGA:
    case MACHINE_VGA:
        if (!MapEgaVga())
            return;
        break;
    default:
        CONSOLE_PrintLine("Illegal machine type %d", int(machine_kind));
        return;
    }
    PAGING_FlushTlb();
}

void VGA_MapLinearFrameBuffer()
{
    VgaMemory& vmem = vga_state.vmem;
    const uint32_t position = vga_state.s3.lfb_position;
    vmem.lfb_address = position << 16;
    vmem.lfb_first_page = position << 4;
    MEM_SetFrameBufferPages(
        vmem.lfb_first_page, vmem.memory_size >> 12, &vga_lfb_handler, &vga_mmio_handler);
}
