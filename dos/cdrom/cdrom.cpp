// The folder-as-CD kind and the choice of kind for a mount path.
#include "dos/cdrom/cdrom.h"

#include <cstring>
#include <sys/stat.h>

#include "dos/cdrom/cdrom_linux_drive.h"
#include "dos/cdrom/cdrom_sdl.h"

// Sorts a mount path into host drive, image or folder, and answers CD requests for the folder
// case. The folder drive keeps no state: its answers are constants written through the caller's
// references, so no call affects a later one. The catalog bytes come from a free function that
// another medium without a number can share.
void CDROM_DefaultCatalog(uint8_t& attribute, uint8_t catalog[7])
{
    attribute = 0;
    const uint8_t upc[7] = {'U', 'P', 'C', 0, 0, 0, 0};
    std::memcpy(catalog, upc, sizeof(upc));
}

CdMountKind CDROM_ClassifyMountPath(const char* path, int forced_cd)
{
    // A forced number in range decides alone, without a look at the path; one outside it, such as
    // -1, leaves the choice to the tests below.
    if (forced_cd >= 0 && forced_cd < CDROM_HostDriveCount())
        return CD_MOUNT_HOST_DRIVE;
    if (CDROM_FindHostDrive(path) >= 0 || !CDROM_HostCdDeviceOf(path).empty())
        return CD_MOUNT_HOST_DRIVE;
    struct stat info { };
    // Must follow the host drive tests: a device node is no regular file and would end as a
    // folder, as does a path that stat cannot reach.
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode))
        return CD_MOUNT_IMAGE;
    return CD_MOUNT_DIRECTORY;
}

// A folder has no disc behind it: one data track from 00:02:00 to a lead-out
// at 60:00:00, nothing playing, every command accepted.
bool CDROM_Interface_Fake::OpenDevice(const char* /*path*/, int /*forced_cd*/)
{
    return true;
}

bool CDROM_Interface_Fake::ReadCatalogNumber(uint8_t& attribute, uint8_t catalog[7])
{
    CDROM_DefaultCatalog(attribute, catalog);
    return true;
}

bool CDROM_Interface_Fake::ReadTrackRange(int& first, int& last, CdMsf& lead_out)
{
    first = 1;
    last = 1;
    lead_out = {60, 0, 0};
    return true;
}

bool CDROM_Interface_Fake::ReadTrackEntry(int track, CdMsf& start, uint8_t& attribute)
{
    if (track > 1)
        return false;
    start = {0, 2, 0};
    // CD_TRACK_DATA (0x40) with bit 5 set too: testing the 0x40 bit finds a data track, comparing
    // for equality does not.
    attribute = 0x60;
    return true;
}

bool CDROM_Interface_Fake::ReadSubchannel(
    uint8_t& attribute, uint8_t& track, uint8_t& index, CdMsf& relative, CdMsf& absolute)
{
    attribute = 0;
    track = 1;
    index = 1;
    relative = absolute = {0, 2, 0};
    return true;
}

bool CDROM_Interface_Fake::QueryAudioState(bool& playing, bool& paused)
{
    playing = paused = false;
    return true;
}

bool CDROM_Interface_Fake::QueryMediaState(bool& present, bool& changed, bool& tray_open)
{
    present = true;
    changed = tray_open = false;
    return true;
}

bool CDROM_Interface_Fake::StartAudio(uint32_t /*start*/, uint32_t /*count*/)
{
    return true;
}

bool CDROM_Interface_Fake::SetAudioPause(bool /*resume*/)
{
    return true;
}

bool CDROM_Interface_Fake::HaltAudio()
{
    return true;
}

void CDROM_Interface_Fake::SetChannelMapping(CdAudioControl /*control*/) { }

bool CDROM_Interface_Fake::ReadDataSectors(
    LinearAddress /*buffer*/, bool /*raw*/, uint32_t /*first*/, uint32_t /*count*/)
{
    return true;
}

bool CDROM_Interface_Fake::EjectOrLoad(bool /*unload*/)
{
    return true;
}
