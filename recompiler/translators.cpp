// The opcode tables. Every opcode missing here runs on the normal core, one
// instruction at a time; a translator that joins adds its rows.
#include "recompiler/translators.h"

#include <cstddef>

namespace {

// As on the normal core: 90 NOP and 9B WAIT change nothing, and F0 LOCK is an
// instruction of its own, so what follows it starts afresh and prefixes
// written before it apply to nothing.
constexpr DynrecTableRow ONE_BYTE_ROWS[] = {
    {0x90, 0x90, DYNREC_TranslateNoCode}, // NOP
    {0x9B, 0x9B, DYNREC_TranslateNoCode}, // WAIT
    {0xF0, 0xF0, DYNREC_TranslateNoCode}, // LOCK
};

constexpr DynrecTableRow TWO_BYTE_ROWS[] = {
    {0, 0, nullptr},
};

template <std::size_t N>
constexpr std::array<DynrecTranslator, 256> BuildTable(const DynrecTableRow (&rows)[N])
{
    std::array<DynrecTranslator, 256> table {};
    for (const DynrecTableRow& row : rows) {
        for (unsigned op = row.first; op <= row.last; ++op)
            table[op] = row.translator;
    }
    return table;
}

} // namespace

DynrecStep DYNREC_TranslateNoCode(uint8_t)
{
    return DynrecStep::Continue;
}

const std::array<DynrecTranslator, 256> dynrec_one_byte_table = BuildTable(ONE_BYTE_ROWS);
const std::array<DynrecTranslator, 256> dynrec_two_byte_table = BuildTable(TWO_BYTE_ROWS);
