// The normal core's frame: the slice contract, prefixes, the opcode index and
// its invalid entries, restartable faults, and the 48 addressing forms (the
// prefix, invalid-opcode and addressing tables on the recompiler too).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

using core_harness::PlaceCode;
using core_harness::RunSlice;
using core_harness::RunUntilHalt;
using core_harness::SetRealSegment;

constexpr uint16_t CODE_SEG = 0x1000;

class NormalCoreFrame : public ::testing::Test {
protected:
    // gtest runs this once per test, not once per table row, so loops whose rows end in a vector
    // or leave registers changed call it again themselves.
    void SetUp() override { core_harness::ResetWithHaltingVectors(); }
};

TEST_F(NormalCoreFrame, SliceContract)
{
    struct Case {
        int32_t slice;
        uint32_t executed; // NOPs run
        int32_t left;
        const char* why;
    };
    // The counter acts as if it is lowered first and then tested for being negative. A slice of 5
    // passes 4, 3, 2, 1 and 0, running one NOP at each, and the next step to -1 ends it. A slice
    // of 0 reaches -1 at once.
    const Case cases[] = {
        {0, 0, -1, "a slice of 0 executes nothing and leaves the counter one lower"},
        {-3, 0, -4, "a negative slice executes nothing"},
        {5, 5, -1, "a slice of N runs exactly N one-cycle instructions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        core_harness::ResetCpu();
        // Sixteen NOPs are more than the largest slice needs, so an overrun still executes NOPs
        // and shows up as a larger EIP.
        PlaceCode(CODE_SEG, 0, std::vector<uint8_t>(16, 0x90));
        const auto run = RunSlice(CORENORMAL_Run, c.slice);
        EXPECT_EQ(run.returned, 0);
        EXPECT_EQ(run.cycles_left, c.left);
        // NOP is one byte long and the code starts at offset 0, so EIP doubles as the count of
        // instructions run.
        EXPECT_EQ(reg_eip, c.executed);
    }
}

TEST_F(NormalCoreFrame, PrefixesAndOperandSize)
{
    struct Case {
        std::vector<uint8_t> code;
        uint32_t eax_after;
        // Counts the final HLT too, so it equals the length of the code.
        uint32_t eip_after;
        const char* why;
    };
    // If a second 66 switched back to 16 bits, the first row would load only 5678h into AX and
    // decode the bytes 34 12 as another instruction.
    const Case cases[] = {
        {{0x66, 0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0xF4}, 0x12345678, 8,
            "66 66 sets 32-bit operands like one 66"},
        {{0x66, 0xF0, 0x40, 0xF4}, 0xFFFF0000, 4,
            "LOCK is its own instruction: the 66 before it is dropped, INC AX wraps at 16 bits"},
        {{0xF3, 0x40, 0xF4}, 0xFFFF0000, 3,
            "a repeat prefix on a non-string instruction is ignored"},
        {{0x26, 0x2E, 0x3E, 0x40, 0xF4}, 0xFFFF0000, 5, "any number of prefixes"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(core.name) + ": " + c.why);
            core_harness::ResetCpu();
            // All ones tell the operand sizes apart: a 16-bit INC leaves FFFF0000h, while a 32-bit
            // INC would carry through and leave 0.
            reg_eax = 0xFFFFFFFF;
            PlaceCode(CODE_SEG, 0, c.code);
            ASSERT_TRUE(RunUntilHalt(core.run).halted);
            EXPECT_EQ(reg_eax, c.eax_after);
            EXPECT_EQ(reg_eip, c.eip_after);
        }
    }
}

TEST_F(NormalCoreFrame, InvalidOpcodesRaiseVector6AtTheFirstPrefix)
{
    // The rows mix undefined two-byte opcodes with defined opcodes whose ModRM byte makes them
    // invalid: a segment register that does not exist (8C F0), CS as a destination (8E C8), a
    // register where LEA or LES needs memory, and unused group members. In the last row E0h & C7h
    // is C0h, which selects member 0 of group 0F BA.
    const std::vector<std::vector<uint8_t>> encodings = {
        {0x0F, 0x0F},
        {0x0F, 0x66},
        {0x0F, 0xFF},
        {0x0F, 0x0B},
        {0x66, 0x0F, 0xD0},
        {0x66, 0x0F, 0xFF},
        {0x2E, 0x0F, 0x04},
        {0x8C, 0xF0},
        {0x8E, 0xC8},
        {0xFF, 0xF8},
        {0x8D, 0xC0},
        {0xC4, 0xC0},
        {0xFE, 0xD0},
        {0xFE, 0xF0},
        {0x0F, 0xBA, 0xE0 & 0xC7, 0x01},
    };
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        for (const auto& code : encodings) {
            SCOPED_TRACE(std::string(core.name) + ": " + ::testing::PrintToString(code));
            // The previous row ended inside the handler with three words on the stack, and the
            // fixed stack addresses checked below hold only from a fresh SP.
            SetUp();
            PlaceCode(CODE_SEG, 0x20, code);
            ASSERT_TRUE(RunUntilHalt(core.run).halted);
            EXPECT_EQ(core_harness::EnteredVector(), 6);
            // The return address pushed is the instruction's first byte.
            EXPECT_EQ(MEM_ReadWord(0x30000 + 0xFFEA), 0x20);
            // From SP = FFF0h the interrupt pushes FLAGS at FFEEh, CS at FFECh and IP at FFEAh.
            EXPECT_EQ(MEM_ReadWord(0x30000 + 0xFFEC), CODE_SEG);
        }
    }
}

TEST_F(NormalCoreFrame, EveryOneByteOpcodeHasACaseInBothOperandSizes)
{
    // Executing each one-byte opcode (with zeroed operands) must never reach the
    // invalid-opcode case, except for the group members that are undefined.
    for (unsigned op = 0; op < 256; ++op) {
        // 0F introduces the two-byte opcodes and the others are prefixes, so none of them is an
        // instruction by itself.
        if (op == 0x0F || op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0x64
            || op == 0x65 || op == 0x66 || op == 0x67 || op == 0xF2 || op == 0xF3)
            continue;
        // CD has to be left out for another reason: the byte after the opcode is 06, so it would
        // run as INT 6 and land on the very address that the check below forbids.
        if (op == 0xCD || op == 0x8C || op == 0x8E || op == 0xC4 || op == 0xC5 || op == 0x62
            || op == 0x63 || op == 0x8D || op == 0xFE || op == 0xFF || op == 0xF4 || op == 0xD4)
            continue; // forms that need a memory operand, a privilege or a divisor
        for (const bool big : {false, true}) {
            SCOPED_TRACE(
                ::testing::Message() << "opcode " << std::hex << op << (big ? " with 66" : ""));
            SetUp();
            // For opcodes with a ModRM byte, 06 means reg field 0 and the operand [2000h], so a
            // group opcode runs its member 0. The other opcodes take the same bytes as immediates
            // or offsets, or leave them unread.
            std::vector<uint8_t> code
                = {0x66, uint8_t(op), 0x06, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0xF4};
            if (!big)
                code.erase(code.begin());
            PlaceCode(CODE_SEG, 0x40, code);
            RunSlice(CORENORMAL_Run, 1);
            // Vector n enters at F000:0100+n. The slice of one ends before the HLT there runs, so
            // an invalid opcode would leave EIP at exactly 106h.
            EXPECT_FALSE(segment_values[SEG_CS] == 0xF000 && reg_eip == 0x100 + 6);
        }
    }
}

TEST_F(NormalCoreFrame, FaultLeavesEipOnTheFirstPrefix)
{
    // DIV CL by zero behind two prefixes: the handler returns to the 26 prefix.
    PlaceCode(CODE_SEG, 0x10, {0x26, 0x66, 0xF6, 0xF1});
    reg_cl = 0;
    // The single cycle is spent on the DIV, so the slice ends before the handler's HLT and EIP
    // still shows the entry point.
    const auto run = RunSlice(CORENORMAL_Run, 1);
    EXPECT_EQ(run.cycles_left, -1) << "a faulting instruction costs its one cycle";
    EXPECT_EQ(segment_values[SEG_CS], 0xF000);
    EXPECT_EQ(reg_eip, 0x100u) << "at the divide-error handler, not yet run";
    // The 26 is at 10h, the opcode at 12h and the next instruction at 14h, so 10h proves that the
    // whole instruction restarts, prefixes included.
    EXPECT_EQ(MEM_ReadWord(0x30000 + 0xFFEA), 0x10);
}

TEST_F(NormalCoreFrame, CodeRunsPastOffsetFFFFWithoutWrapping)
{
    // INC AX at CS:FFFF with its ModRM-free successor at CS base + 10000h.
    PlaceCode(CODE_SEG, 0xFFFF, {0x40, 0x40});
    // The second INC lies at linear 20000h. A fetch that wrapped to offset 0 would read 10000h
    // instead, and EIP would end at 1 rather than 10001h.
    RunSlice(CORENORMAL_Run, 2);
    EXPECT_EQ(reg_ax, 2);
    EXPECT_EQ(reg_eip, 0x10001u);
}

TEST_F(NormalCoreFrame, MovSsKeepsTheNextInstructionInTheSlice)
{
    PlaceCode(CODE_SEG, 0, {0x8E, 0xD0, 0xBC, 0x00, 0x01, 0x90}); // MOV SS,AX; MOV SP,100h
    reg_ax = 0x2000;
    // MOV SS gives its cycle back, so a slice of one covers both moves and stops before the NOP.
    // Were the slice to end between them, an interrupt could push onto the new SS with the old SP.
    const auto run = RunSlice(CORENORMAL_Run, 1);
    EXPECT_EQ(segment_values[SEG_SS], 0x2000);
    EXPECT_EQ(reg_sp, 0x100) << "the instruction after MOV SS runs in the same slice";
    EXPECT_EQ(run.cycles_left, -1);
}

// Effective addresses -------------------------------------------------------

struct AddressCase {
    std::vector<uint8_t> code; // MOV AL, [operand] forms (8A), prefixes first
    // Linear address, written as segment base plus offset: 30000h is SS, 40000h is DS and 50000h
    // is ES in both tables.
    LinearAddress expected;
    const char* why;
};

TEST_F(NormalCoreFrame, SixteenBitAddressing)
{
    const AddressCase cases[] = {
        {{0x8A, 0x00}, 0x40000 + 0x0001, "[BX+SI] wraps: FFFFh + 2 = 1"},
        {{0x8A, 0x01}, 0x40000 + 0x0010, "[BX+DI] wraps"},
        {{0x8A, 0x02}, 0x30000 + 0x0202, "[BP+SI] uses SS"},
        {{0x8A, 0x03}, 0x30000 + 0x0211, "[BP+DI] uses SS"},
        {{0x8A, 0x04}, 0x40000 + 0x0002, "[SI]"},
        {{0x8A, 0x05}, 0x40000 + 0x0011, "[DI]"},
        {{0x8A, 0x06, 0x34, 0x12}, 0x40000 + 0x1234, "[disp16] uses DS"},
        {{0x8A, 0x07}, 0x40000 + 0xFFFF, "[BX]"},
        {{0x8A, 0x46, 0x80}, 0x30000 + 0x0180, "[BP-128]: d8 sign-extended, SS"},
        {{0x8A, 0x40, 0x05}, 0x40000 + 0x0006, "[BX+SI+5]"},
        {{0x8A, 0x86, 0x00, 0x01}, 0x30000 + 0x0300, "[BP+100h]"},
        {{0x8A, 0x87, 0x02, 0x00}, 0x40000 + 0x0001, "[BX+2] wraps"},
        {{0x26, 0x8A, 0x46, 0x02}, 0x50000 + 0x0202, "ES: on [BP+2] replaces SS"},
        {{0x36, 0x8A, 0x07}, 0x30000 + 0xFFFF, "SS: on [BX]"},
        {{0x26, 0x3E, 0x8A, 0x07}, 0x40000 + 0xFFFF, "the last override wins"},
        {{0x67, 0x8A, 0x00}, 0x40000 + 0x1000, "67 switches to 32-bit [EAX], not limited to 64 KB"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(core.name) + ": " + c.why);
            SetUp();
            SetRealSegment(SEG_DS, 0x4000);
            SetRealSegment(SEG_ES, 0x5000);
            // BX = FFFFh makes the sums with BX overflow. [BX+SI+5] is FFFFh + 2 + 5 = 10006h and
            // must read offset 0006h; without the 16-bit mask it would read 50006h instead of
            // 40006h.
            reg_ebx = 0xFFFF;
            reg_esi = 0x0002;
            reg_edi = 0x0011;
            reg_ebp = 0x0200;
            // This also sets AL to 0, so the A5h checked below can only come from the load.
            reg_eax = 0x1000;
            MEM_WriteByte(c.expected, 0xA5);
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            PlaceCode(CODE_SEG, 0, code);
            ASSERT_TRUE(RunUntilHalt(core.run).halted);
            EXPECT_EQ(reg_al, 0xA5);
            // The length includes the HLT, so a displacement read with the wrong size fails here
            // even if the right byte was loaded.
            EXPECT_EQ(reg_eip, code.size());
            // Removes the marker so that a later row computing a wrong address cannot find it and
            // pass.
            MEM_WriteByte(c.expected, 0);
        }
    }
}

TEST_F(NormalCoreFrame, ThirtyTwoBitAddressing)
{
    // Every case runs with a 67 prefix in 16-bit code (opcode 8A, AL destination).
    const AddressCase cases[] = {
        {{0x8A, 0x00}, 0x40000 + 0x00100000, "[EAX]"},
        {{0x8A, 0x03}, 0x40000 + 0x00000010, "[EBX]"},
        {{0x8A, 0x05, 0x00, 0x00, 0x20, 0x00}, 0x40000 + 0x200000, "[disp32] relative to DS"},
        {{0x8A, 0x45, 0x04}, 0x30000 + 0x0300 + 4, "[EBP+4] uses SS"},
        {{0x8A, 0x85, 0x00, 0x01, 0x00, 0x00}, 0x30000 + 0x0300 + 0x100, "[EBP+disp32] uses SS"},
        {{0x8A, 0x43, 0xFF}, 0x40000 + 0x10 - 1, "[EBX-1]: d8 sign-extended"},
        {{0x8A, 0x46, 0x10}, 0x40000 + 0x20 + 0x10, "[ESI+10h]"},
        {{0x8A, 0x04, 0x24}, 0x30000 + 0x8000, "[ESP] uses SS"},
        {{0x8A, 0x44, 0x24, 0x08}, 0x30000 + 0x8008, "[ESP+8] uses SS"},
        {{0x26, 0x8A, 0x04, 0x24}, 0x50000 + 0x8000, "ES: on [ESP]"},
        {{0x8A, 0x04, 0x25, 0x00, 0x10, 0x00, 0x00}, 0x40000 + 0x1000,
            "SIB base 5 index 4 with mod 0: a bare disp32"},
        {{0x8A, 0x04, 0xB3}, 0x40000 + 0x10 + 0x20 * 4, "[EBX+ESI*4]"},
        {{0x8A, 0x04, 0xE3}, 0x40000 + 0x10, "index 4 ignores the scale"},
        {{0x8A, 0x44, 0x75, 0xFF}, 0x30000 + 0x0300 + 0x20 * 2 - 1, "[EBP+ESI*2-1] uses SS"},
        {{0x8A, 0x84, 0x4B, 0x00, 0x01, 0x00, 0x00}, 0x40000 + 0x10 + 0x40 * 2 + 0x100,
            "[EBX+ECX*2+disp32]"},
        {{0x8A, 0x04, 0x0D, 0x00, 0x02, 0x00, 0x00}, 0x40000 + 0x40 + 0x200,
            "SIB base 5 with mod 0: [ECX+disp32], no base register"},
        {{0x8A, 0x80, 0x00, 0x00, 0x40, 0x00}, 0x40000 + 0x00500000, "[EAX+disp32] beyond 1 MB"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(core.name) + ": " + c.why);
            SetUp();
            SetRealSegment(SEG_DS, 0x4000);
            SetRealSegment(SEG_ES, 0x5000);
            // [EAX] and the rows with large displacements pass only if 32-bit offsets above FFFFh
            // are accepted in real mode. The highest address used is 540000h, so guest memory must
            // reach beyond it.
            reg_eax = 0x00100000;
            reg_ebx = 0x10;
            reg_ecx = 0x40;
            reg_esi = 0x20;
            reg_ebp = 0x0300;
            reg_esp = 0x8000;
            MEM_WriteByte(c.expected, 0x5A);
            std::vector<uint8_t> code;
            size_t prefix_end = 0;
            // Finds where the 67 goes, after a leading ES override and before the opcode: 26 8A 04
            // 24 becomes 26 67 8A 04 24. The loop needs no bound because each row contains an 8A.
            // It knows no prefix but 26, so another one would end up behind the 67.
            while (c.code[prefix_end] == 0x26)
                ++prefix_end;
            code.assign(c.code.begin(), c.code.begin() + prefix_end);
            code.push_back(0x67);
            code.insert(code.end(), c.code.begin() + prefix_end, c.code.end());
            code.push_back(0xF4);
            PlaceCode(CODE_SEG, 0, code);
            ASSERT_TRUE(RunUntilHalt(core.run).halted);
            EXPECT_EQ(reg_al, 0x5A);
            EXPECT_EQ(reg_eip, code.size());
            MEM_WriteByte(c.expected, 0);
        }
    }
}

TEST(NormalCoreTables, AddressTableLayout)
{
    for (unsigned modrm = 0; modrm < 256; ++modrm) {
        SCOPED_TRACE(modrm);
        // Mod 3 names a register, which has no address to compute, so these entries are null and
        // must not be called.
        const bool reg_form = modrm >= 0xC0;
        EXPECT_EQ(corenormal_ea_table[modrm] == nullptr, reg_form);
        EXPECT_EQ(corenormal_ea_table[256 + modrm] == nullptr, reg_form);
        // The reg field does not select the function.
        EXPECT_EQ(corenormal_ea_table[modrm], corenormal_ea_table[modrm & 0xC7]);
        // The mask C7h clears bits 3-5, the reg field: 46h and 7Eh both become 46h and must share
        // one function.
        EXPECT_EQ(corenormal_ea_table[256 + modrm], corenormal_ea_table[256 + (modrm & 0xC7)]);
    }
}

TEST(NormalCoreTables, RegisterTablesAliasTheRegisterFile)
{
    // The tables point into this object, so assigning to it in place clears the registers and
    // keeps the pointers valid.
    guest_registers = GuestRegisters {};
    reg_eax = 0x11223344;
    reg_ebx = 0xAABBCCDD;
    // Byte registers 4 to 7 are the high halves of the first four, so rm 4 is bits 8-15 of EAX.
    EXPECT_EQ(*core_rm_byte_regs[0xC4], 0x33);  // AH
    EXPECT_EQ(*core_rm_byte_regs[0xC3], 0xDD);  // BL
    EXPECT_EQ(*core_reg_byte_regs[0x38], 0xCC); // BH by the reg field
    EXPECT_EQ(*core_rm_word_regs[0xC3], 0xCCDD);
    // BFh has mod 2, a memory operand, so there is no register to point to.
    EXPECT_EQ(core_rm_byte_regs[0xBF], nullptr);
    *core_reg_word_regs[0x00] = 0x5566; // AX
    EXPECT_EQ(reg_eax, 0x11225566u) << "a word write keeps bits 16-31";
}

} // namespace
