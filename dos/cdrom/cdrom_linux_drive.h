// dos/cdrom/cdrom_linux_drive.h -- a host CD-ROM drive as the Linux kernel
// offers it: the device node opened read-only, the CD-ROM ioctls of
// <linux/cdrom.h>, pread for cooked sectors and SCSI commands through SG_IO
// (<scsi/sg.h>). Both host-drive kinds reach the drive only through
// `HostCdDrive`, so that they run against a stand-in without a drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sg_io_hdr;

class HostCdDrive {
public:
    virtual ~HostCdDrive() = default;
    // Opens the device read-only without waiting for a disc; false when it
    // cannot be opened or is no block device.
    virtual bool Open(const std::string& device) = 0;
    virtual void Close() = 0;
    // The result of ioctl(2): -1 on failure.
    virtual int Ioctl(unsigned long request, void* argument) = 0;
    // Bytes read, -1 on failure.
    virtual int64_t Pread(void* destination, uint64_t count, int64_t offset) = 0;
    // True when the command was delivered (the header then holds its status).
    virtual bool SgIo(sg_io_hdr& header) = 0;
};

// A new drive object: the Linux one, or what a test installed.
std::unique_ptr<HostCdDrive> CDROM_MakeHostDrive();
using HostCdDriveMaker = std::unique_ptr<HostCdDrive> (*)();
// nullptr restores the Linux drive.
void CDROM_SetHostDriveMaker(HostCdDriveMaker maker);
// The mounts table read to trace a mount point to its device
// ("/proc/self/mounts" unless a test names another).
void CDROM_SetMountsTable(const std::string& path);

// The CD-ROM device behind path: path itself when it is one, else the device
// mounted at path (the mounts table's last entry for it) when that is one;
// empty when neither is. A CD-ROM device answers CDROM_GET_CAPABILITY.
std::string CDROM_HostCdDeviceOf(const char* path);
