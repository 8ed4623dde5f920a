// MSCDEX's int 2Fh functions: AH=11h (the network redirector check that the
// real MSCDEX.EXE answers) and AX=1500h-1510h (Microsoft MS-DOS CD-ROM
// Extensions 2.1), plus the directory-entry search of AX=150Fh. A letter is
// a drive index, 0 = A.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "config/string_util.h"
#include "dos/cdrom/mscdex.h"
#include "dos/cdrom/mscdex_extension.h"
#include "dos/guest_record.h"
#include "dos/multiplex.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

namespace {

// The block AX=150Fh writes with the copy flag (CD-ROM Extensions 2.1,
// function 0Fh), taken from the ISO 9660 directory record (ECMA-119, 9.1).
struct [[gnu::packed]] DirEntryBlock {
    uint8_t extended_attribute_length; // 00h record byte 1
    uint32_t first_sector;             // 01h record bytes 2-5
    uint16_t sector_size;              // 05h 2048
    uint32_t file_size;                // 07h record bytes 10-13
    uint8_t recorded[7];               // 0Bh record bytes 18-24
    uint8_t flags;                     // 12h record byte 25
    uint8_t unit_size;                 // 13h
    uint8_t interleave_gap;            // 14h
    uint16_t volume_sequence;          // 15h record bytes 28-29
    uint8_t name_length;               // 17h
    char name[38];                     // 18h
    uint8_t unused[2];
};
static_assert(sizeof(DirEntryBlock) == 64);
static_assert(offsetof(DirEntryBlock, file_size) == 0x07 && offsetof(DirEntryBlock, flags) == 0x12
    && offsetof(DirEntryBlock, name_length) == 0x17 && offsetof(DirEntryBlock, name) == 0x18);

constexpr uint32_t SECTOR = 2048;
constexpr uint32_t RECORD_NAME = 33;
constexpr uint32_t DIR_BUFFER_OFFSET = 2352;

uint32_t Dword(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

LinearAddress EsBx()
{
    return segment_bases[SEG_ES] + reg_bx;
}

void Fail(uint16_t code)
{
    reg_ax = code;
    CALLBACK_SetReturnCF(true);
}

uint8_t SubunitOfCx()
{
    return mscdex_state->SubunitOf(uint8_t(reg_cx));
}

void DriveCheck() // 1500h
{
    reg_bx = mscdex_state->drive_count;
    if (reg_bx)
        reg_cx = mscdex_state->drives[0].letter;
    reg_al = 0xFF;
}

void DriveList() // 1501h
{
    const LinearAddress buffer = EsBx();
    for (uint16_t i = 0; i < mscdex_state->drive_count; ++i) {
        MEM_WriteByte(buffer + 5u * i, uint8_t(i));
        MEM_WriteDword(buffer + 5u * i + 1, FarPtr16Make(mscdex_state->header_segment, 0));
    }
}

void FileIdentifier(uint32_t field)
{
    if (mscdex_state->CopyFileIdentifier(uint8_t(reg_cx), field, EsBx()))
        CALLBACK_SetReturnCF(false);
    else
        Fail(0x0F);
}
void CopyrightName() // 1502h
{
    FileIdentifier(702);
}
void AbstractName() // 1503h
{
    FileIdentifier(739);
}
void DocumentationName() // 1504h
{
    FileIdentifier(776);
}

void ReadDescriptor() // 1505h
{
    uint32_t format_offset = 0;
    uint16_t code = 0;
    const bool ok
        = mscdex_state->ReadVolumeDescriptor(uint8_t(reg_cx), reg_dx, EsBx(), format_offset, code);
    reg_ax = code;
    CALLBACK_SetReturnCF(!ok);
}

void Nothing() { } // 1506h, 1507h, 150Ah

void ReadSectors() // 1508h
{
    const uint32_t first = uint32_t(reg_si) << 16 | reg_di;
    if (mscdex_state->CopySectorsToGuest(SubunitOfCx(), false, first, reg_dx, EsBx())) {
        reg_ax = 0;
        CALLBACK_SetReturnCF(false);
    } else {
        Fail(0x0F);
    }
}

void WriteSectors() // 1509h: not supported
{
    Fail(0x01);
}

void DriveQuery() // 150Bh
{
    reg_ax = SubunitOfCx() != MSCDEX_NO_SUBUNIT ? 0x5AD8 : 0x0000;
    reg_bx = 0xADAD;
}

void Version() // 150Ch
{
    reg_bx = 0x0217; // 2.23
}

void DriveLetters() // 150Dh
{
    const LinearAddress buffer = EsBx();
    for (uint16_t i = 0; i < mscdex_state->drive_count; ++i)
        MEM_WriteByte(buffer + i, mscdex_state->drives[i].letter);
}

void VolumePreference() // 150Eh
{
    if (SubunitOfCx() == MSCDEX_NO_SUBUNIT) {
        Fail(0x0F);
    } else if (reg_bx == 0) {
        reg_dx = 0x0100;
        CALLBACK_SetReturnCF(false);
    } else if (reg_bx == 1 && reg_dh == 1) {
        CALLBACK_SetReturnCF(false);
    } else {
        Fail(0x01);
    }
}

void DirectoryEntry() // 150Fh
{
    uint16_t code = 0;
    mscdex_state->GetDirEntry(reg_cl, (reg_ch & 1) != 0, EsBx(), DOS_Linear(reg_si, reg_di), code);
    if (code == 1) {
        reg_ax = 1;
        CALLBACK_SetReturnCF(false);
    } else {
        Fail(code);
    }
}

void SendRequest() // 1510h
{
    const uint8_t subunit = SubunitOfCx();
    if (subunit == MSCDEX_NO_SUBUNIT) {
        Fail(0x0F);
        return;
    }
    const LinearAddress request = EsBx();
    MEM_WriteByte(request + 1, subunit);
    MSCDEX_ServeRequest(request);
    CALLBACK_SetReturnCF(false);
}

struct MscdexService {
    uint8_t function;
    void (*handler)();
};
constexpr MscdexService SERVICES[] = {
    {0x00, DriveCheck},        // -> BX drives, CX first letter, AL FFh
    {0x01, DriveList},         // ES:BX <- subunit, header pointer per drive
    {0x02, CopyrightName},     // CX letter, ES:BX buffer
    {0x03, AbstractName},      // CX letter, ES:BX buffer
    {0x04, DocumentationName}, // CX letter, ES:BX buffer
    {0x05, ReadDescriptor},    // CX letter, DX number, ES:BX buffer -> AX type
    {0x06, Nothing},           // debugging on
    {0x07, Nothing},           // debugging off
    {0x08, ReadSectors},       // CX letter, SI:DI sector, DX count, ES:BX buffer
    {0x09, WriteSectors},      // -> CF, AX 1
    {0x0A, Nothing},           // reserved
    {0x0B, DriveQuery},        // CX letter -> AX 5AD8h when served, BX ADADh
    {0x0C, Version},           // -> BX 0217h
    {0x0D, DriveLetters},      // ES:BX <- letter per drive
    {0x0E, VolumePreference},  // CX letter, BX 0 get / 1 set, DH
    {0x0F, DirectoryEntry},    // CL letter, CH copy flag, ES:BX path, SI:DI buffer
    {0x10, SendRequest},       // CX letter, ES:BX request header
};

bool ServiceInt2F()
{
    if (!mscdex_state)
        return false;
    if (reg_ah == 0x11 && reg_al != 0x00) {
        reg_ax = 0x0049;
        CALLBACK_SetReturnCF(true);
        return true;
    }
    if (!mscdex_state->header_segment)
        return false;
    if (reg_ah == 0x11) {
        const LinearAddress word = segment_bases[SEG_SS] + uint16_t(reg_sp + 6);
        if (MEM_ReadWord(word) == 0xDADA)
            MEM_WriteWord(word, 0xADAD);
        reg_al = 0xFF;
        return true;
    }
    if (reg_ah != 0x15)
        return false;
    for (const MscdexService& service : SERVICES) {
        if (service.function == reg_al) {
            service.handler();
            break;
        }
    }
    return true;
}

// The components of a counted path, split at '\'.
class PathComponents {
public:
    explicit PathComponents(std::string path)
        : m_rest(std::move(path))
    {
    }
    std::string Next(bool& last)
    {
        const size_t cut = m_rest.find('\\');
        last = cut == std::string::npos;
        std::string component = m_rest.substr(0, cut);
        m_rest = last ? "" : m_rest.substr(cut + 1);
        return component;
    }

private:
    std::string m_rest;
};

bool NameMatches(const std::string& record, const std::string& component)
{
    if (record == component)
        return true;
    const size_t version = record.find(';');
    return version != std::string::npos && record.compare(0, version, component) == 0
        && version == component.size();
}

void WriteEntry(const uint8_t* record, bool copy, LinearAddress buffer, uint32_t room)
{
    if (!copy) {
        MEM_WriteFromHost(buffer, record, std::min<uint32_t>(record[0], room));
        return;
    }
    DirEntryBlock block {};
    block.extended_attribute_length = record[1];
    block.first_sector = Dword(record + 2);
    block.sector_size = SECTOR;
    block.file_size = Dword(record + 10);
    std::memcpy(block.recorded, record + 18, sizeof(block.recorded));
    block.flags = record[25];
    block.unit_size = record[26];
    block.interleave_gap = record[27];
    std::memcpy(&block.volume_sequence, record + 28, sizeof(block.volume_sequence));
    block.name_length = record[32];
    std::memcpy(block.name, record + RECORD_NAME,
        std::min<uint32_t>(
            {uint32_t(record[32]), uint32_t(sizeof(block.name)), room - RECORD_NAME}));
    MEM_WriteFromHost(buffer, &block, sizeof(block));
}

} // namespace

void MscdexExtension::GetDirEntry(
    uint8_t letter, bool copy, LinearAddress path, LinearAddress buffer, uint16_t& code)
{
    code = 0;
    const uint8_t subunit = SubunitOf(letter);
    // A counted string: at most 255 characters whatever follows.
    char text[256] = {};
    const uint8_t length = MEM_ReadByte(path);
    MEM_ReadToHost(path + 1, text, length);
    std::string wanted(text, std::strlen(text));
    UTIL_UpperString(wanted);
    if (wanted.size() > 1 && wanted != ".." && wanted.back() == '.')
        wanted.pop_back();

    const LinearAddress scratch = Buffer() + DIR_BUFFER_OFFSET;
    uint8_t sector[SECTOR];
    MSCDEX_ClearSector(scratch);
    if (!CopySectorsToGuest(subunit, false, 16, 1, scratch))
        return;
    MEM_ReadToHost(scratch, sector, SECTOR);
    uint32_t root;
    if (std::memcmp(sector + 1, "CD001", 5) == 0)
        root = 156;
    else if (std::memcmp(sector + 9, "CDROM", 5) == 0)
        root = 180;
    else
        return; // neither ISO 9660 nor High Sierra: answered as a failed read
    uint32_t dir_sector = Dword(sector + root + 2);
    int64_t dir_size = Dword(sector + root + 10);
    if (dir_size == 0) {
        code = 2;
        return;
    }
    PathComponents components(wanted);
    bool component_due = true;
    bool last = false;
    std::string component;
    while (dir_size > 0) {
        MSCDEX_ClearSector(scratch);
        if (!CopySectorsToGuest(subunit, false, dir_sector, 1, scratch))
            return;
        MEM_ReadToHost(scratch, sector, SECTOR);
        if (component_due) {
            component = components.Next(last);
            component_due = false;
        }
        bool descended = false;
        for (uint32_t at = 0; at + RECORD_NAME <= SECTOR && sector[at] != 0;) {
            const uint8_t* record = sector + at;
            const uint32_t name_length = record[32];
            if (at + RECORD_NAME + name_length > SECTOR)
                break;
            const std::string name(
                reinterpret_cast<const char*>(record + RECORD_NAME), name_length);
            if (NameMatches(name, component)) {
                if (last) {
                    WriteEntry(record, copy, buffer, SECTOR - at);
                    code = 1;
                    return;
                }
                dir_sector = Dword(record + 2);
                dir_size = Dword(record + 10);
                component_due = true;
                descended = true;
                break;
            }
            at += record[0];
        }
        if (descended)
            continue;
        dir_size -= SECTOR;
        ++dir_sector;
    }
    code = 2;
}

bool MSCDEX_ServiceInt2F()
{
    return ServiceInt2F();
}
