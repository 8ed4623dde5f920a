// The BIOS clock: the timer tick (IRQ 0, int 08h) counting 1,193,182 / 65,536
// ticks per second since midnight, the time services of int 1Ah, and the
// real-time clock's periodic interrupt (IRQ 8, int 70h) that counts down the
// event wait of int 15h AH=83h/86h (IBM PC AT Technical Reference, "Time of
// day" and "Real-time clock"; Motorola MC146818A data sheet for the CMOS
// registers).
//
// Not emulated: setting the real-time clock (int 1Ah AH=03h/05h, the CMOS
// clock follows the host) and its alarm (AH=06h/07h).
#include "bios/bios_data_area.h"
#include "bios/bios_services.h"
#include "bios/tandy_dac.h"
#include "dos/dos.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/host_clock.h"
#include "machine/io_ports.h"

namespace {

// 24 hours of ticks: 1800B0h (the IBM BIOS's count; 86,400 s at 18.2065 Hz).
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
// Ticks per millisecond: 1,193,182 Hz / 65,536 / 1000.
constexpr double TICKS_PER_MS = 0.018206512451171875;

constexpr uint32_t CMOS_INDEX_PORT = 0x70;
constexpr uint32_t CMOS_DATA_PORT = 0x71;
constexpr uint8_t CMOS_SECONDS = 0x00;
constexpr uint8_t CMOS_MINUTES = 0x02;
constexpr uint8_t CMOS_HOURS = 0x04;
constexpr uint8_t CMOS_DAY = 0x07;
constexpr uint8_t CMOS_MONTH = 0x08;
constexpr uint8_t CMOS_YEAR = 0x09;
constexpr uint8_t CMOS_REGISTER_B = 0x0B;
constexpr uint8_t CMOS_REGISTER_C = 0x0C;
constexpr uint8_t CMOS_CENTURY = 0x32;
constexpr uint8_t REGISTER_B_PERIODIC = 0x40;

// Microseconds counted off per periodic interrupt, as the IBM BIOS does.
constexpr uint32_t WAIT_STEP_US = 997;
constexpr uint8_t WAIT_ENDED = 0x80;
constexpr FarPtr16 DEFAULT_USER_FLAG = FarPtr16Make(0x0000, 0x04A1);

constexpr uint32_t PIC_MASTER_COMMAND = 0x20;
constexpr uint32_t PIC_SLAVE_COMMAND = 0xA0;
constexpr uint8_t PIC_EOI = 0x20;

// The diskette motor byte: bits 0-3 motor on.
constexpr uint8_t MOTORS_OFF = 0xF0;

void ReadTicks()
{
    const BiosData bda;
    const uint32_t ticks = bda.Get(BDA_FIELD(timer_ticks));
    reg_cx = uint16_t(ticks >> 16);
    reg_dx = uint16_t(ticks);
    reg_al = bda.Get(BDA_FIELD(timer_overflow));
    bda.Set(BDA_FIELD(timer_overflow), 0);
}

void SetTicks()
{
    BiosData().Set(BDA_FIELD(timer_ticks), (uint32_t(reg_cx) << 16) | reg_dx);
}

// The real-time clock's registers as they are (BCD unless the guest changed
// register B).
void ReadClockTime()
{
    reg_ch = BIOS_ReadCmos(CMOS_HOURS);
    reg_cl = BIOS_ReadCmos(CMOS_MINUTES);
    reg_dh = BIOS_ReadCmos(CMOS_SECONDS);
    reg_dl = 0;
    CALLBACK_SetReturnCF(false);
}

void ReadClockDate()
{
    reg_ch = BIOS_ReadCmos(CMOS_CENTURY);
    reg_cl = BIOS_ReadCmos(CMOS_YEAR);
    reg_dh = BIOS_ReadCmos(CMOS_MONTH);
    reg_dl = BIOS_ReadCmos(CMOS_DAY);
    CALLBACK_SetReturnCF(false);
}

// PCI BIOS present? No.
void NoPciBios()
{
    CALLBACK_SetReturnCF(true);
}

struct TimeService {
    uint8_t function;
    void (*handler)();
};

// int 1Ah by AH.
constexpr TimeService TIME_SERVICES[] = {
    {0x00, ReadTicks},             // -> CX:DX ticks, AL midnight flag (then cleared)
    {0x01, SetTicks},              // CX:DX ticks
    {0x02, ReadClockTime},         // -> CH hours, CL minutes, DH seconds (BCD)
    {0x04, ReadClockDate},         // -> CH century, CL year, DH month, DL day (BCD)
    {0x81, TANDYDAC_ServiceInt1A}, // Tandy DAC: base port
    {0x82, TANDYDAC_ServiceInt1A}, // record
    {0x83, TANDYDAC_ServiceInt1A}, // play
    {0x84, TANDYDAC_ServiceInt1A}, // stop
    {0x85, TANDYDAC_ServiceInt1A}, // reset
    {0xB1, NoPciBios},             // PCI BIOS -> CF set
};

} // namespace

uint8_t BIOS_ReadCmos(uint8_t index)
{
    IO_PortWriteByte(CMOS_INDEX_PORT, index);
    return IO_PortReadByte(CMOS_DATA_PORT);
}

void BIOS_WriteCmos(uint8_t index, uint8_t value)
{
    IO_PortWriteByte(CMOS_INDEX_PORT, index);
    IO_PortWriteByte(CMOS_DATA_PORT, value);
}

void BIOS_SetTimeOfDay()
{
    const HostLocalTime now = HOST_LocalTime();
    dos_state.date.year = uint16_t(now.year);
    dos_state.date.month = uint8_t(now.month);
    dos_state.date.day = uint8_t(now.day);
    const uint32_t ms = uint32_t(now.hour) * 3600000 + uint32_t(now.minute) * 60000
        + uint32_t(now.second) * 1000 + uint32_t(now.millisecond);
    // A leap second must not carry the count past midnight.
    const uint32_t ticks = uint32_t(ms * TICKS_PER_MS);
    BiosData().Set(BDA_FIELD(timer_ticks), ticks < TICKS_PER_DAY ? ticks : TICKS_PER_DAY - 1);
}

void BIOS_SetPeriodicInterrupt(bool on)
{
    const uint8_t b = BIOS_ReadCmos(CMOS_REGISTER_B);
    BIOS_WriteCmos(
        CMOS_REGISTER_B, on ? uint8_t(b | REGISTER_B_PERIODIC) : uint8_t(b & ~REGISTER_B_PERIODIC));
}

void BIOS_EndEventWait()
{
    const BiosData bda;
    bda.Set(BDA_FIELD(wait_count), 0);
    const LinearAddress flag = FarPtr16Linear(bda.Get(BDA_FIELD(wait_flag_pointer)));
    MEM_WriteByte(flag, MEM_ReadByte(flag) | WAIT_ENDED);
    bda.Set(BDA_FIELD(wait_active), 0);
    bda.Set(BDA_FIELD(wait_flag_pointer), DEFAULT_USER_FLAG);
    BIOS_SetPeriodicInterrupt(false);
}

uintptr_t BIOS_ServiceIrq0()
{
    const BiosData bda;
    uint32_t ticks = bda.Get(BDA_FIELD(timer_ticks)) + 1;
    if (ticks >= TICKS_PER_DAY) {
        bda.Set(BDA_FIELD(timer_overflow), uint8_t(bda.Get(BDA_FIELD(timer_overflow)) + 1));
        ticks = 0;
    }
    bda.Set(BDA_FIELD(timer_ticks), ticks);
    const uint8_t timeout = bda.Get(BDA_FIELD(motor_timeout));
    if (timeout != 0)
        bda.Set(BDA_FIELD(motor_timeout), uint8_t(timeout - 1));
    bda.Set(BDA_FIELD(motor_status), uint8_t(bda.Get(BDA_FIELD(motor_status)) & MOTORS_OFF));
    return 0;
}

uintptr_t BIOS_ServiceInt1A()
{
    for (const TimeService& service : TIME_SERVICES) {
        if (service.function == reg_ah) {
            service.handler();
            break;
        }
    }
    return 0;
}

uintptr_t BIOS_ServiceInt70()
{
    // Reading register C acknowledges the interrupt at the clock chip.
    BIOS_ReadCmos(CMOS_REGISTER_C);
    const BiosData bda;
    if (bda.Get(BDA_FIELD(wait_active))) {
        const uint32_t count = bda.Get(BDA_FIELD(wait_count));
        if (count > WAIT_STEP_US)
            bda.Set(BDA_FIELD(wait_count), count - WAIT_STEP_US);
        else
            BIOS_EndEventWait();
    }
    IO_PortWriteByte(PIC_SLAVE_COMMAND, PIC_EOI);
    IO_PortWriteByte(PIC_MASTER_COMMAND, PIC_EOI);
    return 0;
}
