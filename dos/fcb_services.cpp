/*
 * Serves the FCB file functions by turning a guest FCB into a file name or an open-file index and
 * handing the work to the handle layer. Opening or creating leaves the index in the FCB; the
 * record functions take it from there, seek to the current block and record, move one record
 * through dos_transfer_buffer between file and DTA, then step the position. Random access sets
 * that position from the random record and repeats the sequential functions. Searches run in the
 * kernel's own DTA, so a search-next depends on the state the last search-first left there.
 */
#include "dos/fcb_services.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_file.h"
#include "dos/dta.h"
#include "dos/fcb.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/memory.h"

namespace {

constexpr uint16_t FCB_DEFAULT_RECORD_SIZE = 128;
constexpr uint32_t RECORDS_PER_BLOCK = 128;
// Plays two parts: the handle byte of a closed FCB, and the answer of FindHandleOf when the PSP
// has no handle for a file.
constexpr uint8_t NO_FILE = 0xFF;
constexpr uint16_t NORMAL_ATTRIBUTE = DOS_ATTR_ARCHIVE;
constexpr uint16_t RENAME_TARGET_OFFSET = 0x10;

// Gives the default without writing it to the FCB; PrepareRecord is the one that stores it.
uint16_t EffectiveRecordSize(uint16_t record_size)
{
    return record_size == 0 ? FCB_DEFAULT_RECORD_SIZE : record_size;
}

// Block 2, record 5 gives 2 x 128 + 5 = 261. The widening to 32 bits comes before the
// multiplication.
uint32_t CurrentRecordNumber(const GuestFcb& fcb)
{
    uint16_t block = 0;
    uint8_t record = 0;
    fcb.LoadPosition(block, record);
    return uint32_t(block) * RECORDS_PER_BLOCK + record;
}

// The inverse of CurrentRecordNumber: 300 becomes block 2, record 44. The block field keeps the
// low 16 bits of the quotient.
void StoreRecordNumber(const GuestFcb& fcb, uint32_t number)
{
    fcb.StorePosition(uint16_t(number / RECORDS_PER_BLOCK), uint8_t(number % RECORDS_PER_BLOCK));
}

void AdvanceRecord(const GuestFcb& fcb)
{
    uint16_t block = 0;
    uint8_t record = 0;
    fcb.LoadPosition(block, record);
    // Record 127 is the last of a block, so block 1, record 127 is followed by block 2, record 0.
    if (++record == RECORDS_PER_BLOCK) {
        record = 0;
        ++block;
    }
    fcb.StorePosition(block, record);
}

// Handle byte and record size of an FCB about to move a record; a closed FCB
// with a record size is opened again.
bool PrepareRecord(uint16_t segment, uint16_t offset, uint8_t& index, uint16_t& record_size)
{
    const GuestFcb fcb(segment, offset);
    fcb.LoadHandleAndRecordSize(index, record_size);
    if (index == NO_FILE && record_size != 0) {
        if (!DOS_OpenViaFcb(segment, offset))
            return false;
        // Opening has changed the FCB, so both values are read again; the old index still says
        // there is no file.
        fcb.LoadHandleAndRecordSize(index, record_size);
    }
    // The default goes back into the FCB, so later calls and the guest program see the size that
    // was used.
    if (record_size == 0) {
        record_size = FCB_DEFAULT_RECORD_SIZE;
        fcb.StoreHandleAndRecordSize(index, record_size);
    }
    return true;
}

// Leaves the byte offset in position for the caller: record 130 of 128 bytes lies at 16640.
// StampWrite later needs it to work out where the written data ends.
bool SeekToCurrent(const GuestFcb& fcb, uint8_t index, uint16_t record_size, uint32_t& position)
{
    position = CurrentRecordNumber(fcb) * record_size;
    return DOS_SeekHandle(index, position, DOS_SEEK_SET, true);
}

void StampWrite(const GuestFcb& fcb, uint8_t index, uint32_t end)
{
    uint32_t size = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    fcb.LoadSizeDateTime(size, date, time);
    // Rewriting a record inside the file must not shrink the recorded size: with 1000 stored and a
    // write ending at 512, it stays 1000.
    size = std::max(size, end);
    DOS_PackedNow(date, time);
    // The open-file entry gets the same stamp as the FCB. The index comes from guest memory, hence
    // the range check before the table is touched.
    if (index < DOS_OPEN_FILES && dos_open_files[index]) {
        dos_open_files[index]->time = time;
        dos_open_files[index]->date = date;
    }
    fcb.StoreSizeDateTime(size, date, time);
}

// Runs a handle-layer search in another DTA and puts the caller's back.
class DtaSwap {
public:
    // The caller's DTA is saved before the new one is set; the destructor puts it back on every
    // way out of the scope.
    explicit DtaSwap(FarPtr16 dta)
        : m_saved(GuestSda().CurrentDta())
    {
        GuestSda().SetCurrentDta(dta);
    }
    ~DtaSwap() { GuestSda().SetCurrentDta(m_saved); }
    // A copy would restore the saved DTA a second time, at the end of its own life.
    DtaSwap(const DtaSwap&) = delete;
    DtaSwap& operator=(const DtaSwap&) = delete;

private:
    FarPtr16 m_saved;
};

// A plain FCB has no attribute byte to search by, so it searches with the archive attribute.
uint8_t SearchAttribute(const GuestFcb& fcb)
{
    return fcb.IsExtended() ? fcb.LoadAttribute() : uint8_t(NORMAL_ATTRIBUTE);
}

// Writes the search buffer's entry as an FCB at the caller's DTA.
void FillFromSearchResult(const GuestFcb& search, FarPtr16 search_dta)
{
    // Reads the match through the buffer's own address. By now any DtaSwap must have ended,
    // because CurrentDta below has to be the caller's DTA and not the search buffer.
    const DtaResult found = GuestDta(FarPtr16Linear(search_dta)).ReadResult();
    char name[8];
    char extension[3];
    std::memset(name, ' ', sizeof(name));
    std::memset(extension, ' ', sizeof(extension));
    const char* dot = std::strchr(found.name, '.');
    if (dot == found.name)
        dot = nullptr; // "." and ".." keep their dots in the name part
    // Splits at the dot into space-padded fields: README.TXT gives a name of six letters and two
    // spaces, and the extension TXT.
    const size_t name_length = dot ? size_t(dot - found.name) : std::strlen(found.name);
    std::memcpy(name, found.name, std::min(name_length, sizeof(name)));
    if (dot)
        std::memcpy(extension, dot + 1, std::min(std::strlen(dot + 1), sizeof(extension)));

    const FarPtr16 dta = GuestSda().CurrentDta();
    GuestFcb result(FarPtr16Segment(dta), FarPtr16Offset(dta), false);
    // The result takes the same form, plain or extended, as the FCB that asked.
    result.Clear(search.IsExtended());
    // FCB drive numbers start at 1 for A:, while DriveIndex starts at 0.
    result.StoreName(uint8_t(search.DriveIndex() + 1), name, extension);
    result.StoreAttribute(SearchAttribute(search));
    result.StoreDirEntryFields(found.size, found.date, found.time, found.attributes);
}

// The swap ends when this returns, so the caller's DTA is current again before
// FillFromSearchResult writes to it.
bool SearchFirstInto(const GuestFcb& fcb, FarPtr16 buffer)
{
    char name[FCB_FILENAME_SIZE];
    fcb.ComposeFileName(name);
    const DtaSwap swap(buffer);
    return DOS_SearchFirst(name, SearchAttribute(fcb), true);
}

} // namespace

bool DOS_OpenViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    char name[FCB_FILENAME_SIZE];
    fcb.ComposeFileName(name);
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (!DOS_ResolvePath(name, resolved, drive))
        return false;
    // A file already open by that name on that drive shares its entry.
    for (uint8_t index = 0; index < DOS_OPEN_FILES; ++index) {
        DOS_File* file = dos_open_files[index];
        if (file && file->IsOpen() && file->drive_index == drive && file->NameEquals(resolved)) {
            file->Retain();
            fcb.MarkOpened(index);
            return true;
        }
    }
    // No entry matched, so the file gets a new one. With the direct flag the returned handle is
    // the table index, which fits the FCB's byte.
    uint16_t handle = 0;
    if (!DOS_OpenHandle(name, DOS_OPEN_READWRITE, handle, true))
        return false;
    fcb.MarkOpened(uint8_t(handle));
    return true;
}

bool DOS_CreateViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    char name[FCB_FILENAME_SIZE];
    fcb.ComposeFileName(name);
    uint16_t attributes = fcb.LoadAttribute();
    // A zero attribute means none was asked for, so the file is created with the archive
    // attribute.
    if (attributes == 0)
        attributes = NORMAL_ATTRIBUTE;
    uint16_t handle = 0;
    if (!DOS_CreateHandle(name, attributes, handle, true))
        return false;
    fcb.MarkOpened(uint8_t(handle));
    return true;
}

bool DOS_CloseViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    // The check comes before TakeHandle, so a block that does not look like an FCB is left alone.
    if (!fcb.LooksValid())
        return false;
    DOS_CloseHandle(fcb.TakeHandle(), true);
    return true;
}

bool DOS_SearchFirstViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    const FarPtr16 buffer = dos_state.tables.fcb_search_dta;
    if (!SearchFirstInto(fcb, buffer))
        return false;
    FillFromSearchResult(fcb, buffer);
    return true;
}

// Continues from the state in fcb_search_dta, so a search-first must have filled it. The FCB
// passed here supplies the drive, the form and the attribute of the result, not the pattern.
bool DOS_SearchNextViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    const FarPtr16 buffer = dos_state.tables.fcb_search_dta;
    bool found = false;
    {
        // The inner scope ends the swap before the result is written to the caller's DTA.
        const DtaSwap swap(buffer);
        found = DOS_SearchNext();
    }
    if (!found)
        return false;
    FillFromSearchResult(fcb, buffer);
    return true;
}

bool DOS_DeleteViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    // Deleting has a buffer of its own, so it leaves a search begun with search-first able to go
    // on.
    const FarPtr16 buffer = dos_state.tables.fcb_delete_dta;
    const DtaSwap swap(buffer);
    char name[FCB_FILENAME_SIZE];
    fcb.ComposeFileName(name);
    bool deleted = false;
    bool found = DOS_SearchFirst(name, SearchAttribute(fcb), true);
    while (found) {
        // The match's name is taken from the buffer without writing over the
        // search state the next step needs.
        const DtaResult match = GuestDta(FarPtr16Linear(buffer)).ReadResult();
        // The match carries no drive, so it is put in front: drive index 2 gives "C:" and then the
        // name.
        char match_name[2 + DTA_NAME_SIZE] = {char('A' + fcb.DriveIndex()), ':'};
        std::memcpy(match_name + 2, match.name, DTA_NAME_SIZE);
        // A match that cannot be deleted does not end the loop; the remaining ones are still
        // tried.
        if (DOS_DeleteFile(match_name))
            deleted = true;
        found = DOS_SearchNext();
    }
    return deleted;
}

bool DOS_RenameViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb old_fcb(segment, offset, false);
    if (!old_fcb.LooksValid())
        return false;
    const GuestFcb new_fcb(segment, uint16_t(offset + RENAME_TARGET_OFFSET), false);
    char old_name[FCB_FILENAME_SIZE];
    char new_name[FCB_FILENAME_SIZE];
    old_fcb.ComposeFileName(old_name);
    new_fcb.ComposeFileName(new_name);
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (!DOS_ResolvePath(old_name, resolved, drive))
        return false;
    const GuestPsp psp(GuestSda().CurrentPsp());
    // Every open entry of the old name is closed before the rename, and the loop runs on after a
    // hit because several entries may hold the same file.
    for (uint8_t index = 0; index < DOS_OPEN_FILES; ++index) {
        DOS_File* file = dos_open_files[index];
        if (!file || !file->IsOpen() || file->drive_index != drive || !file->NameEquals(resolved))
            continue;
        // If the current program has a handle for the entry, closing goes through that handle;
        // otherwise the entry is closed directly by index.
        const uint8_t handle = psp.FindHandleOf(index);
        if (handle != NO_FILE)
            DOS_CloseHandle(handle);
        else
            DOS_CloseHandle(index, true);
    }
    return DOS_RenamePath(old_name, new_name);
}

bool DOS_SizeViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    char name[FCB_FILENAME_SIZE];
    fcb.ComposeFileName(name);
    uint16_t handle = 0;
    if (!DOS_OpenHandle(name, DOS_OPEN_READ, handle, true))
        return false;
    uint32_t size = 0;
    // Seeking 0 bytes from the end returns the file's length in size.
    DOS_SeekHandle(handle, size, DOS_SEEK_END, true);
    DOS_CloseHandle(handle, true);
    uint8_t index = 0;
    uint16_t record_size = 0;
    fcb.LoadHandleAndRecordSize(index, record_size);
    record_size = EffectiveRecordSize(record_size);
    // Adding record_size - 1 rounds up: 1000 bytes in records of 128 give 1127 / 128 = 8, and an
    // empty file gives 0.
    fcb.StoreRandomRecord((size + record_size - 1) / record_size);
    return true;
}

uint8_t DOS_ReadNextViaFcb(uint16_t segment, uint16_t offset, uint16_t record_index)
{
    uint8_t index = 0;
    uint16_t record_size = 0;
    if (!PrepareRecord(segment, offset, index, record_size))
        return FCB_STATUS_EOF;
    const GuestFcb fcb(segment, offset);
    uint32_t position = 0;
    if (!SeekToCurrent(fcb, index, record_size, position))
        return FCB_STATUS_EOF;
    uint16_t count = record_size;
    if (!DOS_ReadHandle(index, dos_transfer_buffer, count, true) || count == 0)
        return FCB_STATUS_EOF;
    // A short read is padded to a whole record: 50 bytes of 128 are followed by 78 zeros, so no
    // older buffer contents reach the guest.
    std::memset(dos_transfer_buffer + count, 0, record_size - count);
    const FarPtr16 dta = GuestSda().CurrentDta();
    // Successive records lie end to end: index 3 with 128-byte records goes to DTA + 384. The cast
    // keeps the product of two 16-bit values unsigned.
    MEM_WriteFromHost(FarPtr16Linear(dta) + uint32_t(record_index) * record_size,
        dos_transfer_buffer, record_size);
    AdvanceRecord(fcb);
    return count == record_size ? FCB_STATUS_OK : FCB_STATUS_PARTIAL;
}

uint8_t DOS_WriteNextViaFcb(uint16_t segment, uint16_t offset, uint16_t record_index)
{
    uint8_t index = 0;
    uint16_t record_size = 0;
    if (!PrepareRecord(segment, offset, index, record_size))
        return FCB_STATUS_EOF;
    const GuestFcb fcb(segment, offset);
    uint32_t position = 0;
    if (!SeekToCurrent(fcb, index, record_size, position))
        return FCB_STATUS_EOF;
    const FarPtr16 dta = GuestSda().CurrentDta();
    MEM_ReadToHost(FarPtr16Linear(dta) + uint32_t(record_index) * record_size, dos_transfer_buffer,
        record_size);
    uint16_t count = record_size;
    if (!DOS_WriteHandle(index, dos_transfer_buffer, count, true))
        return FCB_STATUS_EOF;
    // The end is the offset before the write plus the bytes written: 16640 + 128 = 16768.
    StampWrite(fcb, index, position + count);
    AdvanceRecord(fcb);
    return FCB_STATUS_OK;
}

uint8_t DOS_TruncateViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    uint8_t index = 0;
    uint16_t record_size = 0;
    fcb.LoadHandleAndRecordSize(index, record_size);
    uint32_t position = 0;
    if (!SeekToCurrent(fcb, index, EffectiveRecordSize(record_size), position))
        return FCB_STATUS_EOF;
    // Writing zero bytes is the DOS way to set a file's length to the current position.
    uint16_t count = 0;
    DOS_WriteHandle(index, dos_transfer_buffer, count, true);
    StampWrite(fcb, index, position);
    return FCB_STATUS_OK;
}

namespace {

using RecordFn = uint8_t (*)(uint16_t segment, uint16_t offset, uint16_t record_index);

// Moves up to count records from the random record on, passing the number already moved as the DTA
// slot. Starting at 10 and moving 2 without restore leaves position and random record at 12; with
// restore both are 10.
uint8_t MoveRandom(
    uint16_t segment, uint16_t offset, uint16_t& count, bool restore, RecordFn move, bool writing)
{
    const GuestFcb fcb(segment, offset);
    const uint32_t random = fcb.LoadRandomRecord();
    StoreRecordNumber(fcb, random);
    // Zero records is a special case: a write sets the file's length, while a read moves nothing
    // and succeeds.
    if (count == 0) {
        if (writing)
            return DOS_TruncateViaFcb(segment, offset);
        if (!restore)
            fcb.StoreRandomRecord(CurrentRecordNumber(fcb));
        return FCB_STATUS_OK;
    }
    uint8_t status = FCB_STATUS_OK;
    uint16_t moved = 0;
    while (moved < count) {
        status = move(segment, offset, moved);
        // A partial record read still counts; a failed write does not.
        if (status == FCB_STATUS_OK || status == FCB_STATUS_PARTIAL)
            ++moved;
        if (status != FCB_STATUS_OK)
            break;
    }
    // The caller learns how many records got through, even when the loop stopped early: 3 wanted
    // with a partial second one gives 2.
    count = moved;
    if (restore)
        StoreRecordNumber(fcb, random);
    else
        fcb.StoreRandomRecord(CurrentRecordNumber(fcb));
    return status;
}

} // namespace

uint8_t DOS_ReadRandomViaFcb(uint16_t segment, uint16_t offset, uint16_t& count, bool restore)
{
    return MoveRandom(segment, offset, count, restore, DOS_ReadNextViaFcb, false);
}

uint8_t DOS_WriteRandomViaFcb(uint16_t segment, uint16_t offset, uint16_t& count, bool restore)
{
    return MoveRandom(segment, offset, count, restore, DOS_WriteNextViaFcb, true);
}

// Touches the FCB alone, so it needs no open file. A later random call can then start from the
// current sequential position.
void DOS_RandomRecordViaFcb(uint16_t segment, uint16_t offset)
{
    const GuestFcb fcb(segment, offset);
    fcb.StoreRandomRecord(CurrentRecordNumber(fcb));
}
