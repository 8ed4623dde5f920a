/*
 * Reads and writes the fields of a normal or extended file control block in guest memory. The
 * constructor and Clear point m_base at the normal part, where the field accessors work, while
 * m_start keeps the true beginning for reaching the extended header. Field values are not cached,
 * so a load sees what the program last wrote.
 */
#include "dos/fcb.h"

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_file.h"

namespace {
constexpr uint16_t FCB_DEFAULT_RECORD_SIZE = 128;
}

GuestFcb::GuestFcb(uint16_t segment, uint16_t offset, bool allow_extended)
    : GuestRecordView(DOS_Linear(segment, offset))
    , m_start(DOS_Linear(segment, offset))
{
    if (allow_extended && MEM_ReadByte(m_start) == FCB_EXTENDED_FLAG) {
        m_extended = true;
        m_base = m_start + sizeof(ExtendedFcbHeader);
    }
}

void GuestFcb::Clear(bool extended)
{
    m_extended = extended;
    // Fill and SetByteAt count from m_base, so it must return to the start first; a view of an
    // extended FCB would otherwise clear seven bytes too far on.
    m_base = m_start;
    if (extended) {
        Fill(0, 0, FCB_EXTENDED_SIZE);
        SetByteAt(0, FCB_EXTENDED_FLAG);
        m_base = m_start + sizeof(ExtendedFcbHeader);
    } else {
        // The 33 bytes end just before random_record at 21h, which a program need not provide and
        // which stays untouched.
        Fill(0, 0, FCB_NORMAL_SIZE);
    }
}

void GuestFcb::StoreName(uint8_t drive, const char* name, const char* extension) const
{
    Set(GUEST_FIELD(FcbLayout, drive), drive);
    WriteBytes(offsetof(FcbLayout, name), name, sizeof(FcbLayout::name));
    WriteBytes(offsetof(FcbLayout, extension), extension, sizeof(FcbLayout::extension));
}

void GuestFcb::StoreSizeDateTime(uint32_t size, uint16_t date, uint16_t time) const
{
    Set(GUEST_FIELD(FcbLayout, file_size), size);
    Set(GUEST_FIELD(FcbLayout, date), date);
    Set(GUEST_FIELD(FcbLayout, time), time);
}

void GuestFcb::LoadSizeDateTime(uint32_t& size, uint16_t& date, uint16_t& time) const
{
    size = Get(GUEST_FIELD(FcbLayout, file_size));
    date = Get(GUEST_FIELD(FcbLayout, date));
    time = Get(GUEST_FIELD(FcbLayout, time));
}

void GuestFcb::StorePosition(uint16_t block, uint8_t record) const
{
    Set(GUEST_FIELD(FcbLayout, current_block), block);
    Set(GUEST_FIELD(FcbLayout, current_record), record);
}

void GuestFcb::LoadPosition(uint16_t& block, uint8_t& record) const
{
    block = Get(GUEST_FIELD(FcbLayout, current_block));
    record = Get(GUEST_FIELD(FcbLayout, current_record));
}

void GuestFcb::StoreHandleAndRecordSize(uint8_t index, uint16_t record_size) const
{
    Set(GUEST_FIELD(FcbLayout, file_index), index);
    Set(GUEST_FIELD(FcbLayout, record_size), record_size);
}

void GuestFcb::LoadHandleAndRecordSize(uint8_t& index, uint16_t& record_size) const
{
    index = Get(GUEST_FIELD(FcbLayout, file_index));
    record_size = Get(GUEST_FIELD(FcbLayout, record_size));
}

void GuestFcb::ResetBlockAndRecordSize() const
{
    Set(GUEST_FIELD(FcbLayout, current_block), uint16_t(0));
    Set(GUEST_FIELD(FcbLayout, record_size), uint16_t(0));
}

bool GuestFcb::LooksValid() const
{
    return ByteAt(offsetof(FcbLayout, name)) != 0 || Get(GUEST_FIELD(FcbLayout, file_index)) != 0;
}

uint8_t GuestFcb::TakeHandle() const
{
    const uint8_t index = Get(GUEST_FIELD(FcbLayout, file_index));
    Set(GUEST_FIELD(FcbLayout, file_index), uint8_t(0xFF));
    return index;
}

uint8_t GuestFcb::DriveIndex() const
{
    const uint8_t drive = Get(GUEST_FIELD(FcbLayout, drive));
    // A drive byte of 3 gives 2, which is C:.
    return drive == 0 ? dos_state.current_drive : uint8_t(drive - 1);
}

void GuestFcb::MarkOpened(uint8_t index) const
{
    // A drive byte of 0 is replaced by the actual drive, so a later change of the default drive
    // does not redirect the open FCB.
    Set(GUEST_FIELD(FcbLayout, drive), uint8_t(DriveIndex() + 1));
    Set(GUEST_FIELD(FcbLayout, file_index), index);
    Set(GUEST_FIELD(FcbLayout, current_block), uint16_t(0));
    Set(GUEST_FIELD(FcbLayout, record_size), FCB_DEFAULT_RECORD_SIZE);
    DOS_File* file = index < DOS_OPEN_FILES ? dos_open_files[index] : nullptr;
    // With no open file behind the index, the size, date and time fields keep their contents.
    if (!file)
        return;
    uint32_t size = 0;
    // Seek returns the new position through its argument, so seeking 0 bytes from the end yields
    // the file size. The second seek puts the file back at its start.
    file->Seek(size, DOS_SEEK_END);
    uint32_t start = 0;
    file->Seek(start, DOS_SEEK_SET);
    StoreSizeDateTime(size, file->date, file->time);
}

void GuestFcb::ComposeFileName(char name[FCB_FILENAME_SIZE]) const
{
    name[0] = char('A' + DriveIndex());
    name[1] = ':';
    // Padding blanks are kept, so the dot is always at index 10: READ.ME on drive C: becomes
    // "C:READ    .ME ".
    ReadBytes(offsetof(FcbLayout, name), name + 2, 8);
    name[10] = '.';
    ReadBytes(offsetof(FcbLayout, extension), name + 11, 3);
    name[14] = 0;
}

uint8_t GuestFcb::LoadAttribute() const
{
    // The attribute byte lies in front of m_base, so it is addressed from m_start.
    return m_extended ? MEM_ReadByte(m_start + offsetof(ExtendedFcbHeader, attribute)) : 0;
}

void GuestFcb::StoreAttribute(uint8_t attribute) const
{
    if (m_extended)
        MEM_WriteByte(m_start + offsetof(ExtendedFcbHeader, attribute), attribute);
}

// This uses the directory entry layout, which shares only the drive, name and extension offsets
// with FcbLayout. StoreName therefore suits both forms, but StoreSizeDateTime does not.
void GuestFcb::StoreDirEntryFields(
    uint32_t size, uint16_t date, uint16_t time, uint8_t attributes) const
{
    Set(GUEST_FIELD(FcbDirEntryLayout, attributes), attributes);
    Set(GUEST_FIELD(FcbDirEntryLayout, time), time);
    Set(GUEST_FIELD(FcbDirEntryLayout, date), date);
    Set(GUEST_FIELD(FcbDirEntryLayout, size), size);
}
