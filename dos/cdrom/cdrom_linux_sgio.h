// dos/cdrom/cdrom_linux_sgio.h -- a host CD-ROM drive reached with SCSI
// multimedia commands (MMC) through the kernel's SG_IO pass-through on the
// CD device itself: PLAY AUDIO(12), PAUSE/RESUME, READ SUB-CHANNEL, START
// STOP UNIT, READ CD, READ TOC and INQUIRY. Audio plays on the drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dos/cdrom/cdrom.h"
#include "dos/cdrom/cdrom_linux_drive.h"

class CDROM_Interface_Aspi final : public CDROM_Interface {
public:
    explicit CDROM_Interface_Aspi(std::unique_ptr<HostCdDrive> drive = CDROM_MakeHostDrive());
    ~CDROM_Interface_Aspi() override;
    CDROM_Interface_Aspi(const CDROM_Interface_Aspi&) = delete;
    CDROM_Interface_Aspi& operator=(const CDROM_Interface_Aspi&) = delete;

    // path: the device or its mount point, opened directly.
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
    // What the drive hands back goes to the guest whatever the status; a
    // failed command leaves zeros.
    bool ReadDataSectors(LinearAddress buffer, bool raw, uint32_t first, uint32_t count) override;
    bool EjectOrLoad(bool unload) override;

    // Vendor, product and the first revision character from INQUIRY, blanks
    // and control characters as '_'; "error" when it failed.
    std::string InquiryName();

private:
    // One command block with an answer of `length` bytes (0: none), waiting
    // at most timeout_ms; true when the drive reports good status.
    bool Send(const uint8_t* block, uint8_t block_length, uint8_t* data, uint32_t length,
        uint32_t timeout_ms);
    bool ReadToc(uint8_t toc[804]);

    std::unique_ptr<HostCdDrive> m_drive;
    std::string m_device;
    CdMsf m_lead_out {};
};
