// dos/drives/iso_drive.h -- a CD image (an ISO file or a cue sheet) as a
// read-only DOS drive: IMGMOUNT -t iso. The image is the CD-ROM extension's
// interface for the drive's letter, so programs reach the same disc through
// DOS files and through MSCDEX. The drive reads the ISO 9660 file system, or
// the older High Sierra one, and shows its names cut to 8.3.
//
// Every directory record is checked against its sector and its own length
// before a byte of it is used: a record that does not fit ends the listing,
// and a length byte of 0 goes on at the next sector of the directory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"

class CDROM_Interface_Image;

constexpr uint32_t ISO_SECTOR_SIZE = 2048;
constexpr uint32_t ISO_DIR_ITERATORS = 2048;
constexpr uint32_t ISO_SECTOR_CACHE = 100;
constexpr uint32_t ISO_MAX_NAME = 200; // longer identifiers end a listing
// The drive's own error code, next to the extension's attach codes: a data
// disc whose file system is neither ISO 9660 nor High Sierra.
constexpr int ISO_ERROR_NO_FILE_SYSTEM = 6;

// The parts of a directory record the drive uses.
struct IsoDirRecord {
    uint8_t length = 0;
    uint32_t extent = 0;      // first sector
    uint32_t data_length = 0; // bytes
    uint8_t recorded[6] = {}; // years since 1900, month, day, hour, minute, second
    uint8_t flags = 0;
    char name[ISO_MAX_NAME + 1] = {}; // cut to 8.3; "." and ".." for the directory's own records

    bool IsDirectory() const { return flags & 0x02; }
    bool IsHidden() const { return flags & 0x01; }
    bool IsAssociated() const { return flags & 0x04; }
    uint16_t DosDate() const;
    uint16_t DosTime() const;
};

// One record of `available` bytes at `data` (a record runs at most to the end
// of its sector): the record length, or -1 when it cannot be used.
int ISO_ParseDirRecord(IsoDirRecord& record, const uint8_t* data, uint32_t available, bool iso);

class isoDrive final : public DOS_Drive {
public:
    // Attaches the image to the CD-ROM extension as the letter (or, when the
    // extension serves the letter already, puts it in the place of the
    // letter's image); `error` gets the extension's code, 3 when an image
    // could not replace the letter's one, 6 for a data disc without a file
    // system this drive reads. The caller deletes the drive unless it is 0.
    isoDrive(char letter, const char* image_path, uint8_t media_id, int& error);
    ~isoDrive() override;

    bool OpenFile(DOS_File*& file, const char* name, uint32_t open_mode) override;
    bool CreateNewFile(DOS_File*& file, const char* name, uint16_t attributes) override;
    bool RemoveFile(const char* name) override;
    bool DeleteDir(const char* dir) override;
    bool CreateDir(const char* dir) override;
    bool IsDirectory(const char* dir) override;
    bool SearchFirst(const char* dir, const GuestDta& dta, bool fcb_search) override;
    bool SearchNext(const GuestDta& dta) override;
    bool GetAttributes(const char* name, uint16_t& attributes) override;
    bool RenameEntry(const char* old_name, const char* new_name) override;
    bool QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
        uint16_t& total_clusters, uint16_t& free_clusters) override;
    bool Exists(const char* name) override;
    bool StatFile(const char* name, FileStatBlock& stat) override;
    uint8_t MediaDescriptor() override;
    void FlushCache() override;
    bool IsNetworkDrive() override;
    bool IsRemovableMedia() override;
    // Refused (DOS_DETACH_REFUSED_CDROM) when the extension keeps the letter.
    int Detach() override;
    const char* VolumeLabel() override;
    // The drive's own image goes back to the letter's subunit.
    void SwapIn() override;

    // The record of a drive-relative path; false on a disc without a file
    // system or when a component is missing.
    bool ResolveRecord(IsoDirRecord& record, const char* path);
    // A cached sector of the image; null when it cannot be read.
    const uint8_t* ReadSector(uint32_t sector);
    const std::shared_ptr<CDROM_Interface_Image>& Image() const { return m_image; }
    bool IsIso9660() const { return m_iso; }

private:
    struct DirIterator {
        bool valid = false;
        bool root = false;
        uint32_t sector = 0;    // current
        uint32_t remaining = 0; // sectors after the current one
        uint32_t position = 0;  // in the current sector
        uint32_t sectors = 0;   // 0: an empty directory
    };
    struct CachedSector {
        bool valid = false;
        uint32_t sector = 0;
        uint8_t data[ISO_SECTOR_SIZE];
    };

    int AttachImage();
    void Describe(); // the line MOUNT shows
    bool ReadVolumeDescriptor();
    int OpenDirIterator(const IsoDirRecord& record);
    void CloseDirIterator(int index);
    bool NextDirRecord(int index, IsoDirRecord& record);

    std::vector<DirIterator> m_iterators;
    int m_next_iterator = 0;
    std::unique_ptr<CachedSector[]> m_cache;
    bool m_iso = false;
    bool m_data_disc = false;
    IsoDirRecord m_root;
    uint8_t m_media_id = 0;
    char m_image_path[512] = {};
    char m_letter = 0;
    char m_label[DOS_LABEL_SIZE] = {};
    std::shared_ptr<CDROM_Interface_Image> m_image; // shared with the extension
};

class isoFile final : public DOS_File {
public:
    // A file of the disc: its bytes from `start` (a byte offset into the image)
    // on, `stat.size` of them. It keeps the drive's image, so a file stays
    // readable when its letter moves on to another disc of a swap list.
    isoFile(std::shared_ptr<CDROM_Interface_Image> image, const char* name,
        const FileStatBlock& stat, uint64_t start);

    bool Read(uint8_t* data, uint16_t& size) override;
    bool Write(const uint8_t* data, uint16_t& size) override;
    bool Seek(uint32_t& position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override;

private:
    std::shared_ptr<CDROM_Interface_Image> m_image;
    uint8_t m_buffer[ISO_SECTOR_SIZE];
    int64_t m_buffered = -1; // the sector in m_buffer; -1 none
    uint64_t m_start;
    uint64_t m_position; // absolute byte offset in the image
    uint64_t m_end;
};
