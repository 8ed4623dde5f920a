// int 21h, the kernel's own rows: version, vectors, flags, PSP, internal
// tables and errors. Registers as the MS-DOS Programmer's Reference (DOS 5)
// gives them; functions that DOS 5 answers only on networks or with long file
// names refuse as DOS 5 without those does.
#include "dos/dos.h"
#include "dos/dos_tables.h"
#include "dos/drives/dos_drive.h"
#include "dos/int21.h"
#include "dos/list_of_lists.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/memory.h"

namespace {

constexpr uint8_t OEM_MICROSOFT = 0xFF;  // AH=30h AL=00h: BH
constexpr uint8_t VERSION_IN_HMA = 0x10; // AH=30h AL=01h and AX=3306h: DOS in the HMA
constexpr uint8_t BOOT_DRIVE_C = 3;      // AX=3305h, 1 = A:

// Functions that exist but do nothing here (0Dh disk reset, 64h set lookahead flag).
void DoNothing() { }

// Functions that answer AL = 00h (CP/M compatibility stubs 18h, 1Dh, 1Eh,
// 20h; network and code-page functions).
void AnswerAlZero()
{
    reg_al = 0x00;
}

// AH=1Fh and AH=32h: DS:BX := the drive's entry in the drive parameter table.
void DriveParameters(uint8_t drive)
{
    if (drive >= DOS_DRIVES || !dos_drive_slots[drive]) {
        reg_al = 0xFF;
        return;
    }
    reg_al = 0x00;
    DOS_ReturnSegment(SEG_DS, dos_state.drive_param_segment);
    reg_bx = drive;
}

void DefaultDriveParameters()
{
    DriveParameters(dos_state.current_drive);
}

void DriveParametersOf()
{
    DriveParameters(reg_dl == 0 ? dos_state.current_drive : uint8_t(reg_dl - 1));
}

void SetInterruptVector()
{
    MEM_WriteDword(LinearAddress(reg_al) * 4, FarPtr16Make(segment_values[SEG_DS], reg_dx));
}

void GetInterruptVector()
{
    const FarPtr16 vector = MEM_ReadDword(LinearAddress(reg_al) * 4);
    DOS_ReturnSegment(SEG_ES, FarPtr16Segment(vector));
    reg_bx = FarPtr16Offset(vector);
}

void SetVerifyFlag()
{
    dos_state.verify = reg_al == 1;
}

void GetVerifyFlag()
{
    reg_al = dos_state.verify ? 1 : 0;
}

void GetVersion()
{
    if (reg_al == 0x00)
        reg_bh = OEM_MICROSOFT;
    else if (reg_al == 0x01)
        reg_bh = VERSION_IN_HMA;
    reg_bl = 0;
    reg_cx = 0;
    reg_al = dos_state.version.major;
    reg_ah = dos_state.version.minor;
}

// AH=33h: Ctrl-Break checking, the boot drive and the true version.
void BreakAndVersion()
{
    switch (reg_al) {
    case 0x00:
        reg_dl = dos_state.break_check ? 1 : 0;
        break;
    case 0x01:
        dos_state.break_check = reg_dl != 0;
        break;
    case 0x02: {
        const bool old = dos_state.break_check;
        dos_state.break_check = reg_dl != 0;
        reg_dl = old ? 1 : 0;
        break;
    }
    case 0x03: // code-page switching on load: nothing to set
    case 0x04:
        break;
    case 0x05:
        reg_dl = BOOT_DRIVE_C;
        break;
    case 0x06:
        reg_bl = dos_state.version.major;
        reg_bh = dos_state.version.minor;
        reg_dl = dos_state.version.revision;
        reg_dh = VERSION_IN_HMA;
        break;
    default:
        reg_al = 0xFF;
        break;
    }
}

void GetInDosPointer()
{
    DOS_ReturnSegment(SEG_ES, DOS_SDA_SEGMENT);
    reg_bx = offsetof(SdaLayout, in_dos);
}

// AH=37h: the switch character, always '/'; setting it is accepted and ignored.
void SwitchCharacter()
{
    switch (reg_al) {
    case 0x00:
    case 0x02:
        reg_al = 0x00;
        reg_dl = '/';
        break;
    case 0x01:
    case 0x03:
        reg_al = 0x00;
        break;
    default:
        break;
    }
}

void SetCurrentPsp()
{
    GuestSda().SetCurrentPsp(reg_bx);
}

void GetCurrentPsp()
{
    reg_bx = GuestSda().CurrentPsp();
}

void GetListOfLists()
{
    const FarPtr16 list = dos_list_of_lists.Address();
    DOS_ReturnSegment(SEG_ES, FarPtr16Segment(list));
    reg_bx = FarPtr16Offset(list);
}

void GetExtendedError()
{
    const uint16_t code = dos_state.last_error;
    reg_ax = code;
    reg_bh = (code == DERR_NO_FILE || code == DERR_NO_PATH) ? 8 : 0; // class: not found
    reg_bl = 1;                                                      // action: retry
    reg_ch = 0;                                                      // locus: unknown
}

// AH=5Ch: record locking needs SHARE, which is not loaded.
void LockRegion()
{
    DOS_RecordError(DERR_BAD_FUNCTION);
    DOS_ReturnResult(false);
}

void ServerCall()
{
    if (reg_al != 0x06)
        return;
    DOS_ReturnSegment(SEG_DS, DOS_SDA_SEGMENT);
    reg_si = 0x0000;
    reg_cx = 0x0080;       // bytes to swap while DOS is busy
    reg_dx = DOS_SDA_SIZE; // bytes to swap always
}

// AH=5Fh: no network redirector.
void RedirectorCall()
{
    DOS_ReturnCode(DERR_BAD_FUNCTION);
}

// AH=69h: no media carry a serial number here.
void DiskSerialNumber()
{
    if (reg_al == 0x00)
        CALLBACK_SetReturnCF(true);
    else
        DOS_RefuseSubfunction();
}

// AH=71h: no long file names.
void LongFileNames()
{
    DOS_ReturnCode(0x7100);
}

constexpr DosService KERNEL_SERVICES[] = {
    {0x0D, DoNothing},              // disk reset
    {0x18, AnswerAlZero},           // CP/M compatibility
    {0x1D, AnswerAlZero},           // CP/M compatibility
    {0x1E, AnswerAlZero},           // CP/M compatibility
    {0x1F, DefaultDriveParameters}, // -> AL 00h/FFh, DS:BX drive parameter entry
    {0x20, AnswerAlZero},           // CP/M compatibility
    {0x25, SetInterruptVector},     // AL vector, DS:DX handler
    {0x2E, SetVerifyFlag},          // AL 0 off, 1 on
    {0x30, GetVersion},             // AL 00h OEM, 01h flags -> AL major, AH minor, BX, CX
    {0x32, DriveParametersOf},      // DL drive (0 default) -> AL, DS:BX
    {0x33, BreakAndVersion},        // AL sub-function, DL
    {0x34, GetInDosPointer},        // -> ES:BX InDOS flag
    {0x35, GetInterruptVector},     // AL vector -> ES:BX
    {0x37, SwitchCharacter},        // AL sub-function -> DL '/'
    {0x50, SetCurrentPsp},          // BX segment
    {0x51, GetCurrentPsp},          // -> BX
    {0x52, GetListOfLists},         // -> ES:BX
    {0x53, DOS_RefuseSubfunction},  // translate BPB to DPB: not offered
    {0x54, GetVerifyFlag},          // -> AL
    {0x59, GetExtendedError},       // -> AX code, BH class, BL action, CH locus
    {0x5C, LockRegion},             // -> CF, AX 1
    {0x5D, ServerCall},             // AL 06h -> DS:SI swappable data area, CX, DX
    {0x5E, AnswerAlZero},           // network machine name and printer set-up
    {0x5F, RedirectorCall},         // -> CF, AX 1
    {0x61, AnswerAlZero},           // reserved
    {0x62, GetCurrentPsp},          // -> BX
    {0x64, DoNothing},              // set lookahead flag
    {0x69, DiskSerialNumber},       // AL 00h -> CF
    {0x6A, AnswerAlZero},           // commit file (DOS 4 form)
    {0x6B, AnswerAlZero},           // reserved
    {0x6D, AnswerAlZero},           // ROM DOS functions
    {0x6E, AnswerAlZero}, {0x6F, AnswerAlZero}, {0x70, AnswerAlZero}, // international
    {0x71, LongFileNames},                                            // -> CF, AX 7100h
};

} // namespace

const DosServiceGroup dos_kernel_services = DOS_ServiceGroup(KERNEL_SERVICES);
