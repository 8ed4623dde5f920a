// SCSI commands to a host CD-ROM drive through SG_IO (<scsi/sg.h>, the sg
// driver's version 3 interface). Command blocks follow SCSI MMC; multi-byte
// fields are big-endian. Every command carries a time-out, so no wait on the
// drive is unbounded.
#include "dos/cdrom/cdrom_linux_sgio.h"

#include <algorithm>
#include <cstring>
#include <scsi/sg.h>

#include "dos/cdrom/cdrom_sdl.h"
#include "frontend/console.h"
#include "machine/memory.h"

namespace {

// Used for starting playback alone; the other commands wait up to TIMEOUT_MS.
constexpr uint32_t PLAY_TIMEOUT_MS = 10000;
constexpr uint32_t TIMEOUT_MS = 30000;
constexpr uint32_t TOC_BYTES = 804; // 4-byte header and 100 descriptors of 8
constexpr uint32_t CHUNK_BYTES = 65536;
constexpr uint8_t SENSE_BYTES = 14;

// Writes the most significant byte first whatever the host's byte order: 0x00012345 becomes 00 01
// 23 45.
void PutBig32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// An MSF address field has four bytes, the first of them reserved.
CdMsf MsfAt(const uint8_t* address)
{
    return {address[1], address[2], address[3]};
}

} // namespace

CDROM_Interface_Aspi::CDROM_Interface_Aspi(std::unique_ptr<HostCdDrive> drive)
    : m_drive(std::move(drive))
{
}

CDROM_Interface_Aspi::~CDROM_Interface_Aspi()
{
    // m_device is non-empty only while an open has succeeded, so no command goes to a drive that
    // was never opened. Without the halt, the drive could play on after this object is gone.
    if (!m_device.empty())
        HaltAudio();
    m_drive->Close();
}

bool CDROM_Interface_Aspi::OpenDevice(const char* path, int forced_cd)
{
    m_device = CDROM_HostCdDeviceOf(path);
    if (m_device.empty() && forced_cd >= 0 && forced_cd < CDROM_HostDriveCount())
        m_device = CDROM_HostCdDeviceOf(CDROM_HostDriveName(forced_cd).c_str());
    if (m_device.empty() || !m_drive->Open(m_device)) {
        // Keeps the rule the destructor relies on: no device name without an open drive.
        m_device.clear();
        return false;
    }
    // InquiryName sends a command, so it has to follow the open. If it fails, "error" is printed
    // and the drive is used all the same.
    CONSOLE_PrintLine("CDROM: SCSI access to %s (%s)", m_device.c_str(), InquiryName().c_str());
    return true;
}

bool CDROM_Interface_Aspi::Send(
    const uint8_t* block, uint8_t block_length, uint8_t* data, uint32_t length, uint32_t timeout_ms)
{
    // The block is copied into zeroed space of 16 bytes, the most block_length may be; the callers
    // here send 6, 10 or 12.
    uint8_t command[16] = {};
    std::memcpy(command, block, block_length);
    uint8_t sense[SENSE_BYTES] = {};
    sg_io_hdr header {};
    header.interface_id = 'S';
    // Data only ever flows from the drive. With a length of 0 no transfer is set up, and data may
    // be nullptr.
    header.dxfer_direction = length ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    header.cmd_len = block_length;
    header.mx_sb_len = SENSE_BYTES;
    header.dxfer_len = length;
    header.dxferp = length ? data : nullptr;
    header.cmdp = command;
    header.sbp = sense;
    header.timeout = timeout_ms;
    // Delivery says nothing about the outcome: a command the drive refused also gets past this
    // test and shows in the status checked next.
    if (!m_drive->SgIo(header))
        return false;
    return header.status == 0 && header.host_status == 0
        && (header.driver_status & SG_INFO_OK_MASK) == SG_INFO_OK;
}

bool CDROM_Interface_Aspi::ReadToc(uint8_t toc[TOC_BYTES])
{
    // READ TOC with addresses as MSF (the 2), from the first track on. The allocation length 804
    // is split into 0x03 and 0x24.
    const uint8_t block[10] = {0x43, 2, 0, 0, 0, 0, 0, uint8_t(TOC_BYTES >> 8), uint8_t(TOC_BYTES)};
    // A disc with few tracks fills only part of the table; the rest reads as zeros.
    std::memset(toc, 0, TOC_BYTES);
    return Send(block, sizeof(block), toc, TOC_BYTES, TIMEOUT_MS);
}

bool CDROM_Interface_Aspi::ReadTrackRange(int& first, int& last, CdMsf& lead_out)
{
    uint8_t toc[TOC_BYTES];
    // Bytes 2 and 3 of the header are the first and last track numbers. For tracks 1 to 3 the
    // lead-out's descriptor starts at byte 4 + 8 * 3 = 28, its address at byte 32.
    if (!ReadToc(toc) || toc[2] > toc[3] || toc[3] > 99)
        return false;
    first = toc[2];
    last = toc[3];
    // The lead-out's descriptor follows the last track's.
    lead_out = MsfAt(toc + 4 + 8 * (last - first + 1) + 4);
    return true;
}

bool CDROM_Interface_Aspi::ReadTrackEntry(int track, CdMsf& start, uint8_t& attribute)
{
    uint8_t toc[TOC_BYTES];
    if (track < 1 || track > 99 || !ReadToc(toc))
        return false;
    // In a table that begins with track 1, track 2's descriptor is at byte 12 and its address at
    // byte 16.
    const uint8_t* descriptor = toc + 4 + 8 * (track - 1);
    start = MsfAt(descriptor + 4);
    attribute = CDROM_TrackAttribute(descriptor[1]);
    return true;
}

bool CDROM_Interface_Aspi::ReadSubchannel(
    uint8_t& attribute, uint8_t& track, uint8_t& index, CdMsf& relative, CdMsf& absolute)
{
    // READ SUB-CHANNEL with MSF addresses, Q data wanted (0x40), format 1: the current position.
    // The answer has a 4-byte header, then the position data from byte 4 on.
    const uint8_t block[10] = {0x42, 2, 0x40, 1, 0, 0, 0, 0, 16};
    uint8_t answer[16] = {};
    if (!Send(block, sizeof(block), answer, sizeof(answer), TIMEOUT_MS))
        return false;
    attribute = CDROM_TrackAttribute(answer[5]);
    track = answer[6];
    index = answer[7];
    absolute = MsfAt(answer + 8);
    relative = MsfAt(answer + 12);
    return true;
}

// The media catalog number is 13 digits and a zero byte, two to a byte.
bool CDROM_Interface_Aspi::ReadCatalogNumber(uint8_t& attribute, uint8_t catalog[7])
{
    const uint8_t block[10] = {0x42, 2, 0x40, 2, 0, 0, 0, 0, 24};
    uint8_t answer[24] = {};
    const bool done = Send(block, sizeof(block), answer, sizeof(answer), TIMEOUT_MS);
    attribute = 0;
    // The digits come as characters from byte 9 on; the low four bits are the digit, so '1' and
    // '2' pack into 0x12. The seventh byte pairs digit 13 with the zero byte. The catalog is
    // written even when the command failed.
    for (int i = 0; i < 7; ++i)
        catalog[i] = uint8_t(((answer[9 + 2 * i] & 15) << 4) | (answer[10 + 2 * i] & 15));
    return done;
}

bool CDROM_Interface_Aspi::QueryAudioState(bool& playing, bool& paused)
{
    // Without the Q data bit only the 4-byte header comes back, and its second byte is the audio
    // status.
    const uint8_t block[10] = {0x42, 2, 0, 0, 0, 0, 0, 0, 4};
    uint8_t answer[4] = {};
    playing = paused = false;
    if (!Send(block, sizeof(block), answer, sizeof(answer), TIMEOUT_MS))
        return false;
    // 0x11 is playing and 0x12 paused; completed, failed or no status leaves both false.
    playing = answer[1] == 0x11;
    paused = answer[1] == 0x12;
    return true;
}

bool CDROM_Interface_Aspi::QueryMediaState(bool& present, bool& changed, bool& tray_open)
{
    int first = 0, last = 0;
    CdMsf lead_out;
    present = ReadTrackRange(first, last, lead_out);
    tray_open = !present;
    // The lead-out stands for the disc's identity. No track table is kept in this class, so a
    // change needs no more than remembering the new value.
    changed = !(lead_out == m_lead_out);
    m_lead_out = lead_out;
    return true;
}

bool CDROM_Interface_Aspi::StartAudio(uint32_t start, uint32_t count)
{
    // PLAY AUDIO(12) takes a sector number and a count, so no shift to disc time is needed.
    uint8_t block[12] = {0xA5};
    PutBig32(block + 2, start);
    PutBig32(block + 6, count);
    return Send(block, sizeof(block), nullptr, 0, PLAY_TIMEOUT_MS);
}

bool CDROM_Interface_Aspi::SetAudioPause(bool resume)
{
    const uint8_t block[10] = {0x4B, 0, 0, 0, 0, 0, 0, 0, uint8_t(resume ? 1 : 0)};
    return Send(block, sizeof(block), nullptr, 0, TIMEOUT_MS);
}

bool CDROM_Interface_Aspi::HaltAudio()
{
    // Halting is a pause, which leaves the drive able to resume.
    return SetAudioPause(false);
}

// The drive plays through its own output, so there is no mixer channel for a mapping to act on.
void CDROM_Interface_Aspi::SetChannelMapping(CdAudioControl /*control*/) { }

bool CDROM_Interface_Aspi::ReadDataSectors(
    LinearAddress buffer, bool raw, uint32_t first, uint32_t count)
{
    const uint32_t size = raw ? CD_SECTOR_RAW : CD_SECTOR_COOKED;
    const uint32_t chunk = CHUNK_BYTES / size;
    // One buffer for all objects of this class: reads must not overlap.
    static uint8_t data[CHUNK_BYTES];
    bool all_done = true;
    for (uint32_t done = 0; done < count;) {
        const uint32_t sectors = std::min(chunk, count - done);
        const uint32_t bytes = sectors * size;
        // READ CD: the first sector goes in bytes 2 to 5, the number of sectors as 24 bits in
        // bytes 6 to 8.
        uint8_t block[12] = {0xBE};
        PutBig32(block + 2, first + done);
        block[6] = uint8_t(sectors >> 16);
        block[7] = uint8_t(sectors >> 8);
        block[8] = uint8_t(sectors);
        block[9] = raw ? 0xF0 : 0x10; // sync, headers, user data, EDC/ECC; or user data
        // Cleared for every chunk, or a failed command would hand the guest the previous chunk's
        // sectors.
        std::memset(data, 0, bytes);
        // A failure is remembered but does not end the loop; later chunks are still asked for.
        if (!Send(block, sizeof(block), data, bytes, TIMEOUT_MS))
            all_done = false;
        MEM_WriteFromHost(buffer + done * size, data, bytes);
        done += sectors;
    }
    return all_done;
}

bool CDROM_Interface_Aspi::EjectOrLoad(bool unload)
{
    // START STOP UNIT with the immediate bit, so the drive answers before the tray has finished
    // moving. 2 ejects; 3 loads and starts the disc.
    const uint8_t block[6] = {0x1B, 1, 0, 0, uint8_t(unload ? 2 : 3)};
    return Send(block, sizeof(block), nullptr, 0, TIMEOUT_MS);
}

std::string CDROM_Interface_Aspi::InquiryName()
{
    const uint8_t block[6] = {0x12, 0, 0, 0, 36};
    uint8_t answer[36] = {};
    if (!Send(block, sizeof(block), answer, sizeof(answer), TIMEOUT_MS))
        return "error";
    // The vendor's 8 bytes start at byte 8, then come 16 of product and 4 of revision: 8 + 16 + 1
    // = 25.
    std::string name(reinterpret_cast<const char*>(answer + 8), 25);
    for (char& c : name) {
        // The cast keeps bytes from 0x80 up from counting as negative, which would turn them into
        // '_' as well.
        if (uint8_t(c) <= 0x20)
            c = '_';
    }
    return name;
}
