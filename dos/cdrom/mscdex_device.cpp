// The MSCD001 device: device requests through the guest header's strategy
// and interrupt entries (or int 2Fh AX=1510h), and the DOS character device
// whose IOCTL reads and writes reach the same control blocks. Request layout
// and commands from the Microsoft MS-DOS CD-ROM Extensions 2.1
// specification; the status word from the MS-DOS Technical Reference.
#include <cstddef>

#include "config/section.h"
#include "dos/cdrom/mscdex.h"
#include "dos/cdrom/mscdex_extension.h"
#include "dos/dos_devices.h"
#include "dos/guest_record.h"
#include "dos/multiplex.h"
#include "machine/memory.h"

namespace {

// The fields of a device request that the driver reads (CD-ROM Extensions
// 2.1: READ LONG and PLAY AUDIO); the command decides which layout holds.
struct [[gnu::packed]] MscdexRequestHeader {
    uint8_t length;      // 00h
    uint8_t subunit;     // 01h
    uint8_t command;     // 02h
    uint16_t status;     // 03h
    uint8_t reserved[8]; // 05h
    uint8_t addressing;  // 0Dh 0 sector numbers (HSG), else Red Book
    uint32_t transfer;   // 0Eh far pointer
    uint16_t count;      // 12h sectors
    uint32_t first;      // 14h first sector
    uint8_t read_mode;   // 18h 1 raw, other cooked
};
static_assert(offsetof(MscdexRequestHeader, addressing) == 0x0D
    && offsetof(MscdexRequestHeader, transfer) == 0x0E
    && offsetof(MscdexRequestHeader, first) == 0x14
    && offsetof(MscdexRequestHeader, read_mode) == 0x18);
struct [[gnu::packed]] MscdexPlayRequest {
    uint8_t head[0x0E];
    uint32_t start; // 0Eh
    uint32_t count; // 12h sectors
};
static_assert(offsetof(MscdexPlayRequest, count) == 0x12);

class MscdexDevice final : public DOS_Device {
public:
    MscdexDevice() { SetName("MSCD001"); }
    bool Read(uint8_t* /*data*/, uint16_t& /*size*/) override { return false; }
    bool Write(const uint8_t* /*data*/, uint16_t& /*size*/) override { return false; }
    bool Seek(uint32_t& /*position*/, uint32_t /*origin*/) override { return false; }
    bool Close() override { return false; }
    uint16_t DeviceInfoWord() override { return 0xC880; }
    bool IoctlRead(LinearAddress buffer, uint16_t size, uint16_t& result) override
    {
        if (MSCDEX_IoctlInput(buffer, 0) != 0)
            return false;
        result = size;
        return true;
    }
    bool IoctlWrite(LinearAddress buffer, uint16_t size, uint16_t& result) override
    {
        if (MSCDEX_IoctlOutput(buffer, 0) != 0)
            return false;
        result = size;
        return true;
    }
};

} // namespace

void MSCDEX_ServeRequest(LinearAddress request)
{
    if (!mscdex_state)
        return;
    MscdexExtension& mscdex = *mscdex_state;
    const GuestRecordView header(request);
    const uint8_t subunit = header.Get(GUEST_FIELD(MscdexRequestHeader, subunit));
    const uint8_t command = header.Get(GUEST_FIELD(MscdexRequestHeader, command));
    const LinearAddress transfer
        = FarPtr16Linear(header.Get(GUEST_FIELD(MscdexRequestHeader, transfer)));
    const bool red_book = header.Get(GUEST_FIELD(MscdexRequestHeader, addressing)) != 0;
    uint8_t error = 0;
    switch (command) {
    case 0x03: // IOCTL input
        error = MSCDEX_IoctlInput(transfer, subunit);
        break;
    case 0x0C: // IOCTL output
        error = MSCDEX_IoctlOutput(transfer, subunit);
        break;
    case 0x80: // read long
    case 0x82: // read long prefetch
    {
        const bool raw = header.Get(GUEST_FIELD(MscdexRequestHeader, read_mode)) == 1;
        const uint32_t first = header.Get(GUEST_FIELD(MscdexRequestHeader, first));
        const uint16_t count = header.Get(GUEST_FIELD(MscdexRequestHeader, count));
        if (red_book)
            mscdex.CopySectorsFromMsf(subunit, raw, first, count, transfer);
        else
            mscdex.CopySectorsToGuest(subunit, raw, first, count, transfer);
        break;
    }
    case 0x84: // play audio
    {
        const uint32_t start = header.Get(GUEST_FIELD(MscdexPlayRequest, start));
        const uint32_t count = header.Get(GUEST_FIELD(MscdexPlayRequest, count));
        if (red_book)
            mscdex.PlayFromMsf(subunit, start, count);
        else
            mscdex.PlayFromSector(subunit, start, count);
        break;
    }
    case 0x85: // stop audio
        mscdex.HaltPlayback(subunit);
        break;
    case 0x88: // resume audio
        if (MscdexDriveInfo* drive = mscdex.Drive(subunit))
            mscdex.PlayFromSector(subunit, drive->audio_start, drive->audio_count);
        break;
    default:
        break;
    }
    header.Set(GUEST_FIELD(MscdexRequestHeader, status), mscdex.StatusWord(subunit, error));
}

void MSCDEX_Startup(Section* section)
{
    if (section)
        section->RegisterShutdown(MSCDEX_Shutdown);
    DOS_RegisterDevice(new MscdexDevice);
    mscdex_request_pointer = 0;
    DOS_InstallMultiplexHandler(MSCDEX_ServiceInt2F);
    delete mscdex_state;
    mscdex_state = new MscdexExtension;
}
