// Date and time through int 21h AH=2Ah-2Dh, with the program's own int 1Ah
// handler as the clock. Expected times are the tick counts at 1,193,182 /
// 65,536 ticks per second (the BIOS clock's rate, IBM PC AT Technical
// Reference); weekdays are the Gregorian ones.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/drives/dos_drive.h"
#include "support/dos_machine.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;
using dos_machine::ExpectLines;

// Checks the DOS clock from two sides. Programs run in the emulated machine print one line per
// call, which is compared with the expected registers or file stamp; the weekday and date-advance
// functions are also called directly, without a machine. The direct tests reach far more dates
// than the program's lines, while only the program shows how tick counts, a set time and passing
// midnights act together.
TEST(DosClock, TimeDateAndMidnight)
{
    DosMachine machine;
    // Capture has to start before the run, because the warning looked for at the end goes to
    // standard output and not into the program's lines.
    testing::internal::CaptureStdout();
    const auto run = machine.Run("clock");
    const std::string log = testing::internal::GetCapturedStdout();
    // CX holds hour and minute, DX second and hundredth, so DX=3B61 is 59.97 s. Setting midnight
    // took effect at tick 0001:2000, so 0001:2012 is 18 ticks later, 0.98 s; after 12:00 is set,
    // the same count reads 1:07:30.52, straight from the ticks. In the 2A and 2B lines the year is
    // hexadecimal too: 07C0 is 1984.
    ExpectLines(run,
        {
            {"2C 0000:0000 CX=0000 DX=0000", "midnight"},
            {"2C 0000:0001 CX=0000 DX=0005", "one tick is 5.49 hundredths"},
            {"2C 0000:0012 CX=0000 DX=0062", "18 ticks: 0.98 s"},
            {"2C 0000:0013 CX=0000 DX=0104", "19 ticks: 1.04 s"},
            {"2C 0000:0444 CX=0000 DX=3B61", "1092 ticks: 59.97 s"},
            {"2C 0000:0445 CX=0001 DX=0003", "1093 ticks: 1:00.03"},
            {"2C 0001:0007 CX=003B DX=3B61", "65543 ticks: 0:59:59.97"},
            {"2C 0001:0008 CX=0100 DX=0003", "65544 ticks: 1:00:00.03"},
            {"2C 0009:1A6F CX=0906 DX=0800", "596591 ticks: exactly 9:06:08.00"},
            {"2C 000C:0058 CX=0B3B DX=3B5C", "786520 ticks: 11:59:59.92"},
            {"2C 0018:00AF CX=173B DX=3B4F", "the last tick of the day: 23:59:59.79"},
            {"2C 0018:00B0 CX=173B DX=3B55", "1573040 ticks: 23:59:59.85"},
            {"2D 0000 0000 AL=00", "set 00:00:00.00"},
            {"2C 0001:2012 CX=0000 DX=0062", "counts from the moment it was set"},
            {"2C 0000:0100 CX=0000 DX=0E06", "after midnight the ticks count alone"},
            {"2D 0C00 0000 AL=00", "any other time"},
            {"2C 0001:2012 CX=0107 DX=1E34", "leaves the clock as the BIOS has it"},
            {"2D 1800 0000 AL=FF", "hour 24"},
            {"2D 173C 0000 AL=FF", "minute 60"},
            {"2D 173B 3C00 AL=FF", "second 60"},
            {"2D 173B 3B64 AL=FF", "hundredth 100"},
            {"2B 07BD-02-1D AL=FF", "1981-02-29 does not exist"},
            {"2B 07C0-02-1D AL=00", "1984-02-29 does"},
            {"2A CX=07C0 DX=021D AL=03", "a Wednesday"},
            {"2B 07BB-0C-1F AL=FF", "before 1980"},
            {"2B 07C0-0D-01 AL=FF", "month 13"},
            {"2B 07C0-04-1F AL=FF", "April 31"},
            {"2B 07C0-04-00 AL=FF", "day 0"},
            {"2B 0834-02-1D AL=00", "DOS takes 2100 as a leap year"},
            {"2A CX=0834 DX=021D AL=01", "and counts its weekday as 1 March's"},
            {"2B 07BC-01-01 AL=00", "the first DOS day"},
            {"2A CX=07BC DX=0101 AL=02", "a Tuesday"},
            {"2B 07CF-0C-1F AL=00", ""},
            {"2A CX=07D0 DX=0101 AL=06", "midnight passed: 2000-01-01, a Saturday"},
            {"2B 0834-02-1C AL=00", ""},
            {"2A CX=0834 DX=021D AL=01", "midnight passed: 2100-02-29"},
            {"2B 07C0-02-1C AL=00", ""},
            {"2A CX=07C0 DX=0301 AL=04", "two midnights: 1984-03-01"},
            {"2B 07C0-01-1F AL=00", ""},
            {"2A CX=07C0 DX=031F AL=06", "sixty midnights: 1984-03-31"},
        });
    EXPECT_NE(log.find("Warning: game messes with DOS time!"), std::string::npos) << log;
}

// A file written through an FCB is stamped with the clock the program sees:
// after AH=2Dh sets 00:00:00.00, 1102 ticks (60.5 s) later is 00:01:00 on
// 1980-01-01 (FAT packing: hours << 11 | minutes << 5 | seconds / 2).
TEST(DosClock, FcbWriteStampsTheTimeTheProgramSet)
{
    DosMachine machine;
    dos_drive_slots[2] = new MemoryDrive; // C:
    // Date 0021h is year 0 from 1980, month 1 << 5, day 1; time 0020h is minute 1 << 5 with the
    // seconds at 0.
    ExpectLines(machine.Run("fcbstamp"),
        {{"create AL=00 write AL=00 date=0021 time=0020", "one minute after the set midnight"}});
}

TEST(DosClock, WeekdaysAreGregorianFrom1980To2107)
{
    using namespace std::chrono;
    // The last day is included; 2107 is 1980 + 127, the highest year a FAT date's seven bits hold.
    // The calendar used here has no 2100-02-29, so that day is checked only by the program run
    // above.
    for (sys_days day = sys_days(year(1980) / January / 1);
         day <= sys_days(year(2107) / December / 31); day += days(1)) {
        const year_month_day date(day);
        const unsigned want = weekday(day).c_encoding(); // 0 = Sunday
        const int y = int(date.year());
        const unsigned m = unsigned(date.month());
        const unsigned d = unsigned(date.day());
        // One wrong day ends the test, since a faulty formula could otherwise report tens of
        // thousands of failures.
        if (DOS_DayOfWeek(uint16_t(y), uint8_t(m), uint8_t(d)) != want) {
            ADD_FAILURE() << y << "-" << m << "-" << d << " is weekday " << want;
            return;
        }
    }
}

TEST(DosClock, AdvancingTheDateCrossesMonthsAndYears)
{
    struct Case {
        DosDate from;
        uint32_t days;
        DosDate to;
    };
    // The 60 days from 2099-12-31 are 31 for January and 29 for February, because DOS counts 2100
    // as a leap year. The 255 days from 1980-12-01 use 31 to reach 1981-01-01, and the other 224
    // end on August 13.
    const Case cases[] = {
        {{1980, 1, 31}, 1, {1980, 2, 1}},
        {{1980, 2, 28}, 1, {1980, 2, 29}},
        {{1980, 2, 29}, 1, {1980, 3, 1}},
        {{1981, 2, 28}, 1, {1981, 3, 1}},
        {{1989, 12, 31}, 1, {1990, 1, 1}},
        {{2099, 12, 31}, 60, {2100, 2, 29}},
        {{1980, 1, 1}, 366, {1981, 1, 1}},
        {{1980, 12, 1}, 255, {1981, 8, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.year) + "-" + std::to_string(c.from.month) + "-"
            + std::to_string(c.from.day) + " + " + std::to_string(c.days));
        // The date is global state, so each case sets it whole before advancing and doesn't depend
        // on the case before.
        dos_state.date = c.from;
        DOS_AdvanceDate(c.days);
        EXPECT_EQ(dos_state.date.year, c.to.year);
        EXPECT_EQ(dos_state.date.month, c.to.month);
        EXPECT_EQ(dos_state.date.day, c.to.day);
    }
}
