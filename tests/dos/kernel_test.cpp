// The kernel's own int 21h rows and int 25h, through a program on the DOS
// machine: every call goes through the guest vector, the stub and the kernel.
#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "dos/dos.h"
#include "dos/drives/dos_drive.h"
#include "support/dos_machine.h"
#include "support/fake_drive.h"

using dos_machine::DosMachine;
using dos_machine::ExpectLines;

// The rows run in one program and in order, so registers and settings carry over from row to row.
// BX=1200h from the version call stays through the 33h rows until AL=06h sets it, and AL=05h
// changes only DL, turning DX=ABCDh into AB03h, with 3 for C:. Adding or moving a row changes what
// later ones expect.
TEST(DosKernel, OwnRowsAnswerAsDos5)
{
    DosMachine machine;
    // A: is left unmounted, since the 32h and int 25h rows need a drive that fails beside one that
    // answers.
    dos_drive_slots[2] = new FakeDrive; // C:, for the drive parameter rows
    // Gives the first 59h row its error 2. From there the rows follow the recorded error: 49h sets
    // it to 9, 5Fh fails but leaves the 9, and 5Ch sets it to 1.
    DOS_RecordError(DERR_NO_FILE);
    // Begins after the machine is built and ends before the rows are compared, so the log holds
    // what was printed during the run.
    testing::internal::CaptureStdout();
    const auto run = machine.Run("kernel");
    const std::string log = testing::internal::GetCapturedStdout();
    ExpectLines(run,
        {
            {"3000 AX=0005 BX=FF00 CX=0000 DX=0000", "30h AL=00h: OEM number FFh in BH, 5.0"},
            {"3001 AX=0005 BX=1000 CX=0000 DX=0000", "30h AL=01h: the flags in BH"},
            {"3005 AX=0005 BX=1200 CX=0000 DX=0000", "30h other AL: BH kept, BL and CX 0"},
            {"3300 AX=3300 BX=1200 CX=0000 DX=0000", "33h AL=00h: break checking off"},
            {"3301 3300 AX=3300 BX=1200 CX=0000 DX=0001", "33h AL=01h switched it on"},
            {"3302 AX=3302 BX=1200 CX=0000 DX=0001", "33h AL=02h returns the old state"},
            {"3300 AX=3300 BX=1200 CX=0000 DX=0000", "... and stored the new one"},
            {"3303 AX=3303 BX=1200 CX=0000 DX=ABCD", "33h AL=03h changes nothing"},
            {"3304 AX=3304 BX=1200 CX=0000 DX=ABCD", "33h AL=04h changes nothing"},
            {"3305 AX=3305 BX=1200 CX=0000 DX=AB03", "33h AL=05h: booted from C:"},
            {"3306 AX=3306 BX=0005 CX=0000 DX=1000", "33h AL=06h: true version 5.00, DOS high"},
            {"3307 AX=33FF BX=0005 CX=0000 DX=1000", "33h AL above 06h: AL=FFh"},
            {"3700 AX=3700 BX=0005 CX=0000 DX=002F", "37h AL=00h: the switch character"},
            {"3701 AX=3700 BX=0005 CX=0000 DX=0000", "37h AL=01h: accepted"},
            {"3702 AX=3700 BX=0005 CX=0000 DX=002F", "37h AL=02h: device prefix flag"},
            {"3703 AX=3700 BX=0005 CX=0000 DX=002F", "37h AL=03h: accepted"},
            {"3704 AX=3704 BX=0005 CX=0000 DX=002F", "37h other AL: nothing"},
            {"3400 00B2:0001", "34h: the InDOS flag in the swappable data area"},
            {"5200 0080:0026 016F", "52h: list of lists, first MCB just below"},
            {"5D06 00B2:0000 AX=5D06 BX=00B2 CX=0080 DX=001A", "5D06h: the swappable data area"},
            {"2560 3560 0188:4321", "25h then 35h on vector 60h"},
            {"5100 0188 5000 6200 1234", "51h, then 50h and 62h"},
            {"2E01 5400 01 2E02 5400 00", "2Eh: verify on only for AL=01h"},
            {"0DAA AX=0DAA BX=1111 CX=2222 DX=3333 CF=0", "0Dh changes nothing"},
            {"64AA AX=64AA BX=1111 CX=2222 DX=3333 CF=1", "64h changes nothing"},
            {"72AB AX=7200 BX=1111 CX=2222 DX=3333 CF=0", "72h: AL=00h and nothing else"},
            {"FFAB AX=FF00 BX=1111 CX=2222 DX=3333", "FFh: AL=00h"},
            {"18AB AX=1800 BX=1111 CX=2222 DX=3333", "18h: AL=00h"},
            {"5900 AX=0002 BX=0801 CX=0055 DX=3333", "59h: file not found is class 8"},
            {"4900 AX=0009 BX=0801 CX=0055 DX=3333 CF=1", "49h below the first MCB: error 9"},
            {"5900 AX=0009 BX=0001 CX=0055 DX=3333", "59h reports it"},
            {"5F00 AX=0001 BX=0001 CX=0055 DX=3333 CF=1 5900 AX=0009 BX=0001 CX=0055 DX=3333",
                "5Fh fails without recording an error"},
            {"5C00 AX=0001 BX=0001 CX=0055 DX=3333 CF=1 5900 AX=0001 BX=0001 CX=0055 DX=3333",
                "5Ch fails and records error 1"},
            {"7100 AX=7100 BX=0001 CX=0055 DX=3333 CF=1", "71h: no long file names"},
            {"5300 AX=0001 BX=0001 CX=0055 DX=3333 CF=1", "53h is refused"},
            {"6900 AX=6900 BX=0001 CX=0055 DX=3333 CF=1", "69h AL=00h: CF set, AX kept"},
            {"6901 AX=0001 BX=0001 CX=0055 DX=3333 CF=1", "69h other AL: refused"},
            {"1F00 00", "1Fh: the default drive is Z:, the internal drive"},
            {"3200 A: FF", "32h: A: is not mounted"},
            {"3200 C: 00 CA38:0002", "32h: C:'s byte of the drive parameter table"},
            {"25 A: AX=8002 BX=0002 CX=CA38 DX=3303 CF=1 pushed 0002",
                "int 25h on an unmounted drive, flags left on the stack"},
            {"26 C: AX=0000 BX=0002 CX=CA38 DX=0002 CF=0", "int 26h on a mounted drive"},
        });
    // A refused call returns only error 1 to the program; the message for the user is checked
    // separately. 53h and 69h with AL=01h are the two looked for.
    EXPECT_NE(log.find("DOS: int 21h AX=5300h is not supported"), std::string::npos) << log;
    EXPECT_NE(log.find("DOS: int 21h AX=6901h is not supported"), std::string::npos) << log;
}

// On most calls the kernel stores the caller's stack pointer in the PSP, but some leave it alone.
// Where a row shows 2222:1111 the field was not written; 0188:FFE2 is the stored pointer. The 24
// bytes are the 6 of the interrupt frame (flags, CS, IP) and 18 more. Calls 6Bh and 6Dh stand on
// either side of the limit at 6Ch.
TEST(DosKernel, EntryKeepsTheCallersStackInThePsp)
{
    DosMachine machine;
    ExpectLines(machine.Run("entry"),
        {
            {"SS:SP-24 0188:FFE2", "the caller's SS:SP less the frame and 18"},
            {"3000 0188:FFE2", "kept"},
            {"5100 2222:1111", "get PSP: not kept"},
            {"6200 2222:1111", "get PSP: not kept"},
            {"5000 2222:1111", "set PSP: not kept"},
            {"6400 2222:1111", "not kept"},
            {"6B00 0188:FFE2", "below 6Ch: kept"},
            {"6D00 2222:1111", "6Ch and up: not kept"},
            {"7100 2222:1111", "not kept"},
            {"7200 2222:1111", "beyond the table: not kept"},
            {"0D00 0188:FFE2", "kept"},
            {"default int 1-4 returned", "vectors 1-4 lead to an IRET"},
        });
}

// A clock handler that calls DOS can be interrupted by the next tick before it is done, and so
// nest without end. The run must stop with a fatal error at a fixed depth instead of using up the
// host's stack.
TEST(DosKernel, ClockHandlerCallingDosEndsAtTheNestingLimit)
{
    DosMachine machine;
    // Written as try and catch because the message is checked too, so that a different fatal error
    // does not pass for this one.
    try {
        machine.Run("clock_reentry");
        // Reached only if the run returns normally, which would otherwise let the test pass
        // without a check.
        ADD_FAILURE() << "the run went on";
    } catch (const FatalError& error) {
        // Looks for part of the text only, so the wording around it may change, but the limit of
        // 256 may not.
        EXPECT_NE(error.Text().find("nested more than 256 deep"), std::string::npos)
            << error.Text();
    }
}
