// int 15h, the AT BIOS's system services: the keyboard intercept, the event
// wait and the timed wait, the joystick, extended-memory copy and size, the
// switch to protected mode, the configuration table and the PS/2 pointing
// device (IBM PC AT Technical Reference, "System services"; IBM PS/2 and PC
// BIOS Interface Technical Reference for AH=C0h-C4h).
//
// Not emulated: AH=24h (A20 gate services), AH=E8h (memory map) and the other
// functions of later BIOSes answer "not supported" (AH=86h, CF set).
#include "bios/bios.h"
#include "bios/bios_data_area.h"
#include "bios/bios_services.h"
#include "bios/gameport.h"
#include "bios/mouse.h"
#include "dos/dos_tables.h"
#include "machine/callbacks.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/pic_events.h"

namespace {

constexpr uint8_t STATUS_NOT_SUPPORTED = 0x86;
constexpr uint8_t STATUS_WAIT_ACTIVE = 0x80;   // AH=83h
constexpr uint8_t STATUS_WAIT_REFUSED = 0x83;  // AH=86h while a wait runs
constexpr uint8_t STATUS_INVALID_INPUT = 0x01; // AH=C2h
constexpr uint8_t STATUS_INTERFACE_ERROR = 0x05;

constexpr FarPtr16 DEFAULT_USER_FLAG = FarPtr16Make(0x0000, 0x04A1);

constexpr uint32_t GAME_PORT = 0x201;

// The protected-mode switch of AH=89h: selectors of the descriptors the caller
// put into its table at ES:SI (IBM PC AT Technical Reference).
constexpr uint16_t SELECTOR_DS = 0x18;
constexpr uint16_t SELECTOR_ES = 0x20;
constexpr uint16_t SELECTOR_SS = 0x28;
constexpr uint16_t SELECTOR_CS = 0x30;

// ICW1 with ICW4 not needed; the caller's vector bases for both controllers.
constexpr uint8_t PIC_ICW1 = 0x10;

constexpr uint32_t BASE_MASK_24 = 0xFFFFFF;

void SetStatus(uint8_t status, bool failed)
{
    reg_ah = status;
    CALLBACK_SetReturnCF(failed);
}

LinearAddress ArgumentTable()
{
    return segment_bases[SEG_ES] + reg_si;
}

void Nothing() { }

// The IRQ 1 stub calls this with AL the scan code and CF set; CF set keeps the
// key for the keyboard BIOS.
void KeyboardIntercept()
{
    CALLBACK_SetReturnCF(true);
}

void StartEventWait(FarPtr16 user_flag, uint32_t microseconds)
{
    const BiosData bda;
    bda.Set(BDA_FIELD(wait_flag_pointer), user_flag);
    bda.Set(BDA_FIELD(wait_count), microseconds);
    bda.Set(BDA_FIELD(wait_active), 1);
    BIOS_SetPeriodicInterrupt(true);
}

// AL=00h: set bit 7 of ES:BX after CX:DX microseconds; AL=01h: cancel.
void EventWait()
{
    const BiosData bda;
    if (reg_al == 0x01) {
        bda.Set(BDA_FIELD(wait_active), 0);
        BIOS_SetPeriodicInterrupt(false);
        CALLBACK_SetReturnCF(false);
        return;
    }
    if (bda.Get(BDA_FIELD(wait_active))) {
        SetStatus(STATUS_WAIT_ACTIVE, true);
        return;
    }
    StartEventWait(FarPtr16Make(segment_values[SEG_ES], reg_bx), (uint32_t(reg_cx) << 16) | reg_dx);
    CALLBACK_SetReturnCF(false);
}

// DX=0000h buttons in AL bits 4-7; DX=0001h positions of sticks A and B.
void Joystick()
{
    const bool any = GAMEPORT_StickEnabled(0) || GAMEPORT_StickEnabled(1);
    if (reg_dx == 0x0000) {
        if (any) {
            reg_al = IO_PortReadByte(GAME_PORT) & 0xF0;
            CALLBACK_SetReturnCF(false);
        } else {
            reg_ax = 0x00F0;
            reg_dx = GAME_PORT;
            CALLBACK_SetReturnCF(true);
        }
        return;
    }
    if (reg_dx != 0x0001)
        return;
    auto position = [](float axis) { return uint16_t(int(axis * 127.0 + 128.0)); };
    const bool a = GAMEPORT_StickEnabled(0);
    const bool b = GAMEPORT_StickEnabled(1);
    reg_ax = a ? position(GAMEPORT_AxisX(0)) : 0;
    reg_bx = a ? position(GAMEPORT_AxisY(0)) : 0;
    reg_cx = b ? position(GAMEPORT_AxisX(1)) : 0;
    reg_dx = b ? position(GAMEPORT_AxisY(1)) : 0;
    CALLBACK_SetReturnCF(!any);
}

// CX:DX microseconds. The real-time clock's periodic interrupt counts the wait
// down; should that interrupt never come (IRQ 8 masked, the clock's interrupt
// turned off by a program), the wait still ends once the time asked for has
// passed in emulated time, instead of holding the machine for ever.
void Wait()
{
    const BiosData bda;
    if (bda.Get(BDA_FIELD(wait_active))) {
        SetStatus(STATUS_WAIT_REFUSED, true);
        return;
    }
    const uint32_t microseconds = (uint32_t(reg_cx) << 16) | reg_dx;
    const double deadline = PIC_Now() + microseconds / 1000.0;
    StartEventWait(DEFAULT_USER_FLAG, microseconds);
    while (bda.Get(BDA_FIELD(wait_count)) != 0) {
        if (PIC_Now() >= deadline) {
            BIOS_EndEventWait();
            break;
        }
        CALLBACK_RunIdle();
    }
    CALLBACK_SetReturnCF(false);
}

// CX words from the source to the destination descriptor of the global
// descriptor table at ES:SI (base bits 0-23 at +2, bits 24-31 at +7 of each).
void CopyExtendedMemory()
{
    const bool a20 = MEM_IsA20On();
    MEM_SetA20(true);
    const LinearAddress table = ArgumentTable();
    const PhysAddress source = (MEM_ReadDword(table + 0x12) & BASE_MASK_24)
        + (uint32_t(MEM_ReadByte(table + 0x17)) << 24);
    const PhysAddress destination = (MEM_ReadDword(table + 0x1A) & BASE_MASK_24)
        + (uint32_t(MEM_ReadByte(table + 0x1F)) << 24);
    // The descriptors hold physical addresses: the BIOS makes the copy in
    // protected mode without paging.
    MEM_CopyPhysical(destination, source, size_t(reg_cx) * 2);
    reg_ax = 0;
    MEM_SetA20(a20);
    CALLBACK_SetReturnCF(false);
}

void ExtendedMemorySize()
{
    reg_ax = bios_ext_memory_claims ? 0 : bios_ext_memory_kb;
    CALLBACK_SetReturnCF(false);
}

bool LoadSegment(SegmentIndex segment, uint16_t selector)
{
    if (!CPU_SetSegGeneral(segment, selector))
        return true;
    CPU_RaiseException(cpu_state.exception_number, cpu_state.exception_error);
    return false;
}

// BH, BL: the interrupt vector bases for the two controllers; ES:SI the
// caller's GDT with its GDT and IDT descriptors; CX the protected-mode entry.
void EnterProtectedMode()
{
    IO_PortWriteByte(0x20, PIC_ICW1);
    IO_PortWriteByte(0x21, reg_bh);
    IO_PortWriteByte(0x21, 0);
    IO_PortWriteByte(0xA0, PIC_ICW1);
    IO_PortWriteByte(0xA1, reg_bl);
    IO_PortWriteByte(0xA1, 0);
    MEM_SetA20(true);
    const LinearAddress table = ArgumentTable();
    CPU_LoadGdtRegister(MEM_ReadWord(table + 0x08), MEM_ReadDword(table + 0x0A) & BASE_MASK_24);
    CPU_LoadIdtRegister(MEM_ReadWord(table + 0x10), MEM_ReadDword(table + 0x12) & BASE_MASK_24);
    CPU_StoreControlRegister(0, CPU_ControlRegisterValue(0) | 1);
    if (!LoadSegment(SEG_DS, SELECTOR_DS) || !LoadSegment(SEG_ES, SELECTOR_ES)
        || !LoadSegment(SEG_SS, SELECTOR_SS))
        return;
    // Drop the interrupt's return frame: the caller continues at 30h:CX.
    reg_sp += 6;
    LAZYFLAGS_Discard();
    reg_flags &= ~FLAGMASK_ALL;
    cpu_state.direction = 1;
    reg_ax = 0;
    CPU_JumpFar(false, SELECTOR_CS, reg_cx, reg_eip);
}

void DeviceDone()
{
    SetStatus(0x00, false);
}

// ES:BX the system configuration table.
void ConfigurationTable()
{
    if (bios_config_table_segment == 0)
        bios_config_table_segment = DOS_AllocTableParagraphs(1);
    const bool tandy_or_pcjr = machine_kind == MACHINE_TANDY || machine_kind == MACHINE_PCJR;
    const uint8_t table[10] = {
        0x08, 0x00,                           // bytes that follow
        BIOS_ModelByte(),                     // model
        uint8_t(tandy_or_pcjr ? 0x0A : 0x00), // submodel
        uint8_t(tandy_or_pcjr ? 0x10 : 0x01), // BIOS revision
        0x70,                                 // feature byte 1: 2nd PIC, RTC, the AH=4Fh intercept
        0x40, 0x00, 0x00, 0x00,               // feature bytes 2-5
    };
    MEM_WriteFromHost(LinearAddress(bios_config_table_segment) << 4, table, sizeof(table));
    CPU_LoadRealModeDataSegment(SEG_ES, bios_config_table_segment);
    reg_bx = 0;
    SetStatus(0x00, false);
}

// AL sub-function; the mouse driver owns the pointing device itself.
void PointingDevice()
{
    bool accepted = true;
    switch (reg_al) {
    case 0x00: // BH 00h disable, 01h enable
        if (reg_bh == 0x00) {
            MOUSE_EnablePs2Reporting(false);
        } else if (reg_bh == 0x01) {
            if (!MOUSE_EnablePs2Reporting(true)) {
                SetStatus(STATUS_INTERFACE_ERROR, true);
                return;
            }
        } else {
            accepted = false;
        }
        break;
    case 0x01: // reset: device ID 00h, self test passed
        reg_bx = 0x00AA;
        MOUSE_EnablePs2Reporting(false);
        break;
    case 0x02: // sample rate
    case 0x03: // resolution
        break;
    case 0x04: // device type
        reg_bh = 0x00;
        break;
    case 0x05: // initialise
        MOUSE_EnablePs2Reporting(false);
        break;
    case 0x06: // scaling 1:1 or 2:1
        accepted = reg_bh == 0x01 || reg_bh == 0x02;
        break;
    case 0x07: // ES:BX the packet handler
        MOUSE_SetPs2Handler(segment_values[SEG_ES], reg_bx);
        break;
    default:
        accepted = false;
        break;
    }
    if (accepted)
        SetStatus(0x00, false);
    else
        SetStatus(STATUS_INVALID_INPUT, true);
}

void Watchdog()
{
    SetStatus(STATUS_NOT_SUPPORTED, true);
}

// Programmable option select: none, AH as it was.
void OptionSelect()
{
    CALLBACK_SetReturnCF(true);
}

struct SystemService {
    uint8_t function;
    void (*handler)();
};

// int 15h by AH.
constexpr SystemService SYSTEM_SERVICES[] = {
    {0x06, Nothing},            // (no function: returns unchanged)
    {0x4F, KeyboardIntercept},  // AL scan code -> CF set: the key goes on
    {0x83, EventWait},          // AL 00h ES:BX flag, CX:DX us; AL 01h cancel
    {0x84, Joystick},           // DX 0000h buttons, 0001h positions
    {0x86, Wait},               // CX:DX microseconds
    {0x87, CopyExtendedMemory}, // CX words, ES:SI descriptor table -> AX 0
    {0x88, ExtendedMemorySize}, // -> AX KB above 1 MB
    {0x89, EnterProtectedMode}, // BH, BL vector bases, ES:SI GDT, CX entry
    {0x90, DeviceDone},         // device busy -> AH 00h
    {0x91, DeviceDone},         // interrupt complete -> AH 00h
    {0xC0, ConfigurationTable}, // -> ES:BX table
    {0xC2, PointingDevice},     // AL sub-function
    {0xC3, Watchdog},           // -> AH 86h, CF set
    {0xC4, OptionSelect},       // -> CF set
};

} // namespace

uintptr_t BIOS_ServiceInt15()
{
    for (const SystemService& service : SYSTEM_SERVICES) {
        if (service.function == reg_ah) {
            service.handler();
            return 0;
        }
    }
    SetStatus(STATUS_NOT_SUPPORTED, true);
    // The AT-class BIOSes also return ZF clear for a function they lack.
    if (machine_kind == MACHINE_CGA || machine_kind == MACHINE_EGA || machine_kind == MACHINE_VGA)
        CALLBACK_SetReturnZF(false);
    return 0;
}
