// The disk BIOS: int 13h over the four BIOS drive slots. Function numbers,
// register conventions and status bytes follow the IBM PC AT Technical
// Reference (diskette and fixed disk BIOS). Only 512-byte sectors exist;
// formatting and verifying touch nothing.
#include "bios/disk_bios.h"

#include <cstring>

#include "bios/bios.h"
#include "bios/bios_data_area.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/drive_swap.h"
#include "frontend/console.h"
#include "frontend/host_hooks.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"

std::shared_ptr<DiskImage> biosdisk_slots[BIOS_DISK_SLOTS];
std::shared_ptr<DiskImage> biosdisk_swap_list[BIOS_SWAP_LIST_SIZE];
int32_t biosdisk_swap_position = 0;

namespace {

constexpr uint32_t FIXED_DISK_TABLE_SIZE = 16;
// The diskette parameter table that vector 1Eh points at, where the IBM AT BIOS
// keeps it (F000:EFC7; IBM PC AT Technical Reference, diskette BIOS): step rate
// and head unload time, head load time and DMA mode, motor-off delay, bytes per
// sector (2: 512), sectors per track, gap length, data length, format gap
// length, format filler byte, head settle time, motor start time. These are
// IBM's values for a 1.44 MB drive; the sectors per track follow drive A's disk.
constexpr uint16_t DISKETTE_TABLE_SEGMENT = 0xF000;
constexpr uint16_t DISKETTE_TABLE_OFFSET = 0xEFC7;
constexpr PhysAddress DISKETTE_TABLE_ADDRESS
    = (PhysAddress(DISKETTE_TABLE_SEGMENT) << 4) + DISKETTE_TABLE_OFFSET;
constexpr uint8_t DISKETTE_TABLE[11]
    = {0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};
constexpr PhysAddress DISKETTE_TABLE_SECTORS = 4;
constexpr uint16_t EQUIPMENT_FLOPPY = 0x0001;
constexpr uint16_t EQUIPMENT_FLOPPY_COUNT_MASK = 0x00C0;
constexpr uint16_t EQUIPMENT_TWO_FLOPPIES = 0x0040;
// The stub is STI, the callback, IRET, INT 0Eh, IRET: one byte past the
// callback's IRET, a floppy reset runs the diskette interrupt as the real
// BIOS's reset does.
constexpr uint32_t STUB_TO_INT0E = 1;

struct DiskBiosState {
    uintptr_t int13_slot = 0;
    uintptr_t table_slots[2] = {};
    uint8_t last_status = DISK_STATUS_OK;
    bool fail_next_read = false;
    bool swap_notice = false;
};
DiskBiosState disk_bios;

void LogLine(const char* text)
{
    CONSOLE_PrintLine("%s", text);
}

int SlotOfDrive(uint8_t dl)
{
    switch (dl) {
    case 0x00:
        return 0;
    case 0x01:
        return 1;
    case 0x80:
        return 2;
    case 0x81:
        return 3;
    case 0x82:
        return 4;
    case 0x83:
        return 5;
    default:
        return 127;
    }
}

DiskImage* ActiveImage(int slot)
{
    if (slot < 0 || slot >= BIOS_DISK_SLOTS)
        return nullptr;
    DiskImage* image = biosdisk_slots[slot].get();
    return image && image->active ? image : nullptr;
}

bool AnyImages()
{
    for (const auto& slot : biosdisk_slots) {
        if (slot)
            return true;
    }
    return false;
}

// The drive has no usable image: status 01h and CF set, as the callers of
// the inactive case expect.
bool DriveInactive(int slot)
{
    if (ActiveImage(slot))
        return false;
    disk_bios.last_status = DISK_STATUS_BAD_COMMAND;
    CALLBACK_SetReturnCF(true);
    return true;
}

void Answer(uint8_t status)
{
    reg_ah = status;
    CALLBACK_SetReturnCF(status != DISK_STATUS_OK);
}

uint32_t Cylinder()
{
    return reg_ch | (uint32_t(reg_cl & 0xC0) << 2);
}

// Copies between a sector buffer and ES:offset, the offset wrapping within
// the segment as a real-mode transfer does.
void CopyToGuest(uint32_t offset, const uint8_t* data)
{
    const LinearAddress base = segment_bases[SEG_ES];
    if (offset + DISK_SECTOR_SIZE <= 0x10000) {
        MEM_WriteFromHost(base + offset, data, DISK_SECTOR_SIZE);
        return;
    }
    for (uint32_t j = 0; j < DISK_SECTOR_SIZE; ++j)
        MEM_WriteByte(base + ((offset + j) & 0xFFFF), data[j]);
}

void CopyFromGuest(uint32_t offset, uint8_t* data)
{
    const LinearAddress base = segment_bases[SEG_ES];
    if (offset + DISK_SECTOR_SIZE <= 0x10000) {
        MEM_ReadToHost(base + offset, data, DISK_SECTOR_SIZE);
        return;
    }
    for (uint32_t j = 0; j < DISK_SECTOR_SIZE; ++j)
        data[j] = MEM_ReadByte(base + ((offset + j) & 0xFFFF));
}

void Reset(int slot)
{
    if (AnyImages() && DriveInactive(slot)) {
        const bool floppy_present = ActiveImage(0) || ActiveImage(1);
        const bool lenient = machine_kind == MACHINE_CGA || machine_kind == MACHINE_PCJR;
        if (!lenient || !floppy_present)
            return;
    }
    if (machine_kind != MACHINE_PCJR && reg_dl < 0x80)
        reg_eip += STUB_TO_INT0E;
    disk_bios.last_status = DISK_STATUS_OK;
    Answer(DISK_STATUS_OK);
}

void Status(int /*slot*/)
{
    if (disk_bios.last_status != DISK_STATUS_OK) {
        reg_ah = disk_bios.last_status;
        CALLBACK_SetReturnCF(true);
    } else {
        Answer(DISK_STATUS_OK);
    }
}

void Read(int slot)
{
    if (reg_al == 0) {
        Answer(DISK_STATUS_BAD_COMMAND);
        return;
    }
    // Without any image a boot loader's probe of the first hard disk's first
    // sector succeeds without data.
    if (!AnyImages() && reg_dl >= 0x80 && reg_dh == 0 && (reg_cl & 0x3F) == 1) {
        Answer(DISK_STATUS_OK);
        return;
    }
    DiskImage* image = ActiveImage(slot);
    if (!image || image->SectorBytes() != DISK_SECTOR_SIZE) {
        Answer(DISK_STATUS_UNDEFINED);
        return;
    }
    uint8_t buffer[DISK_SECTOR_SIZE];
    for (uint32_t i = 0; i < reg_al; ++i) {
        const uint8_t status
            = image->ReadSectorChs(reg_dh, Cylinder(), (reg_cl & 0x3F) + i, buffer);
        if (status != DISK_STATUS_OK || disk_bios.fail_next_read) {
            LogLine("Error in disk read");
            disk_bios.fail_next_read = false;
            Answer(DISK_STATUS_SECTOR_NOT_FOUND);
            return;
        }
        CopyToGuest(uint32_t(reg_bx) + DISK_SECTOR_SIZE * i, buffer);
    }
    Answer(DISK_STATUS_OK);
}

void Write(int slot)
{
    DiskImage* image = ActiveImage(slot);
    if (!image || image->SectorBytes() != DISK_SECTOR_SIZE) {
        Answer(DISK_STATUS_UNDEFINED);
        return;
    }
    uint8_t buffer[DISK_SECTOR_SIZE];
    for (uint32_t i = 0; i < reg_al; ++i) {
        CopyFromGuest(uint32_t(reg_bx) + DISK_SECTOR_SIZE * i, buffer);
        const uint8_t status
            = image->WriteSectorChs(reg_dh, Cylinder(), (reg_cl & 0x3F) + i, buffer);
        disk_bios.last_status = status;
        if (status != DISK_STATUS_OK) {
            Answer(status);
            return;
        }
    }
    Answer(DISK_STATUS_OK);
}

void Verify(int slot)
{
    if (reg_al == 0) {
        Answer(DISK_STATUS_BAD_COMMAND);
        return;
    }
    if (DriveInactive(slot))
        return;
    Answer(DISK_STATUS_OK);
}

void FormatTrack(int slot)
{
    Answer(ActiveImage(slot) ? DISK_STATUS_OK : DISK_STATUS_UNDEFINED);
}

void Parameters(int slot)
{
    const DiskImage* image = ActiveImage(slot);
    if (!image) {
        disk_bios.last_status = DISK_STATUS_BAD_PARAMETERS;
        Answer(DISK_STATUS_BAD_PARAMETERS);
        return;
    }
    const uint32_t last_cylinder = image->cylinders ? image->cylinders - 1 : 0;
    reg_ax = 0;
    reg_bl = image->BiosDriveType();
    reg_ch = uint8_t(last_cylinder & 0xFF);
    reg_cl = uint8_t(((last_cylinder >> 2) & 0xC0) | (image->sectors & 0x3F));
    reg_dh = uint8_t(image->heads ? image->heads - 1 : 0);
    const int first = reg_dl >= 0x80 ? 2 : 0;
    reg_dl = uint8_t((biosdisk_slots[first] ? 1 : 0) + (biosdisk_slots[first + 1] ? 1 : 0));
    disk_bios.last_status = DISK_STATUS_OK;
    CALLBACK_SetReturnCF(false);
}

void Recalibrate(int /*slot*/)
{
    Answer(DISK_STATUS_OK);
}

// Programs set the media type before formatting; the read that follows
// fails once, as on a drive that has just changed its data rate.
void SetMediaType(int /*slot*/)
{
    disk_bios.fail_next_read = true;
    Answer(DISK_STATUS_OK);
}

void Unknown(int /*slot*/)
{
    Answer(DISK_STATUS_UNDEFINED);
}

using DiskFunction = void (*)(int slot);
constexpr DiskFunction INT13_FUNCTIONS[0x18] = {
    Reset,        // 00h
    Status,       // 01h
    Read,         // 02h
    Write,        // 03h
    Verify,       // 04h
    FormatTrack,  // 05h
    Unknown,      // 06h
    Unknown,      // 07h
    Parameters,   // 08h
    Unknown,      // 09h
    Unknown,      // 0Ah
    Unknown,      // 0Bh
    Unknown,      // 0Ch
    Unknown,      // 0Dh
    Unknown,      // 0Eh
    Unknown,      // 0Fh
    Unknown,      // 10h
    Recalibrate,  // 11h
    Unknown,      // 12h
    Unknown,      // 13h
    Unknown,      // 14h
    Unknown,      // 15h
    Unknown,      // 16h
    SetMediaType, // 17h
};

// The table lies in the ROM segment, next to the callback stubs.
void WriteFixedDiskTable(int slot, PhysAddress table)
{
    const DiskImage* image = biosdisk_slots[slot].get();
    uint8_t bytes[FIXED_DISK_TABLE_SIZE] = {};
    const auto put_word = [&](uint32_t at, uint32_t value) {
        bytes[at] = uint8_t(value);
        bytes[at + 1] = uint8_t(value >> 8);
    };
    put_word(0x00, image->cylinders);
    bytes[0x02] = uint8_t(image->heads);
    if (slot == 2) {
        put_word(0x05, 0xFFFF);                       // no write precompensation
        bytes[0x08] = image->heads < 9 ? 0xC0 : 0xC8; // bit 3: more than eight heads
        put_word(0x0C, image->cylinders);             // landing zone
    }
    bytes[0x0E] = uint8_t(image->sectors);
    MEM_WriteRom(table, bytes, sizeof(bytes));
}

} // namespace

uintptr_t BIOSDISK_ServiceInt13()
{
    const int slot = SlotOfDrive(reg_dl);
    CALLBACK_SetReturnIF(true);
    INT13_FUNCTIONS[reg_ah < 0x18 ? reg_ah : 0x06](slot);
    return 0;
}

void BIOSDISK_Setup()
{
    disk_bios = {};
    disk_bios.int13_slot = CALLBACK_ReserveSlot();
    CALLBACK_Bind(disk_bios.int13_slot, BIOSDISK_ServiceInt13, STUB_INT13_DISK, "Int 13 Bios disk");
    MEM_WriteDword(0x13 * 4, CALLBACK_StubPointer(disk_bios.int13_slot));

    for (auto& slot : biosdisk_slots)
        slot.reset();
    for (auto& entry : biosdisk_swap_list)
        entry.reset();

    const uint8_t vectors[2] = {0x41, 0x46};
    for (int i = 0; i < 2; ++i) {
        disk_bios.table_slots[i] = CALLBACK_ReserveSlot();
        const uint8_t zeros[FIXED_DISK_TABLE_SIZE] = {};
        MEM_WriteRom(CALLBACK_StubAddress(disk_bios.table_slots[i]), zeros, sizeof(zeros));
        MEM_WriteDword(vectors[i] * 4, CALLBACK_StubPointer(disk_bios.table_slots[i]));
    }

    MEM_WriteRom(DISKETTE_TABLE_ADDRESS, DISKETTE_TABLE, sizeof(DISKETTE_TABLE));
    MEM_WriteDword(0x1E * 4, FarPtr16Make(DISKETTE_TABLE_SEGMENT, DISKETTE_TABLE_OFFSET));

    biosdisk_swap_position = 0;
    BiosData().Set(BDA_FIELD(hard_disk_count), 2);

    MAPPER_RegisterHotkey(BIOSDISK_NextSwapDisk, HK_F4, MAPPER_MOD1, "swapimg", "Swap Image");
}

void BIOSDISK_WriteFixedDiskTables()
{
    for (int i = 0; i < 2; ++i) {
        if (biosdisk_slots[2 + i])
            WriteFixedDiskTable(2 + i, CALLBACK_StubAddress(disk_bios.table_slots[i]));
    }
}

void BIOSDISK_UpdateDisketteTable()
{
    const DiskImage* image = biosdisk_slots[0].get();
    const uint8_t sectors = image && !image->hard_disk && image->sectors
        ? uint8_t(image->sectors)
        : DISKETTE_TABLE[DISKETTE_TABLE_SECTORS];
    MEM_WriteRom(DISKETTE_TABLE_ADDRESS + DISKETTE_TABLE_SECTORS, &sectors, 1);
}

void BIOSDISK_AddFloppyToEquipment()
{
    const BiosData bda;
    uint16_t equipment = bda.Get(BDA_FIELD(equipment));
    if (!(equipment & EQUIPMENT_FLOPPY))
        equipment |= EQUIPMENT_FLOPPY;
    else
        equipment = uint16_t((equipment & ~EQUIPMENT_FLOPPY_COUNT_MASK) | EQUIPMENT_TWO_FLOPPIES);
    BIOS_StoreEquipment(equipment);
}

void BIOSDISK_LoadSwapPair()
{
    int filled = 0;
    for (int step = 0; step < BIOS_SWAP_LIST_SIZE && filled < 2; ++step) {
        const int position = (biosdisk_swap_position + step) % BIOS_SWAP_LIST_SIZE;
        const auto& entry = biosdisk_swap_list[position];
        if (!entry)
            continue;
        biosdisk_slots[filled] = entry;
        CONSOLE_PrintLine("Loaded disk %d from swaplist position %d - \"%s\"", filled, position,
            entry->image_name);
        ++filled;
    }
    if (filled == 1)
        biosdisk_slots[1] = biosdisk_slots[0];
    BIOSDISK_UpdateDisketteTable();
}

void BIOSDISK_NextSwapDisk(bool pressed)
{
    if (!pressed)
        return;
    DISKSWAP_CycleAll();
    LogLine("Diskcaching reset for normal mounted drives.");
    for (DOS_Drive* drive : dos_drive_slots) {
        if (drive)
            drive->FlushCache();
    }
    ++biosdisk_swap_position;
    if (biosdisk_swap_position >= BIOS_SWAP_LIST_SIZE
        || !biosdisk_swap_list[biosdisk_swap_position])
        biosdisk_swap_position = 0;
    BIOSDISK_LoadSwapPair();
    disk_bios.swap_notice = true;
}

bool BIOSDISK_TakeSwapNotice()
{
    const bool notice = disk_bios.swap_notice;
    disk_bios.swap_notice = false;
    return notice;
}
