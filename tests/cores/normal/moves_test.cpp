// Moves, exchanges, conversions, LEA, XLAT, SALC and SETcc on the normal core
// and the recompiler:
// none of them may touch a flag, and each writes exactly its destination.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

// Real-mode segment 4000h starts at linear 40000h (4000h shifted left by 4), so this constant must
// stay in step with the value loaded into DS in each test.
constexpr LinearAddress DS_BASE = 0x40000;

// The code bytes hold just the instruction under test, because the loop appends the HLT. The
// expected values are whole 32-bit registers and a whole dword, so an 8-bit or 16-bit write that
// spills into neighbouring bytes fails the case. Cases that store nothing still state the starting
// dword as their expected memory.
struct MoveCase {
    std::vector<uint8_t> code;
    uint32_t eax_after, ebx_after;
    uint32_t memory_after; // dword at DS:100h
    const char* why;
};

// Each case starts from one fixed state, runs a single instruction followed by HLT, then compares
// EAX, EBX and the dword at DS:100h in full. MOV [BX],AH, for example, replaces the lowest byte of
// DDCCBBAAh with AH = 33h and has to give DDCCBB33h.
TEST(NormalCoreMoves, FormsAndWidths)
{
    // Start: EAX = 11223344h, EBX = 0100h (points at DS:100h), ECX = 8899AABBh,
    // dword at DS:100h = 0DDCCBBAAh, DS:200h holds 00..FFh.
    const MoveCase cases[] = {
        {{0x88, 0x27}, 0x11223344, 0x100, 0xDDCCBB33, "MOV [BX],AH"},
        {{0x89, 0x07}, 0x11223344, 0x100, 0xDDCC3344, "MOV [BX],AX"},
        {{0x66, 0x89, 0x07}, 0x11223344, 0x100, 0x11223344, "MOV [BX],EAX"},
        {{0x8A, 0x07}, 0x112233AA, 0x100, 0xDDCCBBAA, "MOV AL,[BX]"},
        {{0x8B, 0xD9}, 0x11223344, 0xAABB, 0xDDCCBBAA, "MOV BX,CX keeps the upper half"},
        {{0xA1, 0x00, 0x01}, 0x1122BBAA, 0x100, 0xDDCCBBAA, "MOV AX,[100h]"},
        {{0xA2, 0x01, 0x01}, 0x11223344, 0x100, 0xDDCC44AA, "MOV [101h],AL"},
        {{0x67, 0xA0, 0x00, 0x01, 0x00, 0x00}, 0x112233AA, 0x100, 0xDDCCBBAA,
            "MOV AL,[00000100h] with a 32-bit offset"},
        {{0xB4, 0x7F}, 0x11227F44, 0x100, 0xDDCCBBAA, "MOV AH,7Fh"},
        {{0x66, 0xBB, 0x01, 0x02, 0x03, 0x04}, 0x11223344, 0x04030201, 0xDDCCBBAA, "MOV EBX,imm32"},
        {{0xC6, 0x5F, 0x01, 0x55}, 0x11223344, 0x100, 0xDDCC55AA,
            "C6 /3 with a memory operand stores like C6 /0"},
        {{0xC7, 0x07, 0x34, 0x12}, 0x11223344, 0x100, 0xDDCC1234, "MOV WORD [BX],1234h"},
        {{0x66, 0x0F, 0xB6, 0x07}, 0x000000AA, 0x100, 0xDDCCBBAA, "MOVZX EAX,BYTE [BX]"},
        {{0x66, 0x0F, 0xBF, 0x47, 0x02}, 0xFFFFDDCC, 0x100, 0xDDCCBBAA, "MOVSX EAX,WORD [BX+2]"},
        {{0x0F, 0xBE, 0xC1}, 0x1122FFBB, 0x100, 0xDDCCBBAA, "MOVSX AX,CL"},
        {{0x0F, 0xB7, 0xC1}, 0x1122AABB, 0x100, 0xDDCCBBAA,
            "0F B7 with a 16-bit operand: a word move"},
        {{0x86, 0x07}, 0x112233AA, 0x100, 0xDDCCBB44, "XCHG [BX],AL"},
        {{0x93}, 0x11220100, 0x3344, 0xDDCCBBAA, "XCHG AX,BX"},
        {{0x98}, 0x11220044, 0x100, 0xDDCCBBAA, "CBW"},
        {{0x66, 0x98}, 0x00003344, 0x100, 0xDDCCBBAA, "CWDE"},
        {{0x8D, 0x40, 0x04}, 0x11220104, 0x100, 0xDDCCBBAA, "LEA AX,[BX+SI+4]"},
        {{0x26, 0x8D, 0x42, 0x04}, 0x11220304, 0x100, 0xDDCCBBAA,
            "LEA AX,[BP+SI+4] with ES: stores the offset only"},
        {{0x66, 0x67, 0x8D, 0x04, 0x5B}, 0x00000300, 0x100, 0xDDCCBBAA, "LEA EAX,[EBX+EBX*2]"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(core.name) + ": " + c.why);
            core_harness::ResetCpu();
            core_harness::SetRealSegment(SEG_DS, 0x4000);
            core_harness::SetRealSegment(SEG_ES, 0x5000);
            core_harness::SetRealSegment(SEG_SS, 0x3000);
            reg_eax = 0x11223344;
            reg_ebx = 0x100;
            // CL is BBh, with its sign bit set, so MOVSX AX,CL must produce FFBBh and a zero
            // extension would show as 00BBh. The upper half 8899h reveals a 16-bit move that
            // copies too much.
            reg_ecx = 0x8899AABB;
            // Together with SI = 0 this fixes the LEA results: BX+SI+4 is 104h and BP+SI+4 is
            // 304h.
            reg_ebp = 0x0300;
            reg_esi = 0;
            // Several cases overwrite this dword, so it has to be written again for every case and
            // for both registers and memory to match the state described above the table.
            MEM_WriteDword(DS_BASE + 0x100, 0xDDCCBBAA);
            std::vector<uint8_t> code = c.code;
            // The HLT gives RunUntilHalt its end point. It goes on a copy because the table is
            // const and is reused for the next core.
            code.push_back(0xF4);
            core_harness::PlaceCode(0x1000, 0, code);
            // 8D5h is CF, PF, AF, ZF, SF and OF together (1 + 4 + 10h + 40h + 80h + 800h). With
            // all six set beforehand, an instruction that clears one of them is caught by the
            // masked comparison below.
            core_harness::SetFlags(0x8D5);
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
            core_harness::ExpectTranslated(core.run);
            EXPECT_EQ(reg_eax, c.eax_after) << std::hex << reg_eax;
            EXPECT_EQ(reg_ebx, c.ebx_after) << std::hex << reg_ebx;
            EXPECT_EQ(MEM_ReadDword(DS_BASE + 0x100), c.memory_after);
            EXPECT_EQ(core_harness::Flags() & 0x8D5, 0x8D5u) << "no flag changes";
        }
    }
}

// Unlike the moves above, these instructions take flags or a table as input, so the starting flags
// vary from case to case while AL always starts at 12h. A SETcc that targets memory must therefore
// leave AL at 12h.
TEST(NormalCoreMoves, TableLookupAndConditionStores)
{
    // The flags field is the state loaded before the run, not an expected result.
    struct Case {
        std::vector<uint8_t> code;
        uint32_t flags;
        uint8_t al_after;
        uint8_t byte_after; // at DS:100h
        const char* why;
    };
    // The condition cases follow the flag formulas: NLE needs ZF = 0 and SF = OF, L needs SF
    // different from OF, and BE needs CF or ZF. SETL with both SF and OF set is therefore false
    // and stores 0.
    const Case cases[] = {
        {{0xD7}, 0, 0x12, 0, "XLAT: AL = [BX + AL] (BX 100h, AL 12h)"},
        {{0x67, 0xD7}, 0, 0x12, 0, "XLAT with 32-bit addressing uses EBX"},
        {{0xD6}, FLAGBIT_CF, 0xFF, 0, "SALC with CF set"},
        {{0xD6}, 0, 0x00, 0, "SALC with CF clear"},
        {{0x0F, 0x9F, 0x07}, 0, 0x12, 1, "SETNLE [BX] with ZF = 0 and SF = OF"},
        {{0x0F, 0x9F, 0x07}, FLAGBIT_SF, 0x12, 0, "SETNLE [BX] with SF differing from OF"},
        {{0x0F, 0x9C, 0x07}, FLAGBIT_SF | FLAGBIT_OF, 0x12, 0, "SETL with SF = OF"},
        {{0x0F, 0x96, 0xC0}, FLAGBIT_ZF, 0x01, 0, "SETBE AL with ZF"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(core.name) + ": " + c.why);
            core_harness::ResetCpu();
            core_harness::SetRealSegment(SEG_DS, 0x4000);
            // Byte i of the table holds i, so XLAT with BX = 100h and AL = 12h reads DS:112h and
            // gets 12h. DS:100h itself starts at 0, so the 1 stored by a true SETNLE is visible.
            for (unsigned i = 0; i < 0x40; ++i)
                MEM_WriteByte(DS_BASE + 0x100 + i, uint8_t(i));
            reg_ebx = 0x100;
            reg_al = 0x12;
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceCode(0x1000, 0, code);
            core_harness::SetFlags(c.flags);
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
            EXPECT_EQ(reg_al, c.al_after);
            EXPECT_EQ(MEM_ReadByte(DS_BASE + 0x100), c.byte_after);
        }
    }
}

} // namespace
