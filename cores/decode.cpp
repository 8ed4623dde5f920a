/*
 * Builds, at compile time, the tables that turn a ModRM byte or SIB index field into a pointer to
 * a guest register. One builder fills the six ModRM tables from small selector lambdas. Entries
 * point into guest_registers itself, so access through them reaches the live register.
 */
#include "cores/decode.h"

namespace {
// ModRM register numbers: bits 0-2 name the r/m register, bits 3-5 the reg register.
// Byte registers 0-3 are AL, CL, DL, BL and 4-7 AH, CH, DH, BH (Intel SDM vol. 2, 2.1.5).
constexpr uint8_t* ByteRegister(unsigned number)
{
    // Numbers 4-7 wrap onto the first four registers: 6 gives gpr[2], whose high byte is DH.
    GuestRegister& reg = guest_registers.gpr[number & 3];
    return number < 4 ? &reg.byte.low : &reg.byte.high;
}

template <typename T, typename Pick> constexpr std::array<T*, 256> BuildTable(Pick pick)
{
    std::array<T*, 256> table {};
    for (unsigned modrm = 0; modrm < 256; ++modrm)
        table[modrm] = pick(modrm);
    return table;
}

// Gives index field 4 something to dereference, so it needs no null check.
constexpr uint32_t no_index = 0;
} // namespace

// Below C0 the operand is in memory, hence null; C4 gives register 4, AH.
constinit const std::array<uint8_t*, 256> core_rm_byte_regs
    = BuildTable<uint8_t>([](unsigned m) { return m >= 0xC0 ? ByteRegister(m & 7) : nullptr; });
constinit const std::array<uint16_t*, 256> core_rm_word_regs = BuildTable<uint16_t>(
    [](unsigned m) { return m >= 0xC0 ? &guest_registers.gpr[m & 7].word : nullptr; });
constinit const std::array<uint32_t*, 256> core_rm_dword_regs = BuildTable<uint32_t>(
    [](unsigned m) { return m >= 0xC0 ? &guest_registers.gpr[m & 7].dword : nullptr; });
// The reg field names a register in memory forms too, so no entry is null: 1E gives 3, BL.
constinit const std::array<uint8_t*, 256> core_reg_byte_regs
    = BuildTable<uint8_t>([](unsigned m) { return ByteRegister((m >> 3) & 7); });
constinit const std::array<uint16_t*, 256> core_reg_word_regs
    = BuildTable<uint16_t>([](unsigned m) { return &guest_registers.gpr[(m >> 3) & 7].word; });
constinit const std::array<uint32_t*, 256> core_reg_dword_regs
    = BuildTable<uint32_t>([](unsigned m) { return &guest_registers.gpr[(m >> 3) & 7].dword; });

constinit const std::array<const uint32_t*, 8> corenormal_sib_index_regs = {
    &reg_eax,
    &reg_ecx,
    &reg_edx,
    &reg_ebx,
    &no_index,
    &reg_ebp,
    &reg_esi,
    &reg_edi,
};
