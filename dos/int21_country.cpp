// int 21h, country data and capitalisation: AH=38h, the tables of AH=65h and
// the code page of AH=66h (MS-DOS Programmer's Reference, "National Language
// Support"). There is one country, the United States (001), and no
// double-byte character set.
#include <algorithm>

#include "config/string_util.h"
#include "dos/dos.h"
#include "dos/dos_tables.h"
#include "dos/int21.h"
#include "machine/callbacks.h"
#include "machine/memory.h"

namespace {

constexpr uint16_t COUNTRY_USA = 1;
constexpr uint32_t COUNTRY_INFO_COPIED = 24; // AH=38h: what DOS 2 defined
constexpr uint16_t EXTENDED_INFO_SIZE = 38;  // AX=6501h: the size word
constexpr uint16_t EXTENDED_INFO_HEADER = 7; // ID, size, country, code page
constexpr uint16_t EXTENDED_INFO_LIMIT = 41; // header and the whole record
constexpr uint16_t TABLE_POINTER_SIZE = 5;   // ID and a far pointer

const uint8_t* CountryBytes()
{
    return reinterpret_cast<const uint8_t*>(dos_state.country_info);
}

void GetCountryInfo()
{
    if (reg_al != 0x00) {
        CALLBACK_SetReturnCF(true);
        return;
    }
    MEM_WriteFromHost(DOS_CallerAddress(SEG_DS, reg_dx), CountryBytes(), COUNTRY_INFO_COPIED);
    reg_ax = COUNTRY_USA;
    reg_bx = COUNTRY_USA;
    CALLBACK_SetReturnCF(false);
}

void GetDbcsTable()
{
    if (reg_al != 0x00) {
        reg_al = 0xFF;
        return;
    }
    DOS_ReturnSegment(SEG_DS, FarPtr16Segment(dos_state.tables.dbcs));
    reg_si = FarPtr16Offset(dos_state.tables.dbcs);
    CALLBACK_SetReturnCF(false);
}

void UpperCaseBytes(LinearAddress address, size_t count)
{
    MEM_ReadToHost(address, dos_transfer_buffer, count);
    for (size_t i = 0; i < count; ++i)
        dos_transfer_buffer[i] = uint8_t(UTIL_UpperChar(char(dos_transfer_buffer[i])));
    MEM_WriteFromHost(address, dos_transfer_buffer, count);
}

// AX=6501h: as much of the extended country information as CX bytes hold.
void ExtendedCountryInfo(LinearAddress out)
{
    MEM_WriteWord(out + 1, EXTENDED_INFO_SIZE);
    MEM_WriteWord(out + 3, COUNTRY_USA);
    if (reg_cx > 6)
        MEM_WriteWord(out + 5, dos_state.loaded_codepage);
    if (reg_cx >= 9) {
        const size_t count = std::min<size_t>(reg_cx - EXTENDED_INFO_HEADER, sizeof(CountryInfo));
        MEM_WriteFromHost(out + EXTENDED_INFO_HEADER, CountryBytes(), count);
    }
    reg_cx = std::min(reg_cx, EXTENDED_INFO_LIMIT);
}

void TablePointer(LinearAddress out, FarPtr16 table)
{
    MEM_WriteDword(out + 1, table);
    reg_cx = TABLE_POINTER_SIZE;
}

// AH=65h: AL 01h-07h write an information block at ES:DI (the information
// ID first); AL 20h-22h capitalise a character, a counted run or a string.
void CountryInformation()
{
    const uint8_t what = reg_al;
    const LinearAddress out = DOS_CallerAddress(SEG_ES, reg_di);
    if (what >= 0x01 && what <= 0x07) {
        if (reg_cx < TABLE_POINTER_SIZE) {
            DOS_RecordError(DERR_BAD_FUNCTION);
            CALLBACK_SetReturnCF(true);
            return;
        }
        MEM_WriteByte(out, what);
    }
    const DosTablePointers& tables = dos_state.tables;
    switch (what) {
    case 0x01:
        ExtendedCountryInfo(out);
        break;
    case 0x02:
        TablePointer(out, tables.upcase);
        break;
    case 0x03: // no double-byte character set: the lead-byte table serves
    case 0x04:
    case 0x07:
        TablePointer(out, tables.dbcs);
        break;
    case 0x05:
        TablePointer(out, tables.filename_chars);
        break;
    case 0x06:
        TablePointer(out, tables.collating);
        break;
    case 0x20:
        reg_dl = uint8_t(UTIL_UpperChar(char(reg_dl)));
        break;
    case 0x21:
        UpperCaseBytes(DOS_CallerAddress(SEG_DS, reg_dx), reg_cx);
        break;
    case 0x22: {
        // A string without a terminator in its first 1024 bytes stays as it is.
        const LinearAddress text = DOS_CallerAddress(SEG_DS, reg_dx);
        UpperCaseBytes(text, MEM_StringLength(text));
        break;
    }
    default:
        DOS_RefuseSubfunction();
        return;
    }
    CALLBACK_SetReturnCF(false);
}

void CodePage()
{
    if (reg_al != 0x01)
        return;
    reg_bx = dos_state.loaded_codepage;
    reg_dx = dos_state.loaded_codepage;
    CALLBACK_SetReturnCF(false);
}

constexpr DosService COUNTRY_SERVICES[] = {
    {0x38, GetCountryInfo},     // AL 00h, DS:DX 24-byte buffer -> AX, BX country
    {0x63, GetDbcsTable},       // AL 00h -> DS:SI lead-byte table
    {0x65, CountryInformation}, // AL sub-function, CX, ES:DI / DL / DS:DX
    {0x66, CodePage},           // AL 01h -> BX active, DX system code page
};

} // namespace

const DosServiceGroup dos_country_services = DOS_ServiceGroup(COUNTRY_SERVICES);
