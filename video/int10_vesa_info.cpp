// The VBE controller and mode information (functions 00h and 01h) and the
// VESA pieces of the video ROM, laid out as the VESA BIOS Extension Core
// Functions Standard 2.0 describes them: the mode list and the OEM string
// that the controller block points at, the window function that the mode
// block points at, and the protected-mode table of function 0Ah with its
// three routines.
#include <cstring>

#include "machine/callbacks.h"
#include "machine/memory.h"
#include "video/int10_modes.h"
#include "video/int10_rom.h"
#include "video/int10_vesa.h"
#include "video/svga_hooks.h"
#include "video/vga_state.h"
#include "video/video_bios_state.h"

namespace {

// Gives guests the VBE description of the card. INT10_InstallVesaCallbacks appends the mode list,
// OEM string and protected-mode table to the video ROM at rom_used and keeps their far pointers in
// int10_state. The two information functions later build a zeroed block on the host, fill in those
// pointers and the mode's geometry, and copy it into guest memory byte by byte. The installation
// therefore has to come first, as it also reserves the slot behind the window function pointer.
// Offered filters both the list and the mode query, so a mode it refuses is neither listed nor
// described.
constexpr uint16_t ROM_SEGMENT = 0xC000;
constexpr uint16_t VBE2_VERSION = 0x0200;
constexpr uint16_t OLD_VBE_VERSION = 0x0102;
constexpr uint32_t VBE2_REQUEST = 0x32454256; // "VBE2" as the caller writes it
constexpr uint32_t VBE2_REQUEST_SWAPPED = 0x56424532;
constexpr uint32_t BLOCK_SIZE_VBE2 = 512;
constexpr uint32_t BLOCK_SIZE_OLD = 256;
constexpr uint32_t BANK_SIZE = 64 * 1024;
constexpr uint16_t LAST_LEGACY_MODE = 0xFF;
constexpr uint16_t LAST_OLD_VBE_MODE = 0x11F;

// The strings of the VBE 2.0 block and where they go in its OEM area
// (block offsets 100h, 118h, 130h, 14Ah).
constexpr char OEM_STRING[] = "S3 Incorporated. Trio64";
constexpr char VENDOR_NAME[] = "The Quarvo contributors";
constexpr char PRODUCT_NAME[] = "Quarvo - The DOS Emulator";
constexpr char PRODUCT_REVISION[] = "Quarvo SVN";
constexpr uint16_t OEM_STRING_AT = 0x100;
constexpr uint16_t VENDOR_NAME_AT = 0x118;
constexpr uint16_t PRODUCT_NAME_AT = 0x130;
constexpr uint16_t PRODUCT_REVISION_AT = 0x14A;
// The sizes include the terminating zero and match the gaps between the offsets: 100h + 24 = 118h,
// 118h + 24 = 130h, 130h + 26 = 14Ah. A longer string needs the later offsets moved, or it is
// overwritten by the next one.
static_assert(sizeof(OEM_STRING) == 24 && sizeof(VENDOR_NAME) == 24);
static_assert(sizeof(PRODUCT_NAME) == 26 && sizeof(PRODUCT_REVISION) == 11);

// The protected-mode table: offsets of the set-window, set-display-start and
// set-palette routines, the (empty) port and memory list, then the routines,
// each a callback and a near return.
constexpr uint16_t PM_SET_WINDOW = 0x08;
// The routines lie 5 bytes apart (08h, 0Dh, 12h, end at 17h), so the stub bound at each has to fit
// in 5 bytes.
constexpr uint16_t PM_SET_DISPLAY_START = 0x0D;
constexpr uint16_t PM_SET_PALETTE = 0x12;
constexpr uint16_t PM_TABLE_LENGTH = 0x17;
constexpr uint16_t PM_TABLE_HEADER[4] = {PM_SET_WINDOW, PM_SET_DISPLAY_START, PM_SET_PALETTE, 0};

uintptr_t window_function_slot = 0;

// Writes at rom_used, moves rom_used past the data and returns the far pointer of its first byte,
// so successive calls lay their pieces end to end.
FarPtr16 AppendToRom(const void* bytes, uint32_t count)
{
    const uint16_t offset = int10_state.rom_used;
    INT10_WriteRom(INT10_ROM_BASE + offset, bytes, count);
    int10_state.rom_used = uint16_t(offset + count);
    return FarPtr16Make(ROM_SEGMENT, offset);
}

// Legacy numbers up to FFh are refused here even though the mode table may hold them. With
// vesa_oldvbe set, 11Fh can still pass and 120h cannot. A chip without an accepts_mode hook
// restricts nothing further.
bool Offered(uint16_t mode)
{
    if (mode <= LAST_LEGACY_MODE)
        return false;
    if (int10_state.vesa_oldvbe && mode > LAST_OLD_VBE_MODE)
        return false;
    return !svga_chip_hooks.accepts_mode || svga_chip_hooks.accepts_mode(mode);
}

// Takes the table's place from vesa_pm_table, so the table header must already have been appended
// and its pointer stored.
void BindPmRoutine(uint16_t table_offset, CallbackFn handler, const char* description)
{
    const uintptr_t slot = CALLBACK_ReserveSlot();
    const PhysAddress address
        = INT10_ROM_BASE + FarPtr16Offset(int10_state.vesa_pm_table) + table_offset;
    CALLBACK_BindAt(slot, handler, STUB_NEAR_RET, address, description);
}

// The sum wraps at 64 KB just as INT10_VbeWriteBlock does, so the pointer finds the string even in
// a wrapped block: offset FF80h + 118h gives 0098h in the same segment.
FarPtr16 InBuffer(const VbeBuffer& buffer, uint16_t offset)
{
    return FarPtr16Make(buffer.segment, uint16_t(buffer.offset + offset));
}

// The position is an offset in the whole block, while oem_data begins at 100h; the string for 118h
// goes to oem_data[18h]. Positions below 100h are not valid.
void PutString(VbeControllerInfo& info, uint16_t at, const char* text, size_t size)
{
    std::memcpy(info.oem_data + (at - OEM_STRING_AT), text, size);
}

// Bytes of one scan line and of one picture; the planar modes count one plane.
uint64_t ScanLineBytes(const VideoModeInfo& row)
{
    switch (row.type) {
    case VMODE_LIN4:
        return row.width / 8;
    case VMODE_LIN8:
        return row.width;
    case VMODE_LIN15:
    case VMODE_LIN16:
        return row.width * 2;
    // Four bytes per pixel. INT10_VbeModeInfo lets only text, LIN4, LIN8, LIN15, LIN16 and LIN32
    // through, and text returns before asking, so this is LIN32.
    default:
        return row.width * 4;
    }
}

uint64_t PageBytes(const VideoModeInfo& row)
{
    // Four bits per pixel over all four planes: 800x600 takes 240000 bytes, although its scan line
    // counts only the 100 bytes of one plane.
    if (row.type == VMODE_LIN4)
        return row.width * row.height / 2;
    return ScanLineBytes(row) * row.height;
}

// Expects a zeroed block and leaves fields that do not apply at zero, such as window B and,
// outside the direct colour modes, the mask fields. Text and planar modes return early.
void FillGeometry(const VideoModeInfo& row, VbeModeInfo& info)
{
    info.x_char_size = uint8_t(row.cell_width);
    info.y_char_size = uint8_t(row.cell_height);
    info.banks = 1;
    info.reserved1 = 1;
    if (row.type == VMODE_TEXT) {
        info.mode_attributes = 0x0F; // supported, BIOS output, colour, text
        info.window_granularity = 32;
        info.window_size = 32;
        info.window_a_segment = 0xB800;
        // A cell is a character byte and an attribute byte, so 132 columns give 264 bytes.
        info.bytes_per_scan_line = uint16_t(row.columns * 2);
        info.x_resolution = uint16_t(row.columns);
        info.y_resolution = uint16_t(row.rows);
        info.planes = 4;
        info.bits_per_pixel = 4;
        info.memory_model = 0;
        return;
    }
    info.window_granularity = 64;
    info.window_size = 64;
    info.window_a_segment = 0xA000;
    info.x_resolution = uint16_t(row.width);
    info.y_resolution = uint16_t(row.height);
    info.bytes_per_scan_line = uint16_t(ScanLineBytes(row));
    // Image pages: whole 64 KB blocks per page, as many as fit in memory.
    const uint64_t page = (PageBytes(row) + BANK_SIZE - 1) / BANK_SIZE * BANK_SIZE;
    // For 640x480 with 8 bits, 307200 bytes round up to 5 blocks or 327680 bytes; 2 MB hold 6 such
    // pages, and 5 is reported because the first is not counted.
    info.image_pages = uint8_t(vga_state.vmem.memory_size / page - 1);
    if (row.type == VMODE_LIN4) {
        info.mode_attributes = 0x1B; // supported, BIOS output, colour, graphics
        info.planes = 4;
        info.bits_per_pixel = 4;
        info.memory_model = 3;
        return;
    }
    // ... and the linear frame buffer unless it is switched off.
    info.mode_attributes = int10_state.vesa_nolfb ? 0x1B : 0x9B;
    info.planes = 1;
    switch (row.type) {
    case VMODE_LIN8:
        info.bits_per_pixel = 8;
        info.memory_model = 4;
        break;
    case VMODE_LIN15: {
        info.bits_per_pixel = 15;
        info.memory_model = 6;
        // Size and position pairs in the order red, green, blue, reserved, matching the eight
        // consecutive bytes from red_mask_size on. Here red starts at bit 10, green at 5, blue at
        // 0, and one spare bit is at 15.
        const uint8_t masks[8] = {5, 10, 5, 5, 5, 0, 1, 15};
        std::memcpy(&info.red_mask_size, masks, sizeof(masks));
        break;
    }
    case VMODE_LIN16: {
        info.bits_per_pixel = 16;
        info.memory_model = 6;
        const uint8_t masks[8] = {5, 11, 6, 5, 5, 0, 0, 0};
        std::memcpy(&info.red_mask_size, masks, sizeof(masks));
        break;
    }
    default: {
        info.bits_per_pixel = 32;
        info.memory_model = 6;
        const uint8_t masks[8] = {8, 16, 8, 8, 8, 0, 8, 24};
        std::memcpy(&info.red_mask_size, masks, sizeof(masks));
        break;
    }
    }
}

} // namespace

// Each byte's address is computed anew because a wrapped block is not contiguous: from offset
// FFFEh, byte 2 lands at offset 0000h of the segment.
void INT10_VbeWriteBlock(const VbeBuffer& buffer, const void* block, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (uint32_t i = 0; i < size; ++i)
        MEM_WriteByte(buffer.base + uint16_t(buffer.offset + i), bytes[i]);
}

void INT10_VbeReadBlock(const VbeBuffer& buffer, void* block, uint32_t size)
{
    uint8_t* bytes = static_cast<uint8_t*>(block);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = MEM_ReadByte(buffer.base + uint16_t(buffer.offset + i));
}

// The mode list is filtered once, here, so vesa_oldvbe and the chip's accepts_mode hook must be
// settled before the call.
void INT10_InstallVesaCallbacks()
{
    // Kept before the loop, since each append moves rom_used; if no mode is offered, it points
    // straight at the end mark.
    const uint16_t list_start = int10_state.rom_used;
    const VideoModeList list = INT10_ModeList();
    for (size_t i = 0; i < list.count; ++i) {
        const uint16_t mode = list.rows[i].mode;
        if (!Offered(mode))
            continue;
        // Low byte first, as the guest reads a 16-bit number.
        const uint8_t number[2] = {uint8_t(mode), uint8_t(mode >> 8)};
        AppendToRom(number, sizeof(number));
    }
    const uint8_t end[2] = {0xFF, 0xFF};
    AppendToRom(end, sizeof(end));
    int10_state.vesa_mode_list = FarPtr16Make(ROM_SEGMENT, list_start);
    int10_state.vesa_oem_string = AppendToRom(OEM_STRING, sizeof(OEM_STRING));

    window_function_slot = CALLBACK_ReserveSlot();
    CALLBACK_Bind(window_function_slot, VESA_RealSetWindow, STUB_FAR_RET, "VESA Real Set Window");

    uint8_t header[sizeof(PM_TABLE_HEADER)];
    for (size_t i = 0; i < 4; ++i) {
        header[2 * i] = uint8_t(PM_TABLE_HEADER[i]);
        header[2 * i + 1] = uint8_t(PM_TABLE_HEADER[i] >> 8);
    }
    int10_state.vesa_pm_table = AppendToRom(header, sizeof(header));
    BindPmRoutine(PM_SET_WINDOW, VESA_PmSetWindow, "VESA PM Set Window");
    BindPmRoutine(PM_SET_DISPLAY_START, VESA_PmSetStart, "VESA PM Set Start");
    BindPmRoutine(PM_SET_PALETTE, VESA_PmSetPalette, "VESA PM Set Palette");
    int10_state.vesa_pm_set_window = PM_SET_WINDOW;
    int10_state.vesa_pm_display_start = PM_SET_DISPLAY_START;
    int10_state.vesa_pm_set_palette = PM_SET_PALETTE;
    int10_state.vesa_pm_length = PM_TABLE_LENGTH;
    // The append counted only the 8 header bytes. Moving rom_used to the table's end at 17h keeps
    // later ROM data from overwriting the three routines.
    int10_state.rom_used = uint16_t(FarPtr16Offset(int10_state.vesa_pm_table) + PM_TABLE_LENGTH);
}

uint8_t INT10_VbeControllerInfo(const VbeBuffer& buffer)
{
    uint8_t request[4];
    // The signature must be read before the reply is written, because the reply puts "VESA" over
    // it.
    INT10_VbeReadBlock(buffer, request, sizeof(request));
    const uint32_t signature = uint32_t(request[0]) | uint32_t(request[1]) << 8
        | uint32_t(request[2]) << 16 | uint32_t(request[3]) << 24;
    const bool vbe2 = (signature == VBE2_REQUEST || signature == VBE2_REQUEST_SWAPPED)
        && !int10_state.vesa_oldvbe;

    VbeControllerInfo info {};
    std::memcpy(info.signature, "VESA", 4);
    info.version = int10_state.vesa_oldvbe ? OLD_VBE_VERSION : VBE2_VERSION;
    info.mode_list = int10_state.vesa_mode_list;
    info.total_memory = uint16_t(vga_state.vmem.memory_size / BANK_SIZE);
    if (vbe2) {
        info.oem_string = InBuffer(buffer, OEM_STRING_AT);
        info.oem_software_rev = VBE2_VERSION;
        info.oem_vendor_name = InBuffer(buffer, VENDOR_NAME_AT);
        info.oem_product_name = InBuffer(buffer, PRODUCT_NAME_AT);
        info.oem_product_rev = InBuffer(buffer, PRODUCT_REVISION_AT);
        PutString(info, OEM_STRING_AT, OEM_STRING, sizeof(OEM_STRING));
        PutString(info, VENDOR_NAME_AT, VENDOR_NAME, sizeof(VENDOR_NAME));
        PutString(info, PRODUCT_NAME_AT, PRODUCT_NAME, sizeof(PRODUCT_NAME));
        PutString(info, PRODUCT_REVISION_AT, PRODUCT_REVISION, sizeof(PRODUCT_REVISION));
    } else {
        // The short block ends before the OEM area, so the string has to come from the ROM copy.
        info.oem_string = int10_state.vesa_oem_string;
    }
    // Without the VBE 2.0 request the caller may have only 256 bytes of room, and writing more
    // would overrun its buffer.
    INT10_VbeWriteBlock(buffer, &info, vbe2 ? BLOCK_SIZE_VBE2 : BLOCK_SIZE_OLD);
    return VBE_SUCCESS;
}

uint8_t INT10_VbeModeInfo(uint16_t mode, const VbeBuffer& buffer)
{
    // 4101h and 8101h both ask about mode 101h.
    const uint16_t number = mode & 0x3FFF; // without "linear" and "keep memory"
    if (!Offered(number))
        return VBE_FAILED;
    const VideoModeInfo* row = INT10_FindMode(INT10_ModeList(), number);
    if (!row)
        return VBE_FAILED;
    // Types that FillGeometry cannot describe fail here. As with the failures above, the guest's
    // buffer is left untouched.
    switch (row->type) {
    case VMODE_LIN4:
    case VMODE_LIN8:
    case VMODE_LIN15:
    case VMODE_LIN16:
    case VMODE_LIN32:
    case VMODE_TEXT:
        break;
    default:
        return VBE_FAILED;
    }
    VbeModeInfo info {};
    info.window_a_attributes = 0x07; // present, readable, writable
    info.window_function = CALLBACK_StubPointer(window_function_slot);
    FillGeometry(*row, info);
    info.phys_base_ptr = int10_state.vesa_nolfb ? 0 : INT10_LINEAR_FRAME_BUFFER;
    INT10_VbeWriteBlock(buffer, &info, sizeof(info));
    return VBE_SUCCESS;
}
