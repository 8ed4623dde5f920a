// Drivers in the guest's device chain, reached through request headers
// (MS-DOS Programmer's Reference, "Device Drivers"; RBIL int 21h AH=52h).
// A request is 13 bytes of header, plus a transfer address, a count and a
// start sector for reads, writes and IOCTL; the kernel calls the strategy
// entry with ES:BX at the request, then the interrupt entry, and reads the
// status word: bit 15 error (error code in the low byte), bit 8 done.
//
// Not emulated: the open and close requests (0Dh, 0Eh) of drivers whose
// attribute bit 11 asks for them, and the status requests (06h, 0Ah).
#include "dos/device_chain.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_tables.h"
#include "dos/guest_record.h"
#include "dos/list_of_lists.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

namespace {

constexpr uint16_t ATTR_CHARACTER = 0x8000;
constexpr uint16_t ATTR_IOCTL = 0x4000;
constexpr uint16_t ATTR_INFO_BITS = 0x001F; // standard input/output, NUL, clock, int 29h
constexpr uint16_t DEVINFO_DEVICE = 0x0080;

constexpr uint8_t CMD_IOCTL_INPUT = 0x03;
constexpr uint8_t CMD_INPUT = 0x04;
constexpr uint8_t CMD_OUTPUT = 0x08;
constexpr uint8_t CMD_IOCTL_OUTPUT = 0x0C;

constexpr size_t DEVICE_NAME_LENGTH = sizeof(DeviceHeaderLayout::name);

constexpr uint16_t STATUS_ERROR = 0x8000;
// Critical-error codes 0-0Fh of a driver are DOS errors 13h-22h.
constexpr uint16_t DEVICE_ERROR_BASE = 0x13;

constexpr uint16_t TRANSFER_BYTES = 512;
constexpr uint16_t SCRATCH_PARAGRAPHS = 2 + TRANSFER_BYTES / 16;
constexpr uint16_t TRANSFER_OFFSET = 0x20;

// The request header of the transfer commands.
struct [[gnu::packed]] RequestLayout {
    uint8_t length;
    uint8_t unit;
    uint8_t command;
    uint16_t status;
    uint8_t reserved[8];
    uint8_t media;
    uint32_t transfer; // far pointer
    uint16_t count;
    uint16_t start_sector;
};
static_assert(sizeof(RequestLayout) == 0x16);
static_assert(offsetof(RequestLayout, status) == 0x03 && offsetof(RequestLayout, media) == 0x0D);
static_assert(offsetof(RequestLayout, transfer) == 0x0E && offsetof(RequestLayout, count) == 0x12);

class GuestRequest : public GuestRecordView {
public:
    using GuestRecordView::GuestRecordView;
    void Place(uint8_t command, FarPtr16 transfer, uint16_t count) const
    {
        const RequestLayout request {
            sizeof(RequestLayout), 0, command, 0, {}, 0, transfer, count, 0};
        WriteBytes(0, &request, sizeof(request));
    }
    uint16_t Status() const { return Get(GUEST_FIELD(RequestLayout, status)); }
    uint16_t Count() const { return Get(GUEST_FIELD(RequestLayout, count)); }
};

class GuestDeviceHeader : public GuestRecordView {
public:
    explicit GuestDeviceHeader(FarPtr16 at)
        : GuestRecordView(FarPtr16Linear(at))
    {
    }
    uint16_t Attributes() const { return Get(GUEST_FIELD(DeviceHeaderLayout, attributes)); }
    uint16_t Strategy() const { return Get(GUEST_FIELD(DeviceHeaderLayout, strategy)); }
    uint16_t Interrupt() const { return Get(GUEST_FIELD(DeviceHeaderLayout, interrupt)); }
    // Whether the header names a character device `padded` (eight
    // characters, blank-padded).
    bool IsCharacterDevice(const char (&padded)[DEVICE_NAME_LENGTH]) const
    {
        if (!(Attributes() & ATTR_CHARACTER))
            return false;
        char name[DEVICE_NAME_LENGTH];
        ReadBytes(offsetof(DeviceHeaderLayout, name), name, sizeof(name));
        return std::memcmp(name, padded, sizeof(name)) == 0;
    }
};

// Request header and transfer buffer, taken from the kernel's table area on
// the first request after a kernel start.
uint16_t chain_scratch_segment = 0;

bool ScratchReady()
{
    return chain_scratch_segment != 0
        || DOS_TryAllocTableParagraphs(SCRATCH_PARAGRAPHS, chain_scratch_segment);
}

class device_Chained final : public DOS_Device {
public:
    device_Chained(FarPtr16 header, const std::string& name)
        : m_header(header)
    {
        SetName(name.c_str());
    }

    FarPtr16 Header() const { return m_header; }

    bool Read(uint8_t* data, uint16_t& size) override
    {
        return Transfer(CMD_INPUT, data, nullptr, size);
    }
    bool Write(const uint8_t* data, uint16_t& size) override
    {
        return Transfer(CMD_OUTPUT, nullptr, data, size);
    }
    bool Seek(uint32_t& position, uint32_t /*origin*/) override
    {
        position = 0;
        return true;
    }
    bool Close() override { return true; }
    // As DOS builds it for a character device: the header's high attribute
    // byte and its low five bits, with the device bit.
    uint16_t DeviceInfoWord() override
    {
        const uint16_t attributes = GuestDeviceHeader(m_header).Attributes();
        return uint16_t((attributes & 0xFF00) | DEVINFO_DEVICE | (attributes & ATTR_INFO_BITS));
    }
    bool IoctlRead(LinearAddress buffer, uint16_t size, uint16_t& result) override
    {
        return Ioctl(CMD_IOCTL_INPUT, buffer, size, result);
    }
    bool IoctlWrite(LinearAddress buffer, uint16_t size, uint16_t& result) override
    {
        return Ioctl(CMD_IOCTL_OUTPUT, buffer, size, result);
    }

private:
    // One request through the driver's two entries; false with the driver's
    // error recorded when it reports one.
    bool Request(uint8_t command, FarPtr16 transfer, uint16_t& count)
    {
        const GuestRequest request(DOS_Linear(chain_scratch_segment, 0));
        request.Place(command, transfer, count);
        const GuestDeviceHeader header(m_header);
        const uint16_t segment = FarPtr16Segment(m_header);
        const GuestRegisters saved = guest_registers;
        const uint16_t saved_es = segment_values[SEG_ES];
        const uint16_t saved_ds = segment_values[SEG_DS];
        for (const uint16_t entry : {header.Strategy(), header.Interrupt()}) {
            CPU_SetSegGeneral(SEG_ES, chain_scratch_segment);
            reg_bx = 0;
            CALLBACK_CallFar(segment, entry);
        }
        guest_registers = saved;
        CPU_SetSegGeneral(SEG_ES, saved_es);
        CPU_SetSegGeneral(SEG_DS, saved_ds);
        count = std::min(request.Count(), count);
        const uint16_t status = request.Status();
        if (status & STATUS_ERROR) {
            DOS_RecordError(DosError(DEVICE_ERROR_BASE + (status & 0x0F)));
            return false;
        }
        return true;
    }

    // Reads into `into` or writes from `from` through the transfer buffer, a
    // piece at a time; a piece the driver takes short ends the transfer.
    bool Transfer(uint8_t command, uint8_t* into, const uint8_t* from, uint16_t& size)
    {
        if (!ScratchReady()) {
            DOS_RecordError(DERR_ACCESS);
            return false;
        }
        const LinearAddress buffer = DOS_Linear(chain_scratch_segment, TRANSFER_OFFSET);
        const FarPtr16 transfer = FarPtr16Make(chain_scratch_segment, TRANSFER_OFFSET);
        uint16_t done = 0;
        while (done < size) {
            const uint16_t wanted = std::min<uint16_t>(TRANSFER_BYTES, uint16_t(size - done));
            uint16_t count = wanted;
            if (from)
                MEM_WriteFromHost(buffer, from + done, wanted);
            if (!Request(command, transfer, count))
                return false;
            if (into)
                MEM_ReadToHost(buffer, into + done, count);
            done = uint16_t(done + count);
            if (count < wanted)
                break;
        }
        size = done;
        return true;
    }

    // IOCTL data goes straight to or from the caller's buffer.
    bool Ioctl(uint8_t command, LinearAddress buffer, uint16_t size, uint16_t& result)
    {
        if (!(GuestDeviceHeader(m_header).Attributes() & ATTR_IOCTL) || !ScratchReady())
            return false;
        const FarPtr16 transfer = FarPtr16Make(uint16_t(buffer >> 4), uint16_t(buffer & 0x0F));
        result = size;
        return Request(command, transfer, result);
    }

    FarPtr16 m_header;
};

device_Chained* ChainedAt(uint8_t slot)
{
    return dynamic_cast<device_Chained*>(dos_char_devices[slot]);
}

// By slot, not by name: a kernel device may carry the same name.
void DropSlot(uint8_t slot)
{
    delete dos_char_devices[slot];
    dos_char_devices[slot] = nullptr;
}

} // namespace

FarPtr16 DOS_ScanDeviceChain(const std::string& name)
{
    FarPtr16 in_table[DOS_DEVICES] = {};
    for (uint8_t slot = 0; slot < DOS_DEVICES; ++slot)
        if (const device_Chained* device = ChainedAt(slot))
            in_table[slot] = device->Header();
    bool linked[DOS_DEVICES] = {};
    const bool named = !name.empty() && name.size() <= DEVICE_NAME_LENGTH;
    char padded[DEVICE_NAME_LENGTH];
    std::memset(padded, ' ', sizeof(padded));
    std::memcpy(padded, name.data(), std::min(name.size(), sizeof(padded)));

    FarPtr16 found = 0;
    dos_list_of_lists.FindDevice([&](FarPtr16 at) {
        for (uint8_t slot = 0; slot < DOS_DEVICES; ++slot)
            linked[slot] = linked[slot] || in_table[slot] == at;
        if (!found && named && GuestDeviceHeader(at).IsCharacterDevice(padded))
            found = at;
        return false; // the whole chain: every linked driver is to be seen
    });
    for (uint8_t slot = 0; slot < DOS_DEVICES; ++slot)
        if (in_table[slot] && !linked[slot])
            DropSlot(slot);
    return found;
}

uint8_t DOS_ChainDeviceSlot(FarPtr16 header, const std::string& name)
{
    if (!header)
        return DOS_NO_DEVICE;
    bool free_slot = false;
    for (uint8_t slot = 0; slot < DOS_DEVICES; ++slot) {
        device_Chained* device = ChainedAt(slot);
        if (device && device->Header() == header && device->NameEquals(name.c_str()))
            return slot;
        free_slot = free_slot || !dos_char_devices[slot];
    }
    if (!free_slot)
        return DOS_NO_DEVICE;
    auto* device = new device_Chained(header, name);
    DOS_RegisterDevice(device);
    return device->device_index;
}

void DOS_ForgetChainDevices()
{
    for (uint8_t slot = 0; slot < DOS_DEVICES; ++slot)
        if (ChainedAt(slot))
            DropSlot(slot);
    chain_scratch_segment = 0;
}
