// The full core's two constant tables, built at compile time from the layout of
// the x86 opcode map (Intel SDM vol. 2, appendix A): the arithmetic block, the
// register rows, the condition rows, and the remaining rows one by one. Every
// row not written here is (0, 0, 0, 0), an illegal opcode.
#include "cores/full/full_tables.h"

namespace {

using Row = FullCoreEntry;
using Table = std::array<FullCoreEntry, FULL_OPCODE_ROWS>;

constexpr Row R(uint8_t load, uint8_t op, uint8_t save, uint8_t extra)
{
    // Callers pass sums such as a + 1, which are ints narrowed to uint8_t at the call, so a number
    // above 255 would wrap instead of stopping the build. The highest one used in these tables is
    // 167.
    return Row {load, op, save, extra};
}

// Both halves of a one-byte (page 0) or 0F-page opcode.
constexpr void Put(Table& t, uint32_t opcode, Row row16, Row row32)
{
    // The opcode index already includes the page offset, so one addition of FULL_HALF_32 reaches
    // the 32-bit twin on either page. An index past the table's end can't be evaluated at compile
    // time and stops the build.
    t[opcode] = row16;
    t[FULL_HALF_32 + opcode] = row32;
}
// For rows where operand size makes no difference, such as byte operations and prefixes. Use the
// two-row form when the halves differ, or the 32-bit half would run the 16-bit row.
constexpr void Put(Table& t, uint32_t opcode, Row row)
{
    Put(t, opcode, row, row);
}

// Starts from an all-zero table and fills in the legal opcodes. No opcode is written twice, so the
// blocks can be reordered freely; a new Put for an opcode already listed would silently replace
// the earlier row.
constexpr Table BuildOpcodeTable()
{
    Table t {};
    const uint32_t F = FULL_PAGE_0F;

    // ADD OR ADC SBB AND SUB XOR CMP: opcodes 8k to 8k+5; CMP stores nothing.
    for (uint8_t k = 0; k < 8; ++k) {
        // Each operation owns three consecutive numbers, for byte, word and dword. SUB is k = 5,
        // so a = 16, the numbers are 16, 17 and 18, and its opcodes start at 8 * 5 = 0x28.
        const uint8_t a = uint8_t(1 + 3 * k);
        const bool cmp = k == 7;
        const uint32_t base = 8u * k;
        Put(t, base + 0, R(2, a, cmp ? 0 : 2, 4));
        Put(t, base + 1, R(2, a + 1, cmp ? 0 : 5, 9), R(2, a + 2, cmp ? 0 : 8, 16));
        Put(t, base + 2, R(2, a, cmp ? 0 : 3, 5));
        Put(t, base + 3, R(2, a + 1, cmp ? 0 : 6, 10), R(2, a + 2, cmp ? 0 : 9, 17));
        // Saves 12, 13 and 14 are the register saves also used by MOV reg, immediate below, where
        // the extra field is the register number. The 0 here therefore selects AL, AX or EAX.
        Put(t, base + 4, R(18, a, cmp ? 0 : 12, 0));
        Put(t, base + 5, R(19, a + 1, cmp ? 0 : 13, 0), R(20, a + 2, cmp ? 0 : 14, 0));
    }

    // Register rows.
    for (uint8_t r = 0; r < 8; ++r) {
        Put(t, 0x40 + r, R(16, 26, 13, r), R(17, 27, 14, r)); // INC
        Put(t, 0x48 + r, R(16, 29, 13, r), R(17, 30, 14, r)); // DEC
        // Operation 0 passes the loaded value straight to the save step, so a push is only a
        // register load and a stack save. POP below is the reverse pair.
        Put(t, 0x50 + r, R(16, 0, 15, r), R(17, 0, 16, r));   // PUSH
        Put(t, 0x58 + r, R(21, 0, 13, r), R(22, 0, 14, r));   // POP
        // Register 0 is left out because 0x90 is NOP and has a row of its own further down.
        if (r != 0)
            Put(t, 0x90 + r, R(16, 67, 13, r), R(17, 68, 14, r));   // XCHG eAX, reg
        Put(t, 0xB0 + r, R(6, 0, 12, r));                           // MOV reg8, Ib
        Put(t, 0xB8 + r, R(7, 0, 13, r), R(8, 0, 14, r));           // MOV reg, Iv
        Put(t, F + 0xC8 + r, R(16, 162, 13, r), R(17, 163, 14, r)); // BSWAP
    }

    // Conditions: Jcc short, Jcc near, SETcc.
    for (uint8_t cc = 0; cc < 16; ++cc) {
        // Jcc and SETcc share one operation number per condition and differ only in load and save.
        // For cc = 5 (not zero) it is 126, used by 0x75, 0F 85 and 0F 95. The sixteen conditions
        // fill 121 to 136.
        const uint8_t op = uint8_t(121 + cc);
        Put(t, 0x70 + cc, R(9, op, 21, 0), R(9, op, 23, 0));
        Put(t, F + 0x80 + cc, R(10, op, 21, 0), R(11, op, 23, 0));
        Put(t, F + 0x90 + cc, R(2, op, 1, 0));
    }

    // x87 escapes: the escape number rides in the save field.
    for (uint8_t e = 0; e < 8; ++e)
        Put(t, 0xD8 + e, R(2, 165, e, 0));

    // String instructions: FullStringOp by half.
    struct StringRow {
        uint8_t opcode, op16, op32;
    };
    // Byte forms repeat one number in both halves, while the wider forms use the next number up
    // for dword. These count separately from the operation numbers of other rows, so 0 for 0x6E is
    // a real string operation, and load 34 keeps that row from being all zeros.
    constexpr StringRow strings[] = {{0x6C, 3, 3}, {0x6D, 4, 5}, {0x6E, 0, 0}, {0x6F, 1, 2},
        {0xA4, 6, 6}, {0xA5, 7, 8}, {0xA6, 18, 18}, {0xA7, 19, 20}, {0xAA, 12, 12}, {0xAB, 13, 14},
        {0xAC, 9, 9}, {0xAD, 10, 11}, {0xAE, 15, 15}, {0xAF, 16, 17}};
    for (const StringRow& s : strings)
        Put(t, s.opcode, R(34, s.op16, 0, 0), R(34, s.op32, 0, 0));

    // Segment pushes and pops, prefixes.
    constexpr uint8_t push_seg[][2] = {{0x06, 0}, {0x0E, 1}, {0x16, 2}, {0x1E, 3}};
    for (const auto& p : push_seg)
        Put(t, p[0], R(25, 0, 15, p[1]), R(25, 0, 16, p[1]));
    // There is no partner for PUSH CS (0x0E), because 0x0F is the escape to the second opcode
    // page.
    constexpr uint8_t pop_seg[][2] = {{0x07, 0}, {0x17, 2}, {0x1F, 3}};
    for (const auto& p : pop_seg)
        Put(t, p[0], R(41, 0, 0, p[1]), R(42, 0, 0, p[1]));
    Put(t, F + 0xA0, R(25, 0, 15, 4), R(25, 0, 16, 4));
    Put(t, F + 0xA8, R(25, 0, 15, 5), R(25, 0, 16, 5));
    Put(t, F + 0xA1, R(41, 0, 0, 4), R(42, 0, 0, 4));
    Put(t, F + 0xA9, R(41, 0, 0, 5), R(42, 0, 0, 5));
    // The position in this list is the segment number stored in the row: ES 0, CS 1, SS 2, DS 3,
    // FS 4, GS 5. It must match the numbers in the push and pop rows, so the order can't change.
    constexpr uint8_t seg_prefix[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
    for (uint8_t s = 0; s < 6; ++s)
        Put(t, seg_prefix[s], R(28, 0, 0, s));
    Put(t, 0x0F, R(29, 0, 0, 0));
    Put(t, 0x66, R(30, 0, 0, 0));
    Put(t, 0x67, R(31, 0, 0, 0));
    Put(t, 0xF2, R(33, 0, 0, 0));
    Put(t, 0xF3, R(32, 0, 0, 0));

    // The other one-byte rows.
    Put(t, 0x27, R(43, 0, 0, 0));
    Put(t, 0x2F, R(44, 0, 0, 0));
    Put(t, 0x37, R(45, 0, 0, 0));
    Put(t, 0x3F, R(46, 0, 0, 0));
    Put(t, 0x60, R(37, 0, 0, 0), R(38, 0, 0, 0));
    Put(t, 0x61, R(39, 0, 0, 0), R(40, 0, 0, 0));
    Put(t, 0x62, R(2, 71, 0, 8), R(2, 72, 0, 0));
    // The 32-bit row is written out as zeros to show that it is meant to be illegal.
    Put(t, 0x63, R(3, 149, 5, 9), R(0, 0, 0, 0));
    Put(t, 0x68, R(7, 0, 15, 0), R(8, 0, 16, 0));
    Put(t, 0x69, R(2, 69, 6, 26), R(2, 70, 9, 29));
    // Load 9 is also the one the short jumps use for their displacement: a single byte,
    // sign-extended to the operand size. 0x68 takes a full-size immediate instead.
    Put(t, 0x6A, R(9, 0, 15, 0), R(9, 0, 16, 0));
    Put(t, 0x6B, R(2, 69, 6, 25), R(2, 70, 9, 30));
    // With extra 40 the second field is not an operation but a group number, and ModRM's reg field
    // then picks the row in the group table. 0x81 names group 1 for word and group 2 for dword
    // operands.
    Put(t, 0x80, R(2, 0, 0, 40));
    Put(t, 0x82, R(2, 0, 0, 40));
    Put(t, 0x81, R(2, 1, 0, 40), R(2, 2, 0, 40));
    Put(t, 0x83, R(2, 3, 0, 40), R(2, 4, 0, 40));
    Put(t, 0x84, R(2, 31, 0, 4));
    Put(t, 0x85, R(2, 32, 0, 9), R(2, 33, 0, 16));
    // An exchange needs no operation, only a save that stores both operands. XADD at 0F C0 uses
    // the same save 4 and extra 5 with the byte ADD operation in between.
    Put(t, 0x86, R(2, 0, 4, 5));
    Put(t, 0x87, R(2, 0, 7, 10), R(2, 0, 10, 17));
    Put(t, 0x88, R(2, 0, 2, 3));
    Put(t, 0x89, R(2, 0, 5, 8), R(2, 0, 8, 15));
    Put(t, 0x8A, R(2, 0, 3, 2));
    Put(t, 0x8B, R(2, 0, 6, 7), R(2, 0, 9, 14));
    Put(t, 0x8C, R(2, 0, 5, 38), R(2, 0, 11, 38));
    Put(t, 0x8D, R(2, 0, 6, 39), R(2, 0, 9, 39));
    Put(t, 0x8E, R(2, 0, 17, 7));
    Put(t, 0x8F, R(4, 0, 5, 0), R(5, 0, 8, 0));
    Put(t, 0x90, R(60, 0, 0, 0));
    Put(t, 0x98, R(47, 0, 0, 0), R(48, 0, 0, 0));
    Put(t, 0x99, R(49, 0, 0, 0), R(50, 0, 0, 0));
    Put(t, 0x9A, R(12, 75, 0, 0), R(13, 76, 0, 0));
    Put(t, 0x9B, R(61, 0, 0, 0));
    Put(t, 0x9C, R(71, 0, 0, 0), R(71, 0, 0, 1));
    Put(t, 0x9D, R(70, 0, 0, 0), R(70, 0, 0, 1));
    Put(t, 0x9E, R(72, 0, 0, 0));
    Put(t, 0x9F, R(73, 0, 0, 0));
    Put(t, 0xA0, R(14, 80, 0, 0));
    Put(t, 0xA1, R(14, 82, 0, 0), R(14, 84, 0, 0));
    Put(t, 0xA2, R(14, 79, 0, 0));
    Put(t, 0xA3, R(14, 81, 0, 0), R(14, 83, 0, 0));
    Put(t, 0xA8, R(18, 31, 0, 0));
    Put(t, 0xA9, R(19, 32, 0, 0), R(20, 33, 0, 0));
    // Shift groups: C0 with Ib, D0 with 1, D2 with CL.
    constexpr uint8_t shift_forms[][2] = {{0xC0, 41}, {0xD0, 43}, {0xD2, 42}};
    for (const auto& s : shift_forms) {
        // The second field is again a group number, 5 to 7, while the extra field says where the
        // count comes from. All three forms therefore share the same group rows.
        Put(t, s[0], R(2, 5, 0, s[1]));
        Put(t, s[0] + 1u, R(2, 6, 0, s[1]), R(2, 7, 0, s[1]));
    }
    Put(t, 0xC2, R(21, 0, 25, 0), R(22, 0, 25, 0));
    Put(t, 0xC3, R(21, 0, 24, 0), R(22, 0, 24, 0));
    Put(t, 0xC4, R(2, 87, 18, 33), R(2, 87, 19, 34));
    Put(t, 0xC5, R(2, 86, 18, 33), R(2, 86, 19, 34));
    Put(t, 0xC6, R(2, 0, 2, 35));
    Put(t, 0xC7, R(2, 0, 5, 36), R(2, 0, 8, 37));
    Put(t, 0xC8, R(62, 0, 0, 0), R(63, 0, 0, 0));
    Put(t, 0xC9, R(64, 0, 0, 0), R(65, 0, 0, 0));
    Put(t, 0xCA, R(68, 0, 0, 0), R(69, 0, 0, 0));
    Put(t, 0xCB, R(66, 0, 0, 0), R(67, 0, 0, 0));
    // The three interrupt rows share operation 85 and differ in how the vector is obtained: 0xCC
    // carries 3 in its extra field, while 0xCD loads it from the byte after the opcode.
    Put(t, 0xCC, R(27, 85, 0, 3));
    Put(t, 0xCD, R(6, 85, 0, 0));
    Put(t, 0xCE, R(26, 85, 0, 0));
    Put(t, 0xCF, R(35, 0, 0, 0), R(36, 0, 0, 0));
    Put(t, 0xD4, R(6, 102, 0, 0));
    Put(t, 0xD5, R(6, 103, 0, 0));
    Put(t, 0xD6, R(51, 0, 0, 0));
    Put(t, 0xD7, R(52, 0, 0, 0));
    constexpr uint8_t loops[][2] = {{0xE0, 93}, {0xE1, 92}, {0xE2, 91}, {0xE3, 94}};
    for (const auto& l : loops)
        Put(t, l[0], R(9, l[1], 20, 0), R(9, l[1], 22, 0));
    Put(t, 0xE4, R(6, 95, 0, 0));
    Put(t, 0xE5, R(6, 96, 0, 0), R(6, 97, 0, 0));
    Put(t, 0xE6, R(6, 98, 0, 0));
    Put(t, 0xE7, R(6, 99, 0, 0), R(6, 100, 0, 0));
    Put(t, 0xE8, R(7, 73, 20, 0), R(8, 74, 22, 0));
    Put(t, 0xE9, R(10, 0, 20, 0), R(11, 0, 22, 0));
    Put(t, 0xEA, R(12, 77, 0, 0), R(13, 78, 0, 0));
    Put(t, 0xEB, R(9, 0, 20, 0), R(9, 0, 22, 0));
    // The DX forms reuse the operations of the immediate-port forms above. Load 16 reads the word
    // register numbered by the extra field, and 2 is DX.
    Put(t, 0xEC, R(16, 95, 0, 2));
    Put(t, 0xED, R(16, 96, 0, 2), R(16, 97, 0, 2));
    Put(t, 0xEE, R(16, 98, 0, 2));
    Put(t, 0xEF, R(16, 99, 0, 2), R(16, 100, 0, 2));
    Put(t, 0xF0, R(77, 0, 0, 0));
    Put(t, 0xF1, R(78, 0, 0, 0));
    Put(t, 0xF4, R(75, 0, 0, 0));
    Put(t, 0xF5, R(57, 0, 0, 0));
    Put(t, 0xF6, R(2, 8, 0, 40));
    Put(t, 0xF7, R(2, 9, 0, 40), R(2, 10, 0, 40));
    // Entries must stay in opcode order, since the loop adds the index to 0xF8; the load numbers
    // themselves aren't in that order.
    constexpr uint8_t flag_ops[] = {56, 55, 53, 54, 58, 59}; // F8-FD: CLC STC CLI STI CLD STD
    for (uint8_t i = 0; i < 6; ++i)
        Put(t, 0xF8 + i, R(flag_ops[i], 0, 0, 0));
    Put(t, 0xFE, R(2, 11, 0, 40));
    Put(t, 0xFF, R(2, 12, 0, 40), R(2, 13, 0, 40));

    // The other rows of the 0F page.
    Put(t, F + 0x00, R(2, 137, 5, 0), R(2, 138, 5, 0));
    Put(t, F + 0x01, R(2, 139, 5, 0), R(2, 140, 5, 0));
    Put(t, F + 0x02, R(3, 147, 6, 9), R(3, 147, 9, 16));
    Put(t, F + 0x03, R(3, 148, 6, 9), R(3, 148, 9, 16));
    Put(t, F + 0x06, R(76, 0, 0, 0));
    Put(t, F + 0x20, R(2, 142, 8, 0));
    Put(t, F + 0x21, R(2, 144, 8, 0));
    Put(t, F + 0x22, R(2, 141, 0, 14));
    Put(t, F + 0x23, R(2, 143, 0, 14));
    Put(t, F + 0x24, R(2, 146, 8, 0));
    Put(t, F + 0x26, R(2, 145, 0, 14));
    Put(t, F + 0x31, R(79, 0, 0, 0));
    Put(t, F + 0xA2, R(74, 0, 0, 0));
    constexpr uint8_t bit_tests[] = {0xA3, 0xAB, 0xB3, 0xBB}; // BT BTS BTR BTC
    // Word operations are 150 to 153 and dword ones 154 to 157, both in the order of the list.
    // Group rows 14 and 15 rely on the same order.
    for (uint8_t b = 0; b < 4; ++b)
        Put(t, F + bit_tests[b], R(2, 150 + b, 5, 12), R(2, 154 + b, 8, 19));
    Put(t, F + 0xA4, R(2, 117, 5, 27), R(2, 118, 8, 31));
    Put(t, F + 0xA5, R(2, 117, 5, 28), R(2, 118, 8, 32));
    Put(t, F + 0xAC, R(2, 119, 5, 27), R(2, 120, 8, 31));
    Put(t, F + 0xAD, R(2, 119, 5, 28), R(2, 120, 8, 32));
    Put(t, F + 0xAF, R(2, 69, 6, 11), R(2, 70, 9, 18));
    Put(t, F + 0xB0, R(2, 166, 2, 2));
    // CMPXCHG's numbers are not consecutive by width (166, 167, then 164), so the dword number
    // can't be derived by adding one as in the arithmetic block.
    Put(t, F + 0xB1, R(2, 167, 5, 7), R(2, 164, 8, 14));
    Put(t, F + 0xB2, R(2, 90, 18, 33), R(2, 90, 19, 34));
    Put(t, F + 0xB4, R(2, 88, 18, 33), R(2, 88, 19, 34));
    Put(t, F + 0xB5, R(2, 89, 18, 33), R(2, 89, 19, 34));
    // MOVZX and MOVSX have no operation: the extra field picks a zero- or sign-extending fetch of
    // the source, and the save sets the destination width.
    Put(t, F + 0xB6, R(2, 0, 6, 2), R(2, 0, 9, 2));
    Put(t, F + 0xB7, R(2, 0, 6, 7), R(2, 0, 9, 7));
    Put(t, F + 0xBA, R(2, 14, 0, 40), R(2, 15, 0, 40));
    // Here the numbers are grouped by width first: 158 and 159 are BSF and BSR for words, 160 and
    // 161 for dwords.
    Put(t, F + 0xBC, R(2, 158, 6, 7), R(2, 160, 9, 14));
    Put(t, F + 0xBD, R(2, 159, 6, 7), R(2, 161, 9, 14));
    Put(t, F + 0xBE, R(2, 0, 6, 1), R(2, 0, 9, 1));
    Put(t, F + 0xBF, R(2, 0, 6, 6), R(2, 0, 9, 6));
    Put(t, F + 0xC0, R(2, 1, 4, 5));
    Put(t, F + 0xC1, R(2, 2, 7, 10), R(2, 3, 10, 17));
    return t;
}

// Rows are reached through an opcode row that names a group. That row has already done the load,
// so the load field is 0 throughout, and only operation, save and operand kind are given.
constexpr std::array<FullCoreEntry, FULL_GROUP_ROWS> BuildGroupTable()
{
    std::array<FullCoreEntry, FULL_GROUP_ROWS> g {};
    // Eight rows per group, indexed by ModRM's reg field: group 12 with reg 3 is row 99.
    auto put = [&g](uint32_t group, uint32_t reg, Row row) { g[8 * group + reg] = row; };

    // 80/82, 81, 83: the ALU operation by reg; CMP stores nothing.
    for (uint8_t reg = 0; reg < 8; ++reg) {
        const uint8_t a = uint8_t(1 + 3 * reg);
        const bool cmp = reg == 7;
        put(0, reg, R(0, a, cmp ? 0 : 2, 20));
        put(1, reg, R(0, a + 1, cmp ? 0 : 5, 23));
        put(2, reg, R(0, a + 2, cmp ? 0 : 8, 29));
        // Same operation and save as group 1; only the extra field differs, because 0x83 takes a
        // sign-extended byte where 0x81 takes a full immediate. Groups 4 and 2 pair up the same
        // way.
        put(3, reg, R(0, a + 1, cmp ? 0 : 5, 24));
        put(4, reg, R(0, a + 2, cmp ? 0 : 8, 30));
    }
    // Shift groups: ROL ROR RCL RCR SHL SHR SHL SAR.
    constexpr uint8_t shift_ops[] = {43, 46, 49, 52, 34, 37, 34, 40};
    for (uint8_t reg = 0; reg < 8; ++reg) {
        put(5, reg, R(0, shift_ops[reg], 2, 2));
        put(6, reg, R(0, shift_ops[reg] + 1, 5, 7));
        put(7, reg, R(0, shift_ops[reg] + 2, 8, 14));
    }
    // F6, F7: TEST TEST NOT NEG MUL IMUL DIV IDIV, one group per width.
    struct UnaryGroup {
        // TEST has its own kind because it alone in these groups takes an immediate. MUL to IDIV
        // get save 0, since their results go to the accumulator registers and not to the operand.
        uint8_t group, test, test_kind, neg, mul, imul, div, idiv, save, kind;
    };
    constexpr UnaryGroup unary[] = {{8, 31, 20, 55, 104, 107, 110, 113, 2, 2},
        {9, 32, 23, 56, 105, 108, 111, 114, 5, 7}, {10, 33, 29, 57, 106, 109, 112, 115, 8, 14}};
    for (const UnaryGroup& u : unary) {
        put(u.group, 0, R(0, u.test, 0, u.test_kind));
        put(u.group, 1, R(0, u.test, 0, u.test_kind));
        put(u.group, 2, R(0, 101, u.save, u.kind));
        put(u.group, 3, R(0, u.neg, u.save, u.kind));
        put(u.group, 4, R(0, u.mul, 0, u.kind));
        put(u.group, 5, R(0, u.imul, 0, u.kind));
        put(u.group, 6, R(0, u.div, 0, u.kind));
        put(u.group, 7, R(0, u.idiv, 0, u.kind));
    }
    // FE: INC, DEC, and the callback instruction at reg 7.
    put(11, 0, R(0, 25, 2, 2));
    put(11, 1, R(0, 28, 2, 2));
    // Regs 2 to 6 of this group stay zero and so are illegal.
    put(11, 7, R(0, 116, 0, 36));
    // FF by operand size.
    put(12, 0, R(0, 26, 5, 7));
    put(12, 1, R(0, 29, 5, 7));
    // CALL shares operation 73 with 0xE8, but the save is 24, as for RET, because the operand is
    // the new instruction pointer itself and not a displacement.
    put(12, 2, R(0, 73, 24, 7));
    put(12, 3, R(0, 75, 0, 33));
    put(12, 4, R(0, 0, 24, 7));
    put(12, 5, R(0, 77, 0, 33));
    put(12, 6, R(0, 0, 15, 7));
    put(13, 0, R(0, 27, 8, 14));
    put(13, 1, R(0, 30, 8, 14));
    put(13, 2, R(0, 74, 24, 14));
    put(13, 3, R(0, 76, 0, 34));
    put(13, 4, R(0, 0, 24, 14));
    put(13, 5, R(0, 78, 0, 34));
    put(13, 6, R(0, 0, 16, 14));
    // 0F BA: BT BTS BTR BTC with an immediate bit number at reg 4-7.
    for (uint8_t b = 0; b < 4; ++b) {
        // Regs 0 to 3 are left zero, so they are illegal. The operations are those of the register
        // forms, with an extra field that takes the bit number from an immediate.
        put(14, 4 + b, R(0, 150 + b, 5, 21));
        put(15, 4 + b, R(0, 154 + b, 8, 22));
    }
    return g;
}

} // namespace

// constinit makes the build fail if the table can't be computed at compile time, so it is filled
// before any dynamic initializer runs.
constinit const std::array<FullCoreEntry, FULL_OPCODE_ROWS> full_core_opcode_table
    = BuildOpcodeTable();
constinit const std::array<FullCoreEntry, FULL_GROUP_ROWS> full_core_group_table
    = BuildGroupTable();
