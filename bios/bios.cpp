// The system BIOS module: it lays out the BIOS data area and the fixed bytes of
// the ROM segment, owns the interrupt vectors of the machine services, and
// sets up the disk, keyboard and Tandy DAC BIOS in the order a PC's power-on
// self test does (IBM PC AT Technical Reference, "System BIOS"; the model
// bytes and configuration table from the IBM PS/2 and PC BIOS Interface
// Technical Reference). Also here: int 11h, int 12h, int 1Ch and the reboot.
//
// Not emulated: a power-on self test, option-ROM scanning, a real reboot (the
// run ends instead, as a user closing the machine would).
#include "bios/bios.h"

#include <cstring>
#include <string>

#include "bios/bios_data_area.h"
#include "bios/bios_services.h"
#include "bios/disk_bios.h"
#include "bios/keyboard_bios.h"
#include "bios/tandy_dac.h"
#include "config/section.h"
#include "frontend/console.h"
#include "frontend/event_pump.h"
#include "machine/callbacks.h"
#include "machine/cmos.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/pic_events.h"

uint16_t bios_ext_memory_kb = 0;
int32_t bios_ext_memory_claims = 0;
uint16_t bios_config_table_segment = 0;

namespace {

constexpr uint16_t ROM_SEGMENT = 0xF000;
constexpr PhysAddress ROM_BASE = 0xF0000;

// Fixed places in the ROM segment (offsets), as on the IBM AT: the reset
// vector, the POST entry it jumps to, the date and model bytes at the top.
constexpr uint16_t RESET_VECTOR = 0xFFF0;
constexpr uint16_t POST_ENTRY = 0xE05B;
constexpr uint16_t COPYRIGHT_TEXT = 0xE00E;
constexpr uint32_t COPYRIGHT_LENGTH = 50;
constexpr uint16_t PRODUCT_TEXT = 0xE061;
constexpr uint16_t IRQ0_STUB = 0xFEA5;
constexpr uint16_t IRET_PRINT_SCREEN = 0xFF53;
constexpr uint16_t IRET_INT05 = 0xFF54;
constexpr uint16_t IRQ2_STUB = 0xFF55;
constexpr uint16_t ROM_DATE = 0xFFF5;
constexpr uint16_t MODEL_BYTE = 0xFFFE;
constexpr uint16_t LAST_BYTE = 0xFFFF;

constexpr uint8_t OP_JMP_FAR = 0xEA;
constexpr uint8_t OP_IRET = 0xCF;

constexpr char COPYRIGHT[] = "IBM COMPATIBLE 486 BIOS (C) the Quarvo developers";
constexpr char PRODUCT[] = "Quarvo FakeBIOS v1.0";
constexpr char DATE[] = "01/01/92";
static_assert(sizeof(COPYRIGHT) - 1 <= COPYRIGHT_LENGTH && sizeof(PRODUCT) - 1 == 20);

// The word that follows int 12h's entry point by 12h bytes, inside its stub.
constexpr uint32_t INT12_PATCH_OFFSET = 0x12;
constexpr uint16_t INT12_PATCH_WORD = 0x0020;

// Equipment word bits (int 11h).
constexpr uint16_t EQUIPMENT_COPROCESSOR = 0x0002;
constexpr uint16_t EQUIPMENT_POINTING_DEVICE = 0x0004;
constexpr uint16_t EQUIPMENT_VIDEO_80X25_COLOUR = 0x0020;
constexpr uint16_t EQUIPMENT_VIDEO_MONOCHROME = 0x0030;
constexpr uint16_t EQUIPMENT_PCJR = 0x0100;
constexpr uint16_t EQUIPMENT_SERIAL_MASK = 0x0E00;
constexpr uint16_t EQUIPMENT_GAME_PORT = 0x1000;
constexpr uint32_t EQUIPMENT_PRINTER_SHIFT = 14;

constexpr uint8_t CMOS_EQUIPMENT = 0x14;
constexpr uint8_t CMOS_EXTENDED_MEMORY_LOW = 0x30;
constexpr uint8_t CMOS_EXTENDED_MEMORY_HIGH = 0x31;

// A parallel port's base and the second port read to find it: an absent port
// reads FFh on both.
struct PrinterProbe {
    uint16_t base;
    uint16_t other;
};
constexpr PrinterProbe PRINTER_378 = {0x378, 0x379};
constexpr PrinterProbe PRINTER_278 = {0x278, 0x279};
constexpr PrinterProbe PRINTER_3BC = {0x3BC, 0x3BE};

constexpr char REBOOT_TEXT[] = "\n\n   Reboot requested, quitting now.";
constexpr double REBOOT_IDLE_MS = 3000.0;

constexpr LinearAddress VectorAddress(uint8_t vector)
{
    return LinearAddress(vector) * 4;
}

void WriteRomBytes(uint16_t offset, const void* bytes, uint32_t count)
{
    MEM_WriteRom(ROM_BASE + offset, bytes, count);
}

void WriteRomByte(uint16_t offset, uint8_t value)
{
    WriteRomBytes(offset, &value, 1);
}

bool PrinterPresent(const PrinterProbe& probe)
{
    const bool base = IO_PortReadByte(probe.base) != 0xFF;
    const bool other = IO_PortReadByte(probe.other) != 0xFF;
    return base || other;
}

// The IBM BIOS's search order; each base found takes the next LPT slot.
uint32_t DetectPrinters(const BiosData& bda)
{
    const bool at_378 = PrinterPresent(PRINTER_378);
    const bool at_278 = PrinterPresent(PRINTER_278);
    const bool at_3bc = PrinterPresent(PRINTER_3BC);
    uint16_t found[3] = {};
    uint32_t count = 0;
    if (at_378) {
        found[count++] = PRINTER_378.base;
        if (at_278)
            found[count++] = PRINTER_278.base;
        if (at_3bc)
            found[count++] = PRINTER_3BC.base;
    } else if (at_3bc) {
        found[count++] = PRINTER_3BC.base;
        if (at_278)
            found[count++] = PRINTER_278.base;
    } else if (at_278) {
        found[count++] = PRINTER_278.base;
    }
    for (uint32_t i = 0; i < count; ++i)
        bda.Set(BDA_LptPort(i), found[i]);
    return count;
}

void WriteRomContents(uintptr_t reboot_slot)
{
    // Power-on: F000:FFF0 jumps to the POST entry, which jumps to the reboot.
    const uint8_t reset[5] = {OP_JMP_FAR, uint8_t(POST_ENTRY), uint8_t(POST_ENTRY >> 8),
        uint8_t(ROM_SEGMENT), uint8_t(ROM_SEGMENT >> 8)};
    WriteRomBytes(RESET_VECTOR, reset, sizeof(reset));
    const uint16_t reboot = CALLBACK_StubOffset(reboot_slot);
    const uint8_t post[5] = {OP_JMP_FAR, uint8_t(reboot), uint8_t(reboot >> 8),
        uint8_t(ROM_SEGMENT), uint8_t(ROM_SEGMENT >> 8)};
    WriteRomBytes(POST_ENTRY, post, sizeof(post));
}

void WriteIdentification()
{
    WriteRomByte(MODEL_BYTE, BIOS_ModelByte());
    std::string copyright(COPYRIGHT);
    copyright.resize(COPYRIGHT_LENGTH, ' ');
    WriteRomBytes(COPYRIGHT_TEXT, copyright.data(), COPYRIGHT_LENGTH);
    WriteRomBytes(PRODUCT_TEXT, PRODUCT, sizeof(PRODUCT) - 1);
    WriteRomBytes(ROM_DATE, DATE, sizeof(DATE) - 1);
    WriteRomByte(LAST_BYTE, 0x55);
}

uint16_t BuildEquipment(uint32_t printers)
{
    uint16_t equipment = EQUIPMENT_COPROCESSOR | EQUIPMENT_POINTING_DEVICE | EQUIPMENT_GAME_PORT;
    equipment |= machine_kind == MACHINE_HERCULES ? EQUIPMENT_VIDEO_MONOCHROME
                                                  : EQUIPMENT_VIDEO_80X25_COLOUR;
    if (machine_kind == MACHINE_PCJR)
        equipment |= EQUIPMENT_PCJR;
    equipment |= uint16_t(printers << EQUIPMENT_PRINTER_SHIFT);
    return equipment;
}

class BIOS final : public Module_base {
public:
    explicit BIOS(Section* section)
        : Module_base(section)
    {
        // The Tandy sound device leaves its request for the DAC BIOS in the
        // data area before the BIOS is built.
        const bool tandy_dac_requested = MEM_ReadByte(BDA_BASE + 0xD4) == 0xFF;
        for (LinearAddress at = BDA_BASE; at < 0x600; ++at)
            MEM_WriteByte(at, 0);
        const BiosData bda;

        const uintptr_t irq0 = CALLBACK_ReserveSlot();
        CALLBACK_BindAt(
            irq0, BIOS_ServiceIrq0, STUB_IRQ0_TIMER, ROM_BASE + IRQ0_STUB, "IRQ 0 Clock");
        MEM_WriteDword(VectorAddress(0x08), FarPtr16Make(ROM_SEGMENT, IRQ0_STUB));
        bda.Set(BDA_FIELD(timer_ticks), 0);

        m_int11.Bind(BIOS_ServiceInt11, STUB_IRET, "Int 11 Equipment");
        m_int11.HookVector(0x11);
        m_int12.Bind(BIOS_ServiceInt12, STUB_IRET, "Int 12 Memory");
        m_int12.HookVector(0x12);

        // The Tandy keeps the top 16 KB of its 640 for video memory.
        bda.Set(BDA_FIELD(memory_kb), machine_kind == MACHINE_TANDY ? 624 : 640);
        if (machine_kind == MACHINE_TANDY || machine_kind == MACHINE_PCJR)
            bda.Set(BDA_FIELD(full_memory_kb), 640);

        BIOSDISK_Setup();

        m_int14.Bind(BIOS_ServiceInt14, STUB_STI_IRET, "Int 14 COM-port");
        m_int14.HookVector(0x14);
        m_int15.Bind(BIOS_ServiceInt15, STUB_IRET, "Int 15 Bios");
        m_int15.HookVector(0x15);

        BIOSKBD_Setup();

        m_int17.Bind(BIOS_ServiceInt17, STUB_STI_IRET, "Int 17 Printer");
        m_int17.HookVector(0x17);
        m_int1a.Bind(BIOS_ServiceInt1A, STUB_STI_IRET, "Int 1a Time");
        m_int1a.HookVector(0x1A);
        m_int1c.Bind(BIOS_ServiceInt1C, STUB_IRET, "Int 1c Timer");
        m_int1c.HookVector(0x1C);
        m_int70.Bind(BIOS_ServiceInt70, STUB_IRET, "Int 70 RTC");
        m_int70.HookVector(0x70);
        m_int71.Bind(nullptr, STUB_IRQ9_REDIRECT, "irq 9 bios");
        m_int71.HookVector(0x71);
        m_reboot.Bind(BIOS_Reboot, STUB_IRET, "reboot");
        m_reboot.HookVector(0x18);
        MEM_WriteDword(VectorAddress(0x19), m_reboot.StubPointer());

        WriteRomContents(m_reboot.Slot());

        // IRQ 2 (the cascade) and int 05h (Print Screen) need only an IRET.
        const uintptr_t irq2 = CALLBACK_ReserveSlot();
        CALLBACK_BindAt(irq2, nullptr, STUB_EOI_MASTER_IRET, ROM_BASE + IRQ2_STUB, "irq 2 bios");
        MEM_WriteDword(VectorAddress(0x0A), FarPtr16Make(ROM_SEGMENT, IRQ2_STUB));
        WriteRomByte(IRET_INT05, OP_IRET);
        MEM_WriteDword(VectorAddress(0x05), FarPtr16Make(ROM_SEGMENT, IRET_INT05));
        WriteRomByte(IRET_PRINT_SCREEN, OP_IRET);

        const uint8_t patch[2] = {uint8_t(INT12_PATCH_WORD), uint8_t(INT12_PATCH_WORD >> 8)};
        MEM_WriteRom(CALLBACK_StubAddress(m_int12.Slot()) + INT12_PATCH_OFFSET, patch, 2);
        WriteIdentification();

        TANDYDAC_Setup(tandy_dac_requested);

        for (uint32_t i = 0; i < 3; ++i)
            bda.Set(BDA_LptTimeout(i), 1);
        for (uint32_t i = 0; i < 4; ++i)
            bda.Set(BDA_ComTimeout(i), 1);

        const uint32_t printers = DetectPrinters(bda);
        BIOS_StoreEquipment(BuildEquipment(printers));

        bios_ext_memory_kb = uint16_t(BIOS_ReadCmos(CMOS_EXTENDED_MEMORY_LOW)
            | (BIOS_ReadCmos(CMOS_EXTENDED_MEMORY_HIGH) << 8));
        bios_ext_memory_claims = 0;
        bios_config_table_segment = 0;

        BIOS_SetTimeOfDay();
    }

    ~BIOS() override { TANDYDAC_Teardown(); }

private:
    // Destroyed from the last to the first, each giving its vector back.
    CallbackHolder m_spare;
    CallbackHolder m_int11;
    CallbackHolder m_int12;
    CallbackHolder m_int14;
    CallbackHolder m_int15;
    CallbackHolder m_int17;
    CallbackHolder m_int1a;
    CallbackHolder m_int1c;
    CallbackHolder m_int70;
    CallbackHolder m_int71;
    CallbackHolder m_reboot;
};

BIOS* bios_module = nullptr;

} // namespace

void BIOS_Startup(Section* section)
{
    delete bios_module;
    bios_module = new BIOS(section);
    section->RegisterShutdown(BIOS_Shutdown);
}

void BIOS_Shutdown(Section* /*section*/)
{
    delete bios_module;
    bios_module = nullptr;
}

void BIOS_ClaimExtendedMemory(bool claim)
{
    bios_ext_memory_claims += claim ? 1 : -1;
    if (bios_ext_memory_claims < 0)
        bios_ext_memory_claims = 0;
}

void BIOS_PublishComPorts(const uint16_t ports[4])
{
    const BiosData bda;
    uint16_t count = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        bda.Set(BDA_ComPort(i), ports[i]);
        count += ports[i] != 0;
    }
    const uint16_t equipment = bda.Get(BDA_FIELD(equipment));
    BIOS_StoreEquipment(uint16_t((equipment & ~EQUIPMENT_SERIAL_MASK) | (count << 9)));
}

void BIOS_StoreEquipment(uint16_t equipment)
{
    BiosData().Set(BDA_FIELD(equipment), equipment);
    CMOS_StoreByte(CMOS_EQUIPMENT, uint8_t(equipment));
}

uint8_t BIOS_ModelByte()
{
    switch (machine_kind) {
    case MACHINE_TANDY:
        return 0xFF;
    case MACHINE_PCJR:
        return 0xFD;
    default:
        return 0xFC;
    }
}

uintptr_t BIOS_ServiceInt11()
{
    reg_ax = BiosData().Get(BDA_FIELD(equipment));
    return 0;
}

uintptr_t BIOS_ServiceInt12()
{
    reg_ax = BiosData().Get(BDA_FIELD(memory_kb));
    return 0;
}

// The user timer tick: a chain point for programs, empty in the BIOS.
uintptr_t BIOS_ServiceInt1C()
{
    return 0;
}

// int 18h, int 19h and the reset vector: the machine says so on the screen and
// in the log, lets the guest run for three seconds of emulated time, then ends
// the run in order.
uintptr_t BIOS_Reboot()
{
    reg_ax = 0x0000;
    CALLBACK_CallInterrupt(0x10);
    for (const char* c = REBOOT_TEXT; *c; ++c) {
        reg_ah = 0x0E;
        reg_al = uint8_t(*c);
        reg_bx = 0x0000;
        CALLBACK_CallInterrupt(0x10);
    }
    CONSOLE_PrintLine("%s", REBOOT_TEXT);
    const double start = PIC_Now();
    while (PIC_Now() - start < REBOOT_IDLE_MS)
        CALLBACK_RunIdle();
    GFX_ThrowQuit();
}
