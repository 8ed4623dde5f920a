// The kernel's private tables and its fixed records below the first MCB, as
// DOS 5 keeps them (RBIL int 21h AH=52h, AH=65h and AX=5D06h).
#include "dos/dos_tables.h"

#include <vector>

#include "config/fatal_error.h"
#include "dos/dos.h"
#include "dos/list_of_lists.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/memory.h"

uint16_t dos_table_next_segment = DOS_TABLE_AREA_START;

namespace {

struct TableBlock {
    uint16_t segment;
    uint16_t paragraphs;
    uint16_t owner_psp; // 0: free
};
// The blocks programs were given, in segment order; free ones are reused first.
std::vector<TableBlock> program_blocks;
// Where the modules keep their tables across restarts.
std::vector<uint16_t*> kept_segments;

// Paragraphs of each table, in the order they are taken.
constexpr uint16_t MEDIA_TABLE_PARAGRAPHS = 4;
constexpr uint16_t FCB_DTA_PARAGRAPHS = 4;
constexpr uint16_t DBCS_PARAGRAPHS = 12;
constexpr uint16_t FILENAME_CHARS_PARAGRAPHS = 2;
constexpr uint16_t COLLATING_PARAGRAPHS = 25;
constexpr uint16_t FCB_TABLE_PARAGRAPHS = 4;
constexpr uint16_t DRIVE_PARAM_PARAGRAPHS = 2;
constexpr uint16_t DISK_BUFFER_PARAGRAPHS = 6;

// The upper-case table lies inside the collating table's block.
constexpr uint16_t UPCASE_OFFSET = 0x0102;

constexpr FarPtr16 CHAIN_END = 0xFFFFFFFF;

// A system file table (or system FCB table) header; its entries follow.
struct [[gnu::packed]] SftHeaderLayout {
    uint32_t next;
    uint16_t count;
};
static_assert(sizeof(SftHeaderLayout) == 6);

// The file-name characters table of int 21h AX=6505h: its size, then
// permissible character ranges and the 14 characters that end a name.
constexpr uint8_t FILENAME_CHARS[] = {22, 0, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x02, 0x0E, '.',
    '"', '/', '\\', '[', ']', ':', '|', '<', '>', '+', '=', ';', ','};

// The disk buffer header: no buffer in use.
constexpr uint8_t DISK_BUFFER_HEADER[32]
    = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

// Places of the CON entries of the first file table ("CON " four bytes each).
constexpr LinearAddress CON_NAMES[] = {0x0A8A, 0x0A9A, 0x0AAA};
constexpr uint16_t CON_ATTRIBUTES = 0x8013; // character device, standard input and output

// United States, as DOS starts without COUNTRY= (MS-DOS Programmer's Reference).
constexpr CountryInfo COUNTRY_DEFAULTS
    = {0, {'$', 0, 0, 0, 0}, {',', 0}, {'.', 0}, {'-', 0}, {':', 0}, 0, 2, 0, 0, {',', 0}, {}};
CountryInfo country_info = COUNTRY_DEFAULTS;

void WriteSftHeader(uint16_t segment, uint16_t offset, FarPtr16 next)
{
    const LinearAddress at = DOS_Linear(segment, offset);
    MEM_WriteDword(at + offsetof(SftHeaderLayout, next), next);
    MEM_WriteWord(at + offsetof(SftHeaderLayout, count), DOS_SFT_ENTRIES);
}

void WriteDeviceHeader(LinearAddress at, FarPtr16 next, uint16_t attributes, const char* name)
{
    MEM_WriteDword(at + offsetof(DeviceHeaderLayout, next), next);
    MEM_WriteWord(at + offsetof(DeviceHeaderLayout, attributes), attributes);
    MEM_WriteWord(at + offsetof(DeviceHeaderLayout, strategy), 0xFFFF);
    MEM_WriteWord(at + offsetof(DeviceHeaderLayout, interrupt), 0xFFFF);
    MEM_WriteFromHost(at + offsetof(DeviceHeaderLayout, name), name, 8);
}

FarPtr16 Table(uint16_t segment, uint16_t offset = 0)
{
    return FarPtr16Make(segment, offset);
}

void Zero(uint16_t segment, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i)
        MEM_WriteByte(DOS_Linear(segment, 0) + i, 0);
}

} // namespace

bool DOS_TryAllocTableParagraphs(uint16_t count, uint16_t& segment)
{
    if (uint32_t(dos_table_next_segment) + count > DOS_TABLE_AREA_LAST)
        return false;
    segment = dos_table_next_segment;
    dos_table_next_segment = uint16_t(dos_table_next_segment + count);
    return true;
}

bool DOS_AllocProgramTable(uint16_t owner_psp, uint16_t count, uint16_t& segment)
{
    for (size_t i = 0; i < program_blocks.size(); ++i) {
        TableBlock& block = program_blocks[i];
        if (block.owner_psp != 0 || block.paragraphs < count)
            continue;
        segment = block.segment;
        if (block.paragraphs > count) {
            const TableBlock rest {
                uint16_t(block.segment + count), uint16_t(block.paragraphs - count), 0};
            block.paragraphs = count;
            program_blocks.insert(program_blocks.begin() + long(i) + 1, rest);
        }
        program_blocks[i].owner_psp = owner_psp;
        return true;
    }
    if (!DOS_TryAllocTableParagraphs(count, segment))
        return false;
    program_blocks.push_back({segment, count, owner_psp});
    return true;
}

namespace {

// Joins neighbouring free blocks; free blocks at the top of the area go back
// to it, when nothing of the kernel's was taken after them.
void MergeFreeBlocks()
{
    for (size_t i = 0; i + 1 < program_blocks.size();) {
        TableBlock& block = program_blocks[i];
        const TableBlock& next = program_blocks[i + 1];
        if (block.owner_psp == 0 && next.owner_psp == 0
            && block.segment + block.paragraphs == next.segment) {
            block.paragraphs = uint16_t(block.paragraphs + next.paragraphs);
            program_blocks.erase(program_blocks.begin() + long(i) + 1);
        } else {
            ++i;
        }
    }
    while (!program_blocks.empty() && program_blocks.back().owner_psp == 0
        && program_blocks.back().segment + program_blocks.back().paragraphs
            == dos_table_next_segment) {
        dos_table_next_segment = program_blocks.back().segment;
        program_blocks.pop_back();
    }
}

} // namespace

void DOS_FreeProgramTable(uint16_t owner_psp, uint16_t segment)
{
    for (TableBlock& block : program_blocks) {
        if (block.segment == segment && block.owner_psp == owner_psp && owner_psp != 0)
            block.owner_psp = 0;
    }
    MergeFreeBlocks();
}

void DOS_FreeProgramTables(uint16_t owner_psp)
{
    if (owner_psp == 0)
        return;
    for (TableBlock& block : program_blocks) {
        if (block.owner_psp == owner_psp)
            block.owner_psp = 0;
    }
    MergeFreeBlocks();
}

uint16_t DOS_KeptTableParagraphs(uint16_t& segment, uint16_t count)
{
    if (segment == 0) {
        segment = DOS_AllocTableParagraphs(count);
        kept_segments.push_back(&segment);
    }
    return segment;
}

void DOS_ResetTableArea()
{
    dos_table_next_segment = DOS_TABLE_AREA_START;
    program_blocks.clear();
    for (uint16_t* segment : kept_segments)
        *segment = 0;
    kept_segments.clear();
}

uint16_t DOS_AllocTableParagraphs(uint16_t count)
{
    uint16_t segment = 0;
    if (!DOS_TryAllocTableParagraphs(count, segment))
        UTIL_FatalError("DOS:Not enough memory for internal tables");
    return segment;
}

void DOS_InitTables()
{
    DosTablePointers& tables = dos_state.tables;
    const uint16_t media = DOS_AllocTableParagraphs(MEDIA_TABLE_PARAGRAPHS);
    Zero(media, 26 * 2);
    tables.media = Table(media);
    tables.fcb_search_dta = Table(DOS_AllocTableParagraphs(FCB_DTA_PARAGRAPHS));
    tables.fcb_delete_dta = Table(DOS_AllocTableParagraphs(FCB_DTA_PARAGRAPHS));

    dos_list_of_lists.Place(DOS_INFO_SEGMENT);
    WriteSftHeader(DOS_SFT_SEGMENT, DOS_SFT_OFFSET, Table(DOS_SFT2_SEGMENT));
    WriteSftHeader(DOS_SFT2_SEGMENT, 0, CHAIN_END);
    GuestSda().Clear();
    for (LinearAddress at : CON_NAMES)
        MEM_WriteFromHost(at, "CON ", 4);
    WriteDeviceHeader(DOS_Linear(DOS_CON_HEADER_SEGMENT, 0), CHAIN_END, CON_ATTRIBUTES, "CON     ");
    dos_list_of_lists.StoreDeviceChain(Table(DOS_CON_HEADER_SEGMENT));
    MEM_WriteFromHost(DOS_Linear(DOS_CDS_SEGMENT, 0), "C:\\", 4);
    dos_list_of_lists.StoreCurrentDirTable(Table(DOS_CDS_SEGMENT));

    const uint16_t dbcs = DOS_AllocTableParagraphs(DBCS_PARAGRAPHS);
    MEM_WriteDword(DOS_Linear(dbcs, 0), 0); // no lead-byte ranges
    tables.dbcs = Table(dbcs);

    const uint16_t filename_chars = DOS_AllocTableParagraphs(FILENAME_CHARS_PARAGRAPHS);
    MEM_WriteFromHost(DOS_Linear(filename_chars, 0), FILENAME_CHARS, sizeof(FILENAME_CHARS));
    tables.filename_chars = Table(filename_chars);

    const uint16_t collating = DOS_AllocTableParagraphs(COLLATING_PARAGRAPHS);
    MEM_WriteWord(DOS_Linear(collating, 0), 256);
    for (uint32_t c = 0; c < 256; ++c)
        MEM_WriteByte(DOS_Linear(collating, 2) + c, uint8_t(c));
    MEM_WriteWord(DOS_Linear(collating, UPCASE_OFFSET), 128);
    for (uint32_t c = 0; c < 128; ++c)
        MEM_WriteByte(DOS_Linear(collating, UPCASE_OFFSET + 2) + c, uint8_t(0x80 + c));
    tables.collating = Table(collating);
    tables.upcase = Table(collating, UPCASE_OFFSET);

    const uint16_t fcb_table = DOS_AllocTableParagraphs(FCB_TABLE_PARAGRAPHS);
    WriteSftHeader(fcb_table, 0, CHAIN_END);
    dos_list_of_lists.StoreFcbTable(Table(fcb_table));

    const uint16_t drive_params = DOS_AllocTableParagraphs(DRIVE_PARAM_PARAGRAPHS);
    for (uint8_t drive = 0; drive < 26; ++drive)
        MEM_WriteByte(DOS_Linear(drive_params, drive), drive);
    dos_state.drive_param_segment = drive_params;

    const uint16_t disk_buffer = DOS_AllocTableParagraphs(DISK_BUFFER_PARAGRAPHS);
    MEM_WriteFromHost(DOS_Linear(disk_buffer, 0), DISK_BUFFER_HEADER, sizeof(DISK_BUFFER_HEADER));
    dos_list_of_lists.StoreDiskBuffer(Table(disk_buffer));
    dos_list_of_lists.StoreBufferCounts(50, 50);

    // The case-map routine of the country record: a far procedure that
    // changes nothing (the upper half of the character set has no case here).
    const uintptr_t case_map = CALLBACK_ReserveSlot();
    CALLBACK_Bind(case_map, CALLBACK_NoOpHandler, STUB_FAR_RET, "DOS CaseMap");
    country_info = COUNTRY_DEFAULTS;
    country_info.case_map = CALLBACK_StubPointer(case_map);
    dos_state.country_info = &country_info;
}
