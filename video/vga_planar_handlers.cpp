// The page handlers of the planar layouts (IBM VGA Technical Reference,
// Graphics Controller: read modes 0 and 1, write modes 0-3, the data rotate,
// function select and bit mask; Sequencer: map mask and chain-4).
//
// Planar address q holds its four plane bytes at 4q..4q+3 of video memory, one
// 32-bit plane word. Every planar read loads the latch; writes combine the
// CPU byte, the set/reset registers and the latch under the bit mask and store
// the planes the map mask enables. All masks come precomputed from the
// register writes. The 16-colour handlers also keep the fast copy (8 bytes of
// 4-bit pixels per planar address) that the line drawers read.
#include <cstring>

#include "video/vga_page_handlers.h"
#include "video/vga_tables.h"

VGA_ChainedEGA_Handler vga_chained_ega_handler;
VGA_ChainedVGA_Handler vga_chained_vga_handler;
VGA_UnchainedEGA_Handler vga_unchained_ega_handler;
VGA_UnchainedVGA_Handler vga_unchained_vga_handler;
VGA_LIN4_Handler vga_lin4_handler;

namespace {

// Chain-4 keeps the line drawers' 320-pixel lines readable without wrapping:
// the first 320 bytes also lie just past the first 64 KB of the fast copy.
constexpr uint32_t CHAIN4_MIRROR = 320;
constexpr uint32_t CHAIN4_MIRROR_AT = 65536;

uint32_t PlaneWord(uint32_t q)
{
    uint32_t word;
    std::memcpy(&word, vga_state.vmem.video_memory + 4 * uint64_t(q), sizeof(word));
    return word;
}

void StorePlaneWord(uint32_t q, uint32_t word)
{
    std::memcpy(vga_state.vmem.video_memory + 4 * uint64_t(q), &word, sizeof(word));
}

// Pixel k of the 8 at planar address q has bit p from bit 7 - k of plane p.
void RebuildFastCopy(uint32_t q)
{
    const uint32_t d = PlaneWord(q);
    uint32_t left = 0, right = 0;
    for (uint32_t p = 0; p < 4; ++p) {
        const uint32_t plane = (d >> (8 * p)) & 0xFF;
        left |= vga_expand16_table[p][plane >> 4];
        right |= vga_expand16_table[p][plane & 0x0F];
    }
    uint8_t* fast = vga_state.vmem.fast_memory + 8 * uint64_t(q);
    std::memcpy(fast, &left, sizeof(left));
    std::memcpy(fast + 4, &right, sizeof(right));
}

uint8_t PlanarRead(uint32_t q)
{
    const VgaConfig& config = vga_state.config;
    const uint32_t latch = PlaneWord(q);
    vga_state.latch = latch;
    if (config.read_mode == 0)
        return uint8_t(latch >> (8 * config.read_map_select));
    // Colour compare: a 1 for every pixel whose planes, where they are not
    // "don't care", hold the compare colour.
    const uint32_t t = (latch & vga_fill_table[config.color_dont_care])
        ^ vga_fill_table[config.color_compare & config.color_dont_care];
    return uint8_t(~(t | (t >> 8) | (t >> 16) | (t >> 24)));
}

uint8_t Rotate(uint8_t value)
{
    const uint32_t r = vga_state.config.data_rotate;
    return uint8_t((value >> r) | (value << ((8 - r) & 7)));
}

uint32_t PlanarData(uint8_t value)
{
    const VgaConfig& config = vga_state.config;
    const uint32_t latch = vga_state.latch;
    uint32_t source;
    uint32_t mask = config.full_bit_mask;
    switch (config.write_mode) {
    case 0:
        source = (vga_expand_table[Rotate(value)] & config.full_not_enable_set_reset)
            | config.full_enable_and_set_reset;
        break;
    case 1:
        return latch;
    case 2:
        source = vga_fill_table[value & 0x0F];
        break;
    default:
        source = config.full_set_reset;
        mask &= vga_expand_table[Rotate(value)];
        break;
    }
    switch (config.raster_op) {
    case 0:
        return (source & mask) | (latch & ~mask);
    case 1:
        return (source | ~mask) & latch;
    case 2:
        return (source & mask) | latch;
    default:
        return (source & mask) ^ latch;
    }
}

void PlanarWrite(uint32_t q, uint8_t value)
{
    const VgaConfig& config = vga_state.config;
    const uint32_t data = PlanarData(value);
    StorePlaneWord(q, (data & config.full_map_mask) | (PlaneWord(q) & config.full_not_map_mask));
}

uint32_t ReadPlanar(uint64_t offset, uint32_t count)
{
    const uint32_t q = VGA_PlanarAddress(offset);
    uint32_t result = 0;
    for (uint32_t k = 0; k < count; ++k)
        result |= uint32_t(PlanarRead(q + k)) << (8 * k);
    return result;
}

template <bool FAST_COPY> void WritePlanar(uint64_t offset, uint32_t value, uint32_t count)
{
    const uint32_t q = VGA_PlanarAddress(offset);
    for (uint32_t k = 0; k < count; ++k) {
        PlanarWrite(q + k, uint8_t(value >> (8 * k)));
        if (FAST_COPY)
            RebuildFastCopy(q + k);
    }
}

uint64_t ReadOffset(LinearAddress address)
{
    return VGA_WindowOffset(address, vga_state.banks.bank_read_offset);
}

uint64_t WriteOffset(LinearAddress address)
{
    return VGA_WindowOffset(address, vga_state.banks.bank_write_offset);
}

// The banked 16-colour SVGA modes see a 64 KB window whatever the memory map.
uint64_t Lin4Offset(LinearAddress address, uint64_t bank_offset)
{
    return (PAGING_PhysicalAddress(address) & 0xFFFF) + bank_offset;
}

// Chain-4 in the plain VGA layout: byte a is plane (a AND 3) at planar address
// (a AND NOT 3), four times further into the array; kept inside the block.
uint32_t Chain4Position(uint32_t a)
{
    return (uint32_t((a >> 2) * 16 + (a & 3))) & vga_state.vmem.block_mask;
}

uint32_t ReadChain4(LinearAddress address, uint32_t count)
{
    const uint32_t x = VGA_BytePosition(ReadOffset(address));
    uint32_t result = 0;
    for (uint32_t k = 0; k < count; ++k)
        result |= uint32_t(vga_state.vmem.video_memory[Chain4Position(x + k)]) << (8 * k);
    return result;
}

void WriteChain4(LinearAddress address, uint32_t value, uint32_t count)
{
    const uint32_t x = VGA_BytePosition(WriteOffset(address));
    for (uint32_t k = 0; k < count; ++k)
        vga_state.vmem.video_memory[Chain4Position(x + k)] = uint8_t(value >> (8 * k));
    uint8_t* fast = vga_state.vmem.fast_memory;
    std::memcpy(fast + x, &value, count);
    if (x < CHAIN4_MIRROR)
        std::memcpy(fast + CHAIN4_MIRROR_AT + x, &value, count);
}

uint32_t ReadChainedEga(LinearAddress address, uint32_t count)
{
    uint32_t result = 0;
    std::memcpy(
        &result, vga_state.vmem.video_memory + VGA_BytePosition(ReadOffset(address)), count);
    return result;
}

void WriteChainedEga(LinearAddress address, uint32_t value, uint32_t count)
{
    const uint32_t x = VGA_BytePosition(WriteOffset(address));
    for (uint32_t k = 0; k < count; ++k) {
        vga_state.vmem.video_memory[x + k] = uint8_t(value >> (8 * k));
        RebuildFastCopy((x + k) >> 2);
    }
}

} // namespace

uint8_t VGA_ChainedEGA_Handler::ReadByte(LinearAddress address)
{
    return uint8_t(ReadChainedEga(address, 1));
}
uint16_t VGA_ChainedEGA_Handler::ReadWord(LinearAddress address)
{
    return uint16_t(ReadChainedEga(address, 2));
}
uint32_t VGA_ChainedEGA_Handler::ReadDword(LinearAddress address)
{
    return ReadChainedEga(address, 4);
}
void VGA_ChainedEGA_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    WriteChainedEga(address, value, 1);
}
void VGA_ChainedEGA_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    WriteChainedEga(address, value, 2);
}
void VGA_ChainedEGA_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    WriteChainedEga(address, value, 4);
}

uint8_t VGA_ChainedVGA_Handler::ReadByte(LinearAddress address)
{
    return uint8_t(ReadChain4(address, 1));
}
uint16_t VGA_ChainedVGA_Handler::ReadWord(LinearAddress address)
{
    return uint16_t(ReadChain4(address, 2));
}
uint32_t VGA_ChainedVGA_Handler::ReadDword(LinearAddress address)
{
    return ReadChain4(address, 4);
}
void VGA_ChainedVGA_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    WriteChain4(address, value, 1);
}
void VGA_ChainedVGA_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    WriteChain4(address, value, 2);
}
void VGA_ChainedVGA_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    WriteChain4(address, value, 4);
}

uint8_t VGA_UnchainedRead_Handler::ReadByte(LinearAddress address)
{
    return uint8_t(ReadPlanar(ReadOffset(address), 1));
}
uint16_t VGA_UnchainedRead_Handler::ReadWord(LinearAddress address)
{
    return uint16_t(ReadPlanar(ReadOffset(address), 2));
}
uint32_t VGA_UnchainedRead_Handler::ReadDword(LinearAddress address)
{
    return ReadPlanar(ReadOffset(address), 4);
}

void VGA_UnchainedEGA_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    WritePlanar<true>(WriteOffset(address), value, 1);
}
void VGA_UnchainedEGA_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    WritePlanar<true>(WriteOffset(address), value, 2);
}
void VGA_UnchainedEGA_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    WritePlanar<true>(WriteOffset(address), value, 4);
}

void VGA_UnchainedVGA_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    WritePlanar<false>(WriteOffset(address), value, 1);
}
void VGA_UnchainedVGA_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    WritePlanar<false>(WriteOffset(address), value, 2);
}
void VGA_UnchainedVGA_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    WritePlanar<false>(WriteOffset(address), value, 4);
}

uint8_t VGA_LIN4_Handler::ReadByte(LinearAddress address)
{
    return uint8_t(ReadPlanar(Lin4Offset(address, vga_state.banks.bank_read_offset), 1));
}
uint16_t VGA_LIN4_Handler::ReadWord(LinearAddress address)
{
    return uint16_t(ReadPlanar(Lin4Offset(address, vga_state.banks.bank_read_offset), 2));
}
uint32_t VGA_LIN4_Handler::ReadDword(LinearAddress address)
{
    return ReadPlanar(Lin4Offset(address, vga_state.banks.bank_read_offset), 4);
}
void VGA_LIN4_Handler::WriteByte(LinearAddress address, uint8_t value)
{
    WritePlanar<true>(Lin4Offset(address, vga_state.banks.bank_write_offset), value, 1);
}
void VGA_LIN4_Handler::WriteWord(LinearAddress address, uint16_t value)
{
    WritePlanar<true>(Lin4Offset(address, vga_state.banks.bank_write_offset), value, 2);
}
void VGA_LIN4_Handler::WriteDword(LinearAddress address, uint32_t value)
{
    WritePlanar<true>(Lin4Offset(address, vga_state.banks.bank_write_offset), value, 4);
}
