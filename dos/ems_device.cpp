// The EMMXXXX0 device and the import record that protected-mode environments
// read from it to take over the expanded memory manager's page frame.
#include "dos/ems_device.h"

#include <cstddef>

#include "dos/dos_tables.h"
#include "dos/ems.h"
#include "dos/guest_record.h"
#include "machine/memory.h"

namespace {

constexpr uint16_t IMPORT_RECORD_PARAGRAPHS = 32;
constexpr uint32_t LOW_REGIONS = 56; // the 16 KB regions 0000h-DFFFh

// The record's layout; the 24 bytes of the regions F000h-FFFFh stay as the
// paragraphs hold them.
struct [[gnu::packed]] EmsImportLayout {
    uint16_t format;   // 0004h
    uint16_t size;     // 019Dh
    uint16_t version;  // 0001h
    uint32_t reserved; // 0
    uint8_t low_regions[56 * 6];
    uint8_t frame_pages[4 * 6];
    uint8_t high_regions[24];
    uint8_t marker; // 74h
    uint8_t zero1;  // 00h
    uint8_t one;    // 01h
    uint16_t zero2;
    uint32_t zero3;
    uint32_t zero4;
    uint16_t system_64k_units; // the system handle's size in 64 KB units
    uint32_t system_address;   // linear address of its memory
};
static_assert(offsetof(EmsImportLayout, low_regions) == 0x00A);
static_assert(offsetof(EmsImportLayout, frame_pages) == 0x15A);
static_assert(offsetof(EmsImportLayout, marker) == 0x18A);
static_assert(offsetof(EmsImportLayout, system_64k_units) == 0x197);
static_assert(offsetof(EmsImportLayout, system_address) == 0x199);
static_assert(sizeof(EmsImportLayout) == 0x19D);

void WriteEntry(const GuestRecordView& record, uint32_t offset, uint8_t a, uint8_t b, uint16_t c,
    uint8_t d, uint8_t e)
{
    const uint8_t entry[6] = {a, b, uint8_t(c), uint8_t(c >> 8), d, e};
    record.WriteBytes(offset, entry, sizeof(entry));
}

// Builds the record and answers its linear address.
LinearAddress BuildImportRecord()
{
    const GuestRecordView record(
        DOS_Linear(DOS_KeptTableParagraphs(ems_import_segment, IMPORT_RECORD_PARAGRAPHS), 0));
    record.Set(GUEST_FIELD(EmsImportLayout, format), 0x0004);
    record.Set(GUEST_FIELD(EmsImportLayout, size), 0x019D);
    record.Set(GUEST_FIELD(EmsImportLayout, version), 0x0001);
    record.Set(GUEST_FIELD(EmsImportLayout, reserved), 0);
    for (uint32_t region = 0; region < LOW_REGIONS; ++region)
        WriteEntry(record, offsetof(EmsImportLayout, low_regions) + 6 * region, 0x00, 0xFF, 0xFFFF,
            0xFF, 0xAA);
    for (uint32_t page = 0; page < EMS_FRAME_PAGES; ++page)
        WriteEntry(record, offsetof(EmsImportLayout, frame_pages) + 6 * page, 0x03, 0xFF, 0x7FFF,
            uint8_t(page), 0x00);
    record.Set(GUEST_FIELD(EmsImportLayout, marker), 0x74);
    record.Set(GUEST_FIELD(EmsImportLayout, zero1), 0x00);
    record.Set(GUEST_FIELD(EmsImportLayout, one), 0x01);
    record.Set(GUEST_FIELD(EmsImportLayout, zero2), 0);
    record.Set(GUEST_FIELD(EmsImportLayout, zero3), 0);
    record.Set(GUEST_FIELD(EmsImportLayout, zero4), 0);
    const EmsHandleRecord& system = ems_handle_records[0];
    const bool allocated = system.pages != EMS_NOT_ALLOCATED && system.chain > 0;
    record.Set(GUEST_FIELD(EmsImportLayout, system_64k_units),
        allocated ? uint16_t((system.pages + 3) / 4) : 1);
    record.Set(GUEST_FIELD(EmsImportLayout, system_address),
        allocated ? uint32_t(system.chain) * MEM_PAGE_SIZE : 0x110000);
    return record.Base();
}

} // namespace

device_EMM::device_EMM(bool import_record_offered)
    : m_import_record_offered(import_record_offered)
{
    SetName("EMMXXXX0");
}

bool device_EMM::Read(uint8_t* /*data*/, uint16_t& /*size*/)
{
    return false;
}

bool device_EMM::Write(const uint8_t* /*data*/, uint16_t& /*size*/)
{
    return false;
}

bool device_EMM::Seek(uint32_t& /*position*/, uint32_t /*origin*/)
{
    return false;
}

bool device_EMM::Close()
{
    return false;
}

uint16_t device_EMM::DeviceInfoWord()
{
    return 0xC0C0; // a character device that takes IOCTL control strings
}

bool device_EMM::IoctlRead(LinearAddress buffer, uint16_t size, uint16_t& result)
{
    switch (MEM_ReadByte(buffer)) {
    case 0x00:
        if (size != 6)
            return false;
        MEM_WriteWord(buffer, 0x0023);
        MEM_WriteDword(buffer + 2, 0);
        result = 6;
        return true;
    case 0x01:
        if (size != 6 || !m_import_record_offered)
            return false;
        MEM_WriteDword(buffer, BuildImportRecord());
        MEM_WriteWord(buffer + 4, 0x0001);
        result = 6;
        return true;
    case 0x02:
        if (size != 2 || !m_import_record_offered)
            return false;
        MEM_WriteByte(buffer, 0x04);
        MEM_WriteByte(buffer + 1, 0x00);
        result = 2;
        return true;
    default:
        return false;
    }
}

bool device_EMM::IoctlWrite(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/)
{
    return true;
}
