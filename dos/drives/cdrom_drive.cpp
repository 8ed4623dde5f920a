// The CD-ROM drive over a host folder: the folder drive, read-only, attached
// to the CD-ROM extension.
#include "dos/drives/cdrom_drive.h"

#include <cstdio>
#include <string>

#include "dos/cdrom/mscdex.h"
#include "dos/dos.h"

namespace {

// Low four bits of the open mode, which OpenFile decides by; the bits above them reach the folder
// drive unchanged.
constexpr uint32_t ACCESS_MODE_MASK = 0x0F;

// Records the access error and returns false, so an operation that would write can end with
// `return Refuse()`.
bool Refuse()
{
    DOS_RecordError(DERR_ACCESS);
    return false;
}

} // namespace

cdromDrive::cdromDrive(char letter, const char* host_path, uint16_t bytes_per_sector,
    uint8_t sectors_per_cluster, uint16_t total_clusters, uint16_t free_clusters, uint8_t media_id,
    int& result)
    : localDrive(
        host_path, bytes_per_sector, sectors_per_cluster, total_clusters, free_clusters, media_id)
    , m_letter(letter)
{
    uint8_t subunit = 0;
    result = MSCDEX_AttachDrive(letter, host_path, subunit);
    std::snprintf(info_text, sizeof(info_text), "CDRom %s", host_path);
    std::string label;
    // `subunit` is used only after an attach that lets the drive stay; for other results the
    // caller deletes it.
    if ((result == MSCDEX_ATTACHED || result == MSCDEX_LIMITED)
        && MSCDEX_ReadVolumeLabel(subunit, label))
        dir_cache.UpdateLabel(label.c_str(), true, true);
}

// Runs before a search or a change of folder looks at cached names, so neither works on the
// previous disc's entries.
void cdromDrive::CheckMedia()
{
    const uint8_t subunit = MSCDEX_SubunitOfLetter(m_letter);
    if (subunit == MSCDEX_NO_SUBUNIT || !MSCDEX_CheckMediaChange(subunit))
        return;
    dir_cache.Reset();
    std::string label;
    if (MSCDEX_ReadVolumeLabel(subunit, label))
        dir_cache.UpdateLabel(label.c_str(), true, true);
}

bool cdromDrive::OpenFile(DOS_File*& file, const char* name, uint32_t open_mode)
{
    switch (open_mode & ACCESS_MODE_MASK) {
    case DOS_OPEN_READWRITE:
        // Clearing the four bits leaves access code 0, read-only: 42h becomes 40h. Programs that
        // ask for read/write out of habit can thus still read.
        open_mode &= ~ACCESS_MODE_MASK; // read/write opens read-only
        break;
    case DOS_OPEN_WRITE:
        return Refuse();
    default:
        break;
    }
    if (!localDrive::OpenFile(file, name, open_mode))
        return false;
    // The flag can be set only once the folder drive has made the file; a file of another class is
    // left as it is.
    if (auto* local = dynamic_cast<localFile*>(file))
        local->read_only_medium = true;
    return true;
}

bool cdromDrive::CreateNewFile(DOS_File*& /*file*/, const char* /*name*/, uint16_t /*attributes*/)
{
    return Refuse();
}

bool cdromDrive::RemoveFile(const char* /*name*/)
{
    return Refuse();
}

bool cdromDrive::DeleteDir(const char* /*dir*/)
{
    return Refuse();
}

bool cdromDrive::CreateDir(const char* /*dir*/)
{
    return Refuse();
}

bool cdromDrive::RenameEntry(const char* /*old_name*/, const char* /*new_name*/)
{
    return Refuse();
}

bool cdromDrive::GetAttributes(const char* name, uint16_t& attributes)
{
    if (!localDrive::GetAttributes(name, attributes))
        return false;
    // Added after the folder drive has filled in the value, which would otherwise overwrite it.
    attributes |= DOS_ATTR_READ_ONLY;
    return true;
}

bool cdromDrive::SearchFirst(const char* dir, const GuestDta& dta, bool /*fcb_search*/)
{
    CheckMedia();
    return localDrive::SearchFirst(dir, dta, false);
}

void cdromDrive::SetCurrentDir(const char* dir)
{
    CheckMedia();
    localDrive::SetCurrentDir(dir);
}

bool cdromDrive::IsNetworkDrive()
{
    return true;
}

bool cdromDrive::IsRemovableMedia()
{
    return true;
}

int cdromDrive::Detach()
{
    if (!MSCDEX_DetachDrive(m_letter))
        return DOS_DETACH_REFUSED_CDROM;
    // The drive must come from `new`, and the caller must not touch it once DOS_DETACHED is
    // returned.
    delete this;
    return DOS_DETACHED;
}
