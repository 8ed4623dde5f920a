// video/vga_page_handlers.h -- the page handlers of video memory and how they
// turn an access into a position in it. One object of each class lives for the
// whole run. Host-pointer handlers serve the linear layouts without any call;
// the others receive every access and carry out the planar logic.
#pragma once

#include <cstdint>

#include "machine/page_handler.h"
#include "machine/paging.h"
#include "video/vga_memory.h"
#include "video/vga_state.h"

// Pointers into the banked window (linear layouts of the EGA/VGA, Tandy).
class VGA_Map_Handler final : public PageHandler {
public:
    VGA_Map_Handler()
        : PageHandler(PAGE_HOST_READ | PAGE_HOST_WRITE | PAGE_NO_TRANSLATE)
    {
    }
    uint8_t* HostReadPointer(uint32_t phys_page) override;
    uint8_t* HostWritePointer(uint32_t phys_page) override;
};

// The banked window through accessors (a chip may install it to see writes).
class VGA_Changes_Handler final : public PageHandler {
public:
    VGA_Changes_Handler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    uint16_t ReadWord(LinearAddress address) override;
    uint32_t ReadDword(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// Text modes without odd/even addressing: planes 0 and 1 are the even and odd
// bytes of the text buffer, plane 2 the character generator memory.
class VGA_TEXT_PageHandler final : public PageHandler {
public:
    VGA_TEXT_PageHandler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
};

// The Tandy's and PCjr's processor window onto guest RAM (or, on the CGA and
// with no RAM page behind it, video memory). Reads go through host pointers;
// writes go through the accessors, which report the RAM bytes they change, so
// translated code held in that RAM is dropped as for any other host write.
class VGA_TANDY_PageHandler final : public PageHandler {
public:
    VGA_TANDY_PageHandler()
        : PageHandler(PAGE_HOST_READ)
    {
    }
    uint8_t* HostReadPointer(uint32_t phys_page) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// 16-colour planar modes with chain-4 on: bytes straight into video memory,
// the fast copy rebuilt behind each write.
class VGA_ChainedEGA_Handler final : public PageHandler {
public:
    VGA_ChainedEGA_Handler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    uint16_t ReadWord(LinearAddress address) override;
    uint32_t ReadDword(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// Chain-4 in the plain VGA's layout: byte a is plane (a AND 3) of planar
// address (a AND NOT 3).
class VGA_ChainedVGA_Handler final : public PageHandler {
public:
    VGA_ChainedVGA_Handler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    uint16_t ReadWord(LinearAddress address) override;
    uint32_t ReadDword(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// Planar reads: the latch, read mode 0 (one plane) and 1 (colour compare).
class VGA_UnchainedRead_Handler : public PageHandler {
public:
    uint8_t ReadByte(LinearAddress address) override;
    uint16_t ReadWord(LinearAddress address) override;
    uint32_t ReadDword(LinearAddress address) override;

protected:
    VGA_UnchainedRead_Handler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
};

// Planar writes of the 16-colour modes, with the fast copy.
class VGA_UnchainedEGA_Handler : public VGA_UnchainedRead_Handler {
public:
    VGA_UnchainedEGA_Handler() = default;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// Planar writes of the unchained 256-colour modes (no fast copy).
class VGA_UnchainedVGA_Handler final : public VGA_UnchainedRead_Handler {
public:
    VGA_UnchainedVGA_Handler() = default;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// Banked 16-colour SVGA modes: the planar logic over a 64 KB window.
class VGA_LIN4_Handler final : public VGA_UnchainedEGA_Handler {
public:
    VGA_LIN4_Handler() = default;
    uint8_t ReadByte(LinearAddress address) override;
    uint16_t ReadWord(LinearAddress address) override;
    uint32_t ReadDword(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// CGA and PCjr: 16 KB repeated through B8000h-BFFFFh.
class VGA_PCJR_Handler final : public PageHandler {
public:
    VGA_PCJR_Handler()
        : PageHandler(PAGE_HOST_READ)
    {
    }
    uint8_t* HostReadPointer(uint32_t phys_page) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// Hercules text only: the first 4 KB repeated through B0000h-B7FFFh.
class VGA_HERC_Handler final : public PageHandler {
public:
    VGA_HERC_Handler()
        : PageHandler(PAGE_HOST_READ | PAGE_HOST_WRITE)
    {
    }
    uint8_t* HostReadPointer(uint32_t phys_page) override;
    uint8_t* HostWritePointer(uint32_t phys_page) override;
};

class VGA_LFB_Handler final : public PageHandler {
public:
    VGA_LFB_Handler()
        : PageHandler(PAGE_HOST_READ | PAGE_HOST_WRITE | PAGE_NO_TRANSLATE)
    {
    }
    uint8_t* HostReadPointer(uint32_t phys_page) override;
    uint8_t* HostWritePointer(uint32_t phys_page) override;
};

class VGA_LFBChanges_Handler final : public PageHandler {
public:
    VGA_LFBChanges_Handler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    uint16_t ReadWord(LinearAddress address) override;
    uint32_t ReadDword(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// The S3 graphics engine's registers in the A0000h window.
class VGA_MMIO_Handler final : public PageHandler {
public:
    VGA_MMIO_Handler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    uint16_t ReadWord(LinearAddress address) override;
    uint32_t ReadDword(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
};

// Parts of the window without memory: reads give FFh, writes vanish.
class VGA_Empty_Handler final : public PageHandler {
public:
    VGA_Empty_Handler()
        : PageHandler(PAGE_NO_TRANSLATE)
    {
    }
    uint8_t ReadByte(LinearAddress address) override;
    void WriteByte(LinearAddress address, uint8_t value) override;
};

extern VGA_Map_Handler vga_map_handler;
extern VGA_Changes_Handler vga_changes_handler;
extern VGA_TEXT_PageHandler vga_text_handler;
extern VGA_TANDY_PageHandler vga_tandy_handler;
extern VGA_ChainedEGA_Handler vga_chained_ega_handler;
extern VGA_ChainedVGA_Handler vga_chained_vga_handler;
extern VGA_UnchainedEGA_Handler vga_unchained_ega_handler;
extern VGA_UnchainedVGA_Handler vga_unchained_vga_handler;
extern VGA_LIN4_Handler vga_lin4_handler;
extern VGA_PCJR_Handler vga_pcjr_handler;
extern VGA_HERC_Handler vga_herc_handler;
extern VGA_LFB_Handler vga_lfb_handler;
extern VGA_LFBChanges_Handler vga_lfb_changes_handler;
extern VGA_MMIO_Handler vga_mmio_handler;
extern VGA_Empty_Handler vga_empty_handler;

// Offset into the banked window of an access: the physical address within the
// window plus a bank offset.
inline uint64_t VGA_WindowOffset(LinearAddress address, uint64_t bank_offset)
{
    return (PAGING_PhysicalAddress(address) & vga_window_mask) + bank_offset;
}
// Byte position and planar address of a window offset, wrapped at the
// card's address wrap. Accesses of several bytes take the following positions
// without wrapping; the slack after the memory holds them.
inline uint32_t VGA_BytePosition(uint64_t offset)
{
    return uint32_t(offset & (vga_state.vmem.memory_wrap - 1));
}
inline uint32_t VGA_PlanarAddress(uint64_t offset)
{
    return uint32_t(offset & (vga_state.vmem.memory_wrap / 4 - 1));
}
