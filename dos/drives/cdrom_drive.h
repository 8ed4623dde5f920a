// dos/drives/cdrom_drive.h -- a host folder (or a host CD-ROM drive) as a
// read-only DOS drive served by the CD-ROM extension: MOUNT -t cdrom. Its
// label comes from the disc, and a new disc (a moved lead-out) empties the
// directory cache. The drive finds its extension subunit by its letter each
// time, since the extension renumbers subunits when drives come and go.
#pragma once

#include <cstdint>

#include "dos/drives/local_drive.h"

class cdromDrive final : public localDrive {
public:
    // Attaches the letter ('A'-'Z') to the CD-ROM extension; `result` gets
    // the extension's answer (MSCDEX_AttachDrive). The caller deletes the
    // drive for any result but attached (0) and attached folder (5).
    cdromDrive(char letter, const char* host_path, uint16_t bytes_per_sector,
        uint8_t sectors_per_cluster, uint16_t total_clusters, uint16_t free_clusters,
        uint8_t media_id, int& result);

    bool OpenFile(DOS_File*& file, const char* name, uint32_t open_mode) override;
    bool CreateNewFile(DOS_File*& file, const char* name, uint16_t attributes) override;
    bool RemoveFile(const char* name) override;
    bool DeleteDir(const char* dir) override;
    bool CreateDir(const char* dir) override;
    bool RenameEntry(const char* old_name, const char* new_name) override;
    bool GetAttributes(const char* name, uint16_t& attributes) override;
    bool SearchFirst(const char* dir, const GuestDta& dta, bool fcb_search) override;
    void SetCurrentDir(const char* dir) override;
    bool IsNetworkDrive() override;
    bool IsRemovableMedia() override;
    // Refused (DOS_DETACH_REFUSED_CDROM) while the extension keeps the letter.
    int Detach() override;

    char Letter() const { return m_letter; }

private:
    // A new disc: the cache starts again with the disc's label.
    void CheckMedia();

    char m_letter;
};
