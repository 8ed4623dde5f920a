// dos/cdrom/cdrom_image.h -- CD images: a plain ISO file (one data track of
// 2048-, 2352- or 2336-byte sectors) or a cue sheet whose BINARY files hold
// data and audio tracks. Sectors go to the CD-ROM extension and the ISO
// drive; audio tracks play into the mixer channel "CDAUDIO", through one
// player that every image shares (starting audio on an image takes it over).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/host_folder.h"
#include "dos/cdrom/cdrom.h"
#include "dos/cdrom/cdrom_player.h"

class Section;

class CDROM_Interface_Image final : public CDROM_Interface, public CdAudioSource {
public:
    // Where a track's sectors come from.
    class TrackFile {
    public:
        virtual ~TrackFile() = default;
        virtual bool ReadAt(uint8_t* destination, int64_t offset, uint32_t count) = 0;
        virtual int64_t Length() = 0; // bytes; -1 on failure
    };
    // A regular host file, opened for reading.
    class BinaryFile final : public TrackFile {
    public:
        explicit BinaryFile(const std::string& path);
        // Takes over a descriptor opened for reading.
        explicit BinaryFile(HostDescriptor fd);
        bool Failed() const { return !m_fd.IsOpen(); }
        bool ReadAt(uint8_t* destination, int64_t offset, uint32_t count) override;
        int64_t Length() override;

    private:
        HostDescriptor m_fd;
    };

    struct Track {
        int number = 0;
        int attribute = 0;  // CD_TRACK_DATA or CD_TRACK_AUDIO
        int64_t start = 0;  // first sector on the disc
        int64_t length = 0; // sectors; set when the next track is added
        int64_t skip = 0;   // byte offset of the track's first sector in its file
        int sector_size = 0;
        bool mode2 = false;
        std::shared_ptr<TrackFile> file; // consecutive tracks of one FILE share it
    };

    // Registers the image as the extension's subunit (0-25).
    explicit CDROM_Interface_Image(uint8_t subunit);
    ~CDROM_Interface_Image() override;
    CDROM_Interface_Image(const CDROM_Interface_Image&) = delete;
    CDROM_Interface_Image& operator=(const CDROM_Interface_Image&) = delete;

    // A cue sheet, else an ISO file; failing both prints "Could not load image
    // file: <path>" on DOS standard output.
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
    // One sector at a time straight into guest memory; a sector that cannot
    // be fetched (and every one after it) reads as zeros.
    bool ReadDataSectors(LinearAddress buffer, bool raw, uint32_t first, uint32_t count) override;
    bool EjectOrLoad(bool unload) override;

    // One sector of 2352 (raw) or 2048 bytes into a host buffer.
    bool FetchSector(uint8_t* buffer, bool raw, uint32_t sector);
    bool FetchAudioSector(uint8_t* buffer, uint32_t sector) override
    {
        return FetchSector(buffer, true, sector);
    }
    bool ContainsDataTrack() const;
    int TrackOfSector(uint32_t sector) const; // -1 when no track holds it

    bool LoadCueSheet(const char* path);
    bool LoadIsoFile(const char* path);

    const std::vector<Track>& Tracks() const { return m_tracks; } // lead-out last

    // The images by the extension's subunit; an image clears its entry when
    // it goes, the extension moves the entries when it renumbers.
    static CDROM_Interface_Image* subunit_images[26];

private:
    bool AppendTrack(Track& current, int64_t& shift, int64_t index0, int64_t& total_pregap,
        int64_t current_pregap);
    // The index into the track list of the track that holds the sector.
    int TrackIndexOfSector(uint32_t sector) const;

    std::vector<Track> m_tracks;
    std::string m_catalog;
    uint8_t m_subunit;
};

// The sector layout of an ISO file: whether the primary (or High Sierra)
// volume descriptor lies where this sector size puts it.
bool CDIMAGE_CanReadPrimaryDescriptor(
    CDROM_Interface_Image::TrackFile& file, int sector_size, bool mode2);

// The audio player's handler of the "CDAUDIO" channel, and its state as tests
// see it.
void CDIMAGE_AudioHandler(uint64_t frames);
bool CDIMAGE_PlayerIsPlaying();

// Init function of the "dos" section; images are made by the drives.
void CDIMAGE_Startup(Section* section);
