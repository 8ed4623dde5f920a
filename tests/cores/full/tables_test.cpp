// The full core's opcode and group tables, rebuilt row by row from the opcode
// map as it is read off the Intel SDM vol. 2 appendix A (one-byte map, two-byte
// map, group table) and compared with the tables the core runs on.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cores/full/full_tables.h"

namespace {

using Row = FullCoreEntry;

// The two expected rows of one opcode, for 16-bit and 32-bit operand size. OneByte and TwoByte
// build the pair and the table test picks the half its index asks for.
struct Sized {
    Row r16, r32;
};
Sized Same(Row r)
{
    return {r, r};
}

// The row of one-byte opcode `op`, both halves.
Sized OneByte(unsigned op)
{
    // Bits 3 to 5 number the eight arithmetic operations, and each owns three consecutive op
    // values for byte, word and dword, starting at 1. For 29h (SUB) k is 5 and a is 16, so the
    // word form is 17 and the dword form 18.
    const unsigned k = op >> 3;
    const uint8_t a = uint8_t(1 + 3 * k);
    // Low bits 6 and 7 are not arithmetic forms: in this range they are segment pushes and pops,
    // prefixes and decimal adjusts, handled in the switch below.
    if (op < 0x40 && (op & 7) < 6) {
        // CMP only sets flags, so its save field is 0 in every form.
        const bool cmp = k == 7;
        switch (op & 7) {
        case 0:
            return Same({2, a, uint8_t(cmp ? 0 : 2), 4});
        case 1:
            return {{2, uint8_t(a + 1), uint8_t(cmp ? 0 : 5), 9},
                {2, uint8_t(a + 2), uint8_t(cmp ? 0 : 8), 16}};
        case 2:
            return Same({2, a, uint8_t(cmp ? 0 : 3), 5});
        case 3:
            return {{2, uint8_t(a + 1), uint8_t(cmp ? 0 : 6), 10},
                {2, uint8_t(a + 2), uint8_t(cmp ? 0 : 9), 17}};
        case 4:
            // Save 12 is also what B0h to B7h use with a register number in extra. Here extra is
            // 0, the number of AL.
            return Same({18, a, uint8_t(cmp ? 0 : 12), 0});
        default:
            return {{19, uint8_t(a + 1), uint8_t(cmp ? 0 : 13), 0},
                {20, uint8_t(a + 2), uint8_t(cmp ? 0 : 14), 0}};
        }
    }
    // For opcodes that encode a register in their low three bits this is its number.
    const uint8_t r = op & 7;
    switch (op) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:
        // Shifting the opcode right by 3 yields the segment number: 06h gives 0 (ES), 0Eh 1 (CS),
        // 16h 2 (SS) and 1Eh 3 (DS).
        return {{25, 0, 15, uint8_t(op >> 3)}, {25, 0, 16, uint8_t(op >> 3)}};
    case 0x07:
    case 0x17:
    case 0x1F:
        // The same shift works for the pops: 17h gives 2, SS. There is no POP CS, as 0Fh is the
        // escape to the two-byte page.
        return {{41, 0, 0, uint8_t(op >> 3)}, {42, 0, 0, uint8_t(op >> 3)}};
    case 0x0F:
        return Same({29, 0, 0, 0});
    case 0x26:
        // The six segment overrides share load 28 and differ only in extra, which is the segment
        // number from 0 (ES) to 5 (GS).
        return Same({28, 0, 0, 0});
    case 0x2E:
        return Same({28, 0, 0, 1});
    case 0x36:
        return Same({28, 0, 0, 2});
    case 0x3E:
        return Same({28, 0, 0, 3});
    case 0x64:
        return Same({28, 0, 0, 4});
    case 0x65:
        return Same({28, 0, 0, 5});
    case 0x66:
        return Same({30, 0, 0, 0});
    case 0x67:
        return Same({31, 0, 0, 0});
    case 0x27:
        return Same({43, 0, 0, 0});
    case 0x2F:
        return Same({44, 0, 0, 0});
    case 0x37:
        return Same({45, 0, 0, 0});
    case 0x3F:
        return Same({46, 0, 0, 0});
    case 0x60:
        return {{37, 0, 0, 0}, {38, 0, 0, 0}};
    case 0x61:
        return {{39, 0, 0, 0}, {40, 0, 0, 0}};
    case 0x62:
        return {{2, 71, 0, 8}, {2, 72, 0, 0}};
    case 0x63:
        return {{3, 149, 5, 9}, {0, 0, 0, 0}};
    case 0x68:
        return {{7, 0, 15, 0}, {8, 0, 16, 0}};
    case 0x69:
        // IMUL with a full immediate and 6Bh with a sign-extended byte share op 69 and 70, so only
        // extra tells them apart. The 32-bit values 29 and 30 are the ones GroupRow gives for 81h
        // and 83h.
        return {{2, 69, 6, 26}, {2, 70, 9, 29}};
    case 0x6A:
        return {{9, 0, 15, 0}, {9, 0, 16, 0}};
    case 0x6B:
        return {{2, 69, 6, 25}, {2, 70, 9, 30}};
    case 0x6C:
        // Under load 34 the op field has a numbering of its own, in threes for byte, word and
        // dword: 3 is INSB here, while under load 2 it is the 32-bit ADD.
        return Same({34, 3, 0, 0});
    case 0x6D:
        return {{34, 4, 0, 0}, {34, 5, 0, 0}};
    case 0x6E:
        return Same({34, 0, 0, 0});
    case 0x6F:
        return {{34, 1, 0, 0}, {34, 2, 0, 0}};
    case 0x80:
    case 0x82:
        // With extra 40 to 43, op is not an operation but the group number that GroupRow takes;
        // the reg field of ModRM then selects the row. 82h is an alias of 80h and shares group 0.
        return Same({2, 0, 0, 40});
    case 0x81:
        return {{2, 1, 0, 40}, {2, 2, 0, 40}};
    case 0x83:
        return {{2, 3, 0, 40}, {2, 4, 0, 40}};
    case 0x84:
        return Same({2, 31, 0, 4});
    case 0x85:
        return {{2, 32, 0, 9}, {2, 33, 0, 16}};
    case 0x86:
        return Same({2, 0, 4, 5});
    case 0x87:
        return {{2, 0, 7, 10}, {2, 0, 10, 17}};
    case 0x88:
        return Same({2, 0, 2, 3});
    case 0x89:
        return {{2, 0, 5, 8}, {2, 0, 8, 15}};
    case 0x8A:
        return Same({2, 0, 3, 2});
    case 0x8B:
        return {{2, 0, 6, 7}, {2, 0, 9, 14}};
    case 0x8C:
        // The 32-bit half has save 11, not the 8 of other dword stores, because storing a segment
        // register to memory writes two bytes at either operand size.
        return {{2, 0, 5, 38}, {2, 0, 11, 38}};
    case 0x8D:
        return {{2, 0, 6, 39}, {2, 0, 9, 39}};
    case 0x8E:
        // A selector is 16 bits wide, so both halves read a word.
        return Same({2, 0, 17, 7});
    case 0x8F:
        return {{4, 0, 5, 0}, {5, 0, 8, 0}};
    case 0x90:
        return Same({60, 0, 0, 0});
    case 0x98:
        return {{47, 0, 0, 0}, {48, 0, 0, 0}};
    case 0x99:
        return {{49, 0, 0, 0}, {50, 0, 0, 0}};
    case 0x9A:
        // Ops 75 to 78 are the far calls and jumps. Opcode EAh and the indirect forms in groups 12
        // and 13 use the same numbers.
        return {{12, 75, 0, 0}, {13, 76, 0, 0}};
    case 0x9B:
        return Same({61, 0, 0, 0});
    case 0x9C:
        return {{71, 0, 0, 0}, {71, 0, 0, 1}};
    case 0x9D:
        return {{70, 0, 0, 0}, {70, 0, 0, 1}};
    case 0x9E:
        return Same({72, 0, 0, 0});
    case 0x9F:
        return Same({73, 0, 0, 0});
    case 0xA0:
        return Same({14, 80, 0, 0});
    case 0xA1:
        return {{14, 82, 0, 0}, {14, 84, 0, 0}};
    case 0xA2:
        return Same({14, 79, 0, 0});
    case 0xA3:
        return {{14, 81, 0, 0}, {14, 83, 0, 0}};
    case 0xA4:
        return Same({34, 6, 0, 0});
    case 0xA5:
        return {{34, 7, 0, 0}, {34, 8, 0, 0}};
    case 0xA6:
        return Same({34, 18, 0, 0});
    case 0xA7:
        return {{34, 19, 0, 0}, {34, 20, 0, 0}};
    case 0xA8:
        return Same({18, 31, 0, 0});
    case 0xA9:
        return {{19, 32, 0, 0}, {20, 33, 0, 0}};
    case 0xAA:
        return Same({34, 12, 0, 0});
    case 0xAB:
        return {{34, 13, 0, 0}, {34, 14, 0, 0}};
    case 0xAC:
        return Same({34, 9, 0, 0});
    case 0xAD:
        return {{34, 10, 0, 0}, {34, 11, 0, 0}};
    case 0xAE:
        return Same({34, 15, 0, 0});
    case 0xAF:
        return {{34, 16, 0, 0}, {34, 17, 0, 0}};
    case 0xC0:
        // The three shift families share groups 5 to 7 and differ in extra by where the count
        // comes from: 41 for an immediate byte, 42 for CL, 43 for one.
        return Same({2, 5, 0, 41});
    case 0xC1:
        return {{2, 6, 0, 41}, {2, 7, 0, 41}};
    case 0xD0:
        return Same({2, 5, 0, 43});
    case 0xD1:
        return {{2, 6, 0, 43}, {2, 7, 0, 43}};
    case 0xD2:
        return Same({2, 5, 0, 42});
    case 0xD3:
        return {{2, 6, 0, 42}, {2, 7, 0, 42}};
    case 0xC2:
        return {{21, 0, 25, 0}, {22, 0, 25, 0}};
    case 0xC3:
        // A near return is a pop into the instruction pointer: it has the load of POP register and
        // the save of an indirect near jump.
        return {{21, 0, 24, 0}, {22, 0, 24, 0}};
    case 0xC4:
        return {{2, 87, 18, 33}, {2, 87, 19, 34}};
    case 0xC5:
        return {{2, 86, 18, 33}, {2, 86, 19, 34}};
    case 0xC6:
        return Same({2, 0, 2, 35});
    case 0xC7:
        return {{2, 0, 5, 36}, {2, 0, 8, 37}};
    case 0xC8:
        return {{62, 0, 0, 0}, {63, 0, 0, 0}};
    case 0xC9:
        return {{64, 0, 0, 0}, {65, 0, 0, 0}};
    case 0xCA:
        return {{68, 0, 0, 0}, {69, 0, 0, 0}};
    case 0xCB:
        return {{66, 0, 0, 0}, {67, 0, 0, 0}};
    case 0xCC:
        // INT 3 shares op 85 with INT and INTO and carries its vector, 3, in extra. ICEBP at F1h
        // has a load kind of its own, so the two do not take one path.
        return Same({27, 85, 0, 3});
    case 0xCD:
        return Same({6, 85, 0, 0});
    case 0xCE:
        return Same({26, 85, 0, 0});
    case 0xCF:
        return {{35, 0, 0, 0}, {36, 0, 0, 0}};
    case 0xD4:
        return Same({6, 102, 0, 0});
    case 0xD5:
        return Same({6, 103, 0, 0});
    case 0xD6:
        return Same({51, 0, 0, 0});
    case 0xD7:
        return Same({52, 0, 0, 0});
    case 0xE0:
        // Saves 20 and 22 are shared with JMP, while the conditional jumps use 21 and 23.
        return {{9, 93, 20, 0}, {9, 93, 22, 0}};
    case 0xE1:
        return {{9, 92, 20, 0}, {9, 92, 22, 0}};
    case 0xE2:
        return {{9, 91, 20, 0}, {9, 91, 22, 0}};
    case 0xE3:
        return {{9, 94, 20, 0}, {9, 94, 22, 0}};
    case 0xE4:
        return Same({6, 95, 0, 0});
    case 0xE5:
        return {{6, 96, 0, 0}, {6, 97, 0, 0}};
    case 0xE6:
        return Same({6, 98, 0, 0});
    case 0xE7:
        return {{6, 99, 0, 0}, {6, 100, 0, 0}};
    case 0xE8:
        return {{7, 73, 20, 0}, {8, 74, 22, 0}};
    case 0xE9:
        return {{10, 0, 20, 0}, {11, 0, 22, 0}};
    case 0xEA:
        return {{12, 77, 0, 0}, {13, 78, 0, 0}};
    case 0xEB:
        return {{9, 0, 20, 0}, {9, 0, 22, 0}};
    case 0xEC:
        // The port comes from DX, so this is the register load 16 with extra 2, the number of DX.
        // The immediate forms at E4h to E7h use the same op values with load 6.
        return Same({16, 95, 0, 2});
    case 0xED:
        return {{16, 96, 0, 2}, {16, 97, 0, 2}};
    case 0xEE:
        return Same({16, 98, 0, 2});
    case 0xEF:
        return {{16, 99, 0, 2}, {16, 100, 0, 2}};
    case 0xF0:
        return Same({77, 0, 0, 0});
    case 0xF1:
        return Same({78, 0, 0, 0});
    case 0xF2:
        return Same({33, 0, 0, 0});
    case 0xF3:
        return Same({32, 0, 0, 0});
    case 0xF4:
        return Same({75, 0, 0, 0});
    case 0xF5:
        return Same({57, 0, 0, 0});
    case 0xF6:
        return Same({2, 8, 0, 40});
    case 0xF7:
        return {{2, 9, 0, 40}, {2, 10, 0, 40}};
    case 0xF8:
        return Same({56, 0, 0, 0});
    case 0xF9:
        return Same({55, 0, 0, 0});
    case 0xFA:
        return Same({53, 0, 0, 0});
    case 0xFB:
        return Same({54, 0, 0, 0});
    case 0xFC:
        return Same({58, 0, 0, 0});
    case 0xFD:
        return Same({59, 0, 0, 0});
    case 0xFE:
        return Same({2, 11, 0, 40});
    case 0xFF:
        return {{2, 12, 0, 40}, {2, 13, 0, 40}};
    default:
        break;
    }
    if (op >= 0x40 && op < 0x48)
        return {{16, 26, 13, r}, {17, 27, 14, r}};
    if (op >= 0x48 && op < 0x50)
        return {{16, 29, 13, r}, {17, 30, 14, r}};
    if (op >= 0x50 && op < 0x58)
        return {{16, 0, 15, r}, {17, 0, 16, r}};
    if (op >= 0x58 && op < 0x60)
        return {{21, 0, 13, r}, {22, 0, 14, r}};
    if (op >= 0x70 && op < 0x80)
        return {{9, uint8_t(121 + (op & 15)), 21, 0}, {9, uint8_t(121 + (op & 15)), 23, 0}};
    // The range starts after 90h because that opcode has its own row above, apart from the
    // exchanges.
    if (op > 0x90 && op < 0x98)
        return {{16, 67, 13, r}, {17, 68, 14, r}};
    if (op >= 0xB0 && op < 0xB8)
        return Same({6, 0, 12, r});
    if (op >= 0xB8 && op < 0xC0)
        return {{7, 0, 13, r}, {8, 0, 14, r}};
    if (op >= 0xD8 && op < 0xE0)
        return Same({2, 165, r, 0});
    return Same({0, 0, 0, 0});
}

// The row of 0F `op`, both halves.
Sized TwoByte(unsigned op)
{
    const uint8_t r = op & 7;
    if (op >= 0x80 && op < 0x90)
        return {{10, uint8_t(121 + (op & 15)), 21, 0}, {11, uint8_t(121 + (op & 15)), 23, 0}};
    if (op >= 0x90 && op < 0xA0)
        return Same({2, uint8_t(121 + (op & 15)), 1, 0});
    if (op >= 0xC8 && op < 0xD0)
        return {{16, 162, 13, r}, {17, 163, 14, r}};
    switch (op) {
    // Groups 6 and 7 load no operand: their handlers read it where a form
    // reads one (the stores only write it, INVLPG touches no memory).
    case 0x00:
        return {{2, 137, 5, 0}, {2, 138, 5, 0}};
    case 0x01:
        return {{2, 139, 5, 0}, {2, 140, 5, 0}};
    case 0x02:
        return {{3, 147, 6, 9}, {3, 147, 9, 16}};
    case 0x03:
        return {{3, 148, 6, 9}, {3, 148, 9, 16}};
    case 0x06:
        return Same({76, 0, 0, 0});
    case 0x20:
        // Moves to and from control, debug and test registers are 32 bits wide whatever the
        // operand size, hence equal halves.
        return Same({2, 142, 8, 0});
    case 0x21:
        return Same({2, 144, 8, 0});
    case 0x22:
        return Same({2, 141, 0, 14});
    case 0x23:
        return Same({2, 143, 0, 14});
    case 0x24:
        return Same({2, 146, 8, 0});
    case 0x26:
        return Same({2, 145, 0, 14});
    case 0x31:
        return Same({79, 0, 0, 0});
    case 0xA0:
        return {{25, 0, 15, 4}, {25, 0, 16, 4}};
    case 0xA1:
        return {{41, 0, 0, 4}, {42, 0, 0, 4}};
    case 0xA2:
        return Same({74, 0, 0, 0});
    case 0xA3:
        // BT, BTS, BTR and BTC take 150 to 153 for words and 154 to 157 for dwords. GroupRow
        // reaches the same numbers from the reg field for the immediate forms.
        return {{2, 150, 5, 12}, {2, 154, 8, 19}};
    case 0xA4:
        return {{2, 117, 5, 27}, {2, 118, 8, 31}};
    case 0xA5:
        return {{2, 117, 5, 28}, {2, 118, 8, 32}};
    case 0xA8:
        return {{25, 0, 15, 5}, {25, 0, 16, 5}};
    case 0xA9:
        return {{41, 0, 0, 5}, {42, 0, 0, 5}};
    case 0xAB:
        return {{2, 151, 5, 12}, {2, 155, 8, 19}};
    case 0xAC:
        return {{2, 119, 5, 27}, {2, 120, 8, 31}};
    case 0xAD:
        return {{2, 119, 5, 28}, {2, 120, 8, 32}};
    case 0xAF:
        return {{2, 69, 6, 11}, {2, 70, 9, 18}};
    case 0xB0:
        // The three CMPXCHG widths are not consecutive: byte is 166, word 167 and dword 164. They
        // cannot be computed from a base and a width as the arithmetic rows are.
        return Same({2, 166, 2, 2});
    case 0xB1:
        return {{2, 167, 5, 7}, {2, 164, 8, 14}};
    case 0xB2:
        return {{2, 90, 18, 33}, {2, 90, 19, 34}};
    case 0xB3:
        return {{2, 152, 5, 12}, {2, 156, 8, 19}};
    case 0xB4:
        return {{2, 88, 18, 33}, {2, 88, 19, 34}};
    case 0xB5:
        return {{2, 89, 18, 33}, {2, 89, 19, 34}};
    case 0xB6:
        // Zero and sign extension need no operation, so op stays 0 as in MOV: the source kind in
        // extra does the widening. Extra 2 and 7 serve the zero-extending forms, 1 and 6 the
        // sign-extending ones.
        return {{2, 0, 6, 2}, {2, 0, 9, 2}};
    case 0xB7:
        return {{2, 0, 6, 7}, {2, 0, 9, 7}};
    case 0xBA:
        return {{2, 14, 0, 40}, {2, 15, 0, 40}};
    case 0xBB:
        return {{2, 153, 5, 12}, {2, 157, 8, 19}};
    case 0xBC:
        return {{2, 158, 6, 7}, {2, 160, 9, 14}};
    case 0xBD:
        return {{2, 159, 6, 7}, {2, 161, 9, 14}};
    case 0xBE:
        return {{2, 0, 6, 1}, {2, 0, 9, 1}};
    case 0xBF:
        return {{2, 0, 6, 6}, {2, 0, 9, 6}};
    case 0xC0:
        // XADD is the exchange row of 86h with the byte ADD, op 1, put in. 0F C1 matches 87h in
        // the same way with ops 2 and 3.
        return Same({2, 1, 4, 5});
    case 0xC1:
        return {{2, 2, 7, 10}, {2, 3, 10, 17}};
    default:
        // An all-zero row marks an illegal opcode, so any two-byte opcode without a case above is
        // expected to be illegal.
        return Same({0, 0, 0, 0});
    }
}

// The expected row for a group number, as carried in op by the opcode rows, and a ModRM reg field.
// Load stays 0 throughout because the opcode row already holds it.
Row GroupRow(unsigned group, unsigned reg)
{
    // Same numbering as in OneByte, with reg in place of the opcode bits: reg 5 (SUB) gives 16.
    const uint8_t a = uint8_t(1 + 3 * reg);
    const bool cmp = reg == 7;
    // Byte-width op for each shift, with word and dword at plus 1 and plus 2. Entries 4 and 6 are
    // both 34 because reg 6 is an alias of SHL.
    static const uint8_t shifts[8] = {43, 46, 49, 52, 34, 37, 34, 40};
    switch (group) {
    case 0:
        return {0, a, uint8_t(cmp ? 0 : 2), 20};
    case 1:
        return {0, uint8_t(a + 1), uint8_t(cmp ? 0 : 5), 23};
    case 2:
        return {0, uint8_t(a + 2), uint8_t(cmp ? 0 : 8), 29};
    case 3:
        // Groups 1 and 3 differ only in extra, a full immediate against a sign-extended byte;
        // groups 2 and 4 differ likewise for dwords.
        return {0, uint8_t(a + 1), uint8_t(cmp ? 0 : 5), 24};
    case 4:
        return {0, uint8_t(a + 2), uint8_t(cmp ? 0 : 8), 30};
    case 5:
        return {0, shifts[reg], 2, 2};
    case 6:
        return {0, uint8_t(shifts[reg] + 1), 5, 7};
    case 7:
        return {0, uint8_t(shifts[reg] + 2), 8, 14};
    case 8:
    case 9:
    case 10: {
        // Width index: 0 for byte, 1 for word, 2 for dword. The fields below are derived from it.
        const unsigned w = group - 8;
        const uint8_t save = uint8_t(2 + 3 * w);
        const uint8_t kind = w == 0 ? 2 : w == 1 ? 7 : 14;
        const uint8_t test_kind = w == 0 ? 20 : w == 1 ? 23 : 29;
        switch (reg) {
        case 0:
        case 1:
            // TEST is the one form here with an immediate, so it needs its own extra. Reg 1 is an
            // alias of reg 0, and nothing is saved.
            return {0, uint8_t(31 + w), 0, test_kind};
        case 2:
            // NOT has a single op for all widths, whereas NEG and the rest add w.
            return {0, 101, save, kind};
        case 3:
            return {0, uint8_t(55 + w), save, kind};
        default:
            // MUL, IMUL, DIV and IDIV take three numbers each from 104: DIV (reg 6) on a dword
            // gives 104 + 6 + 2 = 112. Save is 0 because the results go to the accumulator
            // registers, not to the operand.
            return {0, uint8_t(104 + 3 * (reg - 4) + w), 0, kind};
        }
    }
    case 11:
        if (reg == 0)
            return {0, 25, 2, 2};
        if (reg == 1)
            return {0, 28, 2, 2};
        if (reg == 7)
            return {0, 116, 0, 36};
        return {0, 0, 0, 0};
    case 12:
    case 13: {
        const bool d = group == 13;
        const uint8_t e = d ? 14 : 7;
        // The far forms, reg 3 and 5, read a pointer of offset and selector, with the same extra
        // values as LDS and LES.
        const uint8_t far = d ? 34 : 33;
        switch (reg) {
        case 0:
            return {0, uint8_t(d ? 27 : 26), uint8_t(d ? 8 : 5), e};
        case 1:
            return {0, uint8_t(d ? 30 : 29), uint8_t(d ? 8 : 5), e};
        case 2:
            return {0, uint8_t(d ? 74 : 73), 24, e};
        case 3:
            return {0, uint8_t(d ? 76 : 75), 0, far};
        case 4:
            // A near jump has no operation: the operand just read is saved as the new instruction
            // pointer. The near call adds op 73 or 74 to the same save.
            return {0, 0, 24, e};
        case 5:
            return {0, uint8_t(d ? 78 : 77), 0, far};
        case 6:
            return {0, 0, uint8_t(d ? 16 : 15), e};
        default:
            return {0, 0, 0, 0};
        }
    }
    default: // 14, 15
        // Only reg 4 to 7 are defined for 0F BA. Reg 6 in group 15 gives 154 + 2 = 156, the same
        // op as the 32-bit half of 0F B3.
        if (reg < 4)
            return {0, 0, 0, 0};
        return group == 14 ? Row {0, uint8_t(150 + reg - 4), 5, 21}
                           : Row {0, uint8_t(154 + reg - 4), 8, 22};
    }
}

std::string Describe(Row r)
{
    // Four three-digit fields need 20 characters and the terminator, and snprintf cuts off
    // anything beyond the buffer.
    char text[48];
    std::snprintf(text, sizeof(text), "(%u, %u, %u, %u)", r.load, r.op, r.save, r.extra);
    return text;
}

} // namespace

TEST(FullCoreTables, EveryOpcodeRowFollowsTheOpcodeMap)
{
    for (unsigned index = 0; index < FULL_OPCODE_ROWS; ++index) {
        // The index is the opcode in its low eight bits plus one flag for the 0F page and one for
        // the 32-bit half, so the loop visits all four combinations.
        const unsigned op = index & 0xFF;
        const bool page_0f = (index & FULL_PAGE_0F) != 0;
        const bool half_32 = (index & FULL_HALF_32) != 0;
        const Sized rows = page_0f ? TwoByte(op) : OneByte(op);
        const Row expected = half_32 ? rows.r32 : rows.r16;
        const Row actual = full_core_opcode_table[index];
        // EXPECT rather than ASSERT lets one run list every differing row. The hex format affects
        // only the index, since Describe returns finished text.
        EXPECT_EQ(actual, expected) << "row " << std::hex << index << ": " << Describe(actual)
                                    << " expected " << Describe(expected);
    }
}

TEST(FullCoreTables, EveryGroupRowFollowsTheGroupMap)
{
    for (unsigned index = 0; index < FULL_GROUP_ROWS; ++index) {
        // Eight rows per group, so index 45 is group 5, reg 5: the byte SHR.
        const Row expected = GroupRow(index / 8, index % 8);
        const Row actual = full_core_group_table[index];
        EXPECT_EQ(actual, expected) << "group " << index / 8 << " reg " << index % 8 << ": "
                                    << Describe(actual) << " expected " << Describe(expected);
        EXPECT_EQ(actual.load, 0) << "group rows carry no load kind";
    }
}

TEST(FullCoreTables, IllegalRowsOfThisCore)
{
    struct Case {
        unsigned index;
        const char* why;
    };
    const Case cases[] = {
        {FULL_HALF_32 + 0x63, "ARPL only with 16-bit operands"},
        {FULL_PAGE_0F + 0x08, "INVD is illegal here"},
        {FULL_HALF_32 + FULL_PAGE_0F + 0x09, "WBINVD is illegal here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // These rows are compared with an empty entry directly, without going through OneByte or
        // TwoByte, so a mistake made in both table and builder would still show here.
        EXPECT_EQ(full_core_opcode_table[c.index], FullCoreEntry {});
    }
}
