// recompiler/translators.h -- the opcode tables of the translator: which
// instruction is made into host code by which function.
//
// A translator is called after the prefixes and the opcode byte (for 0F xx,
// both bytes) were fetched, with the decoding state in dynrec_decode. It
// fetches the rest of its instruction, emits its code and says how the block
// goes on. An opcode without a translator, or a form its translator declines,
// ends the block before the instruction: EIP onto its first prefix, the
// cycles charged, BLOCK_EXIT_INTERPRET, and the normal core runs exactly that
// instruction. A translator that declines must do so before it emits code or
// touches the flag-call list (what it emitted is dropped all the same).
//
// A translator emits at most DYNREC_MAX_INSTRUCTION_CODE bytes and collects
// at most DYNREC_MAX_EXITS_PER_INSTRUCTION exits; the decode loop checks both.
#pragma once

#include <array>
#include <cstdint>

enum class DynrecStep : uint8_t {
    Continue,      // go on with the next instruction
    KeepNext,      // STI: the next instruction stays in the block whatever the limit
    Ended,         // the translator emitted the block's final exit
    TransferDone,  // an indirect transfer stored the new EIP: on to the block there
    NotTranslated, // end the block before the instruction; the normal core runs it
};

using DynrecTranslator = DynrecStep (*)(uint8_t opcode);

constexpr uint32_t DYNREC_MAX_INSTRUCTION_CODE = 1024;

// One row per opcode range with a translator.
struct DynrecTableRow {
    uint8_t first;
    uint8_t last;
    DynrecTranslator translator;
};

// By opcode byte (one-byte opcodes) and by the byte after 0F; null where the
// instruction is not translated.
extern const std::array<DynrecTranslator, 256> dynrec_one_byte_table;
extern const std::array<DynrecTranslator, 256> dynrec_two_byte_table;

// LOCK, WAIT and NOP: whole instructions that emit no code.
DynrecStep DYNREC_TranslateNoCode(uint8_t opcode);
