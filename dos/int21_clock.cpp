// int 21h, date and time. DOS keeps the date itself and reads the time from
// the BIOS clock (int 1Ah AH=00h: ticks since midnight in CX:DX, the midnight
// count in AL). The clock runs at 1,193,182 / 65,536 ticks per second (the
// 8254's input divided by 65536, IBM PC AT Technical Reference).
#include "dos/dos.h"
#include "dos/int21.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/memory.h"

namespace {

constexpr uint8_t MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint16_t FIRST_YEAR = 1980;

// The BIOS data area's tick count (40:6Ch).
constexpr LinearAddress BIOS_TICK_COUNT = 0x046C;

constexpr uint64_t PIT_HZ = 1193182;
constexpr uint64_t TICK_DIVISOR = 65536;

// BIOS ticks since midnight; a midnight count moves the date on first.
uint32_t ReadBiosClock()
{
    reg_ax = 0x0000;
    CALLBACK_CallInterrupt(0x1A);
    if (reg_al != 0)
        DOS_AdvanceDate(reg_al);
    return (uint32_t(reg_cx) << 16) | reg_dx;
}

void GetDate()
{
    ReadBiosClock();
    const DosDate& date = dos_state.date;
    reg_cx = date.year;
    reg_dh = date.month;
    reg_dl = date.day;
    reg_al = DOS_DayOfWeek(date.year, date.month, date.day);
}

void SetDate()
{
    const uint16_t year = reg_cx;
    const uint8_t month = reg_dh;
    const uint8_t day = reg_dl;
    if (year < FIRST_YEAR || month < 1 || month > 12 || day < 1
        || day > DOS_DaysInMonth(year, month)) {
        reg_al = 0xFF;
        return;
    }
    dos_state.date = DosDate {year, month, day};
    reg_al = 0x00;
}

void GetTime()
{
    uint64_t ticks = ReadBiosClock();
    if (ticks >= dos_state.time_correction)
        ticks -= dos_state.time_correction;
    const uint64_t hundredths = ticks * 100 * TICK_DIVISOR / PIT_HZ;
    reg_dl = uint8_t(hundredths % 100);
    reg_dh = uint8_t(hundredths / 100 % 60);
    reg_cl = uint8_t(hundredths / 6000 % 60);
    reg_ch = uint8_t(hundredths / 360000 % 24);
    DOS_UseSlowReturn();
}

// Only midnight is kept: a program that sets 00:00:00.00 (to time itself)
// gets a clock that counts from that moment; any other time leaves the clock
// as the BIOS has it.
void SetTime()
{
    if (reg_ch > 23 || reg_cl > 59 || reg_dh > 59 || reg_dl > 99) {
        reg_al = 0xFF;
        return;
    }
    if (reg_cx != 0 || reg_dx != 0) {
        dos_state.time_correction = 0;
    } else {
        dos_state.time_correction = MEM_ReadDword(BIOS_TICK_COUNT);
        CONSOLE_PrintLine("Warning: game messes with DOS time!");
    }
    reg_al = 0x00;
}

constexpr DosService CLOCK_SERVICES[] = {
    {0x2A, GetDate}, // -> CX year, DH month, DL day, AL day of the week
    {0x2B, SetDate}, // CX year, DH month, DL day -> AL 00h/FFh
    {0x2C, GetTime}, // -> CH hour, CL minute, DH second, DL hundredths
    {0x2D, SetTime}, // CH, CL, DH, DL -> AL 00h/FFh
};

} // namespace

const DosServiceGroup dos_clock_services = DOS_ServiceGroup(CLOCK_SERVICES);

void DOS_PackedNow(uint16_t& date, uint16_t& time)
{
    uint64_t ticks = MEM_ReadDword(BIOS_TICK_COUNT);
    if (ticks >= dos_state.time_correction)
        ticks -= dos_state.time_correction;
    const uint64_t seconds = ticks * TICK_DIVISOR / PIT_HZ;
    const DosDate& today = dos_state.date;
    date = uint16_t(((today.year - FIRST_YEAR) << 9) | (today.month << 5) | today.day);
    time = uint16_t((seconds / 3600 % 24) << 11 | (seconds / 60 % 60) << 5 | (seconds % 60) / 2);
}

uint8_t DOS_DaysInMonth(uint16_t year, uint8_t month)
{
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && year % 4 == 0)
        return 29;
    return MONTH_DAYS[month - 1];
}

void DOS_AdvanceDate(uint32_t days)
{
    DosDate& date = dos_state.date;
    if (date.month < 1 || date.month > 12)
        date.month = 1;
    uint32_t day = date.day + days;
    while (day > DOS_DaysInMonth(date.year, date.month)) {
        day -= DOS_DaysInMonth(date.year, date.month);
        if (++date.month > 12) {
            date.month = 1;
            ++date.year;
        }
    }
    date.day = uint8_t(day);
}

uint8_t DOS_DayOfWeek(uint16_t year, uint8_t month, uint8_t day)
{
    // Sakamoto's form of the Gregorian day count, with March as the first
    // month of the year.
    const int a = (14 - month) / 12;
    const int y = year - a;
    const int m = month + 12 * a - 2;
    return uint8_t((day + y + y / 4 - y / 100 + y / 400 + (31 * m) / 12) % 7);
}
