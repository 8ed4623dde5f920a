// dos/drives/dos_drive.h -- a mounted drive as the kernel sees it, the drive
// table, and the name rules every drive kind shares.
//
// Paths handed to a drive are drive-relative, upper case, separated by
// backslashes, each component cut to 8.3, without a leading backslash; the
// empty path is the root directory. Operations answer false on failure, after
// recording a DosError where the drive kind says so.
#pragma once

#include <cstdint>

#include "dos/drives/dir_cache.h"

class DOS_File;
class GuestDta;

constexpr uint32_t DOS_DRIVES = 26; // A: to Z:
constexpr uint8_t DOS_DRIVE_Z = 25;

struct FileStatBlock {
    uint32_t size = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint16_t attributes = 0;
};

// What DOS_Drive::Detach answers.
constexpr int DOS_DETACHED = 0;
constexpr int DOS_DETACH_REFUSED_INTERNAL = 1;
constexpr int DOS_DETACH_REFUSED_CDROM = 2;

class DOS_Drive {
public:
    DOS_Drive();
    virtual ~DOS_Drive() = default;
    DOS_Drive(const DOS_Drive&) = delete;
    DOS_Drive& operator=(const DOS_Drive&) = delete;

    // Opens an existing file and stores the open mode in it.
    virtual bool OpenFile(DOS_File*& file, const char* name, uint32_t open_mode) = 0;
    // Creates the file, or empties an existing one, opened read/write.
    virtual bool CreateNewFile(DOS_File*& file, const char* name, uint16_t attributes) = 0;
    virtual bool RemoveFile(const char* name) = 0;
    virtual bool DeleteDir(const char* dir) = 0;
    virtual bool CreateDir(const char* dir) = 0;
    virtual bool IsDirectory(const char* dir) = 0; // the root always is
    // Starts a search with the pattern and mask the kernel stored in the DTA
    // and stores the first match there.
    virtual bool SearchFirst(const char* dir, const GuestDta& dta, bool fcb_search) = 0;
    virtual bool SearchNext(const GuestDta& dta) = 0;
    virtual bool GetAttributes(const char* name, uint16_t& attributes) = 0;
    virtual bool RenameEntry(const char* old_name, const char* new_name) = 0;
    virtual bool QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
        uint16_t& total_clusters, uint16_t& free_clusters)
        = 0;
    virtual bool Exists(const char* name) = 0; // a file, not a directory
    virtual bool StatFile(const char* name, FileStatBlock& stat) = 0;
    virtual uint8_t MediaDescriptor() = 0;
    virtual void SetCurrentDir(const char* dir); // copies it into current_dir
    virtual void FlushCache();                   // empties dir_cache
    virtual bool IsNetworkDrive() = 0;
    virtual bool IsRemovableMedia() = 0;
    // DOS_DETACHED when the drive has deleted itself, else why it stays.
    virtual int Detach() = 0;
    virtual const char* VolumeLabel(); // the label in dir_cache
    // The drive became the current disk of its letter's swap list.
    virtual void SwapIn();

    const char* InfoText() const { return info_text; }

    char current_dir[80] = {}; // drive-relative, no leading backslash; empty = root
    char info_text[256] = {};  // one line for MOUNT and IMGMOUNT
    DirectoryCache dir_cache;
};

// The mounted drives, A: to Z:; null = not mounted. The table owns them.
extern DOS_Drive* dos_drive_slots[DOS_DRIVES];

// Whether an 8.3 name matches a pattern with '*' and '?'. Both are "NAME.EXT"
// texts, plain or blank-padded; each is split at its last dot into 8 name
// and 3 extension characters, compared without regard to case; '?' matches
// any character, blank padding included, and '*' ends its part with a match.
bool DOS_MatchWildcard(const char* name, const char* pattern);

// The same compare with the pattern split once, for a search that tries many
// names against one pattern.
class DOS_Wildcard {
public:
    explicit DOS_Wildcard(const char* pattern);
    bool Matches(const char* name) const;

private:
    char m_name[8];
    char m_extension[3];
};

// The volume label of a name: at most 8 characters, a dot and 3 more, upper
// case unless it comes from a CD (whose labels keep their case); at most
// DOS_LABEL_SIZE bytes with the terminator.
void DOS_FormatVolumeLabel(const char* name, char label[DOS_LABEL_SIZE], bool cd);
