// Host CD-ROM drives through SDL 1.2 (SDL_cdrom.h): SDL plays audio on the
// drive itself and reports the table of contents; it gives no data sectors.
// A disc is in while SDL's status is stopped, playing or paused.
#include "dos/cdrom/cdrom_sdl.h"

#include <cstring>
#include <string>
#include <strings.h>

#include <SDL.h>

// Finds host drives by number or name and answers the drive interface's calls from one open SDL
// handle. OpenDevice comes first, since the other methods fail or fall back while m_cd is null.
// The queries go through DiscIsIn, which refreshes the handle, and then read its track table and
// play position. Starting and halting audio replace the handle first, so a method must not keep
// the old pointer across those calls.
int CDROM_HostDriveCount()
{
    const int count = SDL_CDNumDrives(); // -1 while SDL's CD-ROM part is not initialised
    return count > 0 ? count : 0;
}

std::string CDROM_HostDriveName(int number)
{
    // SDL may return null here, and a std::string must not be built from a null pointer.
    const char* name = SDL_CDName(number);
    return name ? name : "";
}

int CDROM_FindHostDrive(const char* path)
{
    const int count = CDROM_HostDriveCount();
    for (int number = 0; number < count; ++number) {
        const char* name = SDL_CDName(number);
        if (name && strcasecmp(name, path) == 0)
            return number;
    }
    return -1;
}

CDROM_Interface_SDL::~CDROM_Interface_SDL()
{
    // SDL plays on the drive itself, so the audio is halted before the handle is given up.
    if (!m_cd)
        return;
    HaltAudio();
    SDL_CDClose(m_cd);
    m_cd = nullptr;
}

bool CDROM_Interface_SDL::OpenDevice(const char* path, int forced_cd)
{
    int number = -1;
    // A forced number within the drive count wins and path is then ignored; otherwise path must
    // equal a drive name.
    if (forced_cd >= 0 && forced_cd < CDROM_HostDriveCount())
        number = forced_cd;
    else
        number = CDROM_FindHostDrive(path);
    if (number < 0)
        return false;
    m_cd = SDL_CDOpen(number);
    if (!m_cd)
        return false;
    SDL_CDStatus(m_cd);
    m_drive = number;
    return true;
}

bool CDROM_Interface_SDL::DiscIsIn()
{
    // SDL_CDStatus also refreshes the track table and position that callers read next. The bounds
    // on numtracks keep track[numtracks], the lead-out entry, inside SDL's array.
    return m_cd && CD_INDRIVE(SDL_CDStatus(m_cd)) && m_cd->numtracks >= 0
        && m_cd->numtracks <= SDL_MAX_TRACKS;
}

// SDL keeps a play position in its handle; a fresh handle starts clean.
void CDROM_Interface_SDL::Reopen()
{
    if (m_cd)
        SDL_CDClose(m_cd);
    // The open can fail and leave m_cd null, so callers test it again.
    m_cd = SDL_CDOpen(m_drive);
}

bool CDROM_Interface_SDL::ReadCatalogNumber(uint8_t& attribute, uint8_t catalog[7])
{
    CDROM_DefaultCatalog(attribute, catalog);
    return true;
}

bool CDROM_Interface_SDL::ReadTrackRange(int& first, int& last, CdMsf& lead_out)
{
    if (!DiscIsIn())
        return false;
    first = 1;
    last = m_cd->numtracks;
    // The table has one entry after the last track: with 12 tracks, track[12] holds the lead-out.
    lead_out = CDROM_FramesToMsf(m_cd->track[m_cd->numtracks].offset);
    return true;
}

bool CDROM_Interface_SDL::ReadTrackEntry(int track, CdMsf& start, uint8_t& attribute)
{
    // One number past the last track is accepted and yields the lead-out's start.
    if (!DiscIsIn() || track < 1 || track > m_cd->numtracks + 1)
        return false;
    start = CDROM_FramesToMsf(m_cd->track[track - 1].offset);
    // The type goes into the high four bits: SDL's data type 4 becomes 0x40, audio stays 0.
    attribute = uint8_t(m_cd->track[track - 1].type << 4);
    return true;
}

bool CDROM_Interface_SDL::ReadSubchannel(
    uint8_t& attribute, uint8_t& track, uint8_t& index, CdMsf& relative, CdMsf& absolute)
{
    if (!DiscIsIn())
        return false;
    const int current = m_cd->cur_track;
    if (current < 0 || current > m_cd->numtracks)
        return false;
    track = uint8_t(current + 1);
    index = track;
    attribute = uint8_t(m_cd->track[current].type << 4);
    relative = CDROM_FramesToMsf(uint32_t(m_cd->cur_frame));
    // cur_frame counts from the start of the track: frame 75 of a track at offset 15000 is
    // absolute frame 15075.
    absolute = CDROM_FramesToMsf(uint32_t(m_cd->cur_frame) + m_cd->track[current].offset);
    return true;
}

bool CDROM_Interface_SDL::QueryAudioState(bool& playing, bool& paused)
{
    if (!DiscIsIn())
        return false;
    playing = m_cd->status == CD_PLAYING;
    paused = m_cd->status == CD_PAUSED;
    return true;
}

bool CDROM_Interface_SDL::QueryMediaState(bool& present, bool& changed, bool& tray_open)
{
    present = DiscIsIn();
    tray_open = !present;
    // No disc counts as lead-out 0, so both taking a disc out and putting one in show as a change,
    // as does the first query with a disc in.
    const uint32_t lead_out = present ? m_cd->track[m_cd->numtracks].offset : 0;
    changed = lead_out != m_lead_out;
    m_lead_out = lead_out;
    if (changed && m_cd)
        SDL_CDStatus(m_cd);
    return true;
}

bool CDROM_Interface_SDL::StartAudio(uint32_t start, uint32_t count)
{
    Reopen();
    return m_cd && SDL_CDPlay(m_cd, int(start + CD_DATA_START_FRAMES), int(count)) == 0;
}

bool CDROM_Interface_SDL::SetAudioPause(bool resume)
{
    if (!m_cd)
        return false;
    return (resume ? SDL_CDResume(m_cd) : SDL_CDPause(m_cd)) == 0;
}

bool CDROM_Interface_SDL::HaltAudio()
{
    Reopen();
    return m_cd && SDL_CDStop(m_cd) == 0;
}

void CDROM_Interface_SDL::SetChannelMapping(CdAudioControl /*control*/) { }

bool CDROM_Interface_SDL::ReadDataSectors(
    LinearAddress /*buffer*/, bool /*raw*/, uint32_t /*first*/, uint32_t /*count*/)
{
    return false;
}

bool CDROM_Interface_SDL::EjectOrLoad(bool /*unload*/)
{
    return m_cd && SDL_CDEject(m_cd) == 0;
}
