// cores/decode.h -- what the switch-driven interpreter cores share: the decoding
// record, the opcode index layout and the ModRM register-pointer tables.
#pragma once

#include <array>
#include <cstdint>

#include "machine/cpu/registers.h"
#include "machine/types.h"

// A memory operand's linear address and the code position after its SIB byte
// and displacement. A position is what a core's address functions read code
// at: a linear address, or a host pointer for cores that read the RAM array.
template <typename Position> struct EffectiveAddressOf {
    LinearAddress address;
    Position next;
};

// A memory-operand address function: reads the SIB byte and displacement at
// `code` and forms the address with the bases of the two operand segments (of
// DS-default and of stack-based forms). Everything it needs comes by value and
// goes back in the result, so the caller's decoding record stays in registers.
template <typename Position>
using EffectiveAddressFnOf = EffectiveAddressOf<Position> (*)(
    Position code, SegmentIndex default_segment, SegmentIndex stack_segment);
using EffectiveAddressFn = EffectiveAddressFnOf<LinearAddress>;

// Bits of CoreDecodeState::prefix_bits.
constexpr uint32_t PREFIX_ADDRESS_32 = 0x1; // 32-bit addressing in force
constexpr uint32_t PREFIX_REPEAT = 0x2;     // F2 or F3 seen

// The decoding record, rebuilt at the start of an instruction. Cores that read
// code from host memory use another code-pointer type; Position is the type
// their address functions exchange. A core's run loop keeps the record in a
// local of its own (inside the core's fetch policy object), handed to every
// handler by reference.
template <typename CodePointer, typename Position = CodePointer> struct CoreDecodeStateOf {
    uint32_t opcode_base = 0;    // 0, 0x100, 0x200 or 0x300, added to the opcode byte
    CodePointer code_pointer {}; // next code byte
    // Segments of operands whose default segment is DS, and of BP-, ESP- and
    // EBP-based operands. Their bases are read from segment_bases when an address
    // is formed, so a segment load leaves the record valid.
    SegmentIndex default_segment = SEG_DS;
    SegmentIndex stack_segment = SEG_SS;
    uint8_t repeat_while_zero = 0; // 1 after F3, 0 after F2
    // Set by whatever changes the record (a prefix, LEA): the next instruction
    // starts from a fresh one. An instruction after one that left it alone finds
    // it ready and skips the reset.
    bool changed = false;
    uint32_t prefix_bits = 0;
    const EffectiveAddressFnOf<Position>* address_table = nullptr; // 256 for the address size
};
using CoreDecodeState = CoreDecodeStateOf<LinearAddress>;

// Dispatch index: 000-0FF one-byte opcodes and 100-1FF 0F xx under 16-bit operand
// size, 200-2FF and 300-3CF the same under 32-bit operand size. Beyond 3CF is #UD.
using OpcodeIndex = uint32_t;
constexpr OpcodeIndex OPCODE_INDEX_LAST = 0x3CF;
constexpr uint32_t OPCODE_BASE_0F = 0x100;
constexpr uint32_t OPCODE_BASE_32 = 0x200;

// Register operands by the whole ModRM byte. The r/m tables are null below C0.
extern const std::array<uint8_t*, 256> core_rm_byte_regs;
extern const std::array<uint16_t*, 256> core_rm_word_regs;
extern const std::array<uint32_t*, 256> core_rm_dword_regs;
extern const std::array<uint8_t*, 256> core_reg_byte_regs;
extern const std::array<uint16_t*, 256> core_reg_word_regs;
extern const std::array<uint32_t*, 256> core_reg_dword_regs;

// SIB index field: EAX, ECX, EDX, EBX, none (a constant zero), EBP, ESI, EDI.
extern const std::array<const uint32_t*, 8> corenormal_sib_index_regs;
