// Country data and capitalisation from a program: int 21h AH=38h, 63h, 65h
// and 66h, with the United States record and code page 437.
#include <string>

#include <gtest/gtest.h>

#include "support/dos_machine.h"

using dos_machine::DosMachine;
using dos_machine::ExpectLines;

// Runs one program that makes the country calls and prints their registers and buffer bytes, then
// compares each line with the expected one. Emulator messages are captured separately, so a
// refused subfunction is checked twice: by the error the program sees and by the message in the
// log.
TEST(DosCountry, InformationTablesAndCapitals)
{
    DosMachine machine;
    testing::internal::CaptureStdout();
    const auto run = machine.Run("country");
    const std::string log = testing::internal::GetCapturedStdout();
    // EEh marks bytes a call did not write: eight of them mean a refused call left the buffer
    // alone, and a trailing EE shows where a copy stopped.
    const std::string untouched = "EE EE EE EE EE EE EE EE";
    // Words are stored low byte first, so B5 01 is 01B5h, 437. The full 6501h answer is 41 bytes:
    // an ID byte, a size word and the 38 bytes it announces. The table calls return an ID and a
    // far pointer; 00 00 0D CA is CA0D:0000, the same lead-byte table 63h reports. With CX=5,
    // 6521h converts five letters and leaves the sixth, 7Ah, as it was.
    ExpectLines(run,
        {
            {"3800 AX=0001 BX=0001 CF=0 00 00 24 00 00 00 00 2C 00 2E 00 2D 00 3A 00 00 02 00 2C "
             "00 EE",
                "38h: date format, '$', ',', '.', '-', ':', 2 digits, ',' and 24 bytes only"},
            {"3801 AX=3801 CF=1", "38h other AL"},
            {"6300 CA0D:0000 CF=0 6301 AX=63FF", "63h: the lead-byte table; other AL FFh"},
            {"6501 0004 AX=6501 CX=0004 CF=1 " + untouched, "CX below 5: refused"},
            {"6501 0007 AX=6501 CX=0007 CF=0 01 26 00 01 00 B5 01 EE",
                "ID, size 38, country 1, code page 437"},
            {"6501 0009 AX=6501 CX=0009 CF=0 01 26 00 01 00 B5 01 00", "two bytes of the record"},
            {"6501 0032 AX=6501 CX=0029 CF=0 01 26 00 01 00 B5 01 00",
                "the whole record; CX at most 41"},
            {"6501 50 tail 00 00 24 00 00 00 00 2C 00 2E 00 2D 00 3A 00 00 00 00 EE",
                "34 bytes of the record and no more"},
            {"6502 0005 AX=6502 CX=0005 CF=0 02 02 01 1B CA EE EE EE", "upper-case table"},
            {"6503 0005 AX=6503 CX=0005 CF=0 03 00 00 0D CA EE EE EE", "lead-byte table"},
            {"6504 0005 AX=6504 CX=0005 CF=0 04 00 00 0D CA EE EE EE", "lead-byte table"},
            {"6505 0005 AX=6505 CX=0005 CF=0 05 00 00 19 CA EE EE EE", "file-name characters"},
            {"6506 0005 AX=6506 CX=0005 CF=0 06 00 00 1B CA EE EE EE", "collating table"},
            {"6507 0005 AX=6507 CX=0005 CF=0 07 00 00 0D CA EE EE EE", "lead-byte table"},
            {"6520 41 7B E1 CF=0", "one character: only a-z change"},
            {"6521 5 41 42 43 58 59 7A 7B E1 00 CF=0", "CX bytes; CX=0 changes nothing"},
            {"6522 41 42 43 58 59 5A 7B E1 00 CF=0", "up to the terminator"},
            {"6522 long 61 61 61 61 CF=0", "no terminator within 1024 bytes: unchanged"},
            {"6500 0005 AX=0001 CX=0005 CF=1 " + untouched, "AL=00h is refused"},
            {"6508 0005 AX=0001 CX=0005 CF=1 " + untouched, "AL=08h is refused"},
            {"6523 0005 AX=0001 CX=0005 CF=1 " + untouched, "AL=23h is refused"},
            {"65FF 0005 AX=0001 CX=0005 CF=1 " + untouched, "AL=FFh is refused"},
            {"6601 AX=6601 BX=01B5 CX=0005 DX=01B5 CF=0", "66h: code page 437"},
            {"6602 AX=6602 BX=1111 CX=0005 DX=2222", "setting the code page: nothing"},
        });
    // Only the unsupported AL values belong here; 6501h with a CX below 5 also fails, but as a
    // supported call.
    for (const char* ax : {"6500", "6508", "6523", "65FF"}) {
        SCOPED_TRACE(ax);
        EXPECT_NE(log.find(std::string("DOS: int 21h AX=") + ax + "h is not supported"),
            std::string::npos);
    }
}
