// machine/cmos.cpp -- the PC/AT real-time clock (Motorola MC146818A data sheet)
// and the CMOS configuration bytes the BIOS and DOS programs read (IBM PC AT
// Technical Reference, CMOS RAM address map).
//
// Time and date are not kept: every read of a clock register takes the host's
// local time through the host clock, so writes to the clock registers are
// ignored. Hours always read 0-23. The update cycle is not simulated: register
// A's update-in-progress bit shows during the first 0.002 of each emulated
// millisecond. Of the three interrupt sources only the periodic one exists; it
// raises IRQ 8 from a timed event placed on whole multiples of its period,
// and a new IRQ 8 follows only after the guest read register C, as the
// interrupt line of the real chip stays high until then. Unlike the data
// sheet, rate 0 in register A does not stop the periodic interrupt: rates 0-2
// run at 512, 256 and 128 Hz.
//
// The drive bytes (10h, 12h, 19h-2Ch) describe the images in the BIOS disk
// slots; both hard disks are reported as user type 47 with their geometry.
#include "machine/cmos.h"

#include <cmath>
#include <memory>

#include "bios/disk_bios.h"
#include "config/section.h"
#include "machine/bcd.h"
#include "machine/host_clock.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"

namespace {

constexpr uint32_t INDEX_PORT = 0x70;
constexpr uint32_t DATA_PORT = 0x71;
constexpr uint32_t RTC_IRQ = 8;

// Register numbers.
constexpr uint8_t REG_SECONDS = 0x00;
constexpr uint8_t REG_MINUTES = 0x02;
constexpr uint8_t REG_HOURS = 0x04;
constexpr uint8_t REG_WEEKDAY = 0x06;
constexpr uint8_t REG_DAY = 0x07;
constexpr uint8_t REG_MONTH = 0x08;
constexpr uint8_t REG_YEAR = 0x09;
constexpr uint8_t REG_A = 0x0A;
constexpr uint8_t REG_B = 0x0B;
constexpr uint8_t REG_C = 0x0C;
constexpr uint8_t REG_D = 0x0D;
constexpr uint8_t REG_FLOPPY_TYPES = 0x10;
constexpr uint8_t REG_DISK_TYPES = 0x12;
constexpr uint8_t REG_BASE_MEMORY = 0x15;
constexpr uint8_t REG_EXTENDED_MEMORY = 0x17;
constexpr uint8_t REG_EXTENDED_MEMORY_COPY = 0x30;
constexpr uint8_t REG_CENTURY = 0x32;

constexpr uint8_t A_UPDATE_IN_PROGRESS = 0x80;
constexpr uint8_t B_BINARY = 0x04;
constexpr uint8_t B_PERIODIC = 0x40;
constexpr uint8_t C_PERIODIC_EVENT = 0xC0; // interrupt request and periodic flag
constexpr uint8_t C_PERIODIC_FLAG = 0x40;
constexpr uint8_t C_UPDATE_FLAG = 0x10;
constexpr uint8_t D_VALID = 0x80;

// The update-in-progress bit shows for this part of each tick.
constexpr float UPDATE_WINDOW = 0.002f;
constexpr double UPDATE_PERIOD_MS = 1000.0;

// BIOS drive slots of the two hard disks, and the user-defined drive type 47
// that carries their geometry in bytes 1Bh-23h and 24h-2Ch.
constexpr int SLOT_DISK0 = 2;
constexpr int SLOT_DISK1 = 3;
constexpr uint8_t DISK_TYPE_USER = 0x2F;

uint8_t cmos_registers[64];
uint8_t cmos_index = 0;
bool cmos_bcd = true;
bool cmos_periodic_enabled = false;
uint8_t cmos_rate = 0;
float cmos_period_ms = 0.0f;
bool cmos_irq_acknowledged = true;
double cmos_last_periodic_ms = 0.0;
double cmos_last_update_ms = 0.0;

uint8_t ClockValue(int value)
{
    const auto v = static_cast<uint8_t>(value);
    return cmos_bcd ? static_cast<uint8_t>(BCD_FromBinary(v)) : v;
}

const DiskImage* Slot(int index)
{
    return biosdisk_slots[index].get();
}

uint8_t FloppyType(int slot)
{
    const DiskImage* image = Slot(slot);
    return image ? image->BiosDriveType() & 0x0F : 0;
}

// Bytes of the type-47 parameter block of one hard disk; `field` counts from
// the block's first byte (1Bh for drive 80h, 24h for 81h). The cylinder
// count appears twice, as the cylinders and as the landing zone.
uint8_t DiskParameter(int slot, uint32_t field)
{
    const DiskImage* image = Slot(slot);
    if (!image)
        return 0;
    switch (field) {
    case 0: // cylinders
    case 6: // landing zone
        return static_cast<uint8_t>(image->cylinders);
    case 1:
    case 7:
        return static_cast<uint8_t>(image->cylinders >> 8);
    case 2:
        return static_cast<uint8_t>(image->heads);
    case 3: // write precompensation: none
    case 4:
        return 0xFF;
    case 5: // control byte: more than eight heads needs bit 3
        return image->heads > 8 ? 0xC8 : 0xC0;
    case 8:
        return static_cast<uint8_t>(image->sectors);
    default:
        return 0;
    }
}

uint8_t ReadRegisterC()
{
    cmos_irq_acknowledged = true;
    if (cmos_periodic_enabled) {
        const uint8_t value = cmos_registers[REG_C];
        cmos_registers[REG_C] = 0;
        return value;
    }
    // Without the interrupt, report the flags the chip would have set since
    // the last look.
    const double now = PIC_Now();
    uint8_t value = 0;
    if (now - cmos_last_periodic_ms >= cmos_period_ms) {
        cmos_last_periodic_ms = now;
        value |= C_PERIODIC_FLAG;
    }
    if (now - cmos_last_update_ms >= UPDATE_PERIOD_MS) {
        cmos_last_update_ms = now;
        value |= C_UPDATE_FLAG;
    }
    return value;
}

uint8_t ReadRegister(uint8_t index)
{
    const HostLocalTime time = HOST_LocalTime();
    switch (index) {
    case REG_SECONDS:
        return ClockValue(time.second);
    case REG_MINUTES:
        return ClockValue(time.minute);
    case REG_HOURS:
        return ClockValue(time.hour);
    case REG_WEEKDAY:
        return ClockValue(time.weekday + 1);
    case REG_DAY:
        return ClockValue(time.day);
    case REG_MONTH:
        return ClockValue(time.month);
    case REG_YEAR:
        return ClockValue(time.year % 100);
    case REG_CENTURY:
        return ClockValue((time.year - 1900) / 100 + 19);
    case REG_A:
        return PIC_TickFraction() < UPDATE_WINDOW ? cmos_registers[REG_A] | A_UPDATE_IN_PROGRESS
                                                  : cmos_registers[REG_A];
    case REG_C:
        return ReadRegisterC();
    case REG_FLOPPY_TYPES:
        return static_cast<uint8_t>(FloppyType(0) << 4 | FloppyType(1));
    case REG_DISK_TYPES:
        return static_cast<uint8_t>((Slot(SLOT_DISK0) ? 0x0F : 0) | (Slot(SLOT_DISK1) ? 0xF0 : 0));
    case 0x19:
        return Slot(SLOT_DISK0) ? DISK_TYPE_USER : 0;
    case 0x1A:
        return Slot(SLOT_DISK1) ? DISK_TYPE_USER : 0;
    case 0x39:
    case 0x3A:
        return 0;
    default:
        break;
    }
    if (index >= 0x1B && index <= 0x23)
        return DiskParameter(SLOT_DISK0, index - 0x1B);
    if (index >= 0x24 && index <= 0x2C)
        return DiskParameter(SLOT_DISK1, index - 0x24);
    return cmos_registers[index];
}

void WriteRegister(uint8_t index, uint8_t value)
{
    switch (index) {
    case REG_SECONDS:
    case REG_MINUTES:
    case REG_HOURS:
    case REG_WEEKDAY:
    case REG_DAY:
    case REG_MONTH:
    case REG_YEAR:
    case REG_CENTURY:
        return; // the clock always follows the host
    case 0x01:  // the three alarm bytes
    case 0x03:
    case 0x05:
        cmos_registers[index] = value;
        return;
    case REG_A:
        cmos_registers[index] = value & 0x7F;
        cmos_rate = value & 0x0F;
        CMOS_ProgramPeriodic();
        return;
    case REG_B:
        cmos_registers[index] = value & 0x7F;
        cmos_bcd = (value & B_BINARY) == 0;
        cmos_periodic_enabled = (value & B_PERIODIC) != 0;
        CMOS_ProgramPeriodic();
        return;
    case REG_D:
        cmos_registers[index] = value & 0x80;
        return;
    default:
        cmos_registers[index] = value & 0x7F;
        return;
    }
}

void StoreWord(uint8_t index, uint32_t value)
{
    cmos_registers[index] = static_cast<uint8_t>(value);
    cmos_registers[index + 1] = static_cast<uint8_t>(value >> 8);
}

class CMOS final : public Module_base {
public:
    explicit CMOS(Section* section)
        : Module_base(section)
    {
        m_index_write.Attach(INDEX_PORT, CMOS_WriteIndexPort, IO_WIDTH_BYTE, 1);
        m_data_write.Attach(DATA_PORT, CMOS_WriteDataPort, IO_WIDTH_BYTE, 1);
        m_data_read.Attach(DATA_PORT, CMOS_ReadDataPort, IO_WIDTH_BYTE, 1);
    }
    ~CMOS() override { PIC_CancelEvents(CMOS_PeriodicEvent); }

private:
    IO_writeHandler m_index_write;
    IO_writeHandler m_data_write;
    IO_readHandler m_data_read;
};

std::unique_ptr<CMOS> cmos_module;

} // namespace

void CMOS_WriteIndexPort(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    cmos_index = static_cast<uint8_t>(value & 0x3F);
}

void CMOS_WriteDataPort(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    WriteRegister(cmos_index, static_cast<uint8_t>(value));
}

uint64_t CMOS_ReadDataPort(uint32_t /*port*/, uint32_t /*width*/)
{
    return ReadRegister(cmos_index);
}

void CMOS_StoreByte(uint32_t index, uint8_t value)
{
    cmos_registers[index & 0x3F] = value;
}

void CMOS_ProgramPeriodic()
{
    PIC_CancelEvents(CMOS_PeriodicEvent);
    const uint8_t rate = cmos_rate <= 2 ? cmos_rate + 7 : cmos_rate;
    // The divider chain gives 32768 Hz shr (rate - 1) (MC146818A, table 5).
    cmos_period_ms = 1000.0f / (32768.0f / static_cast<float>(1u << (rate - 1)));
    if (!cmos_periodic_enabled)
        return;
    const double into_period = std::fmod(PIC_Now(), static_cast<double>(cmos_period_ms));
    PIC_ScheduleEvent(CMOS_PeriodicEvent, static_cast<float>(cmos_period_ms - into_period));
}

void CMOS_PeriodicEvent(uintptr_t /*value*/)
{
    if (cmos_irq_acknowledged) {
        cmos_irq_acknowledged = false;
        PIC_RaiseIrq(RTC_IRQ);
    }
    if (cmos_periodic_enabled) {
        PIC_ScheduleEvent(CMOS_PeriodicEvent, cmos_period_ms);
        cmos_registers[REG_C] = C_PERIODIC_EVENT;
    }
}

void CMOS_Teardown(Section* /*section*/)
{
    cmos_module.reset();
}

void CMOS_Startup(Section* section)
{
    cmos_module.reset();
    for (uint8_t& byte : cmos_registers)
        byte = 0;
    cmos_module = std::make_unique<CMOS>(section);
    cmos_periodic_enabled = false;
    cmos_irq_acknowledged = true;
    cmos_last_periodic_ms = cmos_last_update_ms = PIC_Now();

    cmos_index = REG_A;
    CMOS_WriteDataPort(DATA_PORT, 0x26, 1); // 32768 Hz time base, rate 6 (1024 Hz)
    cmos_index = REG_B;
    CMOS_WriteDataPort(DATA_PORT, 0x02, 1); // BCD, 24-hour, no interrupts
    cmos_index = REG_D;
    CMOS_WriteDataPort(DATA_PORT, D_VALID, 1); // battery good: RAM and time valid

    StoreWord(REG_BASE_MEMORY, 640);
    // Memory above 1 MB in KB; the field is 16 bits wide.
    const int64_t extended_kb = static_cast<int64_t>(MEM_PageCount()) * 4 - 1024;
    const auto extended = static_cast<uint32_t>(
        extended_kb < 0 ? 0 : (extended_kb > 0xFFFF ? 0xFFFF : extended_kb));
    StoreWord(REG_EXTENDED_MEMORY, extended);
    StoreWord(REG_EXTENDED_MEMORY_COPY, extended);

    // Registered as not changeable, as the init function is: a change of the
    // section's settings while running must not take the clock away for good.
    section->RegisterShutdown(CMOS_Teardown, false);
}
