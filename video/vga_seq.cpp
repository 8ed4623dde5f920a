// The sequencer's five registers (IBM VGA Technical Reference, Sequencer
// Registers): reset, clocking mode, map mask, character map select and memory
// mode. The map mask is kept expanded to a four-plane word for the memory
// handlers; the character map select picks the two glyph blocks of plane 2;
// chain-4 in the memory mode changes how guest memory reaches video memory.
// Not emulated: the reset register (stored only) and the clocking mode's
// dot-clock and shift bits beyond what the display set-up reads.
#include "video/vga_seq.h"

#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "video/svga_hooks.h"
#include "video/vga_memory.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"
#include "video/vga_tables.h"

namespace {

constexpr uint32_t INDEX_PORT = 0x3C4;
constexpr uint32_t DATA_PORT = 0x3C5;
constexpr uint32_t LAST_STANDARD_INDEX = 0x04;

constexpr uint8_t VgaSequencer::*SEQ_REGISTERS[LAST_STANDARD_INDEX + 1] = {
    &VgaSequencer::reset,
    &VgaSequencer::clocking_mode,
    &VgaSequencer::map_mask,
    &VgaSequencer::character_map_select,
    &VgaSequencer::memory_mode,
};

uint8_t* FontBlock(uint32_t block)
{
    return vga_state.font_memory + (block & 7) * VGA_FONT_BLOCK_SIZE;
}

// The VGA has eight 8 KB blocks (bits 0-1 and 4 for table 0, bits 2-3 and 5
// for table 1); the EGA's four blocks lie 16 KB apart, the even ones here.
void SelectFonts(uint8_t select)
{
    if (machine_kind == MACHINE_VGA) {
        vga_state.font_table[0] = FontBlock(((select & 3) << 1) | ((select >> 4) & 1));
        vga_state.font_table[1] = FontBlock((((select >> 2) & 3) << 1) | ((select >> 5) & 1));
    } else {
        vga_state.font_table[0] = FontBlock((select & 3) * 2);
        vga_state.font_table[1] = FontBlock(((select >> 2) & 3) * 2);
    }
}

void WriteClockingMode(uint8_t value)
{
    VgaSequencer& seq = vga_state.seq;
    if (value == seq.clocking_mode)
        return;
    const uint8_t changed = seq.clocking_mode ^ value;
    seq.clocking_mode = value;
    if (changed & ~0x20) // bit 5 (screen off) only blanks the picture
        VGA_DeferDisplayUpdate(VGA_SETUP_DELAY_MS);
    vga_state.attr.disabled = (vga_state.attr.disabled & ~VGA_ATTR_SCREEN_OFF)
        | ((value & 0x20) ? VGA_ATTR_SCREEN_OFF : 0);
}

} // namespace

void VGA_SeqWriteIndex(uint32_t /*port*/, uint32_t value, uint32_t /*width*/)
{
    vga_state.seq.index = uint8_t(value);
}

uint64_t VGA_SeqReadIndex(uint32_t /*port*/, uint32_t /*width*/)
{
    return vga_state.seq.index;
}

void VGA_SeqWriteData(uint32_t /*port*/, uint32_t value, uint32_t width)
{
    VgaSequencer& seq = vga_state.seq;
    const uint8_t v = uint8_t(value);
    switch (seq.index) {
    case 0x00:
        seq.reset = v;
        break;
    case 0x01:
        WriteClockingMode(v);
        break;
    case 0x02:
        seq.map_mask = v & 0x0F;
        vga_state.config.full_map_mask = vga_fill_table[v & 0x0F];
        vga_state.config.full_not_map_mask = ~vga_state.config.full_map_mask;
        break;
    case 0x03:
        seq.character_map_select = v;
        SelectFonts(v);
        break;
    case 0x04:
        seq.memory_mode = v;
        if (machine_kind == MACHINE_VGA) {
            vga_state.config.chained = (v & 0x08) != 0;
            VGA_MapVideoMemory();
        }
        break;
    default:
        if (svga_chip_hooks.write_seq_ext)
            svga_chip_hooks.write_seq_ext(seq.index, value, width);
        break;
    }
}

uint64_t VGA_SeqReadData(uint32_t /*port*/, uint32_t width)
{
    const uint32_t index = vga_state.seq.index;
    if (index <= LAST_STANDARD_INDEX)
        return vga_state.seq.*SEQ_REGISTERS[index];
    return svga_chip_hooks.read_seq_ext ? svga_chip_hooks.read_seq_ext(index, width) : 0;
}

void VGA_SeqSetup()
{
    // Both glyph tables start at block 0, as after a write of 00h to 03h.
    SelectFonts(0);
    if (machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA)
        return;
    IO_AttachWriter(INDEX_PORT, VGA_SeqWriteIndex, IO_WIDTH_BYTE, 1);
    IO_AttachWriter(DATA_PORT, VGA_SeqWriteData, IO_WIDTH_BYTE, 1);
    if (machine_kind == MACHINE_VGA) {
        IO_AttachReader(INDEX_PORT, VGA_SeqReadIndex, IO_WIDTH_BYTE, 1);
        IO_AttachReader(DATA_PORT, VGA_SeqReadData, IO_WIDTH_BYTE, 1);
    }
}
