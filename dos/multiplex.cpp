// The multiplex interrupt: the handler list and the kernel's own answers
// (RBIL int 2Fh AX=1216h, 1607h, 1680h, 4A01h).
#include "dos/multiplex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_tables.h"
#include "dos/drives/dos_file.h"
#include "dos/int21.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

namespace {

std::vector<MultiplexHandlerFn> multiplex_handlers; // newest first

// A system file table entry as DOS 4 and later lay it out (RBIL table 01641).
struct [[gnu::packed]] SftEntryLayout {
    uint16_t handle_count;   // 00h
    uint16_t open_mode;      // 02h
    uint8_t attributes;      // 04h
    uint16_t device_info;    // 05h
    uint32_t drive_params;   // 07h
    uint16_t first_cluster;  // 0Bh
    uint16_t time;           // 0Dh
    uint16_t date;           // 0Fh
    uint32_t size;           // 11h
    uint32_t position;       // 15h
    uint8_t reserved_19[7];  // 19h
    char name[8];            // 20h blank-padded
    char extension[3];       // 28h
    uint8_t reserved_2b[16]; // 2Bh
};
static_assert(sizeof(SftEntryLayout) == DOS_SFT_ENTRY_SIZE);
static_assert(
    offsetof(SftEntryLayout, device_info) == 0x05 && offsetof(SftEntryLayout, time) == 0x0D);
static_assert(offsetof(SftEntryLayout, size) == 0x11 && offsetof(SftEntryLayout, position) == 0x15);
static_assert(
    offsetof(SftEntryLayout, name) == 0x20 && offsetof(SftEntryLayout, extension) == 0x28);

// The entries AX=1216h fills lie in a block of their own, taken from the
// private area on the first call: the entries the first file table header
// declares would run over the CON header, the second header and the
// swappable data area.
constexpr uint16_t SFT_ENTRIES_SERVED = 16;
constexpr uint16_t SFT_BLOCK_PARAGRAPHS = (SFT_ENTRIES_SERVED * DOS_SFT_ENTRY_SIZE + 15) / 16;
uint16_t sft_block_segment = 0;

constexpr uint16_t SFT_NOT_WRITTEN = 0x40; // device information bit 6 of a file
constexpr uint8_t LAST_FILE_HANDLE = 0x7E;

// The name of a file path split for the entry: the text after the last '\'
// or '/', up to 8 characters before its last dot and 3 after, blank-padded.
void StoreEntryName(const GuestRecordView& entry, const char* path)
{
    char name[8];
    char extension[3];
    std::memset(name, ' ', sizeof(name));
    std::memset(extension, ' ', sizeof(extension));
    const char* base = path ? path : "";
    for (const char* p = base; *p; ++p) {
        if (*p == '\\' || *p == '/')
            base = p + 1;
    }
    const char* dot = std::strrchr(base, '.');
    const size_t name_length = dot ? size_t(dot - base) : std::strlen(base);
    std::memcpy(name, base, std::min(name_length, sizeof(name)));
    if (dot)
        std::memcpy(extension, dot + 1, std::min(std::strlen(dot + 1), sizeof(extension)));
    entry.WriteBytes(offsetof(SftEntryLayout, name), name, sizeof(name));
    entry.WriteBytes(offsetof(SftEntryLayout, extension), extension, sizeof(extension));
}

// AX=1216h: the system file table entry of open-file entry BX, ES:DI := it.
bool SystemFileTableEntry()
{
    const uint16_t index = reg_bx;
    CALLBACK_SetReturnCF(index > 0x7F);
    if (index >= SFT_ENTRIES_SERVED)
        return true;
    if (sft_block_segment == 0)
        sft_block_segment = DOS_AllocTableParagraphs(SFT_BLOCK_PARAGRAPHS);
    const uint16_t offset = uint16_t(index * DOS_SFT_ENTRY_SIZE);
    const GuestRecordView entry(DOS_Linear(sft_block_segment, offset));
    DOS_File* file = dos_open_files[index];
    entry.SetByteAt(offsetof(SftEntryLayout, handle_count), file ? uint8_t(file->ref_count) : 0);
    if (!file)
        return true;

    // Whether the current program's handle of the same number names a file
    // chooses the field set; the values always come from entry BX.
    if (GuestPsp(GuestSda().CurrentPsp()).TranslateHandle(index) <= LAST_FILE_HANDLE) {
        uint32_t position = 0;
        file->Seek(position, DOS_SEEK_CUR);
        uint32_t size = 0;
        file->Seek(size, DOS_SEEK_END);
        uint32_t back = position;
        file->Seek(back, DOS_SEEK_SET);
        entry.Set(GUEST_FIELD(SftEntryLayout, open_mode), uint16_t(file->open_flags & 3));
        entry.Set(GUEST_FIELD(SftEntryLayout, attributes), uint8_t(file->attributes));
        entry.Set(GUEST_FIELD(SftEntryLayout, device_info),
            uint16_t(file->drive_index | SFT_NOT_WRITTEN));
        entry.Set(GUEST_FIELD(SftEntryLayout, drive_params),
            FarPtr16Make(dos_state.drive_param_segment, file->drive_index));
        entry.Set(GUEST_FIELD(SftEntryLayout, time), file->time);
        entry.Set(GUEST_FIELD(SftEntryLayout, date), file->date);
        entry.Set(GUEST_FIELD(SftEntryLayout, size), size);
        entry.Set(GUEST_FIELD(SftEntryLayout, position), position);
    } else {
        entry.Set(GUEST_FIELD(SftEntryLayout, open_mode), uint16_t(2));
        entry.Set(GUEST_FIELD(SftEntryLayout, attributes), uint8_t(0));
        entry.Set(GUEST_FIELD(SftEntryLayout, device_info), file->DeviceInfoWord());
        entry.Set(GUEST_FIELD(SftEntryLayout, drive_params), uint32_t(0));
        entry.Set(GUEST_FIELD(SftEntryLayout, time), uint16_t(0));
        entry.Set(GUEST_FIELD(SftEntryLayout, date), uint16_t(0));
        entry.Set(GUEST_FIELD(SftEntryLayout, size), uint32_t(0));
        entry.Set(GUEST_FIELD(SftEntryLayout, position), uint32_t(0));
    }
    StoreEntryName(entry, file->GetName());
    DOS_ReturnSegment(SEG_ES, sft_block_segment);
    reg_di = offset;
    reg_ax = 0xC000;
    return true;
}

// AX=1607h BX=0015h: the calls of the virtual device 15h (a Windows 3 VxD
// interface that some DOS extenders probe).
bool VirtualDeviceCall()
{
    if (reg_bx == 0x0018)
        return true;
    if (reg_bx != 0x0015)
        return false;
    switch (reg_cx) {
    case 0:
        reg_cx = 0x0001;
        reg_dx = 0x0050;
        reg_bx = 0x0060;
        DOS_ReturnSegment(SEG_ES, 0x0050);
        return true;
    case 1:
        reg_ax = 0xB97C;
        reg_bx = reg_dx & 0x0016;
        reg_dx = 0xA2AB;
        return true;
    case 3:
        if (reg_dx == 0x0001) {
            reg_ax = 0xB97C;
            reg_dx = 0xA2AB;
            reg_cx = 0x000E;
        }
        return true;
    case 4:
        reg_dx = 0x0000;
        return true;
    case 5:
        reg_ax = 0x0000;
        reg_dx = 0x0000;
        return true;
    default:
        return false;
    }
}

uintptr_t ServiceInt2F()
{
    // By index: a handler may install or remove another one.
    for (size_t i = 0; i < multiplex_handlers.size(); ++i) {
        if (multiplex_handlers[i]())
            break;
    }
    return 0;
}

} // namespace

void DOS_InstallMultiplexHandler(MultiplexHandlerFn handler)
{
    multiplex_handlers.insert(multiplex_handlers.begin(), handler);
}

void DOS_RemoveMultiplexHandler(MultiplexHandlerFn handler)
{
    for (auto it = multiplex_handlers.begin(); it != multiplex_handlers.end(); ++it) {
        if (*it == handler) {
            multiplex_handlers.erase(it);
            return;
        }
    }
}

bool DOS_ServiceOwnMultiplex()
{
    switch (reg_ax) {
    case 0x1216:
        return SystemFileTableEntry();
    case 0x1607:
        return VirtualDeviceCall();
    case 0x1680: // release the time slice
    case 0x1689: // kernel idle
    case 0x168F: // close-awareness
        return true;
    case 0x4A01: // free high memory (HMA): none
    case 0x4A02:
        reg_bx = 0x0000;
        DOS_ReturnSegment(SEG_ES, 0xFFFF);
        reg_di = 0xFFFF;
        return true;
    default:
        return false;
    }
}

void DOS_InitMultiplex()
{
    multiplex_handlers.clear();
    sft_block_segment = 0;
    const uintptr_t multiplex = CALLBACK_ReserveSlot();
    CALLBACK_Bind(multiplex, ServiceInt2F, STUB_IRET, "DOS Int 2f");
    MEM_WriteDword(0x2F * 4, CALLBACK_StubPointer(multiplex));
    DOS_InstallMultiplexHandler(DOS_ServiceOwnMultiplex);

    const uintptr_t network = CALLBACK_ReserveSlot();
    CALLBACK_Bind(network, CALLBACK_NoOpHandler, STUB_IRET, "DOS Int 2a");
    MEM_WriteDword(0x2A * 4, CALLBACK_StubPointer(network));
}
