// video/int10_vesa.h -- the VESA BIOS extensions (VBE 2.0, INT 10h AH=4Fh) of
// the S3 card: the controller and mode information blocks, mode set, windows
// (banks), the logical scan line length, the display start, the palette, and
// the real-mode window function and protected-mode interface, whose routines
// are callbacks in the video ROM. Failures are reported only in AH: 00h
// success, 01h failed, 02h not possible with this hardware, 03h not possible
// in the current mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/types.h"

constexpr uint8_t VBE_SUCCESS = 0x00;
constexpr uint8_t VBE_FAILED = 0x01;
constexpr uint8_t VBE_NOT_POSSIBLE = 0x02;
constexpr uint8_t VBE_WRONG_MODE = 0x03;
constexpr uint8_t VBE_UNKNOWN_SUBFUNCTION = 0xFF;

// The controller information block of VBE 2.0 (VESA BIOS Extension Core
// Functions Standard 2.0, function 00h), as written at ES:DI. A caller that
// puts "VBE2" into the signature gets the whole 512 bytes with the strings in
// the OEM area; anyone else gets the first 256.
struct [[gnu::packed]] VbeControllerInfo {
    char signature[4];         // "VESA"
    uint16_t version;          // BCD: 0200h
    FarPtr16 oem_string;       //
    uint32_t capabilities;     //
    FarPtr16 mode_list;        // 16-bit mode numbers, ended by FFFFh
    uint16_t total_memory;     // 64 KB blocks
    uint16_t oem_software_rev; // VBE 2.0 only, from here to the end
    FarPtr16 oem_vendor_name;  //
    FarPtr16 oem_product_name; //
    FarPtr16 oem_product_rev;  //
    uint8_t reserved[222];     //
    uint8_t oem_data[256];     // the strings the pointers above point at
};
static_assert(sizeof(VbeControllerInfo) == 512);
static_assert(offsetof(VbeControllerInfo, version) == 0x04);
static_assert(offsetof(VbeControllerInfo, oem_string) == 0x06);
static_assert(offsetof(VbeControllerInfo, mode_list) == 0x0E);
static_assert(offsetof(VbeControllerInfo, total_memory) == 0x12);
static_assert(offsetof(VbeControllerInfo, oem_software_rev) == 0x14);
static_assert(offsetof(VbeControllerInfo, oem_product_rev) == 0x1E);
static_assert(offsetof(VbeControllerInfo, oem_data) == 0x100);

// The mode information block (function 01h), 256 bytes at ES:DI.
struct [[gnu::packed]] VbeModeInfo {
    uint16_t mode_attributes;
    uint8_t window_a_attributes;
    uint8_t window_b_attributes;
    uint16_t window_granularity; // KB
    uint16_t window_size;        // KB
    uint16_t window_a_segment;
    uint16_t window_b_segment;
    FarPtr16 window_function; // the real-mode window function (far call)
    uint16_t bytes_per_scan_line;
    uint16_t x_resolution; // pixels, or text columns
    uint16_t y_resolution; // pixels, or text rows
    uint8_t x_char_size;
    uint8_t y_char_size;
    uint8_t planes;
    uint8_t bits_per_pixel;
    uint8_t banks;
    uint8_t memory_model; // 0 text, 3 planar, 4 packed pixel, 6 direct colour
    uint8_t bank_size;    // KB
    uint8_t image_pages;  // beyond the first
    uint8_t reserved1;
    uint8_t red_mask_size, red_field_position;
    uint8_t green_mask_size, green_field_position;
    uint8_t blue_mask_size, blue_field_position;
    uint8_t reserved_mask_size, reserved_field_position;
    uint8_t direct_color_mode_info;
    uint32_t phys_base_ptr; // the linear frame buffer
    uint8_t reserved2[212];
};
static_assert(sizeof(VbeModeInfo) == 256);
static_assert(offsetof(VbeModeInfo, window_function) == 0x0C);
static_assert(offsetof(VbeModeInfo, bytes_per_scan_line) == 0x10);
static_assert(offsetof(VbeModeInfo, x_char_size) == 0x16);
static_assert(offsetof(VbeModeInfo, memory_model) == 0x1B);
static_assert(offsetof(VbeModeInfo, image_pages) == 0x1D);
static_assert(offsetof(VbeModeInfo, red_mask_size) == 0x1F);
static_assert(offsetof(VbeModeInfo, direct_color_mode_info) == 0x27);
static_assert(offsetof(VbeModeInfo, phys_base_ptr) == 0x28);

// A guest buffer at segment:offset; the offset wraps within the segment.
struct VbeBuffer {
    uint16_t segment;
    LinearAddress base; // the segment's base
    uint16_t offset;
};

// The accessor pair of the guest blocks: bytes at base + ((offset + i) AND
// FFFFh), so a block that runs past the segment's end wraps as a real-mode
// program's pointers do.
void INT10_VbeWriteBlock(const VbeBuffer& buffer, const void* block, uint32_t size);
void INT10_VbeReadBlock(const VbeBuffer& buffer, void* block, uint32_t size);

// Lays out the mode list, the OEM string and the protected-mode table at
// rom_used of the video ROM and binds the window and protected-mode
// callbacks. Called while the ROM is built, on the S3 card only.
void INT10_InstallVesaCallbacks();

// INT 10h AH=4Fh, the function in AL.
void INT10_VesaDispatch();

uint8_t INT10_VbeControllerInfo(const VbeBuffer& buffer);
uint8_t INT10_VbeModeInfo(uint16_t mode, const VbeBuffer& buffer);
uint8_t INT10_VbeSetMode(uint16_t mode);
uint16_t INT10_VbeGetMode();
// The window is the S3 bank in 64 KB units (CRTC 6Ah).
uint8_t INT10_VbeSetWindow(uint8_t window, uint8_t position);
uint8_t INT10_VbeGetWindow(uint8_t window, uint16_t& position);
void INT10_VbeSetBank(uint8_t bank);
uint8_t INT10_VbeGetBank();
// Sub-function 00h-03h in pixels or bytes; BX, CX and DX as VBE returns them.
uint8_t INT10_VbeScanLineLength(
    uint8_t subfunction, uint16_t value, uint16_t& bytes, uint16_t& pixels, uint16_t& lines);
uint8_t INT10_VbeSetDisplayStart(uint16_t x, uint16_t y);
uint8_t INT10_VbeGetDisplayStart(uint16_t& x, uint16_t& y);
// Entries of 4 bytes (blue, green, red, spare) at a linear address.
uint8_t INT10_VbeSetPalette(LinearAddress table, uint16_t first, uint16_t count);
uint8_t INT10_VbeGetPalette(LinearAddress table, uint16_t first, uint16_t count);
void INT10_VbeLoadDac(LinearAddress table, uint16_t first, uint16_t count);

// The callbacks: the window function reached by a far call, and the three
// protected-mode routines reached by near calls into the ROM's table.
uintptr_t VESA_RealSetWindow();
uintptr_t VESA_PmSetWindow();
uintptr_t VESA_PmSetStart();
uintptr_t VESA_PmSetPalette();
