// dos/cdrom/cdrom_sdl.h -- host CD-ROM drives through SDL 1.2's CD-ROM
// functions: audio play and the table of contents, no data sectors. Where the
// host's SDL has no CD-ROM support, or no drive is there, the count is 0.
#pragma once

#include <string>

#include "dos/cdrom/cdrom.h"

struct SDL_CD;

// The host's CD-ROM drives as SDL numbers them (0 when SDL reports none or
// has no CD-ROM support) and their names.
int CDROM_HostDriveCount();
std::string CDROM_HostDriveName(int number);
// The number of the host drive whose name equals path without regard to
// case; -1 when none does.
int CDROM_FindHostDrive(const char* path);

class CDROM_Interface_SDL final : public CDROM_Interface {
public:
    ~CDROM_Interface_SDL() override;

    bool OpenDevice(const char* path, int forced_cd) override;
    bool ReadCatalogNumber(uint8_t& attribute, uint8_t catalog[7]) override;
    bool ReadTrackRange(int& first, int& last, CdMsf& lead_out) override;
    bool ReadTrackEntry(int track, CdMsf& start, uint8_t& attribute) override;
    bool ReadSubchannel(uint8_t& attribute, uint8_t& track, uint8_t& index, CdMsf& relative,
        CdMsf& absolute) override;
    bool QueryAudioState(bool& playing, bool& paused) override;
    bool QueryMediaState(bool& present, bool& changed, bool& tray_open) override;
    bool StartAudio(uint32_t start, uint32_t count) override;
    bool SetAudioPause(bool resume) override;
    bool HaltAudio() override;
    void SetChannelMapping(CdAudioControl control) override;
    bool ReadDataSectors(LinearAddress buffer, bool raw, uint32_t first, uint32_t count) override;
    bool EjectOrLoad(bool unload) override;

private:
    bool DiscIsIn();
    void Reopen();

    SDL_CD* m_cd = nullptr;
    int m_drive = 0;
    uint32_t m_lead_out = 0; // frame offset of the lead-out at the last media query
};
