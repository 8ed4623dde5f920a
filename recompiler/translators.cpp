// The opcode tables. Every opcode missing here runs on the normal core, one
// instruction at a time; a translator that joins adds its rows.
#include "recompiler/translators.h"

#include <cstddef>

#include "recompiler/integer_translators.h"
#include "recompiler/translate_fpu.h"

namespace {

// As on the normal core: 90 NOP and 9B WAIT change nothing, and F0 LOCK is an
// instruction of its own, so what follows it starts afresh and prefixes
// written before it apply to nothing.
constexpr DynrecTableRow ONE_BYTE_ROWS[] = {
    {0x00, 0x05, DYNREC_TranslateAluForms}, // ADD
    {0x06, 0x06, DYNREC_TranslatePushSegment},
    {0x07, 0x07, DYNREC_TranslatePopSegment},
    {0x08, 0x0D, DYNREC_TranslateAluForms}, // OR
    {0x0E, 0x0E, DYNREC_TranslatePushSegment},
    {0x10, 0x15, DYNREC_TranslateAluForms}, // ADC
    {0x16, 0x16, DYNREC_TranslatePushSegment},
    {0x17, 0x17, DYNREC_TranslatePopSegment},
    {0x18, 0x1D, DYNREC_TranslateAluForms}, // SBB
    {0x1E, 0x1E, DYNREC_TranslatePushSegment},
    {0x1F, 0x1F, DYNREC_TranslatePopSegment},
    {0x20, 0x25, DYNREC_TranslateAluForms}, // AND
    {0x28, 0x2D, DYNREC_TranslateAluForms}, // SUB
    {0x30, 0x35, DYNREC_TranslateAluForms}, // XOR
    {0x38, 0x3D, DYNREC_TranslateAluForms}, // CMP
    {0x40, 0x4F, DYNREC_TranslateIncDecRegister},
    {0x50, 0x57, DYNREC_TranslatePushRegister},
    {0x58, 0x5F, DYNREC_TranslatePopRegister},
    {0x60, 0x60, DYNREC_TranslatePushAll},
    {0x61, 0x61, DYNREC_TranslatePopAll},
    {0x68, 0x68, DYNREC_TranslatePushImmediate},
    {0x69, 0x69, DYNREC_TranslateImulImmediate},
    {0x6A, 0x6A, DYNREC_TranslatePushByteImmediate},
    {0x6B, 0x6B, DYNREC_TranslateImulImmediate},
    {0x70, 0x7F, DYNREC_TranslateJumpShortIf},
    {0x80, 0x83, DYNREC_TranslateGroup1},
    {0x84, 0x85, DYNREC_TranslateTest},
    {0x86, 0x86, DYNREC_TranslateExchangeEbGb},
    {0x87, 0x87, DYNREC_TranslateExchangeEvGv},
    {0x88, 0x88, DYNREC_TranslateMoveEbGb},
    {0x89, 0x89, DYNREC_TranslateMoveEvGv},
    {0x8A, 0x8A, DYNREC_TranslateMoveGbEb},
    {0x8B, 0x8B, DYNREC_TranslateMoveGvEv},
    {0x8C, 0x8C, DYNREC_TranslateMoveEvSreg},
    {0x8D, 0x8D, DYNREC_TranslateLea},
    {0x8E, 0x8E, DYNREC_TranslateMoveSregEw},
    {0x8F, 0x8F, DYNREC_TranslatePopEv},
    {0x90, 0x90, DYNREC_TranslateNoCode}, // NOP
    {0x91, 0x97, DYNREC_TranslateExchangeAccumulator},
    {0x98, 0x98, DYNREC_TranslateConvertAccumulator},
    {0x99, 0x99, DYNREC_TranslateConvertDouble},
    {0x9A, 0x9A, DYNREC_TranslateFarDirect}, // CALL far
    {0x9B, 0x9B, DYNREC_TranslateNoCode},    // WAIT
    {0x9C, 0x9C, DYNREC_TranslatePushFlags},
    {0x9D, 0x9D, DYNREC_TranslatePopFlags},
    {0x9E, 0x9E, DYNREC_TranslateSahf},
    {0xA0, 0xA3, DYNREC_TranslateMoveOffset},
    {0xA4, 0xA5, DYNREC_TranslateString}, // MOVS
    {0xA8, 0xA9, DYNREC_TranslateTest},
    {0xAA, 0xAB, DYNREC_TranslateString}, // STOS
    {0xAC, 0xAD, DYNREC_TranslateString}, // LODS
    {0xB0, 0xB7, DYNREC_TranslateMoveRegByteImmediate},
    {0xB8, 0xBF, DYNREC_TranslateMoveRegImmediate},
    {0xC0, 0xC1, DYNREC_TranslateGroup2},
    {0xC2, 0xC3, DYNREC_TranslateReturn},
    {0xC4, 0xC5, DYNREC_TranslateLoadFarPointer}, // LES, LDS
    {0xC6, 0xC6, DYNREC_TranslateMoveEbIb},
    {0xC7, 0xC7, DYNREC_TranslateMoveEvIv},
    {0xC8, 0xC8, DYNREC_TranslateEnter},
    {0xC9, 0xC9, DYNREC_TranslateLeave},
    {0xCA, 0xCB, DYNREC_TranslateReturnFar},
    {0xCD, 0xCD, DYNREC_TranslateInterrupt},
    {0xCF, 0xCF, DYNREC_TranslateInterruptReturn},
    {0xD0, 0xD3, DYNREC_TranslateGroup2},
    {0xD8, 0xDF, DYNREC_TranslateFpuEscape},
    {0xE0, 0xE3, DYNREC_TranslateLoop},
    {0xE4, 0xE7, DYNREC_TranslatePort}, // IN, OUT imm8
    {0xE8, 0xE8, DYNREC_TranslateCall},
    {0xE9, 0xE9, DYNREC_TranslateJump},
    {0xEA, 0xEA, DYNREC_TranslateFarDirect}, // JMP far
    {0xEB, 0xEB, DYNREC_TranslateJump},
    {0xEC, 0xEF, DYNREC_TranslatePort},   // IN, OUT DX
    {0xF0, 0xF0, DYNREC_TranslateNoCode}, // LOCK
    {0xF5, 0xF5, DYNREC_TranslateCarryFlag},
    {0xF6, 0xF7, DYNREC_TranslateGroup3},
    {0xF8, 0xF9, DYNREC_TranslateCarryFlag},
    {0xFA, 0xFA, DYNREC_TranslateCli},
    {0xFB, 0xFB, DYNREC_TranslateSti},
    {0xFC, 0xFD, DYNREC_TranslateDirectionFlag},
    {0xFE, 0xFE, DYNREC_TranslateGroup4},
    {0xFF, 0xFF, DYNREC_TranslateGroup5},
};

// Indexed by the byte after 0F, which is also all that the translator receives. A translator
// shared with the one-byte rows therefore tells its forms apart by value: PUSH and POP of a
// segment register come as 06 to 1F from the one-byte rows and as A0 to A9 from here, and the
// far-pointer loads as C4, C5 or as B4, B5. 20 and 22 are separate rows because a range would also
// take in 21, which has no translator. B2 (LSS) is likewise left out and so stays null.
constexpr DynrecTableRow TWO_BYTE_ROWS[] = {
    {0x01, 0x01, DYNREC_TranslateGroup7},
    {0x20, 0x20, DYNREC_TranslateMoveControlRegister}, // MOV r32,CRn
    {0x22, 0x22, DYNREC_TranslateMoveControlRegister}, // MOV CRn,r32
    {0x80, 0x8F, DYNREC_TranslateJumpNearIf},
    {0xA0, 0xA0, DYNREC_TranslatePushSegment}, // FS
    {0xA1, 0xA1, DYNREC_TranslatePopSegment},
    {0xA4, 0xA5, DYNREC_TranslateDoubleShift}, // SHLD
    {0xA8, 0xA8, DYNREC_TranslatePushSegment}, // GS
    {0xA9, 0xA9, DYNREC_TranslatePopSegment},
    {0xAC, 0xAD, DYNREC_TranslateDoubleShift}, // SHRD
    {0xAF, 0xAF, DYNREC_TranslateImulGvEv},
    {0xB4, 0xB5, DYNREC_TranslateLoadFarPointer}, // LFS, LGS
    {0xB6, 0xB6, DYNREC_TranslateMoveExtendByte}, // MOVZX
    {0xB7, 0xB7, DYNREC_TranslateMoveExtendWord},
    {0xBE, 0xBE, DYNREC_TranslateMoveExtendByte}, // MOVSX
    {0xBF, 0xBF, DYNREC_TranslateMoveExtendWord},
};

// Spreads the ranges over a flat table, so that finding a translator takes one index by the opcode
// byte and no search. N is deduced from the array, so a new row needs no count changed. The rows
// may stand in any order as long as their ranges are disjoint; where two overlapped, the later row
// would win without a diagnostic.
template <std::size_t N>
constexpr std::array<DynrecTranslator, 256> BuildTable(const DynrecTableRow (&rows)[N])
{
    // The empty braces set all 256 entries to null, the mark for an opcode left to the normal
    // core. One-byte 27, for example, lies between the rows 20-25 and 28-2D and keeps its null.
    std::array<DynrecTranslator, 256> table {};
    for (const DynrecTableRow& row : rows) {
        // Both ends belong to the range: {0x50, 0x57} fills eight entries. The counter is wider
        // than a byte because a row may end at FF: op must reach 256 to end the loop, where a
        // uint8_t would wrap to 0 and never stop.
        for (unsigned op = row.first; op <= row.last; ++op)
            table[op] = row.translator;
    }
    return table;
}

} // namespace

// Continue keeps the block going past the instruction, whereas a null entry would end the block
// and hand the instruction to the normal core.
DynrecStep DYNREC_TranslateNoCode(uint8_t)
{
    return DynrecStep::Continue;
}

// The extern declarations in the header give both tables external linkage, which a const at
// namespace scope would otherwise lack. The initializers are constant expressions, so the tables
// are complete before any run-time initialization.
const std::array<DynrecTranslator, 256> dynrec_one_byte_table = BuildTable(ONE_BYTE_ROWS);
// Kept apart from the one-byte table because the same byte names different instructions: A4 is
// MOVS there and SHLD here.
const std::array<DynrecTranslator, 256> dynrec_two_byte_table = BuildTable(TWO_BYTE_ROWS);
