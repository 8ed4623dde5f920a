// int 21h, the file rows: handles, directories, attributes, searches, paths
// and drives. Registers as the MS-DOS Programmer's Reference (DOS 5) gives
// them; paths are read from the caller's memory with a bound.
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/fcb_parse.h"
#include "dos/int21.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/memory.h"

namespace {

// AH=29h reads at most this much of the text.
constexpr size_t PARSE_TEXT_LIMIT = 1024;
// The I/O charge of AH=3Fh and 40h: the cycles a byte moved costs the caller.
constexpr int64_t CYCLES_PER_BYTE = 4;
constexpr int32_t SLICE_REST = 5;
constexpr uint8_t DRIVE_COUNT = DOS_DRIVES;

// A zero-terminated path from the caller's memory.
struct GuestPath {
    GuestPath(SegmentIndex segment, uint16_t offset)
    {
        MEM_ReadStringToHost(DOS_CallerAddress(segment, offset), text, sizeof(text));
    }
    // Room for a 5Ah name behind a path of the full length.
    char text[DOS_PATH_LENGTH + DOS_UNIQUE_NAME_ROOM];
};

void WriteText(SegmentIndex segment, uint16_t offset, const char* text)
{
    MEM_WriteFromHost(DOS_CallerAddress(segment, offset), text, std::strlen(text) + 1);
}

// Moving data through a handle takes time on a real machine; the caller's
// slice pays for it.
void ChargeTransfer(uint16_t units)
{
    const int64_t cost = CYCLES_PER_BYTE * units;
    if (cpu_slice_cycles - cost < SLICE_REST) {
        cpu_io_delay_cycles += cpu_slice_cycles;
        cpu_slice_cycles = SLICE_REST;
    } else {
        cpu_slice_cycles -= int32_t(cost);
        cpu_io_delay_cycles += cost;
    }
}

void SelectDrive()
{
    DOS_SetCurrentDriveIndex(reg_dl);
    reg_al = DRIVE_COUNT;
}

void GetDefaultDrive()
{
    reg_al = DOS_QueryDefaultDrive();
}

void SetDta()
{
    GuestSda().SetCurrentDta(FarPtr16Make(segment_values[SEG_DS], reg_dx));
}

void GetDta()
{
    const FarPtr16 dta = GuestSda().CurrentDta();
    DOS_ReturnSegment(SEG_ES, FarPtr16Segment(dta));
    reg_bx = FarPtr16Offset(dta);
}

// AH=1Bh and 1Ch: the drive's geometry, and DS:BX at its media byte.
void ReportClusterInfo(uint8_t drive_number)
{
    uint16_t bytes_per_sector = 0;
    uint8_t sectors_per_cluster = 0;
    uint16_t total = 0;
    uint16_t free = 0;
    const uint8_t index = drive_number == 0 ? dos_state.current_drive : uint8_t(drive_number - 1);
    if (!DOS_QueryFreeSpace(drive_number, bytes_per_sector, sectors_per_cluster, total, free)) {
        reg_al = 0xFF;
        return;
    }
    reg_al = sectors_per_cluster;
    reg_cx = bytes_per_sector;
    reg_dx = total;
    const FarPtr16 media = dos_state.tables.media;
    DOS_ReturnSegment(SEG_DS, FarPtr16Segment(media));
    reg_bx = uint16_t(FarPtr16Offset(media) + 2 * index);
}

void DefaultDriveInfo()
{
    ReportClusterInfo(0);
}

void DriveInfo()
{
    ReportClusterInfo(reg_dl);
}

void ParseFileName()
{
    char text[PARSE_TEXT_LIMIT];
    MEM_ReadStringToHost(DOS_CallerAddress(SEG_DS, reg_si), text, sizeof(text));
    uint32_t consumed = 0;
    reg_al = DOS_ParseFcbName(segment_values[SEG_ES], reg_di, reg_al, text, consumed);
    reg_si = uint16_t(reg_si + consumed);
}

void FreeSpace()
{
    uint16_t bytes_per_sector = 0;
    uint8_t sectors_per_cluster = 0;
    uint16_t total = 0;
    uint16_t free = 0;
    if (!DOS_QueryFreeSpace(reg_dl, bytes_per_sector, sectors_per_cluster, total, free)) {
        reg_ax = 0xFFFF;
        return;
    }
    reg_ax = sectors_per_cluster;
    reg_bx = free;
    reg_cx = bytes_per_sector;
    reg_dx = total;
}

void MakeDirectory()
{
    const GuestPath path(SEG_DS, reg_dx);
    const bool ok = DOS_CreateDirectory(path.text);
    if (ok)
        reg_ax = 0x0005;
    DOS_ReturnResult(ok);
}

void RemoveDirectory()
{
    const GuestPath path(SEG_DS, reg_dx);
    const bool ok = DOS_DeleteDirectory(path.text);
    if (ok)
        reg_ax = 0x0005;
    DOS_ReturnResult(ok);
}

void ChangeDirectory()
{
    const GuestPath path(SEG_DS, reg_dx);
    const bool ok = DOS_SetCurrentDirectory(path.text);
    if (ok)
        reg_ax = 0x0000;
    DOS_ReturnResult(ok);
}

void CreateFile()
{
    const GuestPath path(SEG_DS, reg_dx);
    uint16_t handle = 0;
    const bool ok = DOS_CreateHandle(path.text, reg_cx, handle);
    if (ok)
        reg_ax = handle;
    DOS_ReturnResult(ok);
}

void OpenFile()
{
    const GuestPath path(SEG_DS, reg_dx);
    uint16_t handle = 0;
    const bool ok = DOS_OpenHandle(path.text, reg_al, handle);
    if (ok)
        reg_ax = handle;
    DOS_ReturnResult(ok);
}

void CloseFile()
{
    DOS_ReturnResult(DOS_CloseHandle(reg_bx));
}

void ReadFile()
{
    uint16_t count = reg_cx;
    dos_state.echo = true;
    const bool ok = DOS_ReadHandle(reg_bx, dos_transfer_buffer, count);
    dos_state.echo = false;
    if (ok) {
        MEM_WriteFromHost(DOS_CallerAddress(SEG_DS, reg_dx), dos_transfer_buffer, count);
        reg_ax = count;
    }
    DOS_ReturnResult(ok);
    ChargeTransfer(reg_ax);
}

void WriteFile()
{
    uint16_t count = reg_cx;
    MEM_ReadToHost(DOS_CallerAddress(SEG_DS, reg_dx), dos_transfer_buffer, count);
    const bool ok = DOS_WriteHandle(reg_bx, dos_transfer_buffer, count);
    if (ok)
        reg_ax = count;
    DOS_ReturnResult(ok);
    ChargeTransfer(reg_ax);
}

void DeleteFile()
{
    const GuestPath path(SEG_DS, reg_dx);
    DOS_ReturnResult(DOS_DeleteFile(path.text));
}

void SeekFile()
{
    uint32_t position = uint32_t(reg_cx) << 16 | reg_dx;
    const bool ok = DOS_SeekHandle(reg_bx, position, reg_al);
    if (ok) {
        reg_dx = uint16_t(position >> 16);
        reg_ax = uint16_t(position);
    }
    DOS_ReturnResult(ok);
}

void FileAttributes()
{
    const GuestPath path(SEG_DS, reg_dx);
    switch (reg_al) {
    case 0x00: {
        uint16_t attributes = 0;
        const bool ok = DOS_QueryAttributes(path.text, attributes);
        if (ok)
            reg_cx = reg_ax = attributes;
        DOS_ReturnResult(ok);
        break;
    }
    case 0x01: {
        const bool ok = DOS_ChangeAttributes(path.text, reg_cx);
        if (ok)
            reg_ax = 0x0202;
        DOS_ReturnResult(ok);
        break;
    }
    default:
        DOS_ReturnCode(DERR_BAD_FUNCTION);
        break;
    }
}

void DuplicateHandle()
{
    uint16_t handle = 0;
    const bool ok = DOS_DupHandle(reg_bx, handle);
    if (ok)
        reg_ax = handle;
    DOS_ReturnResult(ok);
}

void ForceDuplicateHandle()
{
    const bool ok = DOS_ForceDupHandle(reg_bx, reg_cx);
    if (ok)
        reg_ax = reg_cx;
    DOS_ReturnResult(ok);
}

// AH=47h: without the drive letter and the leading backslash.
void GetCurrentDirectory()
{
    char text[DOS_RESOLVED_LENGTH];
    const bool ok = DOS_QueryCurrentDirectory(reg_dl, text);
    if (ok) {
        WriteText(SEG_DS, reg_si, text);
        reg_ax = 0x0100;
    }
    DOS_ReturnResult(ok);
}

void FindFirst()
{
    const GuestPath pattern(SEG_DS, reg_dx);
    const bool ok = DOS_SearchFirst(pattern.text, reg_cl);
    if (ok)
        reg_ax = 0x0000;
    DOS_ReturnResult(ok);
}

void FindNext()
{
    const bool ok = DOS_SearchNext();
    if (ok)
        reg_ax = 0x0000;
    DOS_ReturnResult(ok);
}

void RenameFile()
{
    const GuestPath old_path(SEG_DS, reg_dx);
    const GuestPath new_path(SEG_ES, reg_di);
    DOS_ReturnResult(DOS_RenamePath(old_path.text, new_path.text));
}

// AH=57h: AL=00h reads the date and time; setting them (01h) is accepted and
// changes nothing.
void FileDateTime()
{
    if (reg_al == 0x00) {
        uint16_t time = 0;
        uint16_t date = 0;
        if (DOS_QueryHandleDateTime(reg_bx, time, date)) {
            reg_cx = time;
            reg_dx = date;
            CALLBACK_SetReturnCF(false);
        } else {
            CALLBACK_SetReturnCF(true);
        }
    } else if (reg_al == 0x01) {
        CALLBACK_SetReturnCF(false);
    }
}

// AH=5Ah: the generated name is appended to the caller's directory text.
void CreateUniqueFile()
{
    GuestPath path(SEG_DS, reg_dx);
    uint16_t handle = 0;
    const bool ok = DOS_CreateUniqueFile(path.text, sizeof(path.text), handle);
    if (ok) {
        WriteText(SEG_DS, reg_dx, path.text);
        reg_ax = handle;
    }
    DOS_ReturnResult(ok);
}

// AH=5Bh: like 3Ch, but an existing file is left alone and error 80 answered.
void CreateNewFile()
{
    const GuestPath path(SEG_DS, reg_dx);
    uint16_t handle = 0;
    if (DOS_OpenHandle(path.text, DOS_OPEN_READ, handle, true)) {
        DOS_CloseHandle(handle, true);
        DOS_RecordError(DERR_FILE_EXISTS);
        DOS_ReturnResult(false);
        return;
    }
    const bool ok = DOS_CreateHandle(path.text, reg_cx, handle);
    if (ok)
        reg_ax = handle;
    DOS_ReturnResult(ok);
}

void TrueName()
{
    const GuestPath path(SEG_DS, reg_si);
    char text[DOS_TRUENAME_LENGTH];
    const bool ok = DOS_QueryTrueName(path.text, text);
    if (ok)
        WriteText(SEG_ES, reg_di, text);
    DOS_ReturnResult(ok);
}

void SetHandleCount()
{
    const uint16_t psp = GuestSda().CurrentPsp();
    DOS_ReturnResult(GuestPsp(psp).GrowHandleTable(reg_bx));
}

void CommitFile()
{
    DOS_ReturnResult(DOS_CommitHandle(reg_bl));
}

void ExtendedOpen()
{
    const GuestPath path(SEG_DS, reg_si);
    uint16_t handle = 0;
    uint16_t result = 0;
    const bool ok = DOS_OpenOrCreate(path.text, reg_bl, reg_cx, reg_dl, handle, result);
    if (ok) {
        reg_ax = handle;
        reg_cx = result;
    }
    DOS_ReturnResult(ok);
}

constexpr DosService FILE_SERVICES[] = {
    {0x0E, SelectDrive},          // DL drive (0 = A:) -> AL 26 drives
    {0x19, GetDefaultDrive},      // -> AL drive (0 = A:)
    {0x1A, SetDta},               // DS:DX disk transfer area
    {0x1B, DefaultDriveInfo},     // -> AL sectors per cluster, CX, DX, DS:BX media byte
    {0x1C, DriveInfo},            // DL drive (0 default) -> as 1Bh
    {0x29, ParseFileName},        // DS:SI text, ES:DI FCB, AL flags -> AL, SI advanced
    {0x2F, GetDta},               // -> ES:BX
    {0x36, FreeSpace},            // DL drive -> AX sectors per cluster, BX free, CX, DX
    {0x39, MakeDirectory},        // DS:DX path
    {0x3A, RemoveDirectory},      // DS:DX path
    {0x3B, ChangeDirectory},      // DS:DX path
    {0x3C, CreateFile},           // DS:DX path, CX attributes -> AX handle
    {0x3D, OpenFile},             // DS:DX path, AL open mode -> AX handle
    {0x3E, CloseFile},            // BX handle
    {0x3F, ReadFile},             // BX handle, CX count, DS:DX buffer -> AX read
    {0x40, WriteFile},            // BX handle, CX count, DS:DX data -> AX written
    {0x41, DeleteFile},           // DS:DX path
    {0x42, SeekFile},             // BX handle, CX:DX offset, AL origin -> DX:AX
    {0x43, FileAttributes},       // AL 00h get, 01h set CX; DS:DX path -> CX
    {0x45, DuplicateHandle},      // BX handle -> AX new handle
    {0x46, ForceDuplicateHandle}, // BX handle, CX target
    {0x47, GetCurrentDirectory},  // DL drive (0 default), DS:SI 64-byte buffer
    {0x4E, FindFirst},            // DS:DX pattern, CX attributes -> the DTA
    {0x4F, FindNext},             // -> the DTA
    {0x56, RenameFile},           // DS:DX old, ES:DI new
    {0x57, FileDateTime},         // AL 00h, BX handle -> CX time, DX date
    {0x5A, CreateUniqueFile},     // DS:DX directory, CX attributes -> AX handle, DS:DX path
    {0x5B, CreateNewFile},        // DS:DX path, CX attributes -> AX handle
    {0x60, TrueName},             // DS:SI path, ES:DI 128-byte buffer
    {0x67, SetHandleCount},       // BX handles
    {0x68, CommitFile},           // BX handle
    {0x6C, ExtendedOpen},         // DS:SI path, BX mode, CX attributes, DX action -> AX, CX
};

} // namespace

const DosServiceGroup dos_file_services = DOS_ServiceGroup(FILE_SERVICES);
