// The video BIOS: its start-up and the INT 10h dispatcher. Requests are
// decoded from the guest registers as the IBM PC, EGA and VGA BIOS define
// them (IBM technical references, INT 10h); results go back in registers
// only, never in the flags. The services of a function live in their own
// files; functions the table lacks return with every register unchanged.
#include "video/int10.h"

#include <array>

#include "bios/mouse.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"
#include "video/int10_palette.h"
#include "video/int10_rom.h"
#include "video/int10_state.h"
#include "video/int10_vesa.h"
#include "video/video_bios_state.h"

namespace {

uintptr_t int10_slot = 0;

void SetMode() // AL mode, bit 7 keeps video memory
{
    MOUSE_PrepareModeChange();
    INT10_ProgramMode(reg_al);
    MOUSE_AdaptToNewMode();
}

void SetCursorShape() // CH start line, CL end line
{
    INT10_DefineCursorShape(reg_ch, reg_cl);
}

void SetCursorPosition() // DH row, DL column, BH page
{
    INT10_MoveCursor(reg_dh, reg_dl, reg_bh);
}

void GetCursorPosition() // BH page -> DH row, DL column, CX shape
{
    reg_dl = MEM_ReadByte(bda::CursorColumn(reg_bh));
    reg_dh = MEM_ReadByte(bda::CursorRow(reg_bh));
    reg_cx = MEM_ReadWord(bda::CURSOR_SHAPE);
}

void ReadLightPen() // -> AX 0: not triggered
{
    reg_ax = 0x0000;
}

// The Tandy and PCjr CRT/CPU page register (port 3DFh, copy in 48Ah): CRT
// page in bits 0-2, CPU page in bits 3-5.
void PageRegister()
{
    uint8_t v = MEM_ReadByte(bda::DCC_INDEX);
    switch (reg_al) {
    case 0x80:
        reg_bh = v & 7;
        reg_bl = (v >> 3) & 7;
        break;
    case 0x81:
        v = uint8_t((v & 0xC7) | ((reg_bl << 3) & 0x38));
        break;
    case 0x82:
        v = uint8_t((v & 0xF8) | (reg_bh & 7));
        break;
    case 0x83:
        v = uint8_t((v & 0xC0) | (reg_bh & 7) | ((reg_bl << 3) & 0x38));
        break;
    default:
        break;
    }
    if (machine_kind == MACHINE_PCJR) {
        reg_bh = v & 7;
        reg_bl = (v >> 3) & 7;
    }
    IO_PortWriteByte(0x3DF, v);
    MEM_WriteByte(bda::DCC_INDEX, v);
}

void SelectActivePage() // AL page; Tandy, PCjr: AL 80h-83h the page register
{
    if ((reg_al & 0x80) && (machine_kind == MACHINE_TANDY || machine_kind == MACHINE_PCJR)) {
        PageRegister();
        return;
    }
    INT10_SelectPage(reg_al);
}

// AH=06h/07h: AL lines (0 blanks the window), BH fill attribute, CH/CL top
// row/left column, DH/DL bottom row/right column; on the active page.
void ScrollUp()
{
    INT10_ScrollRegion(reg_ch, reg_cl, reg_dh, reg_dl, int8_t(-int(reg_al)), reg_bh, 0xFF);
}

void ScrollDown()
{
    INT10_ScrollRegion(reg_ch, reg_cl, reg_dh, reg_dl, int8_t(reg_al), reg_bh, 0xFF);
}

void ReadCharAttr() // BH page (FFh: active) -> AL character, AH attribute
{
    reg_ax = INT10_ReadCharAttr(reg_bh);
}

void WriteCharAttr() // AL character, BL attribute, BH page, CX count
{
    uint8_t attribute = reg_bl;
    // The BIOS mode byte 11h (640x480 mono): every dot in colour 3Fh, the
    // XOR bit kept.
    if (MEM_ReadByte(bda::VIDEO_MODE) == 0x11)
        attribute = uint8_t((attribute & 0x80) | 0x3F);
    INT10_RepeatChar(reg_al, attribute, reg_bh, reg_cx, true);
}

void WriteChar() // AL character, BH page, CX count
{
    INT10_RepeatChar(reg_al, reg_bl, reg_bh, reg_cx, false);
}

void SetColors() // BH 00h: BL background/border; else BL palette
{
    if (reg_bh == 0x00)
        INT10_SetBackground(reg_bl);
    else
        INT10_SetCgaPalette(reg_bl);
}

void WritePixel() // AL colour (bit 7: XOR), BH page, CX x, DX y
{
    INT10_PlotPixel(reg_cx, reg_dx, reg_bh, reg_al);
}

void ReadPixel() // BH page, CX x, DX y -> AL colour
{
    reg_al = INT10_ReadPixel(reg_cx, reg_dx, reg_bh);
}

void Teletype() // AL character, BL colour (graphics modes)
{
    INT10_EchoChar(reg_al, reg_bl);
}

void GetMode() // -> AL mode (bit 7: memory kept), AH columns, BH page
{
    reg_al = uint8_t(MEM_ReadByte(bda::VIDEO_MODE) | (MEM_ReadByte(bda::VIDEO_CONTROL) & 0x80));
    reg_ah = uint8_t(MEM_ReadWord(bda::COLUMNS));
    reg_bh = MEM_ReadByte(bda::ACTIVE_PAGE);
}

void CharacterGenerator() // AL function (EGA, VGA)
{
    if (MACHINE_IsEgaOrVga())
        INT10_CharacterGenerator();
}

// AH=12h BL=31h-34h take AL 0 (on) or 1 (off); the ET4000 BIOS looks only at
// bit 0. Returns false, with AL = 00h, for any other value.
bool TakeOnOff()
{
    if (svga_chip == CARD_ET4000)
        reg_al &= 0x01;
    if (reg_al > 1) {
        reg_al = 0x00;
        return false;
    }
    return true;
}

void SetScanLines() // BL=30h, AL 0: 200, 1: 350, 2: 400 lines for the next text mode
{
    if (svga_chip != CARD_VGA_ONLY && reg_al > 2) {
        reg_al = 0x00;
        return;
    }
    uint8_t flags = MEM_ReadByte(bda::VGA_FLAGS);
    uint8_t switches = MEM_ReadByte(bda::SWITCHES) & 0xF0;
    switch (reg_al) {
    case 0:
        flags = uint8_t((flags & ~0x10) | 0x80);
        switches |= 0x08;
        break;
    case 1:
        flags &= 0x6F;
        switches |= 0x09;
        break;
    case 2:
        flags = uint8_t((flags & 0x6F) | 0x10);
        switches |= 0x09;
        break;
    default:
        flags &= uint8_t(~0x10);
        switches |= 0x08;
        break;
    }
    MEM_WriteByte(bda::VGA_FLAGS, flags);
    MEM_WriteByte(bda::SWITCHES, switches);
    reg_al = 0x12;
}

void SetFlagBit(LinearAddress address, uint8_t mask, bool on)
{
    const uint8_t value = MEM_ReadByte(address);
    MEM_WriteByte(address, on ? (value | mask) : (value & ~mask));
}

void AlternateSelect() // BL function (EGA, VGA)
{
    if (!MACHINE_IsEgaOrVga())
        return;
    const bool vga = machine_kind == MACHINE_VGA;
    if (reg_bl < 0x10 || reg_bl > 0x36) {
        if (vga)
            reg_al = 0x00;
        return;
    }
    if (reg_bl == 0x10) { // -> BH mono, BL 64 KB+ memory, CL switches, CH features
        reg_bh = MEM_ReadWord(bda::CRTC_PORT) == 0x3B4 ? 1 : 0;
        reg_bl = 0x03;
        const uint8_t switches = MEM_ReadByte(bda::SWITCHES);
        reg_cl = switches & 0x0F;
        reg_ch = switches >> 4;
        return;
    }
    if (!vga || reg_bl < 0x30)
        return;
    switch (reg_bl) {
    case 0x30:
        SetScanLines();
        break;
    case 0x31: // default palette loading: AL 0 on, 1 off
        if (TakeOnOff()) {
            SetFlagBit(bda::VGA_FLAGS, 0x08, reg_al == 1);
            reg_al = 0x12;
        }
        break;
    case 0x32: // video enable: accepted, no effect
        if (TakeOnOff())
            reg_al = 0x12;
        break;
    case 0x33: // grey summing: AL 0 on, 1 off
        if (TakeOnOff()) {
            SetFlagBit(bda::VGA_FLAGS, 0x02, reg_al == 0);
            reg_al = 0x12;
        }
        break;
    case 0x34: // cursor emulation: AL 0 on, 1 off
        if (TakeOnOff()) {
            SetFlagBit(bda::VIDEO_CONTROL, 0x01, reg_al == 1);
            reg_al = 0x12;
        }
        break;
    case 0x35: // display switch: accepted, no effect
        reg_al = 0x12;
        break;
    case 0x36: // screen off (AL not 0) or on
        if (svga_chip == CARD_S3 && reg_al > 1) {
            reg_al = 0x00;
            break;
        }
        IO_PortWriteByte(0x3C4, 0x01);
        IO_PortWriteByte(
            0x3C5, uint8_t((IO_PortReadByte(0x3C5) & ~0x20) | (reg_al != 0 ? 0x20 : 0x00)));
        reg_al = 0x12;
        break;
    default:
        break;
    }
}

void WriteString() // AL flags, BH page, BL attribute, CX count, DH/DL row/column, ES:BP
{
    INT10_WriteString(
        reg_dh, reg_dl, reg_al, reg_bl, segment_bases[SEG_ES] + reg_bp, reg_cx, reg_bh);
}

void DisplayCombination() // AL 00h: -> BX codes; AL 01h: BX codes (VGA)
{
    if (machine_kind != MACHINE_VGA)
        return;
    if (reg_al == 0x00) {
        reg_bx = INT10_GetDisplayCombination();
    } else if (reg_al == 0x01) {
        INT10_SetDisplayCombination(reg_bx);
    } else {
        return;
    }
    reg_ax = 0x001A;
}

void FunctionalityInfo() // BX 0000h, ES:DI 64-byte block -> AL 1Bh (VGA)
{
    if (machine_kind != MACHINE_VGA)
        return;
    if (reg_bx != 0x0000) {
        reg_al = 0x00;
        return;
    }
    INT10_GetFunctionalityInfo(segment_bases[SEG_ES] + reg_di);
    reg_al = 0x1B;
}

void VideoState() // AL 00h size, 01h save, 02h restore; CX mask, ES:BX buffer (VGA)
{
    if (machine_kind != MACHINE_VGA)
        return;
    switch (reg_al) {
    case 0x00:
        if (const uint16_t blocks = INT10_StateBufferSize(reg_cx)) {
            reg_bx = blocks;
            reg_al = 0x1C;
        } else {
            reg_al = 0x00;
        }
        break;
    case 0x01:
        reg_al = INT10_SaveState(reg_cx, segment_bases[SEG_ES], reg_bx) ? 0x1C : 0x00;
        break;
    case 0x02:
        reg_al = INT10_RestoreState(reg_cx, segment_bases[SEG_ES], reg_bx) ? 0x1C : 0x00;
        break;
    default:
        break;
    }
}

// The EGA register interface: DX group, BL register, BH value; ES:BX tables.
void ReadEgaRegister() // -> BL value
{
    INT10_ReadEgaRegister(reg_bl, reg_dx);
}
void WriteEgaRegister()
{
    INT10_WriteEgaRegister(reg_bl, reg_bh, reg_dx);
}
void ReadEgaRange() // CH first, CL count
{
    INT10_ReadEgaRange(reg_ch, reg_cl, reg_dx, segment_bases[SEG_ES] + reg_bx);
}
void WriteEgaRange() // CH first, CL count
{
    INT10_WriteEgaRange(reg_ch, reg_cl, reg_dx, segment_bases[SEG_ES] + reg_bx);
}
void ReadEgaSet() // CX entries
{
    INT10_ReadEgaSet(reg_cx, segment_bases[SEG_ES] + reg_bx);
}
void WriteEgaSet() // CX entries
{
    INT10_WriteEgaSet(reg_cx, segment_bases[SEG_ES] + reg_bx);
}
void EgaInterfaceVersion() // -> ES:BX version bytes
{
    const FarPtr16 pointer = INT10_EgaInterfaceVersionPointer();
    CPU_LoadRealModeDataSegment(SEG_ES, FarPtr16Segment(pointer));
    reg_bx = FarPtr16Offset(pointer);
}

void VesaFunctions() // AL function (VGA with the S3 card)
{
    if (machine_kind == MACHINE_VGA && svga_chip == CARD_S3)
        INT10_VesaDispatch();
}

struct Int10Service {
    uint8_t ah;
    void (*handler)();
};

constexpr Int10Service SERVICES[] = {
    {0x00, SetMode},              // AL mode, bit 7 keeps video memory
    {0x01, SetCursorShape},       // CH start line, CL end line
    {0x02, SetCursorPosition},    // DH row, DL column, BH page
    {0x03, GetCursorPosition},    // BH page -> DH row, DL column, CX shape
    {0x04, ReadLightPen},         // -> AX 0
    {0x05, SelectActivePage},     // AL page (Tandy, PCjr: AL 80h-83h page register)
    {0x06, ScrollUp},             // AL lines, BH attribute, CX top left, DX bottom right
    {0x07, ScrollDown},           // as 06h
    {0x08, ReadCharAttr},         // BH page -> AL character, AH attribute
    {0x09, WriteCharAttr},        // AL character, BL attribute, BH page, CX count
    {0x0A, WriteChar},            // AL character, BH page, CX count
    {0x0B, SetColors},            // BH 00h: BL background; else BL palette
    {0x0C, WritePixel},           // AL colour, BH page, CX x, DX y
    {0x0D, ReadPixel},            // BH page, CX x, DX y -> AL colour
    {0x0E, Teletype},             // AL character, BL colour
    {0x0F, GetMode},              // -> AL mode, AH columns, BH active page
    {0x10, INT10_PaletteService}, // AL function: palette registers and DAC
    {0x11, CharacterGenerator},   // AL function (EGA, VGA)
    {0x12, AlternateSelect},      // BL function (EGA, VGA)
    {0x13, WriteString},          // AL flags, BH page, BL attribute, CX count, DX position, ES:BP
    {0x1A, DisplayCombination},   // AL 00h get, 01h set BX (VGA)
    {0x1B, FunctionalityInfo},    // BX 0000h, ES:DI block (VGA)
    {0x1C, VideoState},           // AL 00h-02h, CX mask, ES:BX buffer (VGA)
    {0x4F, VesaFunctions},        // AL function (VGA with the S3 card)
    {0xF0, ReadEgaRegister},      // DX group, BL register -> BL value
    {0xF1, WriteEgaRegister},     // DX group, BL register, BH value
    {0xF2, ReadEgaRange},         // DX group, CH first, CL count, ES:BX table
    {0xF3, WriteEgaRange},        // DX group, CH first, CL count, ES:BX table
    {0xF4, ReadEgaSet},           // CX entries at ES:BX
    {0xF5, WriteEgaSet},          // CX entries at ES:BX
    {0xFA, EgaInterfaceVersion},  // -> ES:BX
};

constexpr std::array<void (*)(), 256> SERVICE_BY_AH = [] {
    std::array<void (*)(), 256> table {};
    for (const Int10Service& service : SERVICES)
        table[service.ah] = service.handler;
    return table;
}();

} // namespace

uintptr_t INT10_Dispatch()
{
    INT10_SyncModeEntry();
    if (void (*handler)() = SERVICE_BY_AH[reg_ah])
        handler();
    return 0;
}

void INT10_Startup(Section* /*section*/)
{
    const bool nolfb = int10_state.vesa_nolfb;
    const bool oldvbe = int10_state.vesa_oldvbe;
    int10_state = VideoBiosState {};
    int10_state.vesa_nolfb = nolfb;
    int10_state.vesa_oldvbe = oldvbe;
    int10_current_mode = nullptr;

    if (MACHINE_IsEgaOrVga()) {
        IO_PortWriteByte(0x3C2, 0xC3);
        IO_PortWriteByte(0x3C4, 0x04);
        IO_PortWriteByte(0x3C5, 0x02);
        if (machine_kind == MACHINE_VGA) {
            IO_PortWriteByte(0x3C8, 0x00);
            for (int i = 0; i < 768; ++i)
                IO_PortWriteByte(0x3C9, 0x00);
        }
    }
    if (machine_kind == MACHINE_TANDY)
        INT10_WriteTandyIdentification();

    int10_slot = CALLBACK_ReserveSlot();
    CALLBACK_Bind(int10_slot, INT10_Dispatch, STUB_IRET, "Int 10 video");
    MEM_WriteDword(INT10_VECTOR_VIDEO, CALLBACK_StubPointer(int10_slot));

    INT10_BuildVideoRom();

    MEM_WriteByte(bda::CHAR_HEIGHT, 16);
    MEM_WriteByte(bda::VIDEO_CONTROL, 0x60);
    MEM_WriteByte(bda::SWITCHES, 0xF9);
    MEM_WriteByte(bda::VGA_FLAGS, 0x51);
    MEM_WriteByte(bda::MODE_CONTROL, 0x09);
    MEM_WriteDword(bda::SAVE_POINTER, int10_state.video_save_pointers);

    INT10_ProgramMode(3);
}
