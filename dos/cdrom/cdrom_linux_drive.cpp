// Host CD-ROM drives on Linux: the device node, and the mounts table that
// leads from a mount point to it (fstab(5) field layout, octal escapes for
// blanks and tabs).
#include "dos/cdrom/cdrom_linux_drive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/host_file.h"

namespace {

class LinuxCdDrive final : public HostCdDrive {
public:
    ~LinuxCdDrive() override { Close(); }
    bool Open(const std::string& device) override
    {
        Close();
        // Only block devices are opened: opening some other nodes has side
        // effects.
        struct stat info { };
        if (stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
            return false;
        // O_NONBLOCK: the open succeeds with the tray open or no disc in.
        m_fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        if (fstat(m_fd, &info) != 0 || !S_ISBLK(info.st_mode)) {
            Close();
            return false;
        }
        return true;
    }
    void Close() override
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    int Ioctl(unsigned long request, void* argument) override
    {
        if (m_fd < 0)
            return -1;
        int result;
        do
            result = ioctl(m_fd, request, argument);
        while (result < 0 && errno == EINTR);
        return result;
    }
    int64_t Pread(void* destination, uint64_t count, int64_t offset) override
    {
        if (m_fd < 0 || offset < 0)
            return -1;
        return HOST_ReadAt(m_fd, destination, size_t(count), uint64_t(offset));
    }
    bool SgIo(sg_io_hdr& header) override { return Ioctl(SG_IO, &header) >= 0; }

private:
    int m_fd = -1;
};

std::unique_ptr<HostCdDrive> MakeLinuxDrive()
{
    return std::make_unique<LinuxCdDrive>();
}

HostCdDriveMaker cdrom_drive_maker = MakeLinuxDrive;
std::string cdrom_mounts_table = "/proc/self/mounts";

bool IsCdDevice(const std::string& device)
{
    std::unique_ptr<HostCdDrive> drive = CDROM_MakeHostDrive();
    return drive->Open(device) && drive->Ioctl(CDROM_GET_CAPABILITY, nullptr) >= 0;
}

// The mounts table writes ' ', '\t', '\n' and '\\' as \ooo.
std::string Unescape(const char* field)
{
    std::string text;
    for (const char* at = field; *at; ++at) {
        if (at[0] == '\\' && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7'
            && at[3] >= '0' && at[3] <= '7') {
            text.push_back(char((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0')));
            at += 3;
            continue;
        }
        text.push_back(*at);
    }
    return text;
}

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The device of the last entry mounted at path (a later mount hides an
// earlier one); empty when none is.
std::string MountedDevice(const std::string& path)
{
    FILE* table = std::fopen(cdrom_mounts_table.c_str(), "r");
    if (!table)
        return "";
    const std::string wanted = WithoutTrailingSlash(path);
    std::string device;
    char line[4096];
    while (std::fgets(line, sizeof(line), table)) {
        char source[2048] = {}, target[2048] = {};
        if (std::sscanf(line, "%2047s %2047s", source, target) != 2)
            continue;
        if (WithoutTrailingSlash(Unescape(target)) == wanted)
            device = Unescape(source);
    }
    std::fclose(table);
    return device;
}

} // namespace

std::unique_ptr<HostCdDrive> CDROM_MakeHostDrive()
{
    return cdrom_drive_maker();
}

void CDROM_SetHostDriveMaker(HostCdDriveMaker maker)
{
    cdrom_drive_maker = maker ? maker : MakeLinuxDrive;
}

void CDROM_SetMountsTable(const std::string& path)
{
    cdrom_mounts_table = path;
}

std::string CDROM_HostCdDeviceOf(const char* path)
{
    if (!path || !*path)
        return "";
    if (IsCdDevice(path))
        return path;
    const std::string device = MountedDevice(path);
    if (device.empty() || device[0] != '/' || !IsCdDevice(device))
        return "";
    return device;
}
