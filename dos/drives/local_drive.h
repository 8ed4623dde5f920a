// dos/drives/local_drive.h -- a host folder as a DOS drive (MOUNT), and its
// files over host file streams.
//
// Every DOS path is turned into a host path through the drive's directory
// cache, so DOS programs see upper-case 8.3 names whatever the host names are.
// The drive stays inside its folder: every host path it builds is opened from
// the folder's descriptor one name at a time, links followed by the drive
// itself, and refused, as a file or path that is not there, when it leads
// outside the folder or to anything but a regular file or a directory (a FIFO
// would block the emulator, a device would act). The
// allocation figures are not measured on the host; they are the ones given at
// mount.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/host_folder.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"

// The media byte of a floppy: a drive mounted with it reads its folder again
// at every new search.
constexpr uint8_t DOS_MEDIA_FLOPPY = 0xF0;

class localDrive : public DOS_Drive {
public:
    // `base` is the host folder (MOUNT ends it with '/'; one is added when
    // missing). The folder is read at once.
    localDrive(const char* base, uint16_t bytes_per_sector, uint8_t sectors_per_cluster,
        uint16_t total_clusters, uint16_t free_clusters, uint8_t media_id);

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
    bool IsNetworkDrive() override;
    bool IsRemovableMedia() override;
    int Detach() override;

    // A host stream on the file a DOS path names, opened with a C mode ("rb",
    // "rb+", "wb", ...); null when the path leads outside the folder, to
    // anything but a regular file, or when the open fails.
    virtual FILE* OpenHostFile(const char* dos_path, const char* mode);
    // The host path of a DOS path (an existing file or folder inside the
    // folder, or a name that may be created there); false otherwise.
    virtual bool ToHostPath(std::string& host, const char* dos_path);

    const std::string& BaseDirectory() const { return m_base; }

protected:
    // Where a host path leads, once resolved.
    enum class HostPlace {
        Missing, // not there; its folder is inside, so it may be created
        File,    // a regular file inside the folder
        Folder,  // a directory inside the folder (the folder itself included)
        Refused, // outside the folder, not a file or folder, or unreachable
    };
    HostPlace Locate(const std::string& host, struct stat* info = nullptr) const;
    // A host path of the cache opened beneath the folder (HostFolder::Open).
    int OpenBeneath(const std::string& host, int flags, mode_t mode = 0) const;
    // The same, for a regular file only.
    int OpenFileBeneath(const std::string& host, int flags) const;
    // The host path of base + DOS path; false when too long to build.
    bool HostPathOf(const char* dos_path, std::string& host);

    std::string m_base; // ends with '/'
    HostFolder m_folder;

private:
    // The part of a host path of the cache below the folder.
    std::string Beneath(const std::string& host) const;
    // unlinkat on the folder holding the name.
    bool RemoveBeneath(const std::string& host, int flags) const;
    void FlushWrites(const char* name);
    bool StoreLabel(const GuestDta& dta);

    std::vector<std::string> m_search_dirs; // base + DOS directory + '\', by search id
    uint16_t m_bytes_per_sector;
    uint8_t m_sectors_per_cluster;
    uint16_t m_total_clusters;
    uint16_t m_free_clusters;
    uint8_t m_media_id;
};

class localFile : public DOS_File {
public:
    // Takes over the stream; date and time come from the host file.
    localFile(const char* name, FILE* stream);
    ~localFile() override;
    localFile(const localFile&) = delete;
    localFile& operator=(const localFile&) = delete;

    bool Read(uint8_t* data, uint16_t& size) override;
    // A count of 0 cuts the file at the current position.
    bool Write(const uint8_t* data, uint16_t& size) override;
    bool Seek(uint32_t& position, uint32_t origin) override;
    // Closes the host stream when the last reference closes.
    bool Close() override;
    uint16_t DeviceInfoWord() override;
    bool RefreshTimestamp() override;

    // Date and time of the host file as it is now.
    bool RefreshFromHost();
    // Pending writes reach the host file.
    void Flush();
    bool WasWrittenLast() const { return m_last_action == LastAction::Write; }

    bool read_only_medium = false; // set for files on a CD drive

private:
    enum class LastAction { None, Read, Write };
    // A stream that changes between reading and writing must be positioned
    // in between (C standard, 7.21.5.3).
    void ChangeDirection(LastAction next);

    FILE* m_stream;
    LastAction m_last_action = LastAction::None;
};

// DOS date and time words of a host time, through the host's local time; false
// when it cannot be converted.
bool DOS_HostTimeToDos(time_t host_time, uint16_t& date, uint16_t& time);
