// dos/ems_device.h -- "EMMXXXX0", the character device by which memory
// managers and operating environments find the expanded memory manager and
// read its import record through IOCTL.
#pragma once

#include <cstdint>

#include "dos/dos_devices.h"

// The import record's paragraphs, reserved on the first request for it and
// kept across restarts of the driver; 0 until then.
extern uint16_t ems_import_segment;
// The two paragraphs of the int 67h stub and the driver name, kept from the
// first start-up on.
extern uint16_t ems_stub_segment;

class device_EMM final : public DOS_Device {
public:
    explicit device_EMM(bool import_record_offered);

    bool Read(uint8_t* data, uint16_t& size) override;
    bool Write(const uint8_t* data, uint16_t& size) override;
    bool Seek(uint32_t& position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override;
    // The first buffer byte selects the request: 00h the driver's version
    // word, 01h the import record's address, 02h the record's version.
    bool IoctlRead(LinearAddress buffer, uint16_t size, uint16_t& result) override;
    bool IoctlWrite(LinearAddress buffer, uint16_t size, uint16_t& result) override;

private:
    bool m_import_record_offered;
};
