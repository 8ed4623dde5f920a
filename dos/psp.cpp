/*
 * Builds and edits program segment prefixes directly in guest memory, so each change is at once
 * visible to the running program. A PSP is initialised first, which clears it, and then receives
 * handles, command tail and FCBs from its parent. Handle lookups go through the table pointer and
 * count stored in the PSP, so they work alike for the built-in table and a larger one outside it.
 * The exit vectors are copied in when a program starts and written back when it ends.
 */
#include "dos/psp.h"

#include <iterator>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_tables.h"
#include "dos/drives/dos_file.h"
#include "dos/sda.h"

// Zero until the first PSP is initialised; that one is then kept as the root.
uint16_t dos_root_psp = 0;

namespace {
// Interrupt vectors a PSP keeps for its program (MS-DOS Programmer's Reference).
constexpr uint8_t EXIT_VECTORS[] = {0x22, 0x23, 0x24};
// Runs parallel to EXIT_VECTORS: the same index must name the same vector in both.
constexpr uint32_t EXIT_VECTOR_FIELDS[] = {offsetof(PspLayout, terminate_vector),
    offsetof(PspLayout, break_vector), offsetof(PspLayout, critical_error_vector)};
constexpr uint8_t NO_INHERIT = 0x80; // open mode bit 7
} // namespace

void GuestPsp::Initialise(uint16_t size) const
{
    Fill(0, 0, PSP_SIZE);
    // The size is in paragraphs, so a PSP at 1000h with size 9000h has its memory top at A000h.
    SetMemoryTop(uint16_t(m_segment + size));
    const uint8_t int20[] = {0xCD, 0x20};
    WriteBytes(offsetof(PspLayout, int20), int20, sizeof(int20));
    // A far jump to the CP/M-style call dispatcher; DOS 5 leaves DEADFFFFh there.
    const uint8_t dispatcher[] = {0xEA, 0xFF, 0xFF, 0xAD, 0xDE};
    WriteBytes(offsetof(PspLayout, dispatcher_call), dispatcher, sizeof(dispatcher));
    const uint8_t int21_retf[] = {0xCD, 0x21, 0xCB};
    WriteBytes(offsetof(PspLayout, int21_retf), int21_retf, sizeof(int21_retf));
    // The parent is whichever program is current now, so callers switch the current PSP only
    // afterwards.
    SetParent(GuestSda().CurrentPsp());
    Set(GUEST_FIELD(PspLayout, previous_psp), uint32_t(0xFFFFFFFF));
    SetVersion(5);
    KeepExitVectors();
    SetHandleTable(FarPtr16Make(m_segment, offsetof(PspLayout, job_file_table)));
    SetHandleCount(PSP_BUILTIN_HANDLES);
    Fill(offsetof(PspLayout, job_file_table), PSP_FREE_HANDLE, PSP_BUILTIN_HANDLES);
    if (dos_root_psp == 0)
        dos_root_psp = m_segment;
}

uint8_t GuestPsp::TranslateHandle(uint16_t handle) const
{
    // A handle beyond the table gives the same answer as an unused one, so callers need a single
    // test.
    if (handle >= HandleCount())
        return PSP_FREE_HANDLE;
    return MEM_ReadByte(FarPtr16Linear(HandleTable()) + handle);
}

void GuestPsp::StoreHandle(uint16_t handle, uint8_t index) const
{
    if (handle < HandleCount())
        MEM_WriteByte(FarPtr16Linear(HandleTable()) + handle, index);
}

uint8_t GuestPsp::FreeHandleSlot() const
{
    return FindHandleOf(PSP_FREE_HANDLE);
}

uint8_t GuestPsp::FindHandleOf(uint8_t index) const
{
    const LinearAddress table = FarPtr16Linear(HandleTable());
    const uint16_t count = HandleCount();
    // Stops short of FFh, because that number is the answer for "not found"; in a table of 300
    // entries only handles 0 to 254 are searched.
    for (uint16_t handle = 0; handle < count && handle < PSP_FREE_HANDLE; ++handle) {
        if (MEM_ReadByte(table + handle) == index)
            return uint8_t(handle);
    }
    return PSP_FREE_HANDLE;
}

// Copies only the built-in number of handles, even from a larger table. With add_references each
// file passed on gains a reference, and closed or non-inheritable ones become free entries;
// without it the bytes are copied as they are.
void GuestPsp::InheritHandles(const GuestPsp& source, bool add_references) const
{
    for (uint16_t handle = 0; handle < PSP_BUILTIN_HANDLES; ++handle) {
        uint8_t index = source.TranslateHandle(handle);
        if (add_references) {
            DOS_File* file = index < DOS_OPEN_FILES ? dos_open_files[index] : nullptr;
            if (file && !(file->open_flags & NO_INHERIT))
                file->Retain();
            else
                index = PSP_FREE_HANDLE;
        }
        StoreHandle(handle, index);
    }
}

bool GuestPsp::GrowHandleTable(uint16_t count) const
{
    if (count <= PSP_BUILTIN_HANDLES) {
        SetHandleCount(PSP_BUILTIN_HANDLES);
        return true;
    }
    // Two entries more than asked for: a count of 30 gives 32 entries in 2 paragraphs. Counts from
    // FFFEh up would not fit 16 bits and are refused.
    const uint32_t entries = uint32_t(count) + 2;
    if (entries > 0xFFFF) {
        DOS_RecordError(DERR_NO_MEMORY);
        return false;
    }
    // A table that holds the entries already is kept, so a program that asks
    // again does not use up the private area.
    if (entries <= HandleCount()) {
        SetHandleCount(uint16_t(entries));
        return true;
    }
    // The table belongs to this PSP, and goes back to the area when its
    // program ends (or when a larger one replaces it).
    uint16_t table = 0;
    if (!DOS_AllocProgramTable(m_segment, uint16_t((entries + 15) / 16), table)) {
        DOS_RecordError(DERR_NO_MEMORY);
        return false;
    }
    const FarPtr16 old_table = HandleTable();
    const LinearAddress to = DOS_Linear(table, 0);
    // TranslateHandle still uses the old table and count here, so this must precede the two
    // setters. Handles past the old count read as free, which fills the new entries.
    for (uint32_t handle = 0; handle < entries; ++handle)
        MEM_WriteByte(to + handle, TranslateHandle(uint16_t(handle)));
    SetHandleTable(FarPtr16Make(table, 0));
    SetHandleCount(uint16_t(entries));
    // Given back only once the entries are copied and the PSP points at the new table.
    DOS_FreeProgramTable(m_segment, FarPtr16Segment(old_table));
    return true;
}

void GuestPsp::ReleaseAllHandles() const
{
    const uint16_t count = HandleCount();
    for (uint16_t handle = 0; handle < count; ++handle) {
        const uint8_t index = TranslateHandle(handle);
        // Entries that are free or name no open file are passed over.
        if (index < DOS_OPEN_FILES && dos_open_files[index])
            DOS_CloseHandle(handle);
    }
}

void GuestPsp::KeepExitVectors() const
{
    for (size_t i = 0; i < std::size(EXIT_VECTORS); ++i) {
        // Real-mode vectors are far pointers of 4 bytes from address 0, so int 22h is at 88h.
        const FarPtr16 vector = MEM_ReadDword(LinearAddress(EXIT_VECTORS[i]) * 4);
        MEM_WriteDword(m_base + EXIT_VECTOR_FIELDS[i], vector);
    }
}

void GuestPsp::ReinstateExitVectors() const
{
    for (size_t i = 0; i < std::size(EXIT_VECTORS); ++i) {
        const FarPtr16 vector = MEM_ReadDword(m_base + EXIT_VECTOR_FIELDS[i]);
        MEM_WriteDword(LinearAddress(EXIT_VECTORS[i]) * 4, vector);
    }
}

void GuestPsp::StoreCommandTail(FarPtr16 tail) const
{
    const uint32_t field = offsetof(PspLayout, command_tail);
    // With no tail given, the field becomes an empty one: length 0 followed by a carriage return.
    // Otherwise the whole field is copied, whatever its length byte says.
    if (tail == 0) {
        SetByteAt(field, 0);
        SetByteAt(field + 1, 0x0D);
        return;
    }
    MEM_CopyBytes(m_base + field, FarPtr16Linear(tail), sizeof(PspLayout::command_tail));
}

void GuestPsp::StoreFcb1(FarPtr16 fcb) const
{
    // A null pointer leaves the field as it is, which is all zeros after Initialise.
    if (fcb != 0)
        MEM_CopyBytes(m_base + offsetof(PspLayout, fcb1), FarPtr16Linear(fcb), 16);
}

void GuestPsp::StoreFcb2(FarPtr16 fcb) const
{
    if (fcb != 0)
        MEM_CopyBytes(m_base + offsetof(PspLayout, fcb2), FarPtr16Linear(fcb), 16);
}
