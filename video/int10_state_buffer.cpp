// The video state buffer (INT 10h AH=1Ch, IBM VGA technical reference; VBE
// function 04h): the adapter's registers and latches, the video BIOS data and
// the DAC, and on the S3 card its extended registers, saved to a guest
// buffer and loaded back from it. The buffer starts with a header of block
// offsets (offsets in the buffer's segment); the blocks follow it in the
// order hardware, BIOS data, DAC, S3. Their layout is this BIOS's own: only
// buffers it wrote are read back.
//
// The latches are saved through a write-mode-1 store at A000:FFFF, which
// copies them into the four planes there (that byte of each plane changes),
// and loaded back by writing each plane's byte and reading it, after the
// registers are back.
//
// Saving changes nothing but the latch byte: the index registers the save
// passes through are put back, also around the S3 block.
//
// The BIOS data block keeps the bytes 449h-466h and 484h-48Ah, the save
// pointer at 4A8h and the vectors 05h, 1Dh, 1Fh and 43h. The S3 block begins
// after the DAC block's colour-select byte. The reported size covers every
// block the mask asks for (for a mask of the hardware, DAC and S3 blocks one
// block more than the IBM-style count gives).
#include <algorithm>
#include <cstddef>

#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10_bda.h"
#include "video/int10_ports.h"
#include "video/int10_state.h"

namespace {

constexpr uint16_t STATE_HARDWARE = 0x01;
constexpr uint16_t STATE_BIOS_DATA = 0x02;
constexpr uint16_t STATE_DAC = 0x04;
constexpr uint16_t STATE_S3 = 0x08;

constexpr LinearAddress LATCH_STORE = 0xAFFFF;
constexpr uint16_t FEATURE_CONTROL_READ_PORT = 0x3CA;
constexpr uint16_t MISC_READ_PORT = 0x3CC;
constexpr uint16_t MISC_WRITE_PORT = 0x3C2;
constexpr uint16_t PEL_MASK_PORT = 0x3C6;
constexpr uint16_t DAC_STATE_PORT = 0x3C7; // read: state; write: read index
constexpr uint16_t DAC_WRITE_INDEX_PORT = 0x3C8;
constexpr uint16_t DAC_DATA_PORT = 0x3C9;

struct [[gnu::packed]] StateHeader {
    uint16_t hardware; // block offsets in the buffer's segment
    uint16_t bios_data;
    uint16_t dac;
    uint16_t s3;
    uint8_t reserved[24];
};
static_assert(sizeof(StateHeader) == 32);

struct [[gnu::packed]] HardwareBlock {
    uint8_t seq_index;
    uint8_t crtc_index;
    uint8_t gfx_index;
    uint8_t attr_index;
    uint8_t feature_control;
    uint8_t seq[4]; // 01h-04h
    uint8_t misc;
    uint8_t crtc[25];
    uint8_t palette[16]; // attribute 00h-0Fh
    uint8_t attr[4];     // attribute 10h-13h
    uint8_t gfx[9];
    uint16_t crtc_port;
    uint8_t latches[4]; // planes 0-3
};
static_assert(sizeof(HardwareBlock) == 70 && offsetof(HardwareBlock, misc) == 0x09
    && offsetof(HardwareBlock, palette) == 0x23 && offsetof(HardwareBlock, gfx) == 0x37
    && offsetof(HardwareBlock, crtc_port) == 0x40 && offsetof(HardwareBlock, latches) == 0x42);

struct [[gnu::packed]] BiosDataBlock {
    uint8_t display_type;   // 410h AND 30h
    uint8_t video_data[30]; // 449h-466h
    uint8_t ega_data[7];    // 484h-48Ah
    FarPtr16 save_pointer;  // 4A8h
    FarPtr16 vectors[4];    // 05h, 1Dh, 1Fh, 43h
};
static_assert(sizeof(BiosDataBlock) == 58 && offsetof(BiosDataBlock, save_pointer) == 0x26
    && offsetof(BiosDataBlock, vectors) == 0x2A);

struct [[gnu::packed]] DacBlock {
    uint8_t read_mode; // DAC state bit 0: last index written was the read index
    uint8_t index;
    uint8_t pel_mask;
    uint8_t colors[768];
    uint8_t color_select; // attribute 14h
};
static_assert(sizeof(DacBlock) == 772 && offsetof(DacBlock, color_select) == 0x303);

constexpr uint8_t S3_CRTC_FIRST = 0x30;
constexpr uint8_t S3_CRTC_LAST = 0x6F;
struct [[gnu::packed]] S3Block {
    uint8_t seq[19];  // SR09-SR1B
    uint8_t crtc[68]; // CR30-CR6F; CR4A and CR4B three bytes each (their stacks)
};
static_assert(sizeof(S3Block) == 87);

constexpr LinearAddress VECTORS[4] = {0x05 * 4, 0x1D * 4, 0x1F * 4, 0x43 * 4};

template <typename T> T ReadBlock(LinearAddress at)
{
    T block;
    MEM_ReadToHost(at, &block, sizeof(block));
    return block;
}

template <typename T> void WriteBlock(LinearAddress at, const T& block)
{
    MEM_WriteFromHost(at, &block, sizeof(block));
}

bool HasS3Block(uint16_t mask)
{
    return (mask & STATE_S3) && machine_kind == MACHINE_VGA && svga_chip == CARD_S3;
}

// The bytes the IBM-style count gives a mask (the DAC block counted as 771,
// the S3 block as 67 bytes) and the bytes the blocks really take.
uint32_t CountedBytes(uint16_t mask)
{
    uint32_t bytes = 32;
    if (mask & STATE_HARDWARE)
        bytes += 70;
    if (mask & STATE_BIOS_DATA)
        bytes += 58;
    if (mask & STATE_DAC)
        bytes += 771;
    if (HasS3Block(mask))
        bytes += 67;
    return bytes;
}

uint32_t LaidOutBytes(uint16_t mask)
{
    uint32_t bytes = sizeof(StateHeader);
    if (mask & STATE_HARDWARE)
        bytes += sizeof(HardwareBlock);
    if (mask & STATE_BIOS_DATA)
        bytes += sizeof(BiosDataBlock);
    if (mask & STATE_DAC)
        bytes += sizeof(DacBlock);
    if (HasS3Block(mask))
        bytes += sizeof(S3Block);
    return bytes;
}

// --- hardware ---------------------------------------------------------------

void ReadLatches(HardwareBlock& hw)
{
    const uint8_t map_mask = INT10_ReadIndexed(INT10_SEQ_PORT, 0x02);
    const uint8_t memory_mode = INT10_ReadIndexed(INT10_SEQ_PORT, 0x04);
    const uint8_t misc = INT10_ReadIndexed(INT10_GFX_PORT, 0x06);
    const uint8_t mode = INT10_ReadIndexed(INT10_GFX_PORT, 0x05);
    const uint8_t read_map = INT10_ReadIndexed(INT10_GFX_PORT, 0x04);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x02, 0x0F);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x04, 0x07); // planar, no odd/even
    INT10_WriteIndexed(INT10_GFX_PORT, 0x06, 0x04); // A0000h, 64 KB
    INT10_WriteIndexed(INT10_GFX_PORT, 0x05, 0x01); // write mode 1: store the latches
    MEM_WriteByte(LATCH_STORE, 0x00);
    for (uint8_t plane = 0; plane < 4; ++plane) {
        INT10_WriteIndexed(INT10_GFX_PORT, 0x04, plane);
        hw.latches[plane] = MEM_ReadByte(LATCH_STORE);
    }
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x02, map_mask);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x04, memory_mode);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x06, misc);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x05, mode);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x04, read_map);
}

// Each plane's byte at A000:FFFF is written alone in write mode 0 (no
// set/reset, no rotation or logic function, every bit), then one read
// latches all four. This runs once the other registers hold their saved
// values, so the adapter is in the saved mode's kind of memory access (a
// graphics mode's latches cannot be loaded while a text mode is set); the
// registers it changes are put back after it.
void LoadLatches(const HardwareBlock& hw)
{
    const uint8_t map_mask = INT10_ReadIndexed(INT10_SEQ_PORT, 0x02);
    const uint8_t memory_mode = INT10_ReadIndexed(INT10_SEQ_PORT, 0x04);
    constexpr uint8_t GFX_TOUCHED[] = {0x01, 0x03, 0x05, 0x06, 0x08};
    uint8_t gfx[sizeof(GFX_TOUCHED)];
    for (size_t i = 0; i < sizeof(GFX_TOUCHED); ++i)
        gfx[i] = INT10_ReadIndexed(INT10_GFX_PORT, GFX_TOUCHED[i]);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x04, 0x07);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x06, 0x04);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x05, 0x00);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x01, 0x00);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x03, 0x00);
    INT10_WriteIndexed(INT10_GFX_PORT, 0x08, 0xFF);
    for (uint8_t plane = 0; plane < 4; ++plane) {
        INT10_WriteIndexed(INT10_SEQ_PORT, 0x02, uint8_t(1 << plane));
        MEM_WriteByte(LATCH_STORE, hw.latches[plane]);
    }
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x02, 0x0F);
    MEM_ReadByte(LATCH_STORE);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x02, map_mask);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x04, memory_mode);
    for (size_t i = 0; i < sizeof(GFX_TOUCHED); ++i)
        INT10_WriteIndexed(INT10_GFX_PORT, GFX_TOUCHED[i], gfx[i]);
}

// A save leaves the adapter as it found it, index registers included.
void RestoreIndexes(const HardwareBlock& hw, uint16_t crtc)
{
    IO_PortWriteByte(INT10_SEQ_PORT, hw.seq_index);
    IO_PortWriteByte(crtc, hw.crtc_index);
    IO_PortWriteByte(INT10_GFX_PORT, hw.gfx_index);
    INT10_ResetAttributeFlipFlop(crtc);
    IO_PortWriteByte(INT10_ATTR_PORT, hw.attr_index);
}

void SaveHardware(LinearAddress at)
{
    HardwareBlock hw {};
    const uint16_t crtc = INT10_CrtcPort();
    hw.seq_index = IO_PortReadByte(INT10_SEQ_PORT);
    hw.crtc_index = IO_PortReadByte(crtc);
    hw.gfx_index = IO_PortReadByte(INT10_GFX_PORT);
    INT10_ResetAttributeFlipFlop();
    hw.attr_index = IO_PortReadByte(INT10_ATTR_PORT);
    hw.feature_control = IO_PortReadByte(FEATURE_CONTROL_READ_PORT);
    hw.misc = IO_PortReadByte(MISC_READ_PORT);
    for (uint8_t i = 0; i < 4; ++i)
        hw.seq[i] = INT10_ReadIndexed(INT10_SEQ_PORT, uint8_t(i + 1));
    for (uint8_t i = 0; i < 25; ++i)
        hw.crtc[i] = INT10_ReadIndexed(crtc, i);
    for (uint8_t i = 0; i < 4; ++i)
        hw.attr[i] = INT10_ReadAttribute(uint8_t(0x10 + i));
    for (uint8_t i = 0; i < 9; ++i)
        hw.gfx[i] = INT10_ReadIndexed(INT10_GFX_PORT, i);
    ReadLatches(hw);
    for (uint8_t i = 0; i < 16; ++i)
        hw.palette[i] = INT10_ReadAttribute(i);
    INT10_AttributeDisplayOn();
    hw.crtc_port = crtc;
    WriteBlock(at, hw);
    RestoreIndexes(hw, crtc);
}

void RestoreHardware(LinearAddress at)
{
    const HardwareBlock hw = ReadBlock<HardwareBlock>(at);
    // The block is the guest's memory: only the two CRTC ports are taken. The
    // BIOS data (463h) may not be restored yet, so the attribute flip-flop is
    // reset through the saved port.
    const uint16_t crtc = hw.crtc_port == 0x3B4 ? 0x3B4 : 0x3D4;
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x00, 0x01); // synchronous reset
    for (uint8_t i = 0; i < 4; ++i)
        INT10_WriteIndexed(INT10_SEQ_PORT, uint8_t(i + 1), hw.seq[i]);
    IO_PortWriteByte(MISC_WRITE_PORT, hw.misc);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x00, 0x03);
    INT10_WriteIndexed(crtc, 0x11, 0x00); // unprotect 00h-07h
    for (uint8_t i = 0; i < 25; ++i)
        INT10_WriteIndexed(crtc, i, hw.crtc[i]);
    IO_PortWriteByte(crtc + 6u, hw.feature_control);
    INT10_ResetAttributeFlipFlop(crtc);
    for (uint8_t i = 0; i < 4; ++i) {
        IO_PortWriteByte(INT10_ATTR_PORT, uint8_t(0x10 + i));
        IO_PortWriteByte(INT10_ATTR_PORT, hw.attr[i]);
    }
    for (uint8_t i = 0; i < 9; ++i)
        INT10_WriteIndexed(INT10_GFX_PORT, i, hw.gfx[i]);
    for (uint8_t i = 0; i < 16; ++i) {
        IO_PortWriteByte(INT10_ATTR_PORT, i);
        IO_PortWriteByte(INT10_ATTR_PORT, hw.palette[i]);
    }
    LoadLatches(hw);
    RestoreIndexes(hw, crtc);
}

// --- BIOS data ----------------------------------------------------------------

void SaveBiosData(LinearAddress at)
{
    BiosDataBlock b {};
    b.display_type = MEM_ReadByte(bda::EQUIPMENT) & 0x30;
    MEM_ReadToHost(bda::VIDEO_MODE, b.video_data, sizeof(b.video_data));
    MEM_ReadToHost(bda::LAST_ROW, b.ega_data, sizeof(b.ega_data));
    b.save_pointer = MEM_ReadDword(bda::SAVE_POINTER);
    for (size_t i = 0; i < 4; ++i)
        b.vectors[i] = MEM_ReadDword(VECTORS[i]);
    WriteBlock(at, b);
}

void RestoreBiosData(LinearAddress at)
{
    const BiosDataBlock b = ReadBlock<BiosDataBlock>(at);
    const uint8_t equipment = MEM_ReadByte(bda::EQUIPMENT);
    MEM_WriteByte(bda::EQUIPMENT, uint8_t((equipment & 0xCF) | (b.display_type & 0x30)));
    MEM_WriteFromHost(bda::VIDEO_MODE, b.video_data, sizeof(b.video_data));
    MEM_WriteFromHost(bda::LAST_ROW, b.ega_data, sizeof(b.ega_data));
    MEM_WriteDword(bda::SAVE_POINTER, b.save_pointer);
    for (size_t i = 0; i < 4; ++i)
        MEM_WriteDword(VECTORS[i], b.vectors[i]);
}

// --- DAC ----------------------------------------------------------------------

void SaveDac(LinearAddress at)
{
    DacBlock d {};
    d.read_mode = IO_PortReadByte(DAC_STATE_PORT) & 0x01;
    d.index = IO_PortReadByte(DAC_WRITE_INDEX_PORT);
    if (d.read_mode)
        --d.index;
    d.pel_mask = IO_PortReadByte(PEL_MASK_PORT);
    IO_PortWriteByte(DAC_STATE_PORT, 0x00);
    for (uint8_t& c : d.colors)
        c = IO_PortReadByte(DAC_DATA_PORT);
    d.color_select = INT10_ReadAttribute(0x14);
    INT10_AttributeDisplayOn();
    WriteBlock(at, d);
}

void RestoreDac(LinearAddress at)
{
    const DacBlock d = ReadBlock<DacBlock>(at);
    IO_PortWriteByte(PEL_MASK_PORT, d.pel_mask);
    for (uint32_t i = 0; i < 256; ++i) {
        IO_PortWriteByte(DAC_WRITE_INDEX_PORT, uint8_t(i));
        for (uint32_t c = 0; c < 3; ++c)
            IO_PortWriteByte(DAC_DATA_PORT, d.colors[i * 3 + c]);
    }
    INT10_WriteAttribute(0x14, d.color_select);
    INT10_AttributeDisplayOn();
    IO_PortWriteByte(d.read_mode ? DAC_STATE_PORT : DAC_WRITE_INDEX_PORT, d.index);
}

// --- S3 -----------------------------------------------------------------------

// Sequencer 08h = 06h opens the extended sequencer registers, CRTC 38h = 48h
// and 39h = A5h the extended CRTC registers (S3 Trio32/Trio64 data book).
void UnlockS3Crtc(uint16_t crtc)
{
    IO_PortWriteWord(crtc, 0x4838);
    IO_PortWriteWord(crtc, 0xA539);
}

// CR4A and CR4B are three-deep stacks (the hardware cursor colours); a read
// of CR45 sets their pointer back to the first entry.
bool IsCursorStack(uint8_t reg)
{
    return reg == 0x4A || reg == 0x4B;
}

void SaveS3(LinearAddress at)
{
    S3Block s {};
    const uint16_t crtc = INT10_CrtcPort();
    const uint8_t seq_index = IO_PortReadByte(INT10_SEQ_PORT);
    const uint8_t crtc_index = IO_PortReadByte(crtc);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x08, 0x06);
    UnlockS3Crtc(crtc);
    for (uint8_t i = 0; i < sizeof(s.seq); ++i)
        s.seq[i] = INT10_ReadIndexed(INT10_SEQ_PORT, uint8_t(0x09 + i));
    size_t k = 0;
    for (uint32_t reg = S3_CRTC_FIRST; reg <= S3_CRTC_LAST; ++reg) {
        if (IsCursorStack(uint8_t(reg))) {
            INT10_ReadIndexed(crtc, 0x45);
            IO_PortWriteByte(crtc, uint8_t(reg));
            for (int entry = 0; entry < 3; ++entry)
                s.crtc[k++] = IO_PortReadByte(crtc + 1u);
        } else {
            s.crtc[k++] = INT10_ReadIndexed(crtc, uint8_t(reg));
        }
    }
    WriteBlock(at, s);
    IO_PortWriteByte(INT10_SEQ_PORT, seq_index);
    IO_PortWriteByte(crtc, crtc_index);
}

void RestoreS3(LinearAddress at)
{
    const S3Block s = ReadBlock<S3Block>(at);
    const uint16_t crtc = INT10_CrtcPort();
    const uint8_t seq_index = IO_PortReadByte(INT10_SEQ_PORT);
    const uint8_t crtc_index = IO_PortReadByte(crtc);
    INT10_WriteIndexed(INT10_SEQ_PORT, 0x08, 0x06);
    for (uint8_t i = 0; i < sizeof(s.seq); ++i)
        INT10_WriteIndexed(INT10_SEQ_PORT, uint8_t(0x09 + i), s.seq[i]);
    IO_PortWriteByte(INT10_SEQ_PORT, seq_index);
    UnlockS3Crtc(crtc);
    size_t k = 0;
    for (uint32_t reg = S3_CRTC_FIRST; reg <= S3_CRTC_LAST; ++reg) {
        if (IsCursorStack(uint8_t(reg))) {
            INT10_ReadIndexed(crtc, 0x45);
            IO_PortWriteByte(crtc, uint8_t(reg));
            for (int entry = 0; entry < 3; ++entry)
                IO_PortWriteByte(crtc + 1u, s.crtc[k++]);
        } else {
            INT10_WriteIndexed(crtc, uint8_t(reg), s.crtc[k++]);
        }
    }
    IO_PortWriteByte(crtc, crtc_index);
}

// --- the buffer -----------------------------------------------------------------

struct Block {
    uint16_t bit;
    size_t header_field; // offset of its word in the header
    uint16_t size;
    void (*save)(LinearAddress);
    void (*restore)(LinearAddress);
};

constexpr Block BLOCKS[] = {
    {STATE_HARDWARE, offsetof(StateHeader, hardware), sizeof(HardwareBlock), SaveHardware,
        RestoreHardware},
    {STATE_BIOS_DATA, offsetof(StateHeader, bios_data), sizeof(BiosDataBlock), SaveBiosData,
        RestoreBiosData},
    {STATE_DAC, offsetof(StateHeader, dac), sizeof(DacBlock), SaveDac, RestoreDac},
    {STATE_S3, offsetof(StateHeader, s3), sizeof(S3Block), SaveS3, RestoreS3},
};

bool Wanted(const Block& block, uint16_t mask)
{
    return block.bit == STATE_S3 ? HasS3Block(mask) : (mask & block.bit) != 0;
}

} // namespace

uint16_t INT10_StateBufferSize(uint16_t mask)
{
    if (!(mask & (STATE_HARDWARE | STATE_BIOS_DATA | STATE_DAC)))
        return 0;
    const uint32_t bytes = std::max(CountedBytes(mask), LaidOutBytes(mask));
    return uint16_t((bytes - 1) / 64 + 1);
}

bool INT10_SaveState(uint16_t mask, LinearAddress segment_base, uint16_t offset)
{
    if (!(mask & (STATE_HARDWARE | STATE_BIOS_DATA | STATE_DAC)))
        return false;
    uint16_t at = uint16_t(offset + sizeof(StateHeader));
    for (const Block& block : BLOCKS) {
        if (!Wanted(block, mask))
            continue;
        MEM_WriteWord(segment_base + uint16_t(offset + block.header_field), at);
        block.save(segment_base + at);
        at = uint16_t(at + block.size);
    }
    return true;
}

bool INT10_RestoreState(uint16_t mask, LinearAddress segment_base, uint16_t offset)
{
    if (!(mask & (STATE_HARDWARE | STATE_BIOS_DATA | STATE_DAC)))
        return false;
    for (const Block& block : BLOCKS) {
        if (!Wanted(block, mask))
            continue;
        const uint16_t at = MEM_ReadWord(segment_base + uint16_t(offset + block.header_field));
        block.restore(segment_base + at);
    }
    return true;
}
