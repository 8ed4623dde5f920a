// MSCDEX: the drive table, attaching and detaching drives, the device header
// in guest memory, and the operations behind the int 2Fh functions, device
// requests and IOCTL blocks (mscdex_int2f.cpp, mscdex_device.cpp,
// mscdex_ioctl.cpp). Function numbers and results follow the Microsoft
// MS-DOS CD-ROM Extensions 2.1 specification.
#include "dos/cdrom/mscdex.h"

#include <algorithm>
#include <cstring>

#include "config/section.h"
#include "dos/cdrom/cdrom_image.h"
#include "dos/cdrom/cdrom_linux_ioctl.h"
#include "dos/cdrom/cdrom_linux_sgio.h"
#include "dos/cdrom/cdrom_sdl.h"
#include "dos/cdrom/mscdex_extension.h"
#include "dos/dos_tables.h"
#include "dos/guest_record.h"
#include "dos/list_of_lists.h"
#include "machine/callbacks.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"

// Keeps the table of CD-ROM drives and turns guest requests and mount calls into calls on the
// CDROM_Interface of the drive concerned. A subunit is an index shared by drives, interfaces and
// the image table, so attaching or detaching at the front renumbers the others. The guest reaches
// the code through a device header whose strategy entry notes the request's address and whose
// interrupt entry serves it. Drive operations leave their outcome in last_result, which StatusWord
// reports and then resets. The host-side functions at the end check that mscdex_state exists
// before they use it.
MscdexExtension* mscdex_state = nullptr;
// Linear address of the request noted by the last strategy call; 0 means there is none and the
// interrupt entry does nothing.
LinearAddress mscdex_request_pointer = 0;

namespace {

int mscdex_host_interface_kind = 0;
// A negative number means no drive is forced.
int mscdex_forced_cd_number = -1;
// Kept per subunit for MSCDEX_CheckMediaChange, which compares the lead-out just read with the one
// stored here.
CdMsf mscdex_last_leadout[MSCDEX_TABLE_SIZE];

constexpr uint16_t HEADER_PARAGRAPHS = 2;
// 294 paragraphs are 4704 bytes, room for two raw sectors of 2352 bytes.
constexpr uint16_t BUFFER_PARAGRAPHS = 294;
constexpr uint16_t DEVICE_ATTRIBUTE = 0xC800; // character device, IOCTL, open/close

uintptr_t DeviceStrategy()
{
    // ES:BX points to the request only during this call, so the address is saved for the interrupt
    // call that follows.
    mscdex_request_pointer = DOS_Linear(segment_values[SEG_ES], reg_bx);
    return 0;
}

uintptr_t DeviceInterrupt()
{
    if (mscdex_request_pointer)
        MSCDEX_ServeRequest(mscdex_request_pointer);
    return 0;
}

GuestRecordView HeaderView(uint16_t segment)
{
    return GuestRecordView(DOS_Linear(segment, 0));
}

void WriteStub(const GuestRecordView& header, uint32_t offset, uintptr_t slot)
{
    // A callback instruction with its slot number, low byte first (slot 0x0123 is stored as 23
    // 01), then a far return to the guest's caller.
    const uint8_t stub[5]
        = {CALLBACK_OPCODE, CALLBACK_MODRM, uint8_t(slot), uint8_t(slot >> 8), 0xCB}; // RETF
    header.WriteBytes(offset, stub, sizeof(stub));
}

// The interface a mount path gets: an image file, a folder, or a host drive
// by the access kind MOUNT chose: 2 the drive's play commands, 3 digital
// extraction, 4 (MCI, a Windows device) served as extraction, 1 SCSI
// commands through SG_IO, anything else SDL.
std::shared_ptr<CDROM_Interface> MakeInterface(const char* path, uint8_t subunit, int& result)
{
    // A folder still attaches, but with MSCDEX_LIMITED as the result. The caller hands that result
    // on only after the interface has opened.
    switch (CDROM_ClassifyMountPath(path, mscdex_forced_cd_number)) {
    case CD_MOUNT_IMAGE:
        result = MSCDEX_ATTACHED;
        return std::make_shared<CDROM_Interface_Image>(subunit);
    case CD_MOUNT_DIRECTORY:
        result = MSCDEX_LIMITED;
        return std::make_shared<CDROM_Interface_Fake>();
    case CD_MOUNT_HOST_DRIVE:
    default:
        result = MSCDEX_ATTACHED;
        switch (mscdex_host_interface_kind) {
        case 1:
            return std::make_shared<CDROM_Interface_Aspi>();
        case 2:
            return std::make_shared<CDROM_Interface_Ioctl>(CD_AUDIO_PLAY_COMMANDS);
        case 3:
            return std::make_shared<CDROM_Interface_Ioctl>(CD_AUDIO_DIGITAL_EXTRACTION);
        case 4:
            return std::make_shared<CDROM_Interface_Ioctl>(CD_AUDIO_MCI);
        default:
            return std::make_shared<CDROM_Interface_SDL>();
        }
    }
}

} // namespace

void MSCDEX_ClearSector(LinearAddress address)
{
    for (uint32_t i = 0; i < CD_SECTOR_COOKED; i += 4)
        MEM_WriteDword(address + i, 0);
}

void MSCDEX_ChargeSectors(uint32_t count)
{
    // Computed in 64 bits so that a large count goes below zero instead of wrapping. At least 5
    // cycles remain: with 100 left, a charge of 95 or more ends at 5.
    const int64_t left = int64_t(cpu_slice_cycles) - int64_t(MSCDEX_CYCLES_PER_SECTOR) * count;
    cpu_slice_cycles = left > 5 ? int32_t(left) : 5;
}

LinearAddress MscdexExtension::Buffer()
{
    // Segment 0 means not allocated yet. The buffer is taken from the table memory once and
    // reused, so its contents last only until the next use.
    if (!buffer_segment)
        buffer_segment = DOS_AllocTableParagraphs(BUFFER_PARAGRAPHS);
    return DOS_Linear(buffer_segment, 0);
}

void MscdexExtension::PlaceHeader(uint8_t letter)
{
    // The header is built for the first drive and then stays in guest memory; later attaches only
    // adjust it. AttachDrive must call this before it raises drive_count, because a count of 0
    // below means that the drives had all been detached.
    if (!header_segment) {
        header_segment = DOS_AllocTableParagraphs(HEADER_PARAGRAPHS);
        const GuestRecordView header = HeaderView(header_segment);
        // All ones in the link mark the end of the device chain.
        header.Set(GUEST_FIELD(GuestDeviceHeader, next), 0xFFFFFFFFu);
        header.Set(GUEST_FIELD(GuestDeviceHeader, attribute), DEVICE_ATTRIBUTE);
        header.Set(GUEST_FIELD(GuestDeviceHeader, strategy), MSCDEX_STRATEGY_ENTRY);
        header.Set(GUEST_FIELD(GuestDeviceHeader, interrupt), MSCDEX_INTERRUPT_ENTRY);
        header.WriteBytes(offsetof(GuestDeviceHeader, name), "MSCD001 ", 8);
        // Letters count from 0 inside this code but from 1 in the header: D: is 3 here and 4
        // there.
        header.Set(GUEST_FIELD(GuestDeviceHeader, first_letter), uint8_t(letter + 1));
        header.Set(GUEST_FIELD(GuestDeviceHeader, units), 1);
        // The slots are reserved only while the header is built, so attaching again after a detach
        // uses no further slots.
        const uintptr_t strategy = CALLBACK_ReserveSlot();
        const uintptr_t interrupt = CALLBACK_ReserveSlot();
        callback_table[strategy] = DeviceStrategy;
        callback_table[interrupt] = DeviceInterrupt;
        WriteStub(header, MSCDEX_STRATEGY_ENTRY, strategy);
        WriteStub(header, MSCDEX_INTERRUPT_ENTRY, interrupt);
        // At the end of the guest's device chain.
        const FarPtr16 self = FarPtr16Make(header_segment, 0);
        // The link is the first field of a device header, so writing to the start of the last
        // device appends this one. With no last device, the header becomes the head of the chain
        // if that is still empty (offset 0xFFFF).
        const FarPtr16 last = dos_list_of_lists.LastDevice();
        if (last != 0)
            MEM_WriteDword(FarPtr16Linear(last), self);
        else if (FarPtr16Offset(dos_list_of_lists.FirstDeviceAfterNul()) == 0xFFFF)
            dos_list_of_lists.StoreDeviceChain(self);
        return;
    }
    const GuestRecordView header = HeaderView(header_segment);
    // Detaching the last drive turned the entry points away from the stubs; the first drive to
    // return restores them.
    if (drive_count == 0) {
        header.Set(GUEST_FIELD(GuestDeviceHeader, first_letter), uint8_t(letter + 1));
        header.Set(GUEST_FIELD(GuestDeviceHeader, strategy), MSCDEX_STRATEGY_ENTRY);
        header.Set(GUEST_FIELD(GuestDeviceHeader, interrupt), MSCDEX_INTERRUPT_ENTRY);
    }
    header.Set(GUEST_FIELD(GuestDeviceHeader, units),
        uint8_t(header.Get(GUEST_FIELD(GuestDeviceHeader, units)) + 1));
}

int MscdexExtension::AttachDrive(uint8_t letter, const char* path, uint8_t& subunit)
{
    subunit = 0;
    if (drive_count >= MSCDEX_MAX_DRIVES)
        return MSCDEX_TOO_MANY;
    // Letters must stay consecutive, as the header gives just the first one. With D: and E:
    // attached, C: goes in front and F: at the end, while G: is refused.
    const bool in_front = drive_count > 0 && letter + 1 == drives[0].letter;
    if (drive_count > 0 && !in_front && letter != drives[drive_count - 1].letter + 1)
        return MSCDEX_NOT_CONTINUOUS;
    int result = MSCDEX_ATTACHED;
    std::shared_ptr<CDROM_Interface> cdrom = MakeInterface(path, uint8_t(drive_count), result);
    // Opening comes before the header and the drive table are touched, so a failure leaves both as
    // they were.
    if (!cdrom->OpenDevice(path, mscdex_forced_cd_number))
        return MSCDEX_CANNOT_OPEN;
    PlaceHeader(letter);
    uint8_t position = uint8_t(drive_count);
    if (in_front) {
        // Everything moves up one place, the image table too.
        for (uint32_t i = drive_count; i > 0; --i) {
            // Copied from the top down so that no entry is overwritten before it has moved: with
            // two drives, 1 goes to 2, then 0 to 1.
            drives[i] = drives[i - 1];
            interfaces[i] = interfaces[i - 1];
            CDROM_Interface_Image::subunit_images[i] = CDROM_Interface_Image::subunit_images[i - 1];
        }
        // The cast gives null for an interface that is not an image, which marks the place as
        // having none.
        CDROM_Interface_Image::subunit_images[0]
            = dynamic_cast<CDROM_Interface_Image*>(cdrom.get());
        HeaderView(header_segment)
            .Set(GUEST_FIELD(GuestDeviceHeader, first_letter), uint8_t(letter + 1));
        position = 0;
    }
    drives[position] = MscdexDriveInfo {};
    drives[position].letter = letter;
    interfaces[position] = cdrom;
    ++drive_count;
    // Needs the raised drive_count, as Interface() refuses subunits beyond it. The fresh entry is
    // not marked as playing, so this stops the audio rather than pausing it.
    HaltPlayback(position);
    subunit = position;
    return result;
}

bool MscdexExtension::DetachDrive(uint8_t letter)
{
    if (drive_count == 0)
        return false;
    // Only the first or the last drive can go; taking one from the middle would leave a gap in the
    // letters.
    const bool first = drives[0].letter == letter;
    if (!first && drives[drive_count - 1].letter != letter)
        return false;
    if (first) {
        interfaces[0].reset();
        // The remaining drives move down, so their subunits drop by one: with D:, E: and F:,
        // detaching D: makes E: subunit 0.
        for (uint32_t i = 0; i + 1 < drive_count; ++i) {
            drives[i] = drives[i + 1];
            interfaces[i] = interfaces[i + 1];
            CDROM_Interface_Image::subunit_images[i] = CDROM_Interface_Image::subunit_images[i + 1];
        }
        CDROM_Interface_Image::subunit_images[drive_count - 1] = nullptr;
    }
    // After a shift this slot still shares ownership of the interface now one place lower; without
    // the reset that object would outlive its own detach.
    interfaces[drive_count - 1].reset();
    --drive_count;
    const GuestRecordView header = HeaderView(header_segment);
    if (drive_count > 0) {
        header.Set(GUEST_FIELD(GuestDeviceHeader, first_letter), uint8_t(drives[0].letter + 1));
    } else {
        // The header remains in the guest's device chain without a drive, so its entry points are
        // moved off the callback stubs.
        header.Set(GUEST_FIELD(GuestDeviceHeader, strategy), MSCDEX_RETF_ENTRY);
        header.Set(GUEST_FIELD(GuestDeviceHeader, interrupt), MSCDEX_RETF_ENTRY);
        header.Set(GUEST_FIELD(GuestDeviceHeader, first_letter), 0);
    }
    return true;
}

uint8_t MscdexExtension::SubunitOf(uint8_t letter) const
{
    for (uint8_t i = 0; i < drive_count; ++i) {
        if (drives[i].letter == letter)
            return i;
    }
    return MSCDEX_NO_SUBUNIT;
}

CDROM_Interface* MscdexExtension::Interface(uint8_t subunit) const
{
    // Null for a subunit out of range, which callers test. The plain pointer does not keep the
    // interface alive once the table lets go of it.
    return subunit < drive_count ? interfaces[subunit].get() : nullptr;
}

MscdexDriveInfo* MscdexExtension::Drive(uint8_t subunit)
{
    return subunit < drive_count ? &drives[subunit] : nullptr;
}

bool MscdexExtension::CopySectorsToGuest(
    uint8_t subunit, bool raw, uint32_t first, uint32_t count, LinearAddress address)
{
    CDROM_Interface* cdrom = Interface(subunit);
    if (!cdrom)
        return false;
    // The time is charged before the read, so a failing read costs the guest the same cycles.
    MSCDEX_ChargeSectors(count);
    drives[subunit].last_result = cdrom->ReadDataSectors(address, raw, first, count);
    return drives[subunit].last_result;
}

bool MscdexExtension::CopySectorsFromMsf(
    uint8_t subunit, bool raw, uint32_t packed, uint32_t count, LinearAddress address)
{
    return CopySectorsToGuest(
        subunit, raw, CDROM_MsfToSector(CDROM_UnpackMsf(packed)), count, address);
}

bool MscdexExtension::ReadVolumeDescriptor(
    uint8_t letter, uint16_t number, LinearAddress address, uint32_t& format_offset, uint16_t& code)
{
    format_offset = 0;
    const uint8_t subunit = SubunitOf(letter);
    // A medium that gives no data (a folder) leaves the sector as zeros.
    MSCDEX_ClearSector(address);
    // Volume descriptors start at sector 16, so number 0 reads sector 16 and number 1 sector 17.
    if (!CopySectorsToGuest(subunit, false, 16u + number, 1, address)) {
        code = 0x15;
        return false;
    }
    uint8_t id[16];
    MEM_ReadToHost(address, id, sizeof(id));
    // ISO 9660 has the type byte at 0 and "CD001" at 1. High Sierra has them 8 bytes later, with
    // "CDROM" at 9; format_offset passes that shift on to callers that read further fields.
    if (std::memcmp(id + 1, "CD001", 5) == 0) {
        format_offset = 0;
    } else if (std::memcmp(id + 9, "CDROM", 5) == 0) {
        format_offset = 8;
    } else {
        code = 0x0B;
        return false;
    }
    const uint8_t type = id[format_offset];
    // On success code carries the descriptor kind: 1 for a primary one, 0xFF for the terminator, 0
    // for others. On failure the same variable holds an error code.
    code = type == 1 ? 1 : type == 0xFF ? 0xFF : 0;
    return true;
}

bool MscdexExtension::CopyFileIdentifier(uint8_t letter, uint32_t field, LinearAddress destination)
{
    uint32_t format_offset = 0;
    uint16_t code = 0;
    const LinearAddress buffer = Buffer();
    if (!ReadVolumeDescriptor(letter, 0, buffer, format_offset, code))
        return false;
    char text[38] = {};
    MEM_ReadToHost(buffer + field + format_offset, text, 37);
    size_t length = 0;
    // The name ends at the first space or zero, or after 37 characters. The destination needs room
    // for one byte more, the closing zero.
    while (length < 37 && text[length] != 0 && text[length] != ' ')
        ++length;
    MEM_WriteFromHost(destination, text, length);
    MEM_WriteByte(destination + LinearAddress(length), 0);
    return true;
}

bool MscdexExtension::QueryVolumeLabel(uint8_t subunit, std::string& label)
{
    if (subunit >= drive_count)
        return false;
    uint32_t format_offset = 0;
    uint16_t code = 0;
    const LinearAddress buffer = Buffer();
    if (!ReadVolumeDescriptor(drives[subunit].letter, 0, buffer, format_offset, code))
        return false;
    char text[32] = {};
    // The volume identifier starts at byte 40, or 48 in High Sierra. Reading 31 bytes into 32
    // leaves a closing zero.
    MEM_ReadToHost(buffer + 40 + format_offset, text, 31);
    label = text;
    // Only the padding at the end goes; inner spaces stay, so "GAME DISC   " becomes "GAME DISC".
    while (!label.empty() && label.back() == ' ')
        label.pop_back();
    return true;
}

bool MscdexExtension::PlayFromSector(uint8_t subunit, uint32_t start, uint32_t count)
{
    CDROM_Interface* cdrom = Interface(subunit);
    if (!cdrom)
        return false;
    MscdexDriveInfo& drive = drives[subunit];
    bool ok;
    // Starting at the very place where HaltPlayback paused resumes the drive instead of starting a
    // new play. A full stop clears audio_count, so that case goes to StartAudio.
    if (drive.paused && drive.audio_start == start && drive.audio_count != 0)
        ok = cdrom->SetAudioPause(true);
    else
        ok = cdrom->StartAudio(start, count);
    if (ok) {
        drive.playing = true;
        drive.paused = false;
        drive.audio_start = start;
        drive.audio_count = count;
    }
    drive.last_result = ok;
    return ok;
}

bool MscdexExtension::PlayFromMsf(uint8_t subunit, uint32_t packed, uint32_t count)
{
    return PlayFromSector(subunit, CDROM_MsfToSector(CDROM_UnpackMsf(packed)), count);
}

bool MscdexExtension::HaltPlayback(uint8_t subunit)
{
    CDROM_Interface* cdrom = Interface(subunit);
    if (!cdrom)
        return false;
    MscdexDriveInfo& drive = drives[subunit];
    bool still_playing = false;
    // The flag may be out of date because a play can run out by itself, so the interface is asked.
    // The first halt of a running play pauses it and clears the flag; a second halt therefore
    // takes the other branch and stops it.
    if (drive.playing) {
        bool paused = false;
        CdMsf start, end;
        if (!QueryPlayState(subunit, still_playing, paused, start, end))
            still_playing = false;
    }
    bool ok;
    if (still_playing) {
        // The argument means resume, so false pauses.
        ok = cdrom->SetAudioPause(false);
        if (ok) {
            CdMsf absolute;
            GetHeadPosition(subunit, absolute);
            drive.paused = true;
            // The position is stored as the new start, which is what PlayFromSector compares to
            // recognise a resume.
            drive.audio_start = CDROM_MsfToSector(absolute);
        }
    } else {
        ok = cdrom->HaltAudio();
        if (ok) {
            drive.paused = false;
            drive.audio_start = drive.audio_count = 0;
        }
    }
    if (ok)
        drive.playing = false;
    drive.last_result = ok;
    return ok;
}

bool MscdexExtension::QueryPlayState(
    uint8_t subunit, bool& playing, bool& paused, CdMsf& start, CdMsf& end)
{
    playing = paused = false;
    start = end = {};
    CDROM_Interface* cdrom = Interface(subunit);
    if (!cdrom)
        return false;
    MscdexDriveInfo& drive = drives[subunit];
    drive.last_result = cdrom->QueryAudioState(playing, paused);
    // The interface may have written the flags before it failed, so they are cleared again.
    if (!drive.last_result) {
        playing = paused = false;
        return false;
    }
    if (playing) {
        start = CDROM_FramesToMsf(drive.audio_start + CD_DATA_START_FRAMES);
        end = CDROM_FramesToMsf(drive.audio_count + CD_DATA_START_FRAMES);
    }
    return true;
}

bool MscdexExtension::QueryDiscLayout(uint8_t subunit, int& first, int& last, CdMsf& lead_out)
{
    first = last = 0;
    lead_out = {};
    CDROM_Interface* cdrom = Interface(subunit);
    if (!cdrom)
        return false;
    cdrom->ResetMedia();
    drives[subunit].last_result = cdrom->ReadTrackRange(first, last, lead_out);
    // Callers get zeros rather than half-filled values when the table of contents cannot be read.
    if (!drives[subunit].last_result) {
        first = last = 0;
        lead_out = {};
    }
    return drives[subunit].last_result;
}

bool MscdexExtension::GetHeadPosition(uint8_t subunit, CdMsf& absolute)
{
    absolute = {};
    CDROM_Interface* cdrom = Interface(subunit);
    if (!cdrom)
        return false;
    uint8_t attribute = 0, track = 0, index = 0;
    CdMsf relative;
    drives[subunit].last_result
        = cdrom->ReadSubchannel(attribute, track, index, relative, absolute);
    return drives[subunit].last_result;
}

uint16_t MscdexExtension::StatusWord(uint8_t subunit, uint8_t code)
{
    if (subunit >= drive_count)
        return 0x8002;
    MscdexDriveInfo& drive = drives[subunit];
    uint16_t status = code;
    // Must come before the play query below, which overwrites last_result. Bit 8 means done and
    // bit 15 error: code 0 after a success gives 0x0100, code 3 after a failure 0x8003.
    status |= drive.last_result ? 0x0100 : 0x8000;
    if (drive.playing) {
        bool playing = false, paused = false;
        CdMsf start, end;
        QueryPlayState(subunit, playing, paused, start, end);
        drive.playing = playing;
        // Bit 9 is busy; a successful request during play yields 0x0300.
        if (playing)
            status |= 0x0200;
    }
    // A failure is reported once; the next request starts from success.
    drive.last_result = true;
    return status;
}

uint32_t MscdexExtension::QueryDeviceStatusWord(uint8_t subunit)
{
    CDROM_Interface* cdrom = Interface(subunit);
    bool present = false, changed = false, tray_open = false, playing = false;
    // Without an interface present stays false, and the result is 0x0314 with 0x0800 added,
    // 0x0B14. A disc that plays gives 0x0714.
    if (cdrom) {
        drives[subunit].last_result = cdrom->QueryMediaState(present, changed, tray_open);
        if (drives[subunit].playing) {
            bool paused = false;
            CdMsf start, end;
            QueryPlayState(subunit, playing, paused, start, end);
            drives[subunit].playing = playing;
        }
    }
    // Door unlocked, cooked and raw reads, data and audio, Red Book addressing
    // (bits 2, 4, 8, 9 of the CD-ROM Extensions' device status).
    uint32_t status = 0x0314;
    if (tray_open)
        status |= 0x0001;
    if (playing)
        status |= 0x0400;
    if (!present)
        status |= 0x0800;
    return status;
}

uint32_t MscdexExtension::QueryLeadOutFrames(uint8_t subunit)
{
    int first = 0, last = 0;
    CdMsf lead_out;
    // 0 stands for no readable disc.
    if (!QueryDiscLayout(subunit, first, last, lead_out))
        return 0;
    return CDROM_MsfToFrames(lead_out);
}

// The host-side entries.

void MSCDEX_Shutdown(Section* /*section*/)
{
    delete mscdex_state;
    mscdex_state = nullptr;
    // A strategy call's address must not outlast the state that would serve it.
    mscdex_request_pointer = 0;
}

void MSCDEX_SelectHostInterface(int kind, int forced_cd)
{
    // Read when a drive is attached, so drives already in the table keep their interface.
    mscdex_host_interface_kind = kind;
    mscdex_forced_cd_number = forced_cd;
}

int MSCDEX_AttachDrive(char letter, const char* path, uint8_t& subunit)
{
    subunit = 0;
    // Only capital letters are accepted; 'D' is passed on as 3.
    if (!mscdex_state || letter < 'A' || letter > 'Z')
        return MSCDEX_CANNOT_OPEN;
    return mscdex_state->AttachDrive(uint8_t(letter - 'A'), path, subunit);
}

bool MSCDEX_DetachDrive(char letter)
{
    return mscdex_state && letter >= 'A' && letter <= 'Z'
        && mscdex_state->DetachDrive(uint8_t(letter - 'A'));
}

uint8_t MSCDEX_SubunitOfLetter(char letter)
{
    if (!mscdex_state || letter < 'A' || letter > 'Z')
        return MSCDEX_NO_SUBUNIT;
    return mscdex_state->SubunitOf(uint8_t(letter - 'A'));
}

std::shared_ptr<CDROM_Interface> MSCDEX_InterfaceOf(char letter)
{
    const uint8_t subunit = MSCDEX_SubunitOfLetter(letter);
    // The shared pointer lets the caller keep using the interface even if the drive is detached
    // meanwhile.
    return subunit == MSCDEX_NO_SUBUNIT ? nullptr : mscdex_state->interfaces[subunit];
}

void MSCDEX_SwapInterface(std::shared_ptr<CDROM_Interface> cdrom, uint8_t subunit)
{
    if (!mscdex_state || subunit >= mscdex_state->drive_count || !cdrom)
        return;
    // Done before the move below, which leaves cdrom empty.
    CDROM_Interface_Image::subunit_images[subunit]
        = dynamic_cast<CDROM_Interface_Image*>(cdrom.get());
    mscdex_state->interfaces[subunit] = std::move(cdrom);
    // The drive entry still describes the old medium; halting through the new interface brings its
    // play state in line.
    mscdex_state->HaltPlayback(subunit);
}

bool MSCDEX_ServesLetter(char letter)
{
    return MSCDEX_SubunitOfLetter(letter) != MSCDEX_NO_SUBUNIT;
}

bool MSCDEX_ReadVolumeLabel(uint8_t subunit, std::string& label)
{
    return mscdex_state && mscdex_state->QueryVolumeLabel(subunit, label);
}

bool MSCDEX_CheckMediaChange(uint8_t subunit)
{
    if (!mscdex_state)
        return false;
    int first = 0, last = 0;
    CdMsf lead_out;
    // An unreadable disc counts as changed on each call. Its stored lead-out is cleared, so the
    // next readable disc is reported as a change as well.
    if (!mscdex_state->QueryDiscLayout(subunit, first, last, lead_out)) {
        if (subunit < MSCDEX_TABLE_SIZE)
            mscdex_last_leadout[subunit] = {};
        return true;
    }
    // Reached only when the query succeeded, which requires subunit to be below drive_count; hence
    // the bounds test stands in the failing branch alone.
    if (mscdex_last_leadout[subunit] == lead_out)
        return false;
    mscdex_last_leadout[subunit] = lead_out;
    if (CDROM_Interface* cdrom = mscdex_state->Interface(subunit))
        cdrom->ResetMedia();
    return true;
}

uint16_t MSCDEX_HeaderSegment()
{
    // 0 until a drive has first been attached; detaching does not reset it, because the header
    // stays.
    return mscdex_state ? mscdex_state->header_segment : 0;
}
