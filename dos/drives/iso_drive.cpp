// The ISO 9660 drive: volume descriptors, directory records and their walks,
// and the drive operations. The on-disc layout is that of ECMA-119 (ISO 9660)
// and of the High Sierra proposal before it, which puts the flags byte one
// place earlier and the descriptor's type byte at 8.
#include "dos/drives/iso_drive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/string_util.h"
#include "dos/cdrom/cdrom_image.h"
#include "dos/cdrom/mscdex.h"
#include "dos/dos.h"
#include "dos/dta.h"

namespace {

// Serves DOS file calls from a CD image, read-only. Construction attaches the image to the CD-ROM
// extension, then parses the volume descriptor into the root record, and path lookups fail until
// that has succeeded. A lookup walks from the root one path component at a time, listing each
// directory through an iterator slot whose sectors come from a small cache. Searches use the same
// iterators but keep theirs between calls, with the slot number stored in the guest's DTA. Opened
// files take the image and a byte offset and no longer need the drive.
constexpr uint32_t VOLUME_DESCRIPTOR_SECTOR = 16;
constexpr uint32_t ISO_ROOT_RECORD = 156;
constexpr uint32_t HIGH_SIERRA_ROOT_RECORD = 180;
constexpr uint32_t RECORD_NAME = 33; // the identifier follows its length byte at 32
constexpr uint32_t MAX_PATH = 255;
// Parsed names have at most 12 characters (8, a dot, 3), so this limit takes in the whole name and
// its terminator. A longer component therefore never matches by its beginning alone.
constexpr uint32_t NAME_COMPARE = 37;
constexpr uint32_t ACCESS_MODE_MASK = 0x0F;
constexpr uint16_t FILE_ATTRIBUTES = DOS_ATTR_READ_ONLY | DOS_ATTR_ARCHIVE;

// Numbers on the disc are stored in both byte orders, little-endian half first, and only that half
// is read. The casts come before the shifts so that a top byte of 0x80 or more does not shift into
// an int's sign bit.
uint32_t Le32(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16
        | uint32_t(data[3]) << 24;
}

// Shared by the calls that would change the disc: it records the DOS error and returns the false
// they pass on.
bool Refuse()
{
    DOS_RecordError(DERR_ACCESS);
    return false;
}

// DOS 8.3: the part after the first dot cut to three characters, the name
// before it to eight; without a dot the whole name to eight.
void CutTo83(char* name)
{
    char* dot = std::strchr(name, '.');
    if (!dot) {
        if (std::strlen(name) > 8)
            name[8] = 0;
        return;
    }
    // The extension is cut first, so the move below carries at most four characters and the
    // terminator. "LONGFILENAME.TEXT" becomes "LONGFILENAME.TEX", then "LONGFILE.TEX".
    if (std::strlen(dot) > 4)
        dot[4] = 0;
    const size_t base = size_t(dot - name);
    if (base > 8)
        std::memmove(name + 8, dot, std::strlen(dot) + 1);
}

} // namespace

// Packs years since 1980 from bit 9, the month from bit 5 and the day from bit 0. 15 June 1995 is
// recorded as 95, 6, 15 and gives 15 << 9 | 6 << 5 | 15 = 0x1ECF.
uint16_t IsoDirRecord::DosDate() const
{
    // Dates before 1980 have no DOS form; they show as 1980.
    const uint32_t years = recorded[0] >= 80 ? recorded[0] - 80u : 0u;
    return uint16_t((years & 0x7F) << 9 | (recorded[1] & 0x0F) << 5 | (recorded[2] & 0x1F));
}

uint16_t IsoDirRecord::DosTime() const
{
    // DOS counts seconds in twos, so an odd second is rounded down: 13:45:31 gives 13 << 11 | 45
    // << 5 | 15 = 0x6DAF.
    return uint16_t(
        (recorded[3] & 0x1F) << 11 | (recorded[4] & 0x3F) << 5 | ((recorded[5] / 2) & 0x1F));
}

// The caller must offer at least one byte, since the length byte is read before `available` is
// tested. After a -1 the record may be partly filled and must not be used.
int ISO_ParseDirRecord(IsoDirRecord& record, const uint8_t* data, uint32_t available, bool iso)
{
    record = IsoDirRecord {};
    const uint32_t length = data[0];
    // This test has to come first: it guarantees that the fixed fields up to the name length at 32
    // lie inside the sector.
    if (length < RECORD_NAME || length > available)
        return -1;
    const uint32_t name_length = data[32];
    // Extended attributes, interleaving and a name that runs past the record
    // are not read.
    if (data[1] != 0 || data[26] != 0 || data[27] != 0 || 32 + name_length >= length)
        return -1;
    record.length = uint8_t(length);
    record.extent = Le32(data + 2);
    record.data_length = Le32(data + 10);
    // Six bytes, 18 to 23. High Sierra's flags follow directly at 24, while ISO 9660 has one more
    // date byte before its flags at 25.
    std::memcpy(record.recorded, data + 18, sizeof(record.recorded));
    record.flags = data[iso ? 25 : 24];
    const uint8_t* name = data + RECORD_NAME;
    // A directory's own record and its parent's carry the one-byte identifiers 0 and 1. They are
    // named here and returned early, because CutTo83 would take their leading dot for the start of
    // an extension.
    if (record.IsDirectory() && name_length == 1 && (name[0] == 0 || name[0] == 1)) {
        std::strcpy(record.name, name[0] == 0 ? "." : "..");
        return int(length);
    }
    if (name_length > ISO_MAX_NAME)
        return -1;
    std::memcpy(record.name, name, name_length);
    record.name[name_length] = 0;
    // File identifiers end in a version, and one without an extension still has its dot:
    // "README.;1" becomes "README." and then "README". Directory names are left as they are.
    if (!record.IsDirectory()) {
        if (char* version = std::strchr(record.name, ';'))
            *version = 0;
        const size_t end = std::strlen(record.name);
        if (end > 0 && record.name[end - 1] == '.')
            record.name[end - 1] = 0;
    }
    CutTo83(record.name);
    return int(length);
}

isoDrive::isoDrive(char letter, const char* image_path, uint8_t media_id, int& error)
    : m_iterators(ISO_DIR_ITERATORS)
    , m_cache(new CachedSector[ISO_SECTOR_CACHE])
    , m_media_id(media_id)
    , m_letter(letter)
{
    for (uint32_t i = 0; i < ISO_SECTOR_CACHE; ++i)
        m_cache[i].valid = false;
    // The path must be in place before AttachImage, which opens the image from this member.
    std::snprintf(m_image_path, sizeof(m_image_path), "%s", image_path);
    error = AttachImage();
    if (error != MSCDEX_ATTACHED)
        return;
    if (ReadVolumeDescriptor()) {
        Describe();
        std::string label;
        const uint8_t subunit = MSCDEX_SubunitOfLetter(m_letter);
        // The label is asked of the extension by subunit, so this works only once the letter has
        // been attached.
        if (!MSCDEX_ReadVolumeLabel(subunit, label))
            label.clear();
        DOS_FormatVolumeLabel(label.c_str(), m_label, true);
    } else if (m_image && m_image->ContainsDataTrack()) {
        error = ISO_ERROR_NO_FILE_SYSTEM;
    } else {
        // Audio tracks only: no files, and the label a CD player shows.
        Describe();
        DOS_FormatVolumeLabel("Audio_CD", m_label, true);
    }
}

isoDrive::~isoDrive() = default;

void isoDrive::Describe()
{
    const std::string text = std::string("isoDrive ") + m_image_path;
    std::snprintf(info_text, sizeof(info_text), "%s", text.c_str());
}

int isoDrive::AttachImage()
{
    uint8_t subunit = MSCDEX_SubunitOfLetter(m_letter);
    if (subunit == MSCDEX_NO_SUBUNIT) {
        const int result = MSCDEX_AttachDrive(m_letter, m_image_path, subunit);
        if (result == MSCDEX_ATTACHED)
            m_image
                = std::dynamic_pointer_cast<CDROM_Interface_Image>(MSCDEX_InterfaceOf(m_letter));
        // The extension's attach succeeded here, yet the drive can read sectors only through an
        // image interface.
        if (result == MSCDEX_ATTACHED && !m_image)
            return MSCDEX_CANNOT_OPEN; // the extension took the path as something else
        return result;
    }
    // Another disc for a letter the extension serves already: the image
    // takes the subunit's place, the old one comes back when this fails.
    CDROM_Interface_Image* previous = CDROM_Interface_Image::subunit_images[subunit];
    auto image = std::make_shared<CDROM_Interface_Image>(subunit);
    if (!image->OpenDevice(m_image_path, -1)) {
        // The new image is destroyed before the old pointer goes back, so that nothing its
        // destructor does to the slot can outlast the restore. m_image is still untouched at this
        // point.
        image.reset();
        CDROM_Interface_Image::subunit_images[subunit] = previous;
        return MSCDEX_CANNOT_OPEN;
    }
    m_image = image;
    MSCDEX_SwapInterface(image, subunit);
    return MSCDEX_ATTACHED;
}

void isoDrive::SwapIn()
{
    // The letter may have lost its subunit, or the drive may never have got an image; then the
    // attach is run anew. Otherwise the same image returns, and the cached sectors still belong to
    // it.
    const uint8_t subunit = MSCDEX_SubunitOfLetter(m_letter);
    if (subunit == MSCDEX_NO_SUBUNIT || !m_image) {
        AttachImage();
        return;
    }
    MSCDEX_SwapInterface(m_image, subunit);
}

// The cache is direct-mapped: sectors 16 and 116 both use slot 16 and displace each other. The
// pointer leads into the slot, so it holds only until another sector of that slot is read.
const uint8_t* isoDrive::ReadSector(uint32_t sector)
{
    CachedSector& entry = m_cache[sector % ISO_SECTOR_CACHE];
    if (entry.valid && entry.sector == sector)
        return entry.data;
    // Cleared before the fetch, which may overwrite the buffer and then fail; the old sector
    // number must not vouch for those bytes.
    entry.valid = false;
    if (!m_image || !m_image->FetchSector(entry.data, false, sector))
        return nullptr;
    entry.valid = true;
    entry.sector = sector;
    return entry.data;
}

bool isoDrive::ReadVolumeDescriptor()
{
    m_root = IsoDirRecord {};
    const uint8_t* data = ReadSector(VOLUME_DESCRIPTOR_SECTOR);
    if (!data)
        return false;
    uint32_t root = 0;
    if (data[0] == 1 && std::memcmp(data + 1, "CD001", 5) == 0 && data[6] == 1) {
        m_iso = true;
        root = ISO_ROOT_RECORD;
    } else if (data[8] == 1 && std::memcmp(data + 9, "CDROM", 5) == 0 && data[14] == 1) {
        m_iso = false;
        root = HIGH_SIERRA_ROOT_RECORD;
    } else {
        return false;
    }
    // The root record is parsed like any other, with the rest of the sector as its limit: 2048 -
    // 156 = 1892 bytes for ISO 9660.
    if (ISO_ParseDirRecord(m_root, data + root, ISO_SECTOR_SIZE - root, m_iso) <= 0
        || !m_root.IsDirectory())
        return false;
    // Set last, since ResolveRecord takes this flag as the promise that m_root is a usable
    // directory.
    m_data_disc = true;
    return true;
}

// Slots are handed out in a ring and reused even when still valid, so a search left unfinished
// eventually loses its slot to a later one.
int isoDrive::OpenDirIterator(const IsoDirRecord& record)
{
    const int index = m_next_iterator;
    m_next_iterator = (m_next_iterator + 1) % int(ISO_DIR_ITERATORS);
    DirIterator& it = m_iterators[size_t(index)];
    it = DirIterator {};
    it.valid = true;
    it.sector = record.extent;
    // Rounded up to whole sectors: 2049 bytes make 2, with 1 remaining after the first. The sum is
    // done in 64 bits because a length near 4 GiB would wrap in 32.
    it.sectors = uint32_t((uint64_t(record.data_length) + ISO_SECTOR_SIZE - 1) / ISO_SECTOR_SIZE);
    it.remaining = it.sectors ? it.sectors - 1 : 0;
    return index;
}

void isoDrive::CloseDirIterator(int index)
{
    if (index < 0 || index >= int(ISO_DIR_ITERATORS))
        return;
    m_iterators[size_t(index)].valid = false;
    // Closing the slot opened last gives it back at once, so path lookups do not use up the ring
    // that pending searches depend on. With slot 5 just opened the next is 6, and closing 5 makes
    // it 5 again.
    if ((index + 1) % int(ISO_DIR_ITERATORS) == m_next_iterator)
        m_next_iterator = index;
}

bool isoDrive::NextDirRecord(int index, IsoDirRecord& record)
{
    if (index < 0 || index >= int(ISO_DIR_ITERATORS))
        return false;
    DirIterator& it = m_iterators[size_t(index)];
    if (!it.valid || it.sectors == 0)
        return false;
    const uint8_t* data = ReadSector(it.sector);
    if (!data)
        return false;
    // A length byte of 0 (or the sector's end) means the directory goes on
    // at the start of its next sector.
    while (it.position >= ISO_SECTOR_SIZE || data[it.position] == 0) {
        if (it.remaining == 0)
            return false;
        --it.remaining;
        ++it.sector;
        it.position = 0;
        data = ReadSector(it.sector);
        if (!data)
            return false;
    }
    const int length
        = ISO_ParseDirRecord(record, data + it.position, ISO_SECTOR_SIZE - it.position, m_iso);
    if (length <= 0) {
        // A record that does not fit its sector or cannot be read ends the
        // listing for good.
        it.remaining = 0;
        it.position = ISO_SECTOR_SIZE;
        return false;
    }
    it.position += uint32_t(length);
    return true;
}

// An empty path gives the root. On false the record may hold the last folder reached, so callers
// must look at the result first.
bool isoDrive::ResolveRecord(IsoDirRecord& record, const char* path)
{
    if (!m_data_disc)
        return false;
    record = m_root;
    char copy[MAX_PATH + 1];
    std::snprintf(copy, sizeof(copy), "%s", path);
    for (char* c = copy; *c; ++c) {
        if (*c == '\\')
            *c = '/';
    }
    char* rest = copy;
    while (*rest) {
        char* component = rest;
        char* slash = std::strchr(rest, '/');
        if (slash) {
            *slash = 0;
            rest = slash + 1;
        } else {
            rest += std::strlen(rest);
        }
        // Leading and doubled slashes give empty components. Skipping them also keeps `length - 1`
        // below from wrapping.
        if (!*component)
            continue;
        if (!record.IsDirectory())
            return false;
        const size_t length = std::strlen(component);
        // The parser drops a file name's trailing dot, so the one in "README." has to go as well
        // for the two to match.
        if (component[length - 1] == '.')
            component[length - 1] = 0;
        const int it = OpenDirIterator(record);
        IsoDirRecord entry;
        bool found = false;
        while (NextDirRecord(it, entry)) {
            // The component is compared as given and not cut to 8.3, so callers must use the short
            // name the drive shows.
            if (!entry.IsAssociated() && strncasecmp(entry.name, component, NAME_COMPARE) == 0) {
                found = true;
                break;
            }
        }
        CloseDirIterator(it);
        if (!found)
            return false;
        record = entry;
    }
    return true;
}

bool isoDrive::OpenFile(DOS_File*& file, const char* name, uint32_t open_mode)
{
    // Only a write-only open is refused. A read/write open succeeds, and isoFile::Write turns down
    // the writes themselves.
    if ((open_mode & ACCESS_MODE_MASK) == DOS_OPEN_WRITE)
        return Refuse();
    IsoDirRecord record;
    if (!ResolveRecord(record, name) || record.IsDirectory())
        return false;
    FileStatBlock stat;
    stat.size = record.data_length;
    stat.attributes = FILE_ATTRIBUTES;
    stat.date = record.DosDate();
    stat.time = record.DosTime();
    // The product needs 64 bits: from extent 2097152 on, the byte offset reaches 4 GiB.
    file = new isoFile(m_image, name, stat, uint64_t(record.extent) * ISO_SECTOR_SIZE);
    file->open_flags = open_mode;
    return true;
}

bool isoDrive::CreateNewFile(DOS_File*& /*file*/, const char* /*name*/, uint16_t /*attributes*/)
{
    return Refuse();
}

bool isoDrive::RemoveFile(const char* /*name*/)
{
    return Refuse();
}

bool isoDrive::DeleteDir(const char* /*dir*/)
{
    return Refuse();
}

bool isoDrive::CreateDir(const char* /*dir*/)
{
    return Refuse();
}

bool isoDrive::RenameEntry(const char* /*old_name*/, const char* /*new_name*/)
{
    return Refuse();
}

bool isoDrive::IsDirectory(const char* dir)
{
    IsoDirRecord record;
    return ResolveRecord(record, dir) && record.IsDirectory();
}

bool isoDrive::SearchFirst(const char* dir, const GuestDta& dta, bool fcb_search)
{
    IsoDirRecord record;
    if (!ResolveRecord(record, dir)) {
        DOS_RecordError(DERR_NO_PATH);
        return false;
    }
    // The iterator is opened even when the label is the first result, so that the SearchNext after
    // it starts at the directory's first record.
    const int it = OpenDirIterator(record);
    m_iterators[size_t(it)].root = *dir == 0;
    dta.SetSearchStateWord(0, uint16_t(it));
    uint8_t mask = 0;
    char pattern[DTA_NAME_SIZE];
    dta.ReadSearchParameters(mask, pattern);
    // A search for the label alone gets it whatever the folder and pattern. With other bits in the
    // mask the label appears only in the root, for a search that is not by FCB, and when it
    // matches.
    if (mask == DOS_ATTR_VOLUME
        || ((mask & DOS_ATTR_VOLUME) && *dir == 0 && !fcb_search
            && DOS_MatchWildcard(m_label, pattern))) {
        dta.StoreResult(m_label, 0, 0, 0, DOS_ATTR_VOLUME);
        return true;
    }
    return SearchNext(dta);
}

bool isoDrive::SearchNext(const GuestDta& dta)
{
    uint8_t mask = 0;
    char pattern[DTA_NAME_SIZE];
    dta.ReadSearchParameters(mask, pattern);
    const int it = dta.SearchStateWord(0);
    // The slot number comes back from guest memory, so it is checked against the table before use.
    // A finished search has an invalid slot and ends in the same error.
    if (it < int(ISO_DIR_ITERATORS) && m_iterators[size_t(it)].valid) {
        const bool root = m_iterators[size_t(it)].root;
        const DOS_Wildcard wildcard(pattern);
        IsoDirRecord record;
        while (NextDirRecord(it, record)) {
            // A DOS root directory lists no "." or "..", but the disc's root has both records.
            if (record.IsAssociated() || (root && record.name[0] == '.')
                || !wildcard.Matches(record.name))
                continue;
            uint8_t attributes = record.IsDirectory() ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
            if (record.IsHidden())
                attributes |= DOS_ATTR_HIDDEN;
            // Hidden entries and directories are returned only when the mask asks for them; plain
            // files need no bit.
            if ((attributes & DOS_ATTR_HIDDEN && !(mask & DOS_ATTR_HIDDEN))
                || (attributes & DOS_ATTR_DIRECTORY && !(mask & DOS_ATTR_DIRECTORY)))
                continue;
            UTIL_UpperCString(record.name);
            dta.StoreResult(
                record.name, record.data_length, record.DosDate(), record.DosTime(), attributes);
            return true;
        }
        CloseDirIterator(it);
    }
    DOS_RecordError(DERR_NO_MORE_FILES);
    return false;
}

bool isoDrive::GetAttributes(const char* name, uint16_t& attributes)
{
    attributes = 0;
    IsoDirRecord record;
    if (!ResolveRecord(record, name)) {
        DOS_RecordError(DERR_NO_FILE);
        return false;
    }
    attributes = FILE_ATTRIBUTES;
    if (record.IsHidden())
        attributes |= DOS_ATTR_HIDDEN;
    if (record.IsDirectory())
        attributes |= DOS_ATTR_DIRECTORY;
    return true;
}

bool isoDrive::QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
    uint16_t& total_clusters, uint16_t& free_clusters)
{
    bytes_per_sector = ISO_SECTOR_SIZE;
    sectors_per_cluster = 1;
    // Fixed figures, whatever the disc holds: 65535 clusters of 2048 bytes are just under 128 MiB,
    // the most these 16-bit counts can express at this cluster size. No free clusters makes the
    // disc look full.
    total_clusters = 65535;
    free_clusters = 0;
    return true;
}

bool isoDrive::Exists(const char* name)
{
    IsoDirRecord record;
    return ResolveRecord(record, name) && !record.IsDirectory();
}

bool isoDrive::StatFile(const char* name, FileStatBlock& stat)
{
    IsoDirRecord record;
    if (!ResolveRecord(record, name))
        return false;
    stat.size = record.data_length;
    stat.date = record.DosDate();
    stat.time = record.DosTime();
    stat.attributes = record.IsDirectory() ? FILE_ATTRIBUTES | DOS_ATTR_DIRECTORY : FILE_ATTRIBUTES;
    return true;
}

uint8_t isoDrive::MediaDescriptor()
{
    return m_media_id;
}

void isoDrive::FlushCache() { }

// MSCDEX presents CD-ROM drives to DOS through the network redirector, so a disc answers as a
// network drive.
bool isoDrive::IsNetworkDrive()
{
    return true;
}

bool isoDrive::IsRemovableMedia()
{
    return true;
}

int isoDrive::Detach()
{
    // The extension has to release the letter first; on refusal the drive lives on unchanged.
    // After the delete no member may be touched, and the caller's pointer is dead.
    if (!MSCDEX_DetachDrive(m_letter))
        return DOS_DETACH_REFUSED_CDROM;
    delete this;
    return DOS_DETACHED;
}

const char* isoDrive::VolumeLabel()
{
    return m_label;
}
