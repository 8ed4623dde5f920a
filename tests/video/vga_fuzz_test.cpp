// Random values in every register of the adapter, then every address of the
// A0000h-BFFFFh window read and written at every width: whatever the guest
// programs, the memory handlers stay inside video memory (the sanitizer build
// catches any access outside it) and the machine goes on.
#include <random>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "support/vga_machine.h"
#include "video/vga_memory.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

void RandomRegisters(std::mt19937& rng)
{
    auto byte = [&rng]() { return uint8_t(rng()); };
    M::Out(0x3C2, byte());
    for (uint8_t i = 0; i <= 5; ++i)
        M::WriteSeq(i, byte());
    for (uint8_t i = 0; i <= 0x19; ++i)
        M::WriteCrtc(i, byte());
    M::Out(0x3B4, byte());
    M::Out(0x3B5, byte());
    for (uint8_t i = 0; i <= 9; ++i)
        M::WriteGfx(i, byte());
    for (uint8_t i = 0; i <= 0x15; ++i)
        M::WriteAttr(uint8_t(i | (byte() & 0x20)), byte());
    M::Out(0x3C0, byte()); // leave the flip-flop anywhere
    M::Out(0x3C6, byte());
    M::Out(byte() & 1 ? 0x3C7 : 0x3C8, byte());
    for (int i = 0; i < 4; ++i)
        M::Out(0x3C9, byte());
    // What the SVGA chips and pre-VGA adapters set through registers of
    // their own.
    vga_state.banks.bank_read = byte() & 0x0F;
    vga_state.banks.bank_write = byte() & 0x0F;
    vga_state.config.compatible_chain4 = byte() & 1;
    vga_state.s3.cr31 = byte();
    vga_state.herc.herc_config = byte();
    vga_state.cga.memory_mode = byte();
    vga_state.cga.cpu_page = byte() & 7;
    vga_state.cga.draw_page = byte() & 7;
    VGA_MapVideoMemory();
}

void TouchWindow(std::mt19937& rng)
{
    for (PhysAddress a = 0xA0000; a < 0xC0000; ++a) {
        MEM_WriteByte(a, uint8_t(rng()));
        (void)MEM_ReadByte(a);
    }
    for (PhysAddress a = 0xA0000; a < 0xC0000; a += 3) {
        MEM_WriteWord(a, uint16_t(rng()));
        (void)MEM_ReadWord(a);
        MEM_WriteDword(a, uint32_t(rng()));
        (void)MEM_ReadDword(a);
    }
}

TEST(VgaFuzz, RandomRegistersThenTheWholeWindow)
{
    const struct {
        MachineKind kind;
        SvgaCardType chip;
        int rounds;
    } machines[] = {
        {MACHINE_VGA, CARD_VGA_ONLY, 30},
        {MACHINE_VGA, CARD_S3, 30},
        {MACHINE_VGA, CARD_ET4000, 4},
        {MACHINE_EGA, CARD_VGA_ONLY, 16},
        {MACHINE_HERCULES, CARD_VGA_ONLY, 2},
        {MACHINE_CGA, CARD_VGA_ONLY, 2},
        {MACHINE_TANDY, CARD_VGA_ONLY, 3},
        {MACHINE_PCJR, CARD_VGA_ONLY, 2},
    };
    std::mt19937 rng(24);
    for (const auto& m : machines) {
        SCOPED_TRACE(testing::Message() << "machine " << int(m.kind) << " chip " << int(m.chip));
        VgaMachine machine(m.kind, m.chip);
        for (int round = 0; round < m.rounds; ++round) {
            RandomRegisters(rng);
            TouchWindow(rng);
            M::RunFor(7); // due re-setups run
        }
        SUCCEED();
    }
}

} // namespace
