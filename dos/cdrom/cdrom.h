// dos/cdrom/cdrom.h -- the CD-ROM drive as the CD-ROM extension sees it: one
// abstract interface with a kind per medium (a host folder standing in for a
// disc, a host drive through SDL, an ISO or CUE/BIN image), the Red Book
// addressing records, and the choice of kind for a mount path.
//
// Positions are sectors counted from the start of the data area, which lies
// at 00:02:00 (150 frames) on the disc: sector = M x 4500 + S x 75 + F - 150
// (ECMA-130, section 14.2; Red Book).
#pragma once

#include <cstdint>

#include "machine/types.h"

// A disc position: 75 frames a second, 60 seconds a minute.
struct CdMsf {
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t frame = 0;
    bool operator==(const CdMsf& other) const = default;
};

constexpr uint32_t CD_FRAMES_PER_SECOND = 75;
constexpr uint32_t CD_FRAMES_PER_MINUTE = 4500;
constexpr uint32_t CD_DATA_START_FRAMES = 150; // 00:02:00
constexpr uint32_t CD_SECTOR_COOKED = 2048;
constexpr uint32_t CD_SECTOR_RAW = 2352;
constexpr uint8_t CD_TRACK_DATA = 0x40;  // track attribute of a data track
constexpr uint8_t CD_TRACK_AUDIO = 0x00; // of an audio track

// A track's attribute byte from its control nibble, alone or as the low half
// of an ADR/control byte (the ADR shifts out): the control bits high, bit 4
// clear; a data track gives CD_TRACK_DATA.
constexpr uint8_t CDROM_TrackAttribute(uint8_t control)
{
    return uint8_t((control << 4) & 0xEF);
}

constexpr CdMsf CDROM_FramesToMsf(uint32_t frames)
{
    return {uint8_t(frames / CD_FRAMES_PER_MINUTE), uint8_t((frames / CD_FRAMES_PER_SECOND) % 60),
        uint8_t(frames % CD_FRAMES_PER_SECOND)};
}
constexpr uint32_t CDROM_MsfToFrames(CdMsf msf)
{
    return msf.minute * CD_FRAMES_PER_MINUTE + msf.second * CD_FRAMES_PER_SECOND + msf.frame;
}
// A packed position of a device request: minute in bits 16-23, second 8-15,
// frame 0-7.
constexpr CdMsf CDROM_UnpackMsf(uint32_t packed)
{
    return {uint8_t(packed >> 16), uint8_t(packed >> 8), uint8_t(packed)};
}
// The sector of a Red Book position (00:02:00 is sector 0).
constexpr uint32_t CDROM_MsfToSector(CdMsf msf)
{
    return CDROM_MsfToFrames(msf) - CD_DATA_START_FRAMES;
}

// Which input channel feeds each of the four outputs, and their volumes
// (0-255); the extension's default is inputs 0, 1, 2, 3 at 255.
struct CdAudioControl {
    uint8_t input[4] = {0, 1, 2, 3};
    uint8_t volume[4] = {255, 255, 255, 255};
};

class CDROM_Interface {
public:
    virtual ~CDROM_Interface() = default;

    // Opens the medium at path; forced_cd >= 0 names a host drive by number.
    virtual bool OpenDevice(const char* path, int forced_cd) = 0;
    virtual bool ReadCatalogNumber(uint8_t& attribute, uint8_t catalog[7]) = 0;
    virtual bool ReadTrackRange(int& first, int& last, CdMsf& lead_out) = 0;
    // Track n from 1.
    virtual bool ReadTrackEntry(int track, CdMsf& start, uint8_t& attribute) = 0;
    virtual bool ReadSubchannel(
        uint8_t& attribute, uint8_t& track, uint8_t& index, CdMsf& relative, CdMsf& absolute)
        = 0;
    virtual bool QueryAudioState(bool& playing, bool& paused) = 0;
    virtual bool QueryMediaState(bool& present, bool& changed, bool& tray_open) = 0;
    virtual bool StartAudio(uint32_t start, uint32_t count) = 0;
    virtual bool SetAudioPause(bool resume) = 0; // true resumes, false pauses
    virtual bool HaltAudio() = 0;
    virtual void SetChannelMapping(CdAudioControl control) = 0;
    // count sectors of 2352 (raw) or 2048 bytes from first into guest memory.
    virtual bool ReadDataSectors(LinearAddress buffer, bool raw, uint32_t first, uint32_t count)
        = 0;
    virtual bool EjectOrLoad(bool unload) = 0; // true opens the tray
    virtual void ResetMedia() { }
};

// A host folder mounted as a CD: one data track, no medium behind it.
class CDROM_Interface_Fake final : public CDROM_Interface {
public:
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
};

// What a mount path is, for the choice of interface kind.
enum CdMountKind : int {
    CD_MOUNT_HOST_DRIVE = 0,
    CD_MOUNT_IMAGE = 1,
    CD_MOUNT_DIRECTORY = 2,
};
// A host CD-ROM drive (by number, by its name compared without regard to
// case, a CD-ROM device or the mount point of one), else a regular file is
// an image and anything else a folder.
CdMountKind CDROM_ClassifyMountPath(const char* path, int forced_cd);

// The catalog bytes a medium without one reports: 'U', 'P', 'C', 0 and zeros.
void CDROM_DefaultCatalog(uint8_t& attribute, uint8_t catalog[7]);
