// A file of an ISO 9660 disc: read-only bytes of the image, fetched a 2048-byte
// sector at a time into the file's own buffer.
#include <algorithm>
#include <cstring>
#include <utility>

#include "dos/cdrom/cdrom_image.h"
#include "dos/drives/iso_drive.h"

isoFile::isoFile(std::shared_ptr<CDROM_Interface_Image> image, const char* name,
    const FileStatBlock& stat, uint64_t start)
    : m_image(std::move(image))
    , m_start(start)
    , m_position(start)
    , m_end(start + stat.size)
{
    SetName(name);
    time = stat.time;
    date = stat.date;
    attributes = stat.attributes;
    is_open = true;
    open_flags = 0;
    drive_index = DOS_NO_DRIVE;
}

bool isoFile::Read(uint8_t* data, uint16_t& size)
{
    const uint32_t wanted = uint32_t(std::min<uint64_t>(size, m_end - m_position));
    uint32_t copied = 0;
    while (copied < wanted) {
        const int64_t sector = int64_t(m_position / ISO_SECTOR_SIZE);
        const uint32_t offset = uint32_t(m_position % ISO_SECTOR_SIZE);
        if (sector != m_buffered) {
            // A sector beyond the image's end makes the read short.
            if (sector > int64_t(UINT32_MAX) || !m_image
                || !m_image->FetchSector(m_buffer, false, uint32_t(sector))) {
                m_buffered = -1;
                break;
            }
            m_buffered = sector;
        }
        const uint32_t part = std::min(wanted - copied, ISO_SECTOR_SIZE - offset);
        std::memcpy(data + copied, m_buffer + offset, part);
        copied += part;
        m_position += part;
    }
    size = uint16_t(copied);
    return true;
}

bool isoFile::Write(const uint8_t* /*data*/, uint16_t& /*size*/)
{
    return false;
}

bool isoFile::Seek(uint32_t& position, uint32_t origin)
{
    const int64_t offset = int32_t(position);
    int64_t target = 0;
    switch (origin) {
    case DOS_SEEK_SET:
        target = int64_t(m_start) + offset;
        break;
    case DOS_SEEK_CUR:
        target = int64_t(m_position) + offset;
        break;
    case DOS_SEEK_END:
        target = int64_t(m_end) + offset;
        break;
    default:
        return false;
    }
    // Outside the file (before its start too) is its end.
    if (target < int64_t(m_start) || target > int64_t(m_end))
        target = int64_t(m_end);
    m_position = uint64_t(target);
    position = uint32_t(m_position - m_start);
    return true;
}

bool isoFile::Close()
{
    if (ref_count == 1)
        is_open = false;
    return true;
}

uint16_t isoFile::DeviceInfoWord()
{
    return 0x40;
}
