// EXEC (int 21h AH=4Bh): .COM and .EXE programs and overlays. The EXE header
// and its relocation table follow the MS-DOS Programmer's Reference ("EXE
// file header"); the entry registers and the environment copy with the
// program's name behind it are what MS-DOS 5 hands a program.
#include <algorithm>
#include <cstring>
#include <vector>

#include "config/fatal_error.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/exec_block.h"
#include "dos/fcb.h"
#include "dos/int21.h"
#include "dos/mcb.h"
#include "dos/programs.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"

namespace {

// Filled straight from the first 28 bytes of the file, so the fields must keep this order and
// packing; the assertions below guard it.
struct [[gnu::packed]] ExeHeader {
    uint16_t signature;       // 00h "MZ" or "ZM"
    uint16_t last_page_bytes; // 02h
    uint16_t pages;           // 04h of 512 bytes; the low 11 bits count
    uint16_t relocations;     // 06h
    uint16_t header_paragraphs;
    uint16_t min_extra;        // 0Ah paragraphs
    uint16_t max_extra;        // 0Ch
    uint16_t initial_ss;       // 0Eh relative to the load segment
    uint16_t initial_sp;       // 10h
    uint16_t checksum;         // 12h
    uint16_t initial_ip;       // 14h
    uint16_t initial_cs;       // 16h relative
    uint16_t relocation_table; // 18h file offset
    uint16_t overlay;          // 1Ah
};
static_assert(sizeof(ExeHeader) == 28);
static_assert(offsetof(ExeHeader, min_extra) == 0x0A && offsetof(ExeHeader, initial_ip) == 0x14);
static_assert(offsetof(ExeHeader, relocation_table) == 0x18);

// Has to hold the largest single read made into it, which is COM_IMAGE_LIMIT.
constexpr uint32_t LOAD_BUFFER_SIZE = 0x10000;
constexpr uint32_t EXE_PIECE = 0x8000;        // the image is read 32 KB at a time
constexpr uint32_t COM_IMAGE_LIMIT = 0xFEFF;  // 64 KB less the PSP and the stack word
constexpr uint32_t ENVIRONMENT_LIMIT = 32684; // last offset the end of the strings may have
constexpr uint16_t NEW_ENVIRONMENT_PARAGRAPHS = 6;
constexpr uint32_t PROGRAM_NAME_ROOM = 83; // the count word and a true name
constexpr uint16_t COM_NEED = 0x1000;      // paragraphs a .COM program asks for: 64 KB
constexpr uint32_t COM_SHORT_READ = 0xF800;
constexpr uint32_t PCJR_COM_PROBE = 6144;
constexpr uint16_t PCJR_SPLIT = 0x17FF; // below the PCjr's video memory at 1800h
constexpr uint16_t PCJR_UPPER_MCB = 0x2000;
constexpr uint16_t PCJR_UPPER_SIZE = 0x7FFE;
constexpr uint16_t ENTRY_BP = 0x091C; // what MS-DOS 5 leaves in BP

// The file's bytes 4Dh 5Ah read as a little-endian word give 5A4Dh; the second value is the same
// pair swapped.
bool IsExeSignature(uint16_t signature)
{
    return signature == 0x5A4D || signature == 0x4D5A; // "MZ", "ZM"
}

// The open program file; closed on every way out.
class ProgramFile {
public:
    ~ProgramFile()
    {
        if (m_open)
            DOS_CloseHandle(m_handle);
    }
    bool Open(const char* path)
    {
        // m_open follows the result, so a failed open leaves the destructor nothing to close.
        m_open = DOS_OpenHandle(path, DOS_OPEN_READ, m_handle);
        return m_open;
    }
    bool Seek(uint32_t position) { return DOS_SeekHandle(m_handle, position, DOS_SEEK_SET); }
    // Reads up to `count` bytes; `count` becomes what was read.
    bool Read(uint8_t* data, uint32_t& count)
    {
        // DOS_ReadHandle takes a 16-bit count, so longer requests go in pieces of at most FFFFh
        // bytes. A piece of zero bytes means the end of the file. A short read still answers true,
        // so callers must compare the count; on failure the count is left unchanged.
        uint32_t done = 0;
        while (done < count) {
            uint16_t piece = uint16_t(std::min<uint32_t>(count - done, 0xFFFF));
            if (!DOS_ReadHandle(m_handle, data + done, piece))
                return false;
            done += piece;
            if (piece == 0)
                break;
        }
        count = done;
        return true;
    }
    void Close()
    {
        if (m_open)
            DOS_CloseHandle(m_handle);
        // Keeps the destructor from closing the same handle number a second time.
        m_open = false;
    }

private:
    uint16_t m_handle = 0;
    bool m_open = false;
};

bool Fail(DosError code)
{
    DOS_RecordError(code);
    return false;
}

// The environment block of the child: a copy of the source strings and their
// terminating empty string, the word 1 and the program's true name.
bool CopyEnvironment(const ExecBlockData& block, const char* true_name, uint16_t& environment)
{
    // Segment 0 in the parameter block asks for the parent's environment. If the parent has none
    // either, the child gets a new block holding just an empty string.
    uint16_t source = block.environment;
    if (source == 0)
        source = GuestPsp(GuestSda().CurrentPsp()).Environment();
    uint32_t length = 0;
    uint16_t paragraphs = 0;
    if (source == 0) {
        paragraphs = NEW_ENVIRONMENT_PARAGRAPHS;
        if (!DOS_AllocateBlock(environment, paragraphs))
            return false;
        MEM_WriteByte(DOS_Linear(environment, 0), 0);
        length = 1;
    } else {
        const LinearAddress from = DOS_Linear(source, 0);
        uint32_t end = 0;
        // Looks for a zero word at every byte offset: the end of the last string followed by the
        // empty string. For "A=1" and its two zeros, end is 3, length 5 and the block (5 + 83 +
        // 15) / 16 = 6 paragraphs. Passing the limit ends the scan with an error instead of
        // running on through memory.
        while (end <= ENVIRONMENT_LIMIT && MEM_ReadWord(from + end) != 0)
            ++end;
        if (end > ENVIRONMENT_LIMIT)
            return Fail(DERR_BAD_ENVIRONMENT);
        length = end + 2;
        paragraphs = uint16_t((length + PROGRAM_NAME_ROOM + 15) / 16);
        if (!DOS_AllocateBlock(environment, paragraphs))
            return false;
        MEM_CopyBytes(DOS_Linear(environment, 0), from, length);
    }
    const LinearAddress to = DOS_Linear(environment, uint16_t(length));
    MEM_WriteWord(to, 1);
    const size_t name_length = std::strlen(true_name);
    // The extra byte copies the name's terminating zero.
    MEM_WriteFromHost(to + 2, true_name, name_length + 1);
    return true;
}

// The MCB name of a program: its file name up to the dot, upper case, padded.
void NameProgramBlock(uint16_t psp, const char* path)
{
    // Ends up just behind the last separator, so a path without one is taken whole.
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '/' || *at == '\\' || *at == ':')
            name = at + 1;
    }
    // Zeros pad short names, and a name of full length has no terminator. "C:\UTIL\list.com" gives
    // "LIST" and four zeros.
    char mcb_name[MCB_NAME_LENGTH] = {};
    for (uint32_t i = 0; i < MCB_NAME_LENGTH && name[i] && name[i] != '.'; ++i)
        mcb_name[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    GuestMcb(uint16_t(psp - 1)).SetName(mcb_name);
}

// Gives one half of the word a program finds in AX on entry: 00h when there is no FCB or its drive
// exists, FFh when the drive is out of range or its slot is empty. The range test comes first, so
// the slot array is not indexed past its end.
uint8_t FcbDriveCheck(FarPtr16 fcb)
{
    if (fcb == 0)
        return 0x00;
    const uint8_t drive = GuestFcb(FarPtr16Segment(fcb), FarPtr16Offset(fcb), true).DriveIndex();
    return (drive < DOS_DRIVES && dos_drive_slots[drive]) ? 0x00 : 0xFF;
}

void SetRealSegment(SegmentIndex segment, uint16_t value)
{
    CPU_SetSegGeneral(segment, value);
}

} // namespace

// Every false return comes before the child's PSP is built, while the parent is still the current
// program and this function has not changed its registers or stack. An overlay leaves once its
// image is in place, load-only returns to the parent with the entry point in the parameter block,
// and load-and-run swaps in the child's registers.
bool DOS_LaunchProgram(const char* path, LinearAddress block_address, uint8_t mode_byte)
{
    GuestExecBlock block(block_address);
    block.LoadFromGuest();
    const uint8_t mode = mode_byte & 0x7F;
    if (mode != DOS_EXEC_LOAD_AND_RUN && mode != DOS_EXEC_LOAD_ONLY && mode != DOS_EXEC_OVERLAY)
        return Fail(DERR_BAD_FORMAT);

    ProgramFile file;
    if (!file.Open(path))
        return Fail(DERR_NO_FILE);
    ExeHeader header {};
    uint32_t header_read = sizeof(header);
    if (!file.Read(reinterpret_cast<uint8_t*>(&header), header_read))
        return false;
    if (header_read == 0)
        return Fail(DERR_ACCESS);
    // A file too short for a whole header is loaded as a .COM program, even if it begins with
    // "MZ".
    const bool exe = header_read == sizeof(header) && IsExeSignature(header.signature);

    uint32_t image_size = 0;
    uint32_t image_start = 0;
    if (exe) {
        const uint32_t pages = header.pages & 0x07FF;
        // Signed and wide, so a header larger than its pages gives a negative size instead of
        // wrapping. Three pages with 32 header paragraphs give 1536 - 512 = 1024 bytes; a page
        // count of 0 is taken as one page.
        const int64_t size
            = int64_t(pages ? pages * 512 : 512) - int64_t(header.header_paragraphs) * 16;
        // A header that claims more than the pages hold leaves no image.
        if (size < 0)
            return Fail(DERR_BAD_FORMAT);
        image_size = uint32_t(size);
        image_start = uint32_t(header.header_paragraphs) * 16;
    }
    std::vector<uint8_t> buffer(LOAD_BUFFER_SIZE);

    uint16_t psp = 0;
    uint16_t load_segment = 0;
    uint16_t relocation = 0;
    uint16_t block_size = 0;
    uint16_t environment = 0;
    if (mode == DOS_EXEC_OVERLAY) {
        // An overlay goes into memory the caller names, so no environment, block or PSP is made.
        // The value added to relocated words is given separately and may differ from the load
        // segment.
        load_segment = block.data.overlay_load_segment;
        relocation = block.data.overlay_relocation;
    } else {
        char true_name[DOS_TRUENAME_LENGTH];
        if (!DOS_QueryTrueName(path, true_name))
            return false;
        if (!CopyEnvironment(block.data, true_name, environment))
            return false;

        // Asked after the environment block has been taken, so the answer is what remains for the
        // program itself.
        uint16_t free_size = 0xFFFF;
        uint16_t unused = 0;
        DOS_AllocateBlock(unused, free_size); // fails, giving the largest free block
        uint32_t need = 0;
        uint32_t maximum = 0;
        if (!exe) {
            need = COM_NEED;
            maximum = 0xFFFF;
            if (machine_kind == MACHINE_PCJR) {
                uint32_t probe = PCJR_COM_PROBE;
                if (!file.Seek(0) || !file.Read(buffer.data(), probe))
                    return false;
                if (probe < PCJR_COM_PROBE) {
                    maximum = probe;
                    if (probe < COM_NEED)
                        need = probe;
                }
            }
            if (free_size < need) {
                // Without a free 64 KB, a .COM file shorter than the probe may make do with less:
                // its own paragraphs plus 33 for the PSP, a small stack and rounding. A file of
                // 4000 bytes needs 250 + 33 = 283 paragraphs. A longer file keeps the full need
                // and is refused below.
                uint32_t probe = COM_SHORT_READ;
                if (!file.Seek(0) || !file.Read(buffer.data(), probe))
                    return false;
                if (probe < COM_SHORT_READ)
                    need = probe / 16 + 33;
            }
        } else {
            // The 256 bytes are the PSP in front of the image. With a 1024-byte image and
            // min_extra 16 the need is (256 + 1024 + 256) / 16 = 96 paragraphs. All terms are
            // multiples of 16, so the division loses nothing, and larger sums are capped at FFFFh.
            const uint32_t min_bytes = uint32_t(header.min_extra) * 16 + image_size + 256;
            const uint32_t max_bytes = uint32_t(header.max_extra) * 16 + image_size + 256;
            need = min_bytes > 0xFFFF0 ? 0xFFFF : min_bytes / 16;
            maximum = (max_bytes > 0xFFFF0 || header.max_extra == 0) ? 0xFFFF : max_bytes / 16;
        }
        if (free_size < need) {
            // No PSP owns the environment for the child yet, so it has to be given back here.
            DOS_FreeBlock(environment);
            return Fail(DERR_NO_MEMORY);
        }
        // The program gets as much as it allows and memory has, which for a maximum of FFFFh is
        // the whole largest block.
        block_size = uint16_t(std::min<uint32_t>(free_size, maximum));
        // This size was reported free just above, so a refusal means the memory chain is
        // inconsistent and the emulator stops.
        if (!DOS_AllocateBlock(psp, block_size))
            UTIL_FatalError("DOS:Exec error in memory");
        load_segment = uint16_t(psp + 0x10);
        // With both extra sizes zero the image goes to the top of the block. For a PSP at 1000h, a
        // block of 9000h paragraphs and an image of 8000h bytes, the load segment is (A0000h -
        // 8000h) / 16 = 9800h.
        if (exe && header.min_extra == 0 && header.max_extra == 0)
            load_segment = uint16_t(((uint32_t(psp) + block_size) * 16 - image_size) / 16);
        if (!exe && machine_kind == MACHINE_PCJR && psp <= 0x1FFF) {
            uint16_t largest = 0xFFFF;
            DOS_ResizeBlock(psp, largest); // takes what is free behind the block
            // The resize may have changed the block, so its size is read back from the MCB; the
            // memory top and the initial SP are derived from it later.
            block_size = GuestMcb(uint16_t(psp - 1)).Size();
            const GuestMcb upper(PCJR_UPPER_MCB);
            // When this block can reach exactly to the split and the one block above the video
            // memory is free and of the expected size, this MCB is marked last. The chain then
            // ends with the program, and a walk no longer reaches the upper block.
            if (uint32_t(psp) + largest == PCJR_SPLIT && upper.Type() == MCB_LAST && upper.IsFree()
                && upper.Size() == PCJR_UPPER_SIZE)
                GuestMcb(uint16_t(psp - 1)).SetType(MCB_LAST);
        }
        relocation = load_segment;
    }

    // The image.
    const LinearAddress load_address = DOS_Linear(load_segment, 0);
    if (!exe) {
        // A .COM file has no header to skip, so it is read again from offset 0; whatever lies
        // beyond the limit is not loaded.
        uint32_t count = COM_IMAGE_LIMIT;
        if (!file.Seek(0) || !file.Read(buffer.data(), count))
            return false;
        MEM_WriteFromHost(load_address, buffer.data(), count);
    } else {
        if (!file.Seek(image_start))
            return false;
        uint32_t left = image_size;
        uint32_t at = 0;
        while (left > 0) {
            uint32_t count = std::min(left, EXE_PIECE);
            const uint32_t wanted = count;
            if (!file.Read(buffer.data(), count))
                return false;
            // Only the bytes the file held: a short file leaves the rest as it was.
            MEM_WriteFromHost(load_address + at, buffer.data(), count);
            if (count < wanted)
                break;
            left -= count;
            at += count;
        }
        if (header.relocations != 0) {
            if (!file.Seek(header.relocation_table))
                return false;
            // Each entry is an offset and a segment relative to the load segment. With load
            // segment 2000h, the entry 0010h:0004h names the word at 2010h:0004h, and a relocation
            // of 2000h turns its 0123h into 2123h. A table that breaks off ends the loop without
            // failing the load.
            for (uint32_t i = 0; i < header.relocations; ++i) {
                uint8_t entry[4];
                uint32_t count = sizeof(entry);
                if (!file.Read(entry, count) || count < sizeof(entry))
                    break;
                const uint16_t offset = uint16_t(entry[0] | entry[1] << 8);
                const uint16_t segment = uint16_t(entry[2] | entry[3] << 8);
                const LinearAddress word = DOS_Linear(uint16_t(segment + load_segment), offset);
                MEM_WriteWord(word, uint16_t(MEM_ReadWord(word) + relocation));
            }
        }
    }
    // Closed before InheritHandles runs, because the program file sits in the parent's handle
    // table and the child could otherwise receive a reference to it.
    file.Close();
    if (mode == DOS_EXEC_OVERLAY) {
        CALLBACK_SetReturnCF(false);
        return true;
    }

    // The child's PSP.
    const GuestPsp parent(GuestSda().CurrentPsp());
    const GuestPsp child(psp);
    // Both blocks were allocated while the parent was current. Owned by the child, they are freed
    // by DOS_EndProgram through DOS_FreeOwnerBlocks.
    GuestMcb(uint16_t(psp - 1)).SetOwner(psp);
    GuestMcb(uint16_t(environment - 1)).SetOwner(psp);
    // Takes the current PSP as the new one's parent, so it must run before SetCurrentPsp below.
    child.Initialise(block_size);
    child.SetEnvironment(environment);
    child.InheritHandles(parent, true);
    child.StoreCommandTail(block.data.command_tail);
    CALLBACK_SetReturnCF(false);

    // Entry registers.
    uint16_t entry_cs = 0, entry_ip = 0, entry_ss = 0, entry_sp = 0;
    if (!exe) {
        entry_cs = psp;
        entry_ip = 0x0100;
        entry_ss = psp;
        // The last word of the block or of the 64 KB segment, whichever is smaller: 283 paragraphs
        // give 4528 - 2 = 4526.
        entry_sp = block_size < COM_NEED ? uint16_t(block_size * 16 - 2) : 0xFFFE;
        MEM_WriteWord(DOS_Linear(entry_ss, entry_sp), 0); // a near RET reaches the INT 20h
    } else {
        // The sum wraps at 16 bits on purpose: an initial CS of FFF0h gives load_segment - 10h,
        // which in a normally placed program is the PSP.
        entry_cs = uint16_t(header.initial_cs + load_segment);
        entry_ip = header.initial_ip;
        entry_ss = uint16_t(header.initial_ss + load_segment);
        entry_sp = header.initial_sp;
    }

    // The parent's way back: its return address as the child's int 22h, its
    // registers on its stack.
    const LinearAddress frame = segment_bases[SEG_SS] + reg_sp;
    // SS:SP still points at the caller's interrupt frame, IP first and CS above it, so this must
    // come before the registers are pushed.
    MEM_WriteDword(0x22 * 4, FarPtr16Make(MEM_ReadWord(frame + 2), MEM_ReadWord(frame)));
    DOS_PushGuestRegisters();
    const FarPtr16 parent_stack = FarPtr16Make(segment_values[SEG_SS], reg_sp);
    parent.SetStack(parent_stack);

    const GuestSda sda;
    sda.SetCurrentPsp(psp);
    sda.SetCurrentDta(FarPtr16Make(psp, 0x80));
    // Initialise stored the vectors before int 22h was set to the parent's return address. This
    // second call puts that address into the child's PSP, where DOS_EndProgram looks for it.
    child.KeepExitVectors();
    child.StoreFcb1(block.data.fcb1);
    child.StoreFcb2(block.data.fcb2);
    child.SetStack(parent_stack);
    // The low byte is for the first FCB and the high byte for the second, so a bad drive in the
    // second alone gives FF00h.
    const uint16_t fcb_check
        = uint16_t(FcbDriveCheck(block.data.fcb1) | FcbDriveCheck(block.data.fcb2) << 8);
    reg_bx = fcb_check;
    // The name has to be in the MCB, and the child be current, before the next call reads it back
    // for the caption.
    NameProgramBlock(psp, path);
    DOS_UpdateRunningProgramName();

    if (mode == DOS_EXEC_LOAD_ONLY) {
        // The drive check word goes on top of the child's stack, for the caller to pop into AX
        // before it starts the program. The initial stack handed back therefore lies 2 below the
        // normal entry SP.
        entry_sp = uint16_t(entry_sp - 2);
        MEM_WriteWord(DOS_Linear(entry_ss, entry_sp), fcb_check);
        block.data.initial_stack = FarPtr16Make(entry_ss, entry_sp);
        block.data.initial_entry = FarPtr16Make(entry_cs, entry_ip);
        block.StoreToGuest();
        // Drops the 18-byte frame without reading it back. The caller returns on its own stack,
        // but the child stays the current PSP.
        reg_sp = uint16_t(reg_sp + 18);
        reg_ax = entry_ip;
        reg_dx = 0;
        reg_bx = block_size;
        return true;
    }

    // The stack is switched first, so that the entry address lands on the child's stack. Only CS
    // and IP are pushed, without flags, which is what a far return takes.
    SetRealSegment(SEG_SS, entry_ss);
    reg_sp = entry_sp;
    CPU_PushWord(entry_cs);
    CPU_PushWord(entry_ip);
    DOS_UseFarReturn();
    reg_ax = fcb_check;
    reg_cx = 0x00FF;
    reg_dx = psp;
    reg_si = entry_ip;
    reg_di = entry_sp;
    reg_bp = ENTRY_BP;
    SetRealSegment(SEG_DS, psp);
    SetRealSegment(SEG_ES, psp);
    // Arithmetic flags may still be pending in lazy form, so they are settled before reg_flags is
    // edited; done later, this could overwrite the cleared bits.
    LAZYFLAGS_Materialize();
    reg_flags = (reg_flags
                    & ~uint32_t(FLAGBIT_CF | FLAGBIT_PF | FLAGBIT_AF | FLAGBIT_ZF | FLAGBIT_SF
                        | FLAGBIT_OF))
        | FLAGBIT_IF;
    return true;
}
