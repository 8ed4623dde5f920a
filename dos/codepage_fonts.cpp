// Code-page fonts. A CPI file (the DOS code-page information format, as the
// DISPLAY.SYS documentation describes it) starts with FFh "FONT"; the dword
// at 13h points at the font information header: a count of code-page
// entries, each with the offset of the next, its device type, its code page
// and the offset of its fonts. CPX files are the same data packed by UPX; the
// file carries its own unpacker, which runs on the guest CPU here.
#include "dos/codepage_fonts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/keyboard_layout_files.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10_modes.h"
#include "video/int10_rom.h"
#include "video/video_bios_state.h"

namespace {

// Most data taken from a CPI file, and the exact size an unpacked image is given: 64 KB.
constexpr size_t CPI_LIMIT = 0x10000;
// The image is placed at offset 100h, so FE00h bytes end at FF00h and stay within the one 64 KB
// segment it is loaded into.
constexpr size_t CPX_LIMIT = 0xFE00;
// 1500h paragraphs are 15000h bytes; the 64 KB read back from offset 100h end at 10100h, inside
// the block.
constexpr uint16_t UNPACK_PARAGRAPHS = 0x1500;

struct CpiFile {
    const char* name;
    // Shorter lists are filled up with zeros, which FileOfCodepage passes over.
    uint16_t codepages[6];
    int builtin; // index into keyblayout_builtin_codepages, -1: none
};

constexpr CpiFile CPI_FILES[] = {
    {"EGA.CPI", {437, 850, 852, 853, 857, 858}, 0},
    {"EGA2.CPI", {775, 859, 1116, 1117}, -1},
    {"EGA3.CPI", {771, 772, 808, 855, 866, 872}, 2},
    {"EGA4.CPI", {848, 849, 1125, 1131, 61282}, -1},
    {"EGA5.CPI", {737, 851, 869}, 1},
    {"EGA6.CPI", {113, 899, 59829, 60853}, -1},
    {"EGA7.CPI", {58152, 58210, 59234, 60258, 62306}, -1},
    {"EGA8.CPI", {770, 773, 774, 777, 778}, -1},
    {"EGA9.CPI", {860, 861, 863, 865}, -1},
    {"EGA10.CPI", {667, 668, 790, 867, 991, 57781}, -1},
};

// Returns the first table entry that lists the code page, or null when none does;
// CODEPAGE_LoadFonts takes both the automatic file name and the built-in data from it.
const CpiFile* FileOfCodepage(int32_t codepage)
{
    for (const CpiFile& file : CPI_FILES) {
        for (const uint16_t page : file.codepages) {
            // Without the test for zero, code page 0 would match the unused places of a short
            // list. The page is widened rather than the argument narrowed, so a negative or too
            // large number matches nothing.
            if (page != 0 && int32_t(page) == codepage)
                return &file;
        }
    }
    return nullptr;
}

// Little-endian and unchecked: the caller must have tested the four bytes with Has. The top byte
// is made unsigned before the shift, since 80h or more would reach the sign bit of an int.
uint32_t Dword(const std::vector<uint8_t>& data, size_t at)
{
    return uint32_t(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16))
        | (uint32_t(data[at + 3]) << 24);
}

uint16_t Word(const std::vector<uint8_t>& data, size_t at)
{
    return uint16_t(data[at] | (data[at + 1] << 8));
}

// The count is compared with what is left after `at`, so the sum of two large offsets from the
// file cannot wrap round. With 100 bytes, at 98 and count 4, the test is 4 <= 2 and fails.
bool Has(const std::vector<uint8_t>& data, size_t at, size_t count)
{
    return at <= data.size() && count <= data.size() - at;
}

// Runs the packed file's own unpacker: the byte 24 places after the start of
// the "UPX!" mark becomes a far return, the image goes to offset 100h of a
// block of 1500h paragraphs (DS = ES = the block, SS = block + 1000h, SP =
// FFFEh) and the 64 KB from offset 100h are the unpacked data.
bool Unpack(std::vector<uint8_t>& image, size_t marker)
{
    if (image.size() > CPX_LIMIT) {
        CONSOLE_PrintLine("KEYB: Size of cpx-compressed data too big");
        return false;
    }
    if (marker + 24 >= image.size())
        return false;
    // Patched in the host's copy, so this has to come before the image is written to guest memory.
    // The far return is what ends the CALLBACK_CallFar below.
    image[marker + 24] = 0xCB;
    uint16_t segment = 0;
    uint16_t paragraphs = UNPACK_PARAGRAPHS;
    if (!DOS_AllocateBlock(segment, paragraphs)) {
        CONSOLE_PrintLine("KEYB: Not enough free low memory to unpack data");
        return false;
    }
    const LinearAddress base = LinearAddress(segment) << 4;
    MEM_WriteFromHost(base + 0x100, image.data(), image.size());
    // The unpacker runs on the same CPU as the guest's program and changes its registers; the
    // general and the segment registers are kept separately and both put back after the call.
    const GuestRegisters saved = guest_registers;
    const uint16_t saved_ds = segment_values[SEG_DS];
    const uint16_t saved_es = segment_values[SEG_ES];
    const uint16_t saved_ss = segment_values[SEG_SS];
    CPU_SetSegGeneral(SEG_DS, segment);
    CPU_SetSegGeneral(SEG_ES, segment);
    CPU_SetSegGeneral(SEG_SS, uint16_t(segment + 0x1000));
    reg_esp = 0xFFFE;
    CALLBACK_CallFar(segment, 0x100);
    guest_registers = saved;
    CPU_SetSegGeneral(SEG_DS, saved_ds);
    CPU_SetSegGeneral(SEG_ES, saved_es);
    CPU_SetSegGeneral(SEG_SS, saved_ss);
    // Resized before reading, because the read below takes its length from image.size(): the
    // packed size would cut the unpacked data short.
    image.assign(CPI_LIMIT, 0);
    MEM_ReadToHost(base + 0x100, image.data(), image.size());
    // Freed only now that the data has been copied out to the host.
    DOS_FreeBlock(segment);
    return true;
}

// The CPI data of an opened file: plain, or unpacked from a CPX file.
bool ReadCpi(FILE* file, std::vector<uint8_t>& cpi)
{
    uint8_t head[5];
    if (std::fread(head, 1, sizeof(head), file) != sizeof(head)) {
        std::fclose(file);
        return false;
    }
    if (head[0] == 0xFF && std::memcmp(head + 1, "FONT", 4) == 0) {
        cpi = KEYBLAYOUT_ReadFile(file, CPI_LIMIT);
        return true;
    }
    if (head[0] == 0x7F && head[1] != 'D' && head[2] != 'R' && head[3] != 'F' && head[4] != '_') {
        std::fclose(file);
        return false;
    }
    std::vector<uint8_t> image = KEYBLAYOUT_ReadFile(file, CPI_LIMIT);
    size_t marker = 0;
    bool found = false;
    // The mark is looked for at offsets 5 to 104 only, and the search stops early when fewer than
    // four bytes remain.
    for (size_t at = 5; at < 5 + 100 && at + 4 <= image.size(); ++at) {
        if (std::memcmp(image.data() + at, "UPX!", 4) == 0) {
            marker = at;
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    // The byte right after the four characters of the mark is the version tested here; below 10 is
    // refused before any guest code runs.
    if (marker + 4 >= image.size() || image[marker + 4] < 10) {
        CONSOLE_PrintLine("KEYB: UPX-compressed cpi file, but upx-version too old");
        return false;
    }
    if (!Unpack(image, marker))
        return false;
    // Reached only after successful unpacking, so `cpi` keeps its old contents on each failure.
    cpi.swap(image);
    return true;
}

void WriteTable(FarPtr16 table, const uint8_t* bytes, uint32_t count)
{
    INT10_WriteRom(FarPtr16Linear(table), bytes, count);
}

// False also when no mode is set, which lets CODEPAGE_RestoreRomFonts use int10_current_mode after
// this test.
bool IsTextMode()
{
    if (!int10_current_mode)
        return false;
    const VgaModeType type = int10_current_mode->type;
    return type == VMODE_TEXT || type == VMODE_HERC_TEXT || type == VMODE_TANDY_TEXT;
}

} // namespace

uint16_t CODEPAGE_Loaded()
{
    return dos_state.loaded_codepage;
}

// Walks the chain of entries to the first one that fits, writes its fonts and stops there. Offsets
// come from the file, so each is tested with Has before use. When it returns false, no font and no
// state has been changed.
bool CODEPAGE_ApplyCpi(const std::vector<uint8_t>& cpi, int32_t codepage)
{
    if (!Has(cpi, 0x13, 4))
        return false;
    const size_t info = Dword(cpi, 0x13);
    if (!Has(cpi, info, 2))
        return false;
    const size_t entries = Word(cpi, info);
    size_t entry = info + 2;
    for (size_t n = 0; n < entries; ++n) {
        // 1Ch bytes reach to the end of the last field read here, the dword at 18h.
        if (!Has(cpi, entry, 0x1C))
            return false;
        // Offsets count from the start of the data, not from the entry.
        const size_t next = Dword(cpi, entry + 2);
        const uint16_t device = Word(cpi, entry + 6);
        const uint16_t page = Word(cpi, entry + 0x10);
        const size_t header = Dword(cpi, entry + 0x18);
        // An entry that fails one of these tests is passed over, so a later one for the same code
        // page can still be taken.
        if (device == 1 && int32_t(page) == codepage && Has(cpi, header, 6)
            && Word(cpi, header) == 1) {
            const size_t fonts = Word(cpi, header + 2);
            size_t font = header + 6;
            bool replaced = false;
            for (size_t f = 0; f < fonts && Has(cpi, font, 6); ++f) {
                const uint8_t height = cpi[font];
                // One byte per row for 256 characters: height 16 gives 4096 bytes, 14 gives 3584
                // and 8 gives 2048.
                const size_t size = size_t(height) * 256;
                const uint8_t* glyphs = cpi.data() + font + 6;
                if (!Has(cpi, font + 6, size))
                    break;
                // A zero in the first byte leaves the list of alternate glyphs empty; otherwise
                // its old glyphs could replace some of the new ones.
                const uint8_t zero = 0;
                if (height == 16) {
                    WriteTable(int10_state.font_8x16, glyphs, 4096);
                    WriteTable(int10_state.font_8x16_alternate, &zero, 1);
                    replaced = true;
                } else if (height == 14) {
                    WriteTable(int10_state.font_8x14, glyphs, 3584);
                    WriteTable(int10_state.font_8x14_alternate, &zero, 1);
                    replaced = true;
                } else if (height == 8) {
                    // The 8x8 font lies in two tables: characters 0-127 are the first 1024 bytes,
                    // 128-255 the rest.
                    WriteTable(int10_state.font_8x8_lower, glyphs, 1024);
                    WriteTable(int10_state.font_8x8_upper, glyphs + 1024, 1024);
                    replaced = true;
                }
                // Fonts of other heights are stepped over by the same sum, a 6-byte header and the
                // glyphs.
                font += 6 + size;
            }
            dos_state.loaded_codepage = uint16_t(codepage);
            // In EGA and VGA text modes the adapter shows its own copy of the font, so the changed
            // ROM tables appear only after a refresh.
            if (replaced && MACHINE_IsEgaOrVga() && IsTextMode())
                INT10_RefreshModeFont();
            // Comes after the last font write, as the sum covers the ROM's new contents.
            INT10_UpdateRomChecksum();
            return true;
        }
        // Entries must lie at rising offsets, so a link back to an earlier entry cannot make the
        // walk repeat itself.
        if (next <= entry)
            return false; // a chain that does not move on
        entry = next;
    }
    return false;
}

KeybResult CODEPAGE_LoadFonts(const char* file, int32_t codepage, bool host_fallback)
{
    // Decided before a file is opened: with the code page already loaded, the file name is not
    // looked at.
    if (strcasecmp(file, "none") == 0 || codepage == int32_t(dos_state.loaded_codepage))
        return LAYOUT_OK;
    const bool automatic = strcasecmp(file, "auto") == 0;
    const CpiFile* group = FileOfCodepage(codepage);
    std::string name = file;
    if (automatic) {
        if (!group) {
            CONSOLE_PrintLine("KEYB: No matching cpi file for codepage %i", int(codepage));
            return LAYOUT_BAD_CODEPAGE_FILE;
        }
        name = group->name;
    }
    if (name.size() > KEYBLAYOUT_NAME_LIMIT)
        return LAYOUT_BAD_CODEPAGE_FILE;
    FILE* opened = KEYBLAYOUT_OpenFile(name.c_str(), host_fallback);
    // Tries the other form of the file: EGA.CPI becomes EGA.CPX and the reverse, with the letter's
    // case kept.
    if (!opened && !name.empty()) {
        char& last = name.back();
        if (last == 'I' || last == 'i')
            last = char(last == 'I' ? 'X' : 'x');
        else if (last == 'X' || last == 'x')
            last = char(last == 'X' ? 'I' : 'i');
        opened = KEYBLAYOUT_OpenFile(name.c_str(), host_fallback);
    }
    std::vector<uint8_t> cpi;
    if (opened) {
        // A file that opens but cannot be used is an error; the built-in data is tried only when
        // neither name opens.
        if (!ReadCpi(opened, cpi))
            return LAYOUT_BAD_CODEPAGE_FILE;
    } else {
        // The built-in data stands in for the automatically chosen files
        // only: a file the user names must be there.
        if (!automatic || !group || group->builtin < 0)
            return LAYOUT_BAD_CODEPAGE_FILE;
        // For code page 850 the group is EGA.CPI, whose index 0 picks the first built-in file.
        const KeyboardBuiltinFile& builtin = keyblayout_builtin_codepages[group->builtin];
        cpi.assign(builtin.data, builtin.data + builtin.size);
    }
    // A readable file still fails here when it has no usable entry for the code page.
    return CODEPAGE_ApplyCpi(cpi, codepage) ? LAYOUT_OK : LAYOUT_BAD_CODEPAGE_FILE;
}

void CODEPAGE_RestoreRomFonts()
{
    // Outside text modes nothing happens and the loaded code page stays recorded, so a later call
    // can still restore the fonts.
    if (dos_state.loaded_codepage == 437 || !IsTextMode())
        return;
    INT10_CopyRomFonts();
    dos_state.loaded_codepage = 437;
    if (MACHINE_IsEgaOrVga() && int10_current_mode->type == VMODE_TEXT)
        INT10_RefreshModeFont();
}
