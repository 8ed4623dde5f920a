// The control blocks of the MSCD001 driver's IOCTL input (device request
// 03h) and output (0Ch), after the Microsoft MS-DOS CD-ROM Extensions 2.1
// specification: the first byte of a block is its control code.
#include <cstring>

#include "bios/disk_bios.h"
#include "dos/cdrom/mscdex.h"
#include "dos/cdrom/mscdex_extension.h"
#include "machine/memory.h"

namespace {

// These values reach the guest by two routes: MSCDEX_ServeRequest folds the code into the
// request's status word through StatusWord, while MscdexDevice's IoctlRead and IoctlWrite only
// test for nonzero and fail the whole call.
constexpr uint8_t IOCTL_DONE = 0;
constexpr uint8_t IOCTL_UNKNOWN_UNIT = 1;
constexpr uint8_t IOCTL_NOT_READY = 2;
constexpr uint8_t IOCTL_UNKNOWN_COMMAND = 3;
constexpr uint8_t IOCTL_NOT_READABLE = 5;

// A position as frame, second, minute and a zero byte.
void WriteMsf(LinearAddress at, CdMsf msf)
{
    // Read back as a little-endian dword, this order puts the minute above the second and the
    // frame: 00:02:16 is stored as 10h 02h 00h 00h, so 00000210h.
    MEM_WriteByte(at, msf.frame);
    MEM_WriteByte(at + 1, msf.second);
    MEM_WriteByte(at + 2, msf.minute);
    MEM_WriteByte(at + 3, 0);
}
// Minute, second, frame.
void WriteMsfForward(LinearAddress at, CdMsf msf)
{
    // Only three bytes are written here; callers that need the fourth byte of the field cleared do
    // so themselves.
    MEM_WriteByte(at, msf.minute);
    MEM_WriteByte(at + 1, msf.second);
    MEM_WriteByte(at + 2, msf.frame);
}

// The mode byte at block + 1 selects the format, 0 for a sector number and 1 for minute, second
// and frame. It is checked before the drive is asked, so an unknown mode leaves the block
// untouched.
uint8_t HeadLocation(MscdexExtension& mscdex, LinearAddress block, uint8_t subunit)
{
    const uint8_t mode = MEM_ReadByte(block + 1);
    if (mode > 1)
        return IOCTL_UNKNOWN_COMMAND;
    CdMsf position;
    mscdex.GetHeadPosition(subunit, position);
    if (mode == 0) {
        uint32_t frames = CDROM_MsfToFrames(position);
        // The count is unsigned, so positions inside the lead-in gap are passed on as they are
        // instead of wrapping below zero: 00:01:74 is 1 * 75 + 74 = 149 frames and stays 149.
        if (frames > 149)
            frames -= CD_DATA_START_FRAMES;
        MEM_WriteDword(block + 2, frames);
    } else {
        WriteMsf(block + 2, position);
    }
    return IOCTL_DONE;
}

// Answers from the drive's stored control, not from the interface, so the guest sees what output
// code 03h last kept. Each output takes an input and volume pair: output 2 lands at block + 5 and
// block + 6.
uint8_t AudioChannels(MscdexExtension& mscdex, LinearAddress block, uint8_t subunit)
{
    const MscdexDriveInfo* drive = mscdex.Drive(subunit);
    if (!drive)
        return IOCTL_UNKNOWN_UNIT;
    for (uint32_t output = 0; output < 4; ++output) {
        MEM_WriteByte(block + 1 + 2 * output, drive->control.input[output]);
        MEM_WriteByte(block + 2 + 2 * output, drive->control.volume[output]);
    }
    return IOCTL_DONE;
}

// A failed layout query is reported as an error and writes nothing, unlike the track, Q-channel
// and catalog helpers, which answer with zeros.
uint8_t AudioDisk(MscdexExtension& mscdex, LinearAddress block, uint8_t subunit)
{
    int first = 0, last = 0;
    CdMsf lead_out;
    if (!mscdex.QueryDiscLayout(subunit, first, last, lead_out))
        return IOCTL_NOT_READABLE;
    MEM_WriteByte(block + 1, uint8_t(first));
    MEM_WriteByte(block + 2, uint8_t(last));
    WriteMsf(block + 3, lead_out);
    return IOCTL_DONE;
}

void AudioTrack(MscdexExtension& mscdex, LinearAddress block, uint8_t subunit)
{
    CdMsf start;
    uint8_t attribute = 0;
    CDROM_Interface* cdrom = mscdex.Interface(subunit);
    // The requested track number is the guest's own byte at block + 1. On failure both results are
    // reset, so nothing a failed read left in them reaches the guest, and the request still counts
    // as done.
    if (!cdrom || !cdrom->ReadTrackEntry(MEM_ReadByte(block + 1), start, attribute)) {
        start = {};
        attribute = 0;
    }
    WriteMsf(block + 2, start);
    MEM_WriteByte(block + 6, attribute);
}

void QChannel(MscdexExtension& mscdex, LinearAddress block, uint8_t subunit)
{
    uint8_t attribute = 0, track = 0, index = 0;
    CdMsf relative, absolute;
    CDROM_Interface* cdrom = mscdex.Interface(subunit);
    if (!cdrom || !cdrom->ReadSubchannel(attribute, track, index, relative, absolute)) {
        attribute = track = index = 0;
        relative = absolute = {};
    }
    MEM_WriteByte(block + 1, attribute);
    MEM_WriteByte(block + 2, track);
    MEM_WriteByte(block + 3, index);
    WriteMsfForward(block + 4, relative);
    // The relative time fills bytes 4 to 6, so this clears the gap before the absolute time at 8.
    MEM_WriteByte(block + 7, 0);
    WriteMsfForward(block + 8, absolute);
}

void CatalogNumber(MscdexExtension& mscdex, LinearAddress block, uint8_t subunit)
{
    uint8_t attribute = 0;
    uint8_t catalog[7] = {};
    CDROM_Interface* cdrom = mscdex.Interface(subunit);
    if (!cdrom || !cdrom->ReadCatalogNumber(attribute, catalog)) {
        attribute = 0;
        std::memset(catalog, 0, sizeof(catalog));
    }
    MEM_WriteByte(block + 1, attribute);
    MEM_WriteFromHost(block + 2, catalog, sizeof(catalog));
    MEM_WriteByte(block + 9, 0);
}

void AudioStatus(MscdexExtension& mscdex, LinearAddress block, uint8_t subunit)
{
    bool playing = false, paused = false;
    CdMsf start, end;
    mscdex.QueryPlayState(subunit, playing, paused, start, end);
    MEM_WriteByte(block + 1, paused ? 1 : 0);
    WriteMsfForward(block + 3, start);
    MEM_WriteByte(block + 6, 0);
    WriteMsfForward(block + 7, end);
    MEM_WriteByte(block + 10, 0);
}

} // namespace

// The control code at the start of the block is read and left in place, and results go in behind
// it. Calls through the DOS character device arrive with subunit 0, device requests with the
// subunit from their header.
uint8_t MSCDEX_IoctlInput(uint32_t block, uint8_t subunit)
{
    if (!mscdex_state)
        return IOCTL_UNKNOWN_UNIT;
    MscdexExtension& mscdex = *mscdex_state;
    switch (MEM_ReadByte(block)) {
    case 0x00: // device header address
        // Before the first attach header_segment is 0, so the guest gets a null far pointer.
        MEM_WriteDword(block + 1, FarPtr16Make(mscdex.header_segment, 0));
        return IOCTL_DONE;
    case 0x01: // location of head
        return HeadLocation(mscdex, block, subunit);
    case 0x04: // audio channel info
        return AudioChannels(mscdex, block, subunit);
    case 0x06: // device status
        MEM_WriteDword(block + 1, mscdex.QueryDeviceStatusWord(subunit));
        return IOCTL_DONE;
    // The size depends on the mode alone, so the subunit is not looked at.
    case 0x07: // sector size
    {
        const uint8_t mode = MEM_ReadByte(block + 1);
        if (mode > 1)
            return IOCTL_UNKNOWN_COMMAND;
        MEM_WriteDword(block + 2, mode == 0 ? CD_SECTOR_COOKED : CD_SECTOR_RAW);
        return IOCTL_DONE;
    }
    case 0x08: // volume size
        MEM_WriteDword(block + 1, mscdex.QueryLeadOutFrames(subunit));
        return IOCTL_DONE;
    case 0x09: // media changed
        // Zero means "don't know", 1 "not changed" and FFh "changed". The drive is looked up
        // first, so a request for an unknown subunit does not call BIOSDISK_TakeSwapNotice.
        if (!mscdex.Drive(subunit))
            MEM_WriteByte(block + 1, 0);
        else
            MEM_WriteByte(block + 1, BIOSDISK_TakeSwapNotice() ? 0xFF : 0x01);
        return IOCTL_DONE;
    case 0x0A: // audio disk info
        return AudioDisk(mscdex, block, subunit);
    case 0x0B: // audio track info
        AudioTrack(mscdex, block, subunit);
        return IOCTL_DONE;
    case 0x0C: // audio Q-channel info
        QChannel(mscdex, block, subunit);
        return IOCTL_DONE;
    case 0x0E: // UPC code
        CatalogNumber(mscdex, block, subunit);
        return IOCTL_DONE;
    case 0x0F: // audio status info
        AudioStatus(mscdex, block, subunit);
        return IOCTL_DONE;
    default: // 02h, 03h, 05h, 0Dh and above 0Fh
        return IOCTL_UNKNOWN_COMMAND;
    }
}

// The interface is null for an unknown subunit, so the eject and close cases test it first and
// give the same not-ready code for a missing drive as for a failed operation.
uint8_t MSCDEX_IoctlOutput(uint32_t block, uint8_t subunit)
{
    if (!mscdex_state)
        return IOCTL_UNKNOWN_UNIT;
    MscdexExtension& mscdex = *mscdex_state;
    CDROM_Interface* cdrom = mscdex.Interface(subunit);
    switch (MEM_ReadByte(block)) {
    case 0x00: // eject disk
        return cdrom && cdrom->EjectOrLoad(true) ? IOCTL_DONE : IOCTL_NOT_READY;
    // Accepted without effect, whatever the subunit.
    case 0x01: // lock or unlock door
        return IOCTL_DONE;
    case 0x02: // reset drive
        // A reset amounts to stopping playback, as device request 85h does, but here the outcome
        // becomes the error code.
        return mscdex.HaltPlayback(subunit) ? IOCTL_DONE : IOCTL_NOT_READY;
    case 0x03: // audio channel control
    {
        MscdexDriveInfo* drive = mscdex.Drive(subunit);
        if (!drive)
            return IOCTL_UNKNOWN_UNIT;
        CdAudioControl control;
        for (uint32_t output = 0; output < 4; ++output) {
            control.input[output] = MEM_ReadByte(block + 1 + 2 * output);
            control.volume[output] = MEM_ReadByte(block + 2 + 2 * output);
        }
        // Outputs 0 and 1 are the left and right channel: only inputs 0 and 1
        // can feed them.
        if (control.input[0] > 1)
            control.input[0] = 0;
        if (control.input[1] != 0)
            control.input[1] = 1;
        // The corrected values are stored, so input code 04h reads those back, not the guest's
        // originals. The call that follows relies on Drive and Interface knowing the same
        // subunits.
        drive->control = control;
        cdrom->SetChannelMapping(control);
        return IOCTL_DONE;
    }
    case 0x05: // close tray
        return cdrom && cdrom->EjectOrLoad(false) ? IOCTL_DONE : IOCTL_NOT_READY;
    default: // 04h write device control string, above 05h
        return IOCTL_UNKNOWN_COMMAND;
    }
}
