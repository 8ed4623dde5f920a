// dos/cdrom/cdrom_linux_ioctl.h -- a host CD-ROM drive through the Linux
// CD-ROM ioctls: the table of contents, the Q subchannel, the drive's own
// audio play commands, cooked sectors by pread and raw audio sectors by
// CDROMREADAUDIO. Audio plays either on the drive (its own output) or by
// digital extraction: raw sectors read here and played through the shared
// "CDAUDIO" player.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dos/cdrom/cdrom.h"
#include "dos/cdrom/cdrom_linux_drive.h"
#include "dos/cdrom/cdrom_player.h"

enum CdIoctlAudioMode : int {
    CD_AUDIO_PLAY_COMMANDS = 0,
    CD_AUDIO_MCI = 1, // no such device here: served as extraction
    CD_AUDIO_DIGITAL_EXTRACTION = 2,
};

class CDROM_Interface_Ioctl final : public CDROM_Interface, public CdAudioSource {
public:
    explicit CDROM_Interface_Ioctl(
        CdIoctlAudioMode mode, std::unique_ptr<HostCdDrive> drive = CDROM_MakeHostDrive());
    ~CDROM_Interface_Ioctl() override;
    CDROM_Interface_Ioctl(const CDROM_Interface_Ioctl&) = delete;
    CDROM_Interface_Ioctl& operator=(const CDROM_Interface_Ioctl&) = delete;

    // path: the device or its mount point; forced_cd names a host drive by
    // its number when path is neither.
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
    // A sector that cannot be read (and every one after it) reads as zeros.
    bool ReadDataSectors(LinearAddress buffer, bool raw, uint32_t first, uint32_t count) override;
    bool EjectOrLoad(bool unload) override;
    void ResetMedia() override;

    bool FetchAudioSector(uint8_t* buffer, uint32_t sector) override;
    const std::string& Device() const { return m_device; }

private:
    bool ReadEntry(int track, CdMsf& start, uint8_t& control);
    bool BuildTrackStartTable();
    bool Reopen();

    std::unique_ptr<HostCdDrive> m_drive;
    std::string m_device;
    bool m_extraction;
    bool m_player_registered = false;
    CdMsf m_lead_out {};
    // Track starts in frames from 00:00:00, the lead-out last; with their
    // control bits.
    bool m_table_valid = false;
    int m_first_track = 1;
    int m_table_count = 0;
    uint32_t m_track_start[100] = {};
    uint8_t m_track_control[100] = {};
};
