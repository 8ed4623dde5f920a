// The ioctl kind of host CD-ROM drive. Requests and records are those of
// <linux/cdrom.h> (the kernel's Documentation/cdrom/cdrom-standard). Byte
// positions are 64-bit: a disc holds more than 2 GB of 2048-byte sectors.
#include "dos/cdrom/cdrom_linux_ioctl.h"

#include <algorithm>
#include <cstring>
#include <linux/cdrom.h>

#include "dos/cdrom/cdrom_sdl.h"
#include "frontend/console.h"
#include "machine/memory.h"

namespace {

// Sectors one host transfer takes: 64 KB of cooked or raw sectors (the
// kernel takes at most CD_FRAMES = 75 raw sectors a CDROMREADAUDIO).
constexpr uint32_t CHUNK_BYTES = 65536;
constexpr uint32_t COOKED_CHUNK = CHUNK_BYTES / CD_SECTOR_COOKED;
// The division rounds down: 65536 / 2352 gives 27 raw sectors (63504 bytes), below the kernel's
// limit of 75; cooked sectors fill the buffer exactly, 32 of 2048 bytes.
constexpr uint32_t RAW_CHUNK = CHUNK_BYTES / CD_SECTOR_RAW;

CdMsf MsfOf(const cdrom_msf0& msf)
{
    return {msf.minute, msf.second, msf.frame};
}

} // namespace

// Both MCI and extraction set m_extraction, and the other methods ask only that flag. The drive is
// not opened until OpenDevice.
CDROM_Interface_Ioctl::CDROM_Interface_Ioctl(
    CdIoctlAudioMode mode, std::unique_ptr<HostCdDrive> drive)
    : m_drive(std::move(drive))
    , m_extraction(mode != CD_AUDIO_PLAY_COMMANDS)
{
    if (mode == CD_AUDIO_MCI)
        CONSOLE_PrintLine("CDROM: MCI audio is not available here; digital extraction plays");
}

// The shared player forgets this drive only when it is the one playing.
CDROM_Interface_Ioctl::~CDROM_Interface_Ioctl()
{
    // With play commands the drive plays by itself and must be told to stop. An extracting drive
    // must not halt the shared player here, because another image may be using it by now.
    if (!m_extraction)
        HaltAudio();
    // Pairs with the registration in OpenDevice. It comes before the close because StartAudio
    // handed the player a pointer to this object to fetch sectors from.
    if (m_player_registered)
        CDIMAGE_PlayerImageDestroyed(this);
    m_drive->Close();
}

bool CDROM_Interface_Ioctl::OpenDevice(const char* path, int forced_cd)
{
    // The track starts may belong to the disc of an earlier open.
    m_table_valid = false;
    m_device = CDROM_HostCdDeviceOf(path);
    // The drive number counts only when path led to no CD device; a negative or too large number
    // is ignored.
    if (m_device.empty() && forced_cd >= 0 && forced_cd < CDROM_HostDriveCount())
        m_device = CDROM_HostCdDeviceOf(CDROM_HostDriveName(forced_cd).c_str());
    if (m_device.empty() || !m_drive->Open(m_device))
        return false;
    // Registered once however often the device is opened, since the destructor takes back just one
    // registration.
    if (m_extraction && !m_player_registered) {
        CDIMAGE_PlayerImageCreated();
        m_player_registered = true;
    }
    return true;
}

// Relies on m_device from the last OpenDevice. The track table goes even when the open fails, so
// that no old starts outlive the descriptor.
bool CDROM_Interface_Ioctl::Reopen()
{
    m_drive->Close();
    m_table_valid = false;
    return m_drive->Open(m_device);
}

bool CDROM_Interface_Ioctl::ReadCatalogNumber(uint8_t& /*attribute*/, uint8_t* /*catalog*/)
{
    return true;
}

// Takes a track number or CDROM_LEADOUT. The address is asked for as minute, second and frame, so
// it counts from 00:00:00; start and control are written only on success.
bool CDROM_Interface_Ioctl::ReadEntry(int track, CdMsf& start, uint8_t& control)
{
    cdrom_tocentry entry {};
    entry.cdte_track = uint8_t(track);
    entry.cdte_format = CDROM_MSF;
    if (m_drive->Ioctl(CDROMREADTOCENTRY, &entry) < 0)
        return false;
    start = MsfOf(entry.cdte_addr.msf);
    control = entry.cdte_ctrl;
    return true;
}

bool CDROM_Interface_Ioctl::ReadTrackRange(int& first, int& last, CdMsf& lead_out)
{
    cdrom_tochdr header {};
    if (m_drive->Ioctl(CDROMREADTOCHDR, &header) < 0)
        return false;
    uint8_t control = 0;
    if (!ReadEntry(CDROM_LEADOUT, lead_out, control))
        return false;
    first = header.cdth_trk0;
    last = header.cdth_trk1;
    // Only extraction needs the table, to find the track under the player's position. A failure
    // does not spoil the range already read: ReadSubchannel tries again.
    if (m_extraction && !m_table_valid)
        BuildTrackStartTable();
    return true;
}

bool CDROM_Interface_Ioctl::ReadTrackEntry(int track, CdMsf& start, uint8_t& attribute)
{
    uint8_t control = 0;
    // The lead-out's number (0xAA, or 170) falls outside 1 to 99, so callers get the lead-out from
    // ReadTrackRange only.
    if (track < 1 || track > 99 || !ReadEntry(track, start, control))
        return false;
    attribute = CDROM_TrackAttribute(control);
    return true;
}

// Every track's start, and the lead-out after the last.
bool CDROM_Interface_Ioctl::BuildTrackStartTable()
{
    // These limits keep the table in its arrays: at most 99 tracks and the lead-out make 100
    // entries.
    cdrom_tochdr header {};
    if (m_drive->Ioctl(CDROMREADTOCHDR, &header) < 0 || header.cdth_trk0 < 1
        || header.cdth_trk1 > 99 || header.cdth_trk0 > header.cdth_trk1)
        return false;
    int count = 0;
    // One round more than there are tracks: for tracks 1 to 3 the round with track 4 asks for the
    // lead-out, giving four entries.
    for (int track = header.cdth_trk0; track <= header.cdth_trk1 + 1; ++track) {
        CdMsf start;
        uint8_t control = 0;
        if (!ReadEntry(track > header.cdth_trk1 ? CDROM_LEADOUT : track, start, control))
            return false;
        m_track_start[count] = CDROM_MsfToFrames(start);
        m_track_control[count] = control;
        ++count;
    }
    // Set only after every entry was read. After a failure halfway the arrays are partly
    // overwritten, but m_table_valid is still false and nobody uses them.
    m_first_track = header.cdth_trk0;
    m_table_count = count;
    m_table_valid = true;
    return true;
}

bool CDROM_Interface_Ioctl::ReadSubchannel(
    uint8_t& attribute, uint8_t& track, uint8_t& index, CdMsf& relative, CdMsf& absolute)
{
    if (m_extraction) {
        // The position is the player's: the next sector it fetches.
        const uint32_t frame = CDIMAGE_PlayerState().current + CD_DATA_START_FRAMES;
        // These values stand when no track holds the frame or the table cannot be read; attribute
        // then keeps the caller's value.
        track = 1;
        index = 1;
        absolute = relative = CDROM_FramesToMsf(frame);
        if (!m_table_valid)
            BuildTrackStartTable();
        // The lead-out entry serves only as the end of the last track. With starts 150 and 10000
        // and the lead-out at 20000, frame 12000 matches i = 1: the second track, 2000 frames in,
        // or 00:26:50.
        for (int i = 0; m_table_valid && i + 1 < m_table_count; ++i) {
            if (m_track_start[i] <= frame && frame < m_track_start[i + 1]) {
                track = uint8_t(m_first_track + i);
                attribute = CDROM_TrackAttribute(m_track_control[i]);
                relative = CDROM_FramesToMsf(frame - m_track_start[i]);
                break;
            }
        }
        return true;
    }
    cdrom_subchnl channel {};
    channel.cdsc_format = CDROM_MSF;
    if (m_drive->Ioctl(CDROMSUBCHNL, &channel) < 0)
        return false;
    attribute = CDROM_TrackAttribute(channel.cdsc_ctrl);
    track = channel.cdsc_trk;
    index = channel.cdsc_ind;
    absolute = MsfOf(channel.cdsc_absaddr.msf);
    relative = MsfOf(channel.cdsc_reladdr.msf);
    return true;
}

bool CDROM_Interface_Ioctl::QueryAudioState(bool& playing, bool& paused)
{
    // The drive knows nothing of extracted playback, so the state comes from the player.
    if (m_extraction) {
        const CdPlayerState state = CDIMAGE_PlayerState();
        playing = state.playing;
        paused = state.paused;
        return true;
    }
    cdrom_subchnl channel {};
    channel.cdsc_format = CDROM_MSF;
    if (m_drive->Ioctl(CDROMSUBCHNL, &channel) < 0)
        return false;
    // Any other status, such as completed or stopped by an error, reports neither playing nor
    // paused.
    playing = channel.cdsc_audiostatus == CDROM_AUDIO_PLAY;
    paused = channel.cdsc_audiostatus == CDROM_AUDIO_PAUSED;
    return true;
}

// A new disc shows as a new lead-out: the device is opened afresh and the
// track starts are read again.
bool CDROM_Interface_Ioctl::QueryMediaState(bool& present, bool& changed, bool& tray_open)
{
    int first = 0, last = 0;
    CdMsf lead_out;
    // A table of contents that cannot be read counts as no disc and an open tray; the query itself
    // still succeeds.
    present = ReadTrackRange(first, last, lead_out);
    tray_open = !present;
    changed = !(lead_out == m_lead_out);
    // ReadTrackRange keeps a table that is marked valid, so after a swap it may still hold the old
    // disc's starts. Reopening drops it, and the next range or subchannel call builds it anew.
    if (changed)
        Reopen();
    m_lead_out = lead_out;
    return true;
}

bool CDROM_Interface_Ioctl::StartAudio(uint32_t start, uint32_t count)
{
    if (m_extraction) {
        CDIMAGE_PlayerStart(this, start, count, true);
        return true;
    }
    // Sector numbers start behind the disc's first two seconds, while the play command counts from
    // 00:00:00. Sector 0 with a count of 750 plays from 00:02:00 to 00:12:00.
    const CdMsf from = CDROM_FramesToMsf(start + CD_DATA_START_FRAMES);
    const CdMsf to = CDROM_FramesToMsf(start + count + CD_DATA_START_FRAMES);
    cdrom_msf play {};
    play.cdmsf_min0 = from.minute;
    play.cdmsf_sec0 = from.second;
    play.cdmsf_frame0 = from.frame;
    play.cdmsf_min1 = to.minute;
    play.cdmsf_sec1 = to.second;
    play.cdmsf_frame1 = to.frame;
    return m_drive->Ioctl(CDROMPLAYMSF, &play) >= 0;
}

bool CDROM_Interface_Ioctl::SetAudioPause(bool resume)
{
    if (m_extraction) {
        CDIMAGE_PlayerPause(!resume);
        return true;
    }
    return m_drive->Ioctl(resume ? CDROMRESUME : CDROMPAUSE, nullptr) >= 0;
}

bool CDROM_Interface_Ioctl::HaltAudio()
{
    if (m_extraction) {
        // Before a successful OpenDevice this drive has no part in the player, so there is nothing
        // to halt.
        if (m_player_registered)
            CDIMAGE_PlayerHalt();
        return true;
    }
    return m_drive->Ioctl(CDROMSTOP, nullptr) >= 0;
}

void CDROM_Interface_Ioctl::SetChannelMapping(CdAudioControl control)
{
    if (m_extraction)
        CDIMAGE_PlayerSetControl(control);
}

bool CDROM_Interface_Ioctl::ReadDataSectors(
    LinearAddress buffer, bool raw, uint32_t first, uint32_t count)
{
    const uint32_t size = raw ? CD_SECTOR_RAW : CD_SECTOR_COOKED;
    const uint32_t chunk = raw ? RAW_CHUNK : COOKED_CHUNK;
    // Shared by all objects of this class, so two reads must not overlap.
    static uint8_t data[CHUNK_BYTES];
    bool fetched = true;
    for (uint32_t done = 0; done < count;) {
        // A read of 40 cooked sectors goes as 32 and then 8.
        const uint32_t sectors = std::min(chunk, count - done);
        const uint32_t bytes = sectors * size;
        const uint32_t sector = first + done;
        // Once a transfer has failed, fetched stays false: the drive is not asked again, and the
        // remaining rounds only write zeros.
        if (fetched && raw) {
            cdrom_read_audio read {};
            read.addr.lba = int(sector);
            read.addr_format = CDROM_LBA;
            read.nframes = int(sectors);
            read.buf = data;
            fetched = m_drive->Ioctl(CDROMREADAUDIO, &read) >= 0;
        } else if (fetched) {
            // A short read is a failure too, and the whole chunk is then zeroed, including sectors
            // that did arrive.
            fetched
                = m_drive->Pread(data, bytes, int64_t(sector) * CD_SECTOR_COOKED) == int64_t(bytes);
        }
        if (!fetched)
            std::memset(data, 0, bytes);
        MEM_WriteFromHost(buffer + done * size, data, bytes);
        done += sectors;
    }
    return fetched;
}

// The player's way to get sound: one raw sector, so buffer needs room for CD_SECTOR_RAW bytes.
bool CDROM_Interface_Ioctl::FetchAudioSector(uint8_t* buffer, uint32_t sector)
{
    cdrom_read_audio read {};
    read.addr.lba = int(sector);
    read.addr_format = CDROM_LBA;
    read.nframes = 1;
    read.buf = buffer;
    return m_drive->Ioctl(CDROMREADAUDIO, &read) >= 0;
}

bool CDROM_Interface_Ioctl::EjectOrLoad(bool unload)
{
    // Dropped before the command and whatever its result, as another disc may be in the drive
    // afterwards.
    m_table_valid = false;
    return m_drive->Ioctl(unload ? CDROMEJECT : CDROMCLOSETRAY, nullptr) >= 0;
}

void CDROM_Interface_Ioctl::ResetMedia()
{
    // m_lead_out is kept, so the next QueryMediaState still notices a different disc.
    Reopen();
}
