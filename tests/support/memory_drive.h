// tests/support/memory_drive.h -- a writable drive in host memory for tests of
// the kernel's file services: files and directories by their resolved DOS
// names, a search that lists a directory in name order (directories only when
// the mask asks for them), and files that honour their access mode. A test
// mounts it in dos_drive_slots; the DOS shut-down deletes it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"

class MemoryDrive final : public DOS_Drive {
public:
    struct Entry {
        std::vector<uint8_t> data;
        uint16_t attributes = DOS_ATTR_ARCHIVE;
        uint16_t time = 0x6000; // 12:00:00
        uint16_t date = 0x2821; // 2000-01-01
    };

    MemoryDrive();

    // Names are resolved DOS names ("DIR\FILE.TXT").
    void AddDirectory(const std::string& name);
    void AddFile(const std::string& name, const std::string& contents,
        uint16_t attributes = DOS_ATTR_ARCHIVE);
    // The file's bytes, or null when there is no such file.
    const Entry* Find(const std::string& name) const;
    bool HasDirectory(const std::string& name) const { return m_directories.count(name) != 0; }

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
    uint8_t MediaDescriptor() override { return 0xF8; }
    bool IsNetworkDrive() override { return false; }
    bool IsRemovableMedia() override { return false; }
    int Detach() override { return DOS_DETACH_REFUSED_INTERNAL; }

private:
    bool ParentExists(const std::string& name) const;
    bool StoreNextMatch(const GuestDta& dta);

    std::map<std::string, std::shared_ptr<Entry>> m_files;
    std::set<std::string> m_directories;
    // Directories of the searches started, indexed by the number a search
    // keeps in its DTA.
    std::vector<std::string> m_searches;
};
