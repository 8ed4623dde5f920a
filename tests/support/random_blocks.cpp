/*
 * Builds random x86 instruction sequences and runs them from a state that a seed reproduces. Forms
 * lists the encodings that may occur, Emit appends one of them with random prefixes, operands and
 * immediates, and RunRealBlock or RunProtectedBlock prepares the machine, runs the given core and
 * collects the result. The same code, seed and starting memory give two cores the same start, so
 * their outcomes can be compared. Adding or moving a random draw changes all values drawn after
 * it.
 */
#include "support/random_blocks.h"

#include <cstdio>
#include <cstring>

#include "machine/cpu/cpu_globals.h"
#include "machine/memory.h"

namespace random_blocks {

namespace {

    // ES, SS, DS: all lead into the data area (CS would reach the code).
    constexpr uint8_t SEGMENT_PREFIXES[] = {0x26, 0x36, 0x3E};

} // namespace

std::vector<Form> Forms()
{
    std::vector<Form> forms;
    // The eight basic arithmetic operations share one layout: k = 5 is SUB, with ModRM forms 0x28
    // to 0x2B, AL with a byte at 0x2C and the full accumulator at 0x2D.
    for (uint8_t k = 0; k < 8; ++k) {
        for (uint8_t f = 0; f < 4; ++f)
            forms.push_back({uint8_t(8 * k + f), false, ANY, NONE});
        forms.push_back({uint8_t(8 * k + 4), false, NO_MODRM, IB});
        forms.push_back({uint8_t(8 * k + 5), false, NO_MODRM, IV});
    }
    for (uint8_t op : {0x27, 0x2F, 0x37, 0x3F, 0x98, 0x99, 0x9E, 0x9F, 0xD6, 0xF5, 0xF8, 0xF9})
        forms.push_back({op, false, NO_MODRM, NONE});
    for (uint8_t r = 0; r < 8; ++r) {
        if (r == 4)
            continue; // SP stays where the stack is
        // These are INC, DEC, PUSH, POP, XCHG with the accumulator and MOV with an immediate. 0x90
        // with r = 0 is NOP and is skipped.
        for (uint8_t base : {0x40, 0x48, 0x50, 0x58, 0x90, 0xB8})
            if (!(base == 0x90 && r == 0))
                forms.push_back({uint8_t(base + r), false, NO_MODRM, base == 0xB8 ? IV : NONE});
    }
    // No register is skipped here, because number 4 names AH in the byte forms and not SP.
    for (uint8_t r = 0; r < 8; ++r)
        forms.push_back({uint8_t(0xB0 + r), false, NO_MODRM, IB});
    forms.push_back({0x69, false, ANY, IV});
    forms.push_back({0x6B, false, ANY, IB});
    forms.push_back({0x80, false, ANY, IB});
    forms.push_back({0x81, false, ANY, IV});
    forms.push_back({0x83, false, ANY, IB});
    for (uint8_t op = 0x84; op <= 0x8B; ++op)
        forms.push_back({op, false, ANY, NONE});
    forms.push_back({0x8D, false, MEMORY_ONLY, NONE});
    forms.push_back({0xA8, false, NO_MODRM, IB});
    forms.push_back({0xA9, false, NO_MODRM, IV});
    forms.push_back({0xC0, false, ANY, IB});
    forms.push_back({0xC1, false, ANY, IB});
    for (uint8_t op = 0xD0; op <= 0xD3; ++op)
        forms.push_back({op, false, ANY, NONE});
    forms.push_back({0xD4, false, NO_MODRM, IB});
    forms.push_back({0xD5, false, NO_MODRM, IB});
    forms.push_back({0xF6, false, ANY, IB, 0, 0}); // TEST Eb, Ib
    forms.push_back({0xF7, false, ANY, IV, 0, 0}); // TEST Ev, Iv
    // The last two numbers bound the reg field, which selects the operation in these groups. Here
    // 2 to 7 are NOT, NEG, MUL, IMUL, DIV and IDIV, which carry no immediate, unlike TEST above.
    forms.push_back({0xF6, false, ANY, NONE, 2, 7});
    forms.push_back({0xF7, false, ANY, NONE, 2, 7});
    forms.push_back({0xFE, false, ANY, NONE, 0, 1});
    // Only INC and DEC are taken; 2 to 5 in this group are calls and jumps, which would leave the
    // block.
    forms.push_back({0xFF, false, ANY, NONE, 0, 1});
    // 0F page. The bit-offset forms move a memory address by the register's
    // value, which could leave the data area: register forms only.
    for (uint8_t op : {0xA3, 0xAB, 0xB3, 0xBB})
        forms.push_back({op, true, REGISTER_ONLY, NONE});
    // BSF and BSR leave the flags other than ZF as the instruction before set
    // them. Left out: SHLD and SHRD, undefined for 16-bit counts above 16;
    // they come from the shared ALU operations, which are tested on their own.
    for (uint8_t op : {0xAF, 0xB0, 0xB1, 0xB6, 0xB7, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1})
        forms.push_back({op, true, ANY, NONE});
    // BT, BTS, BTR and BTC with an immediate wrap the bit offset at the operand size, so a memory
    // operand does not move and these forms may use memory.
    forms.push_back({0xBA, true, ANY, IB, 4, 7});
    for (uint8_t r = 0; r < 8; ++r)
        if (r != 4)
            forms.push_back({uint8_t(0xC8 + r), true, NO_MODRM, NONE});
    // String instructions, with and without a repeat prefix (Emit adds it).
    for (uint8_t op : {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF})
        forms.push_back({op, false, NO_MODRM, NONE});
    forms.push_back({0xFC, false, NO_MODRM, NONE}); // CLD
    forms.push_back({0xFD, false, NO_MODRM, NONE}); // STD
    return forms;
}

void Emit(std::mt19937& rng, const Form& form, std::vector<uint8_t>& code, bool pm32)
{
    const bool size_prefix = (rng() & 3) == 0;
    // The 0x66 prefix flips the default size: it means 16-bit operands in a 32-bit segment and
    // 32-bit operands in real mode. The length of the immediate below depends on this.
    const bool operand32 = pm32 != size_prefix;
    if (size_prefix)
        code.push_back(0x66);
    if ((rng() & 7) == 0)
        code.push_back(SEGMENT_PREFIXES[rng() % 3]);
    const bool string_form = !form.page_0f && form.opcode >= 0xA4 && form.opcode <= 0xAF;
    if (string_form && (rng() & 1))
        code.push_back((rng() & 1) ? 0xF3 : 0xF2);
    if (form.page_0f)
        code.push_back(0x0F);
    code.push_back(form.opcode);
    if (form.modrm != NO_MODRM) {
        uint8_t mod = uint8_t(rng() & 3);
        if (form.modrm == REGISTER_ONLY)
            mod = 3;
        else if (form.modrm == MEMORY_ONLY && mod == 3)
            mod = 2;
        // Both bounds are included: 4 and 7 give 4 + rng() % 4.
        const uint8_t reg = uint8_t(form.reg_low + rng() % (form.reg_high - form.reg_low + 1));
        uint8_t rm = uint8_t(rng() & 7);
        // Register forms never name SP (4) as a word or dword destination.
        if (mod == 3 && rm == 4)
            rm = 0;
        code.push_back(uint8_t((mod << 6) | (reg << 3) | rm));
        if (!pm32) {
            // With 16-bit addressing, mod 1 has one displacement byte and mod 2 has two. Mod 0
            // with rm 6 is a bare address and also has two.
            const int displacement = mod == 1 ? 1 : (mod == 2 || (mod == 0 && rm == 6)) ? 2 : 0;
            for (int i = 0; i < displacement; ++i)
                code.push_back(uint8_t(rng()));
        } else if (mod != 3) {
            // With 32-bit addressing, mod 0 with rm 5 means a bare 32-bit address. Under a SIB
            // byte the same meaning moves to base 5.
            bool absolute = mod == 0 && rm == 5;
            if (rm == 4) {
                // SIB: no index, or an index with scale 1, so the sum stays
                // within twice the registers' range.
                const uint8_t index = (rng() & 1) ? 4 : uint8_t(rng() & 7);
                const uint8_t base = uint8_t(rng() & 7);
                code.push_back(uint8_t((index << 3) | base));
                absolute = base == 5 && mod == 0;
            }
            auto dword = [&code](uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    code.push_back(uint8_t(v >> (8 * i)));
            };
            // A bare address falls within 32 KB from PM_DATA, and a mod 2 displacement stays below
            // 4 KB, since an unrestricted dword could point anywhere. The mod 1 byte is
            // sign-extended and reaches 128 bytes back at most.
            if (absolute)
                dword(PM_DATA + rng() % 0x8000);
            else if (mod == 1)
                code.push_back(uint8_t(rng()));
            else if (mod == 2)
                dword(rng() % 0x1000);
        }
    }
    // The byte count must match what the CPU decodes, or the remaining bytes would be read as
    // different instructions. IV takes 4 bytes with 32-bit operands and 2 otherwise.
    const int imm_bytes = form.immediate == IB ? 1
        : form.immediate == IW                 ? 2
        : form.immediate == IV                 ? (operand32 ? 4 : 2)
                                               : 0;
    for (int i = 0; i < imm_bytes; ++i)
        code.push_back(uint8_t(rng()));
}

Outcome RunRealBlock(
    CoreRunFunction core, const std::vector<uint8_t>& code, uint32_t seed, int32_t cycles)
{
    core_harness::ResetCpu();
    core_harness::InstallHaltingVectors();
    cpu_kind = CPUKIND_AUTO;
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(DATA_COUNT);
    for (uint8_t& b : data)
        b = uint8_t(rng());
    core_harness::WriteBytes(DATA_FIRST, data);
    for (unsigned r = 0; r < 8; ++r)
        guest_registers.gpr[r].dword = rng();
    // Replaces the random value drawn for register 4, so that pushes and pops start near the top
    // of the stack segment at 0x30000, apart from the data segment at 0x20000.
    reg_esp = 0xFFF0;
    // The mask keeps only CF, PF, AF, ZF, SF and OF random; the trap, interrupt and direction
    // flags start clear.
    core_harness::SetFlags(rng() & 0x8D5);
    core_harness::SetRealSegment(SEG_DS, 0x2000);
    core_harness::SetRealSegment(SEG_ES, 0x2000);
    core_harness::SetRealSegment(SEG_SS, 0x3000);
    core_harness::PlaceCode(CODE_SEGMENT, 0, code);

    Outcome out;
    out.run = core_harness::RunUntilHalt(core, cycles);
    for (unsigned r = 0; r < 8; ++r)
        out.gpr[r] = guest_registers.gpr[r].dword;
    out.eip = reg_eip;
    out.flags = core_harness::Flags();
    out.memory = core_harness::ReadBytes(DATA_FIRST, DATA_COUNT);
    return out;
}

std::string Hex(const std::vector<uint8_t>& code)
{
    std::string text;
    // Room for two digits, a space and the terminator.
    char byte[4];
    for (uint8_t b : code) {
        std::snprintf(byte, sizeof(byte), "%02X ", b);
        text += byte;
    }
    return text;
}

Outcome RunProtectedBlock(CoreRunFunction core, const std::vector<uint8_t>& code, uint32_t seed,
    const std::vector<uint8_t>& snapshot, int32_t cycles)
{
    // The snapshot overwrites guest RAM from address 0, so it has to come before the code is
    // placed. It must not be larger than guest RAM.
    std::memcpy(MEM_HostBase(), snapshot.data(), snapshot.size());
    core_harness::ResetCpu();
    core_harness::EnterProtectedMode(true);
    cpu_kind = CPUKIND_AUTO;
    std::mt19937 rng(seed);
    for (unsigned r = 0; r < 8; ++r)
        guest_registers.gpr[r].dword = PM_DATA + rng() % 0x4000;
    // The stack starts above the range of the initial register values and grows down towards it.
    reg_esp = PM_DATA + 0x8000;
    core_harness::SetFlags(rng() & 0x8D5);
    core_harness::PlaceProtectedCode(PM_CODE, code);

    Outcome out;
    out.run = core_harness::RunUntilHalt(core, cycles);
    for (unsigned r = 0; r < 8; ++r)
        out.gpr[r] = guest_registers.gpr[r].dword;
    out.eip = reg_eip;
    out.flags = core_harness::Flags();
    return out; // guest RAM is compared in place by the caller
}

} // namespace random_blocks
