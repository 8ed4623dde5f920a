// dos/drives/virtual_drive.h -- drive Z:, the internal drive: the files the
// system itself provides (the shell, AUTOEXEC.BAT, the built-in programs'
// stubs), held in host memory and registered by name. It is read-only, has no
// directories and cannot be unmounted.
#pragma once

#include <cstdint>

#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"

// Every file on Z: carries this date and time: 2002-10-01 12:34:56.
constexpr uint16_t VDRIVE_FILE_DATE = 0x2D41;
constexpr uint16_t VDRIVE_FILE_TIME = 0x645C;
// The volume label of Z:.
constexpr const char* VDRIVE_LABEL = "QUARVO";

struct VirtualFileEntry {
    const char* name;    // the caller's text, not copied
    const uint8_t* data; // the caller's bytes, not copied
    uint32_t size;
    uint16_t date;
    uint16_t time;
    VirtualFileEntry* next;
};

// Puts a file at the front of the list. The caller keeps name and data alive
// while the file is registered. A name that is already there is not replaced:
// the new entry hides the old one from lookups, and searches show both.
void VDRIVE_RegisterFile(const char* name, const uint8_t* data, uint32_t size);
// Removes the newest entry whose name equals `name` exactly (case matters).
void VDRIVE_UnregisterFile(const char* name);
// Forgets every entry (a new DOS start registers its files afresh).
void VDRIVE_ClearFiles();

class Virtual_Drive final : public DOS_Drive {
public:
    Virtual_Drive();
    ~Virtual_Drive() override;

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
    int Detach() override;

    // An entry leaves the list: a search that would look at it next moves on.
    void ForgetEntry(const VirtualFileEntry* entry);

private:
    // The next entry a search looks at; one position for the whole drive, so a
    // second search restarts it for the first as well.
    const VirtualFileEntry* m_search_position = nullptr;
};

// A file on Z: reads from the registered bytes; it cannot be written.
class Virtual_File final : public DOS_File {
public:
    Virtual_File(const uint8_t* data, uint32_t size);

    bool Read(uint8_t* data, uint16_t& size) override;
    bool Write(const uint8_t* data, uint16_t& size) override;
    bool Seek(uint32_t& position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override;

private:
    uint32_t m_size;
    uint32_t m_position = 0;
    const uint8_t* m_data;
};
