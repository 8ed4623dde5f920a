// CD images: the track list, ISO files, sector reads and the interface
// operations. Cue sheets are read in cdrom_cue.cpp, audio plays through the
// shared player (cdrom_player.cpp).
#include "dos/cdrom/cdrom_image.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "config/host_file.h"
#include "dos/cdrom/cdrom_player.h"
#include "dos/dos_files.h"
#include "frontend/console.h"
#include "machine/memory.h"

// Serves a CD from image files on the host: opening builds a track table, and each sector request
// is looked up there to find a file and a byte offset in it. The table is ordered by start sector
// and ends with a lead-out entry that has no file; its start closes the last real track, so
// lookups depend on it. Until an open succeeds the table is empty and sector lookups fail. Play
// position and pause state live in the shared player, which the audio and subchannel calls
// consult.
CDROM_Interface_Image* CDROM_Interface_Image::subunit_images[26] = {};

CDROM_Interface_Image::BinaryFile::BinaryFile(const std::string& path)
{
    uint64_t size = 0;
    std::string refusal;
    // The size and the refusal text are dropped here; the caller learns of a failure by asking
    // Failed() before it reads.
    m_fd = HostDescriptor(HOST_OpenRegularFile(path, size, refusal));
}

CDROM_Interface_Image::BinaryFile::BinaryFile(HostDescriptor fd)
    : m_fd(std::move(fd))
{
}

bool CDROM_Interface_Image::BinaryFile::ReadAt(uint8_t* destination, int64_t offset, uint32_t count)
{
    // Refused before the cast, which would turn a negative offset into a huge one. Below, anything
    // but the full count is a failure, so a sector cut off by the end of the file is not passed on
    // as good.
    if (offset < 0)
        return false;
    return HOST_ReadAt(m_fd.Get(), destination, count, uint64_t(offset)) == ssize_t(count);
}

int64_t CDROM_Interface_Image::BinaryFile::Length()
{
    struct stat info { };
    return fstat(m_fd.Get(), &info) == 0 ? int64_t(info.st_size) : -1;
}

CDROM_Interface_Image::CDROM_Interface_Image(uint8_t subunit)
    : m_subunit(subunit)
{
    // A number of 26 or more is not registered; a later image with the same number takes over the
    // entry.
    if (subunit < std::size(subunit_images))
        subunit_images[subunit] = this;
    CDIMAGE_PlayerImageCreated();
}

CDROM_Interface_Image::~CDROM_Interface_Image()
{
    CDIMAGE_PlayerImageDestroyed(this);
    // Only entries still pointing here are cleared, so an image that has since taken over the
    // number stays registered.
    for (CDROM_Interface_Image*& entry : subunit_images) {
        if (entry == this)
            entry = nullptr;
    }
}

bool CDROM_Interface_Image::OpenDevice(const char* path, int /*forced_cd*/)
{
    // The cue parser goes first and rejects a file whose lines are not cue commands. Both loaders
    // clear the track table at their start, so tracks from a half-read cue sheet do not mix with
    // those of the ISO attempt.
    if (LoadCueSheet(path) || LoadIsoFile(path))
        return true;
    // The message goes where the program that mounts the image writes.
    const std::string text = std::string("Could not load image file: ") + path + "\n";
    uint16_t count = uint16_t(std::min<size_t>(text.size(), 0xFFFF));
    DOS_WriteHandle(1, reinterpret_cast<const uint8_t*>(text.data()), count);
    return false;
}

namespace {

// Where a sector's 2048 user-data bytes begin (ECMA-130, sections 14 and
// 16): after the 12 sync bytes and the 4-byte header of a raw sector, and
// after the 8-byte subheader of mode 2 form 1; a 2336-byte sector is a raw
// one without sync and header.
int64_t CookedOffset(int sector_size, bool mode2)
{
    if (mode2)
        return sector_size == int(CD_SECTOR_RAW) ? 24 : 8;
    return sector_size == int(CD_SECTOR_RAW) ? 16 : 0;
}

} // namespace

bool CDIMAGE_CanReadPrimaryDescriptor(
    CDROM_Interface_Image::TrackFile& file, int sector_size, bool mode2)
{
    // The descriptor is in sector 16. For 2048-byte sectors that is byte 32768; for raw mode 1 it
    // is 16 x 2352 + 16 = 37648, and for raw mode 2 it is 37656.
    const int64_t offset = 16 * int64_t(sector_size) + CookedOffset(sector_size, mode2);
    uint8_t descriptor[CD_SECTOR_COOKED];
    if (!file.ReadAt(descriptor, offset, sizeof(descriptor)))
        return false;
    const bool iso
        = descriptor[0] == 1 && std::memcmp(descriptor + 1, "CD001", 5) == 0 && descriptor[6] == 1;
    // High Sierra discs hold the same three fields, type, name and version, 8 bytes further on.
    const bool high_sierra
        = descriptor[8] == 1 && std::memcmp(descriptor + 9, "CDROM", 5) == 0 && descriptor[14] == 1;
    return iso || high_sierra;
}

bool CDROM_Interface_Image::LoadIsoFile(const char* path)
{
    CONSOLE_PrintLine("[CDROM] LoadIsoFile %s", path);
    m_tracks.clear();
    auto file = std::make_shared<BinaryFile>(path);
    if (file->Failed()) {
        CONSOLE_PrintLine("[CDROM] Failed to read %s", path);
        return false;
    }
    struct Layout {
        int sector_size;
        bool mode2;
    };
    constexpr Layout LAYOUTS[] = {{2048, false}, {2352, false}, {2336, true}, {2352, true}};
    const Layout* found = nullptr;
    // The sector layout is found by trial: the first one that puts a valid descriptor where sector
    // 16 would be is taken, and a file that fits none is no ISO.
    for (const Layout& layout : LAYOUTS) {
        if (CDIMAGE_CanReadPrimaryDescriptor(*file, layout.sector_size, layout.mode2)) {
            found = &layout;
            break;
        }
    }
    if (!found)
        return false;
    Track track;
    track.number = 1;
    track.attribute = CD_TRACK_DATA;
    track.sector_size = found->sector_size;
    track.mode2 = found->mode2;
    // Rounds down, so an incomplete last sector is left out: 1000000 bytes of 2048-byte sectors
    // give 488.
    track.length = file->Length() / found->sector_size;
    track.file = file;
    m_tracks.push_back(track);
    Track lead_out = track;
    lead_out.number = 2;
    lead_out.attribute = 0;
    // The first sector past the data, which makes the lookup accept sectors 0 to length - 1.
    lead_out.start = track.length;
    lead_out.length = 0;
    lead_out.file = nullptr;
    m_tracks.push_back(lead_out);
    return true;
}

int CDROM_Interface_Image::TrackIndexOfSector(uint32_t sector) const
{
    // A track reaches up to the start of the next, so a gap before a track counts to the one
    // before it. With starts 0, 1000 and a lead-out at 1500, sector 999 gives 0, 1000 gives 1 and
    // 1500 gives -1. The bound is written i + 1 < size because size - 1 would wrap on an empty
    // table.
    for (size_t i = 0; i + 1 < m_tracks.size(); ++i) {
        if (m_tracks[i].start <= sector && sector < m_tracks[i + 1].start)
            return int(i);
    }
    return -1;
}

int CDROM_Interface_Image::TrackOfSector(uint32_t sector) const
{
    const int index = TrackIndexOfSector(sector);
    return index < 0 ? -1 : m_tracks[size_t(index)].number;
}

bool CDROM_Interface_Image::ContainsDataTrack() const
{
    // Both loaders give the lead-out attribute 0, so it does not count as data.
    return std::any_of(m_tracks.begin(), m_tracks.end(),
        [](const Track& track) { return track.attribute == CD_TRACK_DATA; });
}

bool CDROM_Interface_Image::FetchSector(uint8_t* buffer, bool raw, uint32_t sector)
{
    const int index = TrackIndexOfSector(sector);
    if (index < 0)
        return false;
    const int number = m_tracks[size_t(index)].number;
    if (number < 1 || size_t(number) > m_tracks.size())
        return false;
    // Relies on the loaders numbering tracks from 1 without gaps, which makes number - 1 the table
    // index again.
    const Track& track = m_tracks[size_t(number - 1)];
    if (!track.file)
        return false;
    // skip is the byte position of the track's first sector in its file. With start 1000, skip
    // 2352000 and 2352-byte sectors, sector 1010 is at 10 x 2352 + 2352000 = 2375520.
    int64_t offset = (int64_t(sector) - track.start) * track.sector_size + track.skip;
    if (raw) {
        // The smaller formats do not store the whole 2352 bytes, so a raw read of them fails.
        if (track.sector_size != int(CD_SECTOR_RAW))
            return false;
        return track.file->ReadAt(buffer, offset, CD_SECTOR_RAW);
    }
    offset += CookedOffset(track.sector_size, track.mode2);
    return track.file->ReadAt(buffer, offset, CD_SECTOR_COOKED);
}

bool CDROM_Interface_Image::ReadDataSectors(
    LinearAddress buffer, bool raw, uint32_t first, uint32_t count)
{
    const uint32_t size = raw ? CD_SECTOR_RAW : CD_SECTOR_COOKED;
    uint8_t sector[CD_SECTOR_RAW];
    bool fetched = true;
    for (uint32_t i = 0; i < count; ++i) {
        // After the first failure no further sector is read, but the loop goes on and fills the
        // rest of the guest buffer with zeros. If the third of four sectors fails, the guest gets
        // two sectors of data, two of zeros and a false result.
        if (fetched)
            fetched = FetchSector(sector, raw, first + i);
        if (!fetched)
            std::memset(sector, 0, size);
        MEM_WriteFromHost(buffer + i * size, sector, size);
    }
    return fetched;
}

bool CDROM_Interface_Image::ReadCatalogNumber(uint8_t& attribute, uint8_t catalog[7])
{
    attribute = 0;
    std::memset(catalog, 0, 7);
    // At most seven characters are copied, without a terminator; a shorter or absent number leaves
    // zeros behind it.
    std::memcpy(catalog, m_catalog.data(), std::min<size_t>(m_catalog.size(), 7));
    return true;
}

bool CDROM_Interface_Image::ReadTrackRange(int& first, int& last, CdMsf& lead_out)
{
    if (m_tracks.empty())
        return false;
    first = 1;
    // The lead-out is the last entry and is not counted as a track.
    last = int(m_tracks.size()) - 1;
    // Table positions count from the data area, so 150 frames are added: a lead-out at sector 1000
    // becomes frame 1150, or 00:15:25.
    lead_out = CDROM_FramesToMsf(uint32_t(m_tracks.back().start + CD_DATA_START_FRAMES));
    return true;
}

bool CDROM_Interface_Image::ReadTrackEntry(int track, CdMsf& start, uint8_t& attribute)
{
    // The bound includes the lead-out, so asking for the track after the last gives its start,
    // with attribute 0.
    if (track < 1 || size_t(track) > m_tracks.size())
        return false;
    const Track& entry = m_tracks[size_t(track - 1)];
    start = CDROM_FramesToMsf(uint32_t(entry.start + CD_DATA_START_FRAMES));
    attribute = uint8_t(entry.attribute);
    return true;
}

bool CDROM_Interface_Image::ReadSubchannel(
    uint8_t& attribute, uint8_t& track, uint8_t& index, CdMsf& relative, CdMsf& absolute)
{
    const uint32_t frame = CDIMAGE_PlayerState().current;
    const int found = TrackIndexOfSector(frame);
    if (found < 0 || m_tracks[size_t(found)].number < 1)
        return false;
    const Track& entry = m_tracks[size_t(found)];
    track = uint8_t(entry.number);
    attribute = uint8_t(entry.attribute);
    index = 1;
    absolute = CDROM_FramesToMsf(frame + CD_DATA_START_FRAMES);
    // The distance into the track also carries the 150 frames, so a track's first sector reads
    // 00:02:00. With start 1000 and the player at 1075, relative is 00:03:00 and absolute
    // 00:16:25.
    relative = CDROM_FramesToMsf(uint32_t(frame - entry.start + CD_DATA_START_FRAMES));
    return true;
}

bool CDROM_Interface_Image::QueryAudioState(bool& playing, bool& paused)
{
    const CdPlayerState state = CDIMAGE_PlayerState();
    playing = state.playing;
    paused = state.paused;
    return true;
}

bool CDROM_Interface_Image::QueryMediaState(bool& present, bool& changed, bool& tray_open)
{
    present = true;
    changed = tray_open = false;
    return true;
}

bool CDROM_Interface_Image::StartAudio(uint32_t start, uint32_t count)
{
    const int index = TrackIndexOfSector(start);
    // Only the starting sector is judged. One inside a data track is passed on as not audible,
    // while one outside the table counts as audible; the player is started in both cases.
    const bool audible = index < 0 || m_tracks[size_t(index)].attribute != CD_TRACK_DATA;
    CDIMAGE_PlayerStart(this, start, count, audible);
    return true;
}

bool CDROM_Interface_Image::SetAudioPause(bool resume)
{
    // The player's flag has the opposite sense: true pauses.
    CDIMAGE_PlayerPause(!resume);
    return true;
}

bool CDROM_Interface_Image::HaltAudio()
{
    CDIMAGE_PlayerHalt();
    return true;
}

void CDROM_Interface_Image::SetChannelMapping(CdAudioControl control)
{
    CDIMAGE_PlayerSetControl(control);
}

bool CDROM_Interface_Image::EjectOrLoad(bool /*unload*/)
{
    return true;
}

void CDIMAGE_Startup(Section* /*section*/) { }
