// tests/support/fake_drive.h -- a drive and a file kind for tests of the
// kernel's drive and file model: in-memory, recording the calls the kernel
// makes, and answering every drive operation the way a medium without files
// does.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"

// A file of `size` bytes (all zero) that logs Close, Release and deletion
// into a shared journal.
class FakeFile final : public DOS_File {
public:
    FakeFile(std::vector<std::string>* journal, uint32_t size)
        : m_journal(journal)
        , m_size(size)
    {
    }
    ~FakeFile() override { Note("deleted"); }

    bool Read(uint8_t* data, uint16_t& count) override
    {
        const uint32_t left = m_position < m_size ? m_size - m_position : 0;
        count = uint16_t(std::min<uint32_t>(count, left));
        std::memset(data, 0, count);
        m_position += count;
        return true;
    }
    bool Write(const uint8_t* /*data*/, uint16_t& count) override
    {
        count = 0;
        return false;
    }
    bool Seek(uint32_t& position, uint32_t origin) override
    {
        const int64_t base = origin == DOS_SEEK_SET ? 0
            : origin == DOS_SEEK_CUR                ? int64_t(m_position)
                                                    : int64_t(m_size);
        const int64_t target = base + int32_t(position);
        m_position = target < 0 ? 0 : uint32_t(target);
        position = m_position;
        return true;
    }
    bool Close() override
    {
        Note("close at " + std::to_string(ref_count));
        return true;
    }
    uint16_t DeviceInfoWord() override { return 0x80D3; }
    int64_t Release() override
    {
        const int64_t left = DOS_File::Release();
        Note("release to " + std::to_string(left));
        return left;
    }
    uint32_t Position() const { return m_position; }

private:
    void Note(const std::string& what)
    {
        if (m_journal)
            m_journal->push_back(what);
    }

    std::vector<std::string>* m_journal;
    uint32_t m_size;
    uint32_t m_position = 0;
};

// A mounted drive without files.
class FakeDrive final : public DOS_Drive {
public:
    FakeDrive() { std::strcpy(info_text, "fake drive"); }
    bool OpenFile(DOS_File*& /*file*/, const char* /*name*/, uint32_t /*mode*/) override
    {
        return false;
    }
    bool CreateNewFile(DOS_File*& /*file*/, const char* /*name*/, uint16_t /*attr*/) override
    {
        return false;
    }
    bool RemoveFile(const char* /*name*/) override { return false; }
    bool DeleteDir(const char* /*dir*/) override { return false; }
    bool CreateDir(const char* /*dir*/) override { return false; }
    bool IsDirectory(const char* dir) override { return dir[0] == 0; }
    bool SearchFirst(const char* /*dir*/, const GuestDta& /*dta*/, bool /*fcb*/) override
    {
        return false;
    }
    bool SearchNext(const GuestDta& /*dta*/) override { return false; }
    bool GetAttributes(const char* /*name*/, uint16_t& /*attributes*/) override { return false; }
    bool RenameEntry(const char* /*from*/, const char* /*to*/) override { return false; }
    bool QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
        uint16_t& total_clusters, uint16_t& free_clusters) override
    {
        bytes_per_sector = 512;
        sectors_per_cluster = 1;
        total_clusters = 100;
        free_clusters = 100;
        return true;
    }
    bool Exists(const char* /*name*/) override { return false; }
    bool StatFile(const char* /*name*/, FileStatBlock& /*stat*/) override { return false; }
    uint8_t MediaDescriptor() override { return 0xF8; }
    bool IsNetworkDrive() override { return false; }
    bool IsRemovableMedia() override { return false; }
    int Detach() override { return DOS_DETACH_REFUSED_INTERNAL; }
};
