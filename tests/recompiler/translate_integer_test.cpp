// Integer instructions made into host code, held to the normal core: the
// pending flag-recording calls of a block (kept, replaced, downgraded) give
// the flags the normal core gives; the edge rules of the stack, shift and
// immediate forms; exchanges and POP to memory whose memory access faults;
// a divide error inside a block; an immediate the guest rewrites; the
// transfers, segment loads, system instructions and port I/O, with the port
// check in the mode a block runs in and a page remapped under a linked loop.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/block_exit.h"
#include "recompiler/dynrec.h"
#include "recompiler/dynrec_stats.h"
#include "support/core_harness.h"

namespace {

constexpr uint16_t CODE_SEGMENT = 0x1000;
constexpr uint16_t DATA_SEGMENT = 0x4000;
constexpr uint16_t STACK_SEGMENT = 0x3000;
constexpr LinearAddress STACK_TOP = 0x30000 + 0xFFF0;

struct Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esp = 0xFFF0;
    uint32_t flags = 0;
};

struct State {
    std::array<uint32_t, 8> gpr {};
    uint32_t eip = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> stack; // 32 bytes below the stack's start and 32 above
    std::vector<uint8_t> data;  // DS:0100h-011Fh
    std::array<uint16_t, 6> segments {};
};

// `code` and a HLT at 1000:0 in real mode, DS = 4000h, SS = 3000h; the stack
// and the data area hold a fixed pattern.
State RunReal(CoreRunFunction core, const std::vector<uint8_t>& code, const Registers& in)
{
    core_harness::ResetWithHaltingVectors();
    core_harness::SetRealSegment(SEG_DS, DATA_SEGMENT);
    core_harness::SetRealSegment(SEG_SS, STACK_SEGMENT);
    for (uint32_t i = 0; i < 64; ++i)
        MEM_WriteByte(STACK_TOP - 32 + i, uint8_t(0xA0 + i));
    for (uint32_t i = 0; i < 32; ++i)
        MEM_WriteByte(0x40100 + i, uint8_t(0x10 + 3 * i));
    reg_eax = in.eax, reg_ebx = in.ebx, reg_ecx = in.ecx, reg_edx = in.edx, reg_esp = in.esp;
    std::vector<uint8_t> bytes = code;
    bytes.push_back(0xF4);
    core_harness::PlaceCode(CODE_SEGMENT, 0, bytes);
    core_harness::SetFlags(in.flags);
    EXPECT_TRUE(core_harness::RunUntilHalt(core).halted);
    State out;
    for (unsigned r = 0; r < 8; ++r)
        out.gpr[r] = guest_registers.gpr[r].dword;
    out.eip = reg_eip;
    out.flags = core_harness::Flags();
    out.stack = core_harness::ReadBytes(STACK_TOP - 32, 64);
    out.data = core_harness::ReadBytes(0x40100, 32);
    for (unsigned s = 0; s < 6; ++s)
        out.segments[s] = segment_values[s];
    return out;
}

void ExpectSameState(const State& translated, const State& normal)
{
    EXPECT_EQ(translated.gpr, normal.gpr);
    EXPECT_EQ(translated.eip, normal.eip);
    EXPECT_EQ(translated.flags, normal.flags)
        << std::hex << translated.flags << " " << normal.flags;
    EXPECT_EQ(translated.stack, normal.stack) << "the stack differs";
    EXPECT_EQ(translated.data, normal.data) << "the data differs";
    EXPECT_EQ(translated.segments, normal.segments);
}

// One block each, so every pending flag call meets the instructions after it
// at translation time.
TEST(TranslateInteger, PendingFlagCallsGiveTheNormalCoresFlags)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
        Registers in;
        uint64_t interpreted; // the HLT, and what is not translated yet
    };
    const Case cases[] = {
        {"ADD ADD: the first ADD's recording is dropped", {0x01, 0xD8, 0x01, 0xC8},
            {0x7FFF, 1, 0x8000, 0, 0xFFF0, 0}, 1},
        {"ADD ADC: ADC adds the first ADD's carry", {0x01, 0xD8, 0x11, 0xD1},
            {0xFFFF, 1, 5, 6, 0xFFF0, 0}, 1},
        {"ADD INC ADD: the last ADD overwrites both", {0x01, 0xD8, 0x42, 0x01, 0xC8},
            {0x7FFF, 1, 0x8000, 0xFFFF, 0xFFF0, 0}, 1},
        {"ADD INC: INC keeps the ADD's carry", {0x01, 0xD8, 0x42},
            {0xFFFF, 1, 0, 0x7FFF, 0xFFF0, 0}, 1},
        {"ADD PUSHF POPF ADD: the pushed flags are the first ADD's",
            {0x01, 0xD8, 0x9C, 0x9D, 0x01, 0xC8}, {0x7FFF, 1, 0x8000, 0, 0xFFF0, 0}, 1},
        {"SUB RCL ADD: RCL rotates the SUB's borrow in", {0x29, 0xD8, 0xD1, 0xD2, 0x01, 0xC8},
            {0, 1, 2, 0x4000, 0xFFF0, 0}, 1},
        {"an overflowing ADD, SAHF, JO taken: OF is the ADD's",
            {0x04, 0x01, 0xB4, 0x00, 0x9E, 0x70, 0x01, 0x42}, {0x7F, 0, 1, 0, 0xFFF0, 0}, 1},
        {"CMP of equal values, then SETBE and SETLE",
            {0x39, 0xD8, 0x0F, 0x96, 0xC1, 0x0F, 0x9E, 0xC5}, {5, 5, 0, 0, 0xFFF0, 0}, 3},
        {"ADD, MUL, ADD: MUL makes the first ADD's flags current",
            {0x01, 0xD8, 0xF6, 0xE1, 0x01, 0xC2}, {0x7F, 1, 3, 0x8000, 0xFFF0, 0}, 1},
        {"SHL, SHR, SUB, STC, ADC", {0xD1, 0xE0, 0xD1, 0xEB, 0x29, 0xCA, 0xF9, 0x11, 0xD0},
            {0x8001, 0x0003, 0x10, 0x08, 0xFFF0, 0}, 1},
        // An immediate operand: the forms that overwrite the record, and ADC
        // and SBB, which read its carry.
        {"SUB AND AX,imm: the AND's flags", {0x29, 0xD8, 0x25, 0x0F, 0x00},
            {0x1234, 0x1235, 0, 0, 0xFFF0, 0}, 1},
        {"ADD CMP CX,imm8: the CMP's flags", {0x01, 0xD8, 0x83, 0xF9, 0x05},
            {0xFFFF, 1, 5, 0, 0xFFF0, 0}, 1},
        {"ADD OR DL,imm: the OR's flags", {0x01, 0xD8, 0x80, 0xCA, 0x80},
            {0xFFFF, 1, 0, 0, 0xFFF0, 0}, 1},
        {"ADD ADC AX,imm: ADC adds the ADD's carry", {0x01, 0xD8, 0x15, 0x00, 0x00},
            {0xFFFF, 1, 0, 0, 0xFFF0, 0}, 1},
        {"ADD ADC CX,imm8: ADC adds the ADD's carry", {0x01, 0xD8, 0x83, 0xD1, 0x00},
            {0xFFFF, 1, 7, 0, 0xFFF0, 0}, 1},
        {"SUB SBB AL,imm: SBB takes the SUB's borrow", {0x29, 0xD8, 0x1C, 0x00},
            {0, 1, 0, 0, 0xFFF0, 0}, 1},
        {"ADD SBB DX,imm (81 /3): SBB takes the ADD's carry", {0x01, 0xD8, 0x81, 0xDA, 0x00, 0x00},
            {0xFFFF, 1, 0, 9, 0xFFF0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const State normal = RunReal(CORENORMAL_Run, c.code, c.in);
        const State translated = RunReal(dynamic, c.code, c.in);
        core_harness::ExpectTranslated(dynamic, c.interpreted);
        ExpectSameState(translated, normal);
    }
}

// Every condition after every operation the host redoes from the record
// (and after those it does not), at each width: alone, after an INC or DEC
// that keeps the operation's CF, after a MUL that changes the flags behind
// the translator's back, and after POPF has made the flags word current. Each condition gets a
// block of its own whose Jcc marks DS:0100h + condition when taken.
TEST(TranslateInteger, ConditionsAfterEachRecordedOperation)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Operation {
        std::string name;
        std::vector<uint8_t> bytes; // on AL/AX/EAX and BL/BX/EBX
    };
    std::vector<Operation> operations;
    const char* const widths[3] = {"8", "16", "32"};
    for (unsigned w = 0; w < 3; ++w) {
        // The 8-bit form's opcode, 66h before the 32-bit one in 16-bit code.
        auto form = [&](const char* name, std::vector<uint8_t> bytes) {
            if (w > 0)
                bytes[0] = uint8_t(bytes[0] + 1);
            if (w == 2)
                bytes.insert(bytes.begin(), 0x66);
            operations.push_back({std::string(name) + widths[w], bytes});
        };
        static constexpr struct {
            const char* name;
            uint8_t opcode;
        } BINARY[] = {{"ADD", 0x00}, {"OR", 0x08}, {"ADC", 0x10}, {"SBB", 0x18}, {"AND", 0x20},
            {"SUB", 0x28}, {"XOR", 0x30}, {"CMP", 0x38}, {"TEST", 0x84}};
        for (const auto& op : BINARY)
            form(op.name, {op.opcode, 0xD8});
        form("INC", {0xFE, 0xC0});
        form("DEC", {0xFE, 0xC8});
        form("NEG", {0xF6, 0xD8});
        for (const uint8_t count : {1, 7, 17, 31}) {
            form("SHL", {0xC0, 0xE0, count});
            form("SHR", {0xC0, 0xE8, count});
            form("SAR", {0xC0, 0xF8, count});
            form("ROL", {0xC0, 0xC0, count});
        }
    }
    // Nothing; INC DX; INC DX and DEC DL; DEC EDX; MUL CL; PUSHF and POPF (the
    // flags word current); the same and INC DX.
    static const std::vector<uint8_t> BETWEEN[] = {{}, {0x42}, {0x42, 0xFE, 0xCA}, {0x66, 0x4A},
        {0xF6, 0xE1}, {0x9C, 0x9D}, {0x9C, 0x9D, 0x42}};
    static constexpr uint32_t PAIRS[][2] = {{0, 0}, {0x7F, 1}, {0x80, 0x80}, {0xFFFFFFFF, 1},
        {0x7FFF, 0xFFFF}, {0x80000000, 0x80000000}, {5, 7}, {0x12345678, 0x12345678}};
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        for (size_t between = 0; between < std::size(BETWEEN); ++between) {
            SCOPED_TRACE(between);
            for (size_t pair = 0; pair < std::size(PAIRS); ++pair) {
                SCOPED_TRACE(pair);
                std::vector<uint8_t> code;
                for (uint8_t condition = 0; condition < 16; ++condition) {
                    auto dword = [&](uint8_t opcode, uint32_t value) {
                        code.insert(code.end(), {0x66, opcode});
                        for (unsigned i = 0; i < 4; ++i)
                            code.push_back(uint8_t(value >> (8 * i)));
                    };
                    dword(0xB8, PAIRS[pair][0]);            // mov eax
                    dword(0xBB, PAIRS[pair][1]);            // mov ebx
                    code.push_back(pair & 1 ? 0xF9 : 0xF8); // STC or CLC: ADC's and SBB's carry in
                    code.insert(code.end(), op.bytes.begin(), op.bytes.end());
                    code.insert(code.end(), BETWEEN[between].begin(), BETWEEN[between].end());
                    code.insert(code.end(), {uint8_t(0x70 + condition), 0x05});
                    code.insert(code.end(), {0xC6, 0x06, uint8_t(condition), 0x01, 0x01});
                }
                const Registers in {0, 0, 3, 0xFFFF, 0xFFF0, 0};
                const State normal = RunReal(CORENORMAL_Run, code, in);
                const State translated = RunReal(dynamic, code, in);
                core_harness::ExpectTranslated(dynamic, 1);
                ExpectSameState(translated, normal);
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// Generated code holds EAX, ECX, EDX, EBX and ESI in host registers: each way
// a translated instruction or a helper writes one of them (or a byte of it)
// is seen by the instructions after it, here the stores of all five.
TEST(TranslateInteger, RegistersWrittenEveryWayAreSeenNext)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"MUL BL: AX from the helper", {0xF6, 0xE3}},
        {"DIV BL: AL and AH from the helper", {0xF6, 0xF3}},
        {"CWD: DX", {0x99}},
        {"CBW: AX", {0x98}},
        {"MOV AH, imm8: the high byte alone", {0xB4, 0x77}},
        {"MOV CL, imm8 and a LOOP into the next block", {0xB1, 0x34, 0xE2, 0x00}},
        {"XCHG AX, DX", {0x92}},
        {"LODSB: AL and SI", {0xAC}},
        {"REP LODSB through its helper: AL, SI, CX", {0xF3, 0xAC}},
        {"PUSH imm16, POP CX", {0x68, 0x34, 0x12, 0x59}},
        {"PUSHA, XOR AX, AX, POPA through its helpers", {0x60, 0x31, 0xC0, 0x61}},
        {"XCHG [0100h], BX", {0x87, 0x1E, 0x00, 0x01}},
        {"LES BX, [0100h]", {0xC4, 0x1E, 0x00, 0x01}},
        {"INC SI, DEC BX, NEG DX", {0x46, 0x4B, 0xF7, 0xDA}},
        {"MOV EAX, CR0", {0x0F, 0x20, 0xC0}},
        {"FNINIT, FNSTSW AX through the x87 helper", {0xDB, 0xE3, 0xDF, 0xE0}},
    };
    // mov [0100h + 4 * i], each of EAX, ECX, EDX, EBX, ESI
    const std::vector<uint8_t> stores = {0x66, 0x89, 0x06, 0x00, 0x01, 0x66, 0x89, 0x0E, 0x04, 0x01,
        0x66, 0x89, 0x16, 0x08, 0x01, 0x66, 0x89, 0x1E, 0x0C, 0x01, 0x66, 0x89, 0x36, 0x10, 0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> code = {0xBE, 0x00, 0x01}; // mov si, 0100h
        code.insert(code.end(), c.code.begin(), c.code.end());
        code.insert(code.end(), stores.begin(), stores.end());
        const Registers in {0x11221234, 0x33440056, 3, 0x55660F00, 0xFFF0, 0};
        const State normal = RunReal(CORENORMAL_Run, code, in);
        const State translated = RunReal(dynamic, code, in);
        core_harness::ExpectTranslated(dynamic, 1);
        ExpectSameState(translated, normal);
    }
}

// The relative jumps and the near CALL end their blocks through the exit
// slots: not taken and taken, forward and backward, on CX or ECX; a loop
// within one page is linked to itself and runs without coming back to the run
// loop for each pass. RET pops EIP at either operand size.
TEST(TranslateInteger, RelativeJumpsAndLoops)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
        Registers in;
        bool looped; // a loop of many passes: few link exits
    };
    const Case cases[] = {
        {"LOOP back over an ADD, 300 passes", {0x31, 0xC0, 0x01, 0xC8, 0xE2, 0xFC},
            {0, 0, 300, 0, 0xFFF0, 0}, true},
        {"DEC and JNZ back, 300 passes", {0x40, 0x49, 0x75, 0xFC}, {0, 0, 300, 0, 0xFFF0, 0}, true},
        {"LOOP on CX keeps the upper half of ECX", {0x40, 0xE2, 0xFD},
            {0, 0, 0x10002, 0, 0xFFF0, 0}, false},
        {"LOOP on ECX under an address-size prefix", {0x40, 0x67, 0xE2, 0xFC},
            {0, 0, 3, 0, 0xFFF0, 0}, false},
        {"JCXZ taken on CX with the upper half set", {0xE3, 0x02, 0x40, 0x40, 0x43},
            {0, 0, 0x10000, 0, 0xFFF0, 0}, false},
        {"JECXZ not taken on the same ECX", {0x67, 0xE3, 0x02, 0x40, 0x40, 0x43},
            {0, 0, 0x10000, 0, 0xFFF0, 0}, false},
        {"LOOPNZ stops when the CMP finds 3", {0x40, 0x83, 0xF8, 0x03, 0xE0, 0xFA},
            {0, 0, 10, 0, 0xFFF0, 0}, false},
        {"LOOPZ runs while equal until CX is 0", {0x83, 0xF8, 0x03, 0x90, 0xE1, 0xFA},
            {3, 0, 10, 0, 0xFFF0, 0}, false},
        {"LOOPZ stops at once when not equal", {0x83, 0xF8, 0x03, 0x90, 0xE1, 0xFA},
            {4, 0, 10, 0, 0xFFF0, 0}, false},
        {"JC short not taken, JNC short taken", {0xF8, 0x72, 0x01, 0x40, 0x73, 0x01, 0x43, 0x42},
            {0, 0, 0, 0, 0xFFF0, 0}, false},
        {"JO and JLE near with 16-bit displacements",
            {0x04, 0x01, 0x0F, 0x80, 0x01, 0x00, 0x43, 0x0F, 0x8E, 0x02, 0x00, 0x40, 0x40, 0x42},
            {0x7F, 0, 0, 0, 0xFFF0, 0}, false},
        {"JMP short and near over code", {0xEB, 0x01, 0x40, 0xE9, 0x01, 0x00, 0x43, 0x42},
            {0, 0, 0, 0, 0xFFF0, 0}, false},
        {"CALL near and RET", {0xE8, 0x03, 0x00, 0x43, 0xEB, 0x02, 0x40, 0xC3},
            {0, 0, 0, 0, 0xFFF0, 0}, false},
        {"RET imm16 releases the pushed argument",
            {0x6A, 0x07, 0xE8, 0x03, 0x00, 0x43, 0xEB, 0x04, 0x40, 0xC2, 0x02, 0x00},
            {0, 0, 0, 0, 0xFFF0, 0}, false},
        {"CALL and RET with 32-bit operands in 16-bit code",
            {0x66, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x43, 0xEB, 0x03, 0x40, 0x66, 0xC3},
            {0, 0, 0, 0, 0xFFF0, 0}, false},
        {"JMP BX takes the 16-bit target zero-extended", {0xFF, 0xE3, 0x40, 0x40, 0x42},
            {0, 0x12340004, 0, 0, 0xFFF0, 0}, false},
        {"CALL [BX] and RET", {0xC7, 0x07, 0x09, 0x00, 0xFF, 0x17, 0x43, 0xEB, 0x02, 0x40, 0xC3},
            {0, 0x0100, 0, 0, 0xFFF0, 0}, false},
        {"CALL and RET in a LOOP, 300 passes",
            {0xE8, 0x04, 0x00, 0xE2, 0xFB, 0xEB, 0x02, 0x40, 0xC3}, {0, 0, 300, 0, 0xFFF0, 0},
            true},
        {"JMP near with a 32-bit displacement in 16-bit code",
            {0x66, 0xE9, 0x01, 0x00, 0x00, 0x00, 0x43, 0x42}, {0, 0, 0, 0, 0xFFF0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const State normal = RunReal(CORENORMAL_Run, c.code, c.in);
        const State translated = RunReal(dynamic, c.code, c.in);
        core_harness::ExpectTranslated(dynamic, 1);
        ExpectSameState(translated, normal);
        if (c.looped) {
            EXPECT_LT(dynrec_stats.exits[BLOCK_EXIT_LINK0] + dynrec_stats.exits[BLOCK_EXIT_LINK1]
                    + dynrec_stats.exits[BLOCK_EXIT_NORMAL],
                10u)
                << "the loop went back to the run loop for its passes";
        }
    }
}

// INT, IRET, far RET, CALL and JMP through the CPU routines, segment loads,
// SGDT, SIDT, SMSW, LMSW, the control registers and port I/O, held to the
// normal core in real mode; none of them goes to the normal core.
TEST(TranslateInteger, FarTransfersSegmentsSystemAndPorts)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
        Registers in;
    };
    const Case cases[] = {
        {"INT 21h into a handler of the program's own, IRET back",
            {0x1E, 0x31, 0xC0, 0x8E, 0xD8, 0xC7, 0x06, 0x84, 0x00, 0x17, 0x00, 0xC7, 0x06, 0x86,
                0x00, 0x00, 0x10, 0x1F, 0xCD, 0x21, 0x43, 0xEB, 0x02, 0x42, 0xCF},
            {0, 0, 0, 0, 0xFFF0, FLAGBIT_CF}},
        {"RETF 2 to a pushed CS:IP",
            {0x6A, 0x07, 0x0E, 0x68, 0x0A, 0x00, 0xCA, 0x02, 0x00, 0x40, 0x43}, {}},
        {"CALL far and RETF", {0x9A, 0x07, 0x00, 0x00, 0x10, 0xEB, 0x02, 0x43, 0xCB}, {}},
        {"JMP far", {0xEA, 0x06, 0x00, 0x00, 0x10, 0x40, 0x43}, {}},
        {"CALL FAR [BX] and RETF",
            {0xC7, 0x07, 0x0D, 0x00, 0xC7, 0x47, 0x02, 0x00, 0x10, 0xFF, 0x1F, 0xEB, 0x02, 0x43,
                0xCB},
            {0, 0x0100, 0, 0, 0xFFF0, 0}},
        {"CALL FAR [BX] with a 32-bit operand and a 32-bit RETF",
            {0x66, 0xC7, 0x07, 0x11, 0x00, 0x00, 0x00, 0xC7, 0x47, 0x04, 0x00, 0x10, 0x66, 0xFF,
                0x1F, 0xEB, 0x03, 0x43, 0x66, 0xCB},
            {0, 0x0100, 0, 0, 0xFFF0, 0}},
        {"JMP FAR [BX]",
            {0xC7, 0x07, 0x0C, 0x00, 0xC7, 0x47, 0x02, 0x00, 0x10, 0xFF, 0x2F, 0x40, 0x43},
            {0, 0x0100, 0, 0, 0xFFF0, 0}},
        {"MOV ES,AX and MOV DS,[BX]", {0x8E, 0xC0, 0x8E, 0x1F, 0x43}, {0x5000, 0x0100, 0, 0}},
        {"LDS SI,[BX] and LES DI,[BX+4] with a 32-bit offset",
            {0xC7, 0x47, 0x06, 0x00, 0x60, 0x66, 0xC4, 0x7F, 0x04, 0xC5, 0x37, 0x43},
            {0, 0x0100, 0, 0}},
        {"LFS and LGS", {0x0F, 0xB4, 0x07, 0x0F, 0xB5, 0x4F, 0x02, 0x8C, 0xE2, 0x8C, 0xE8},
            {0, 0x0100, 0, 0}},
        {"MOV SS,AX keeps the MOV SP with it", {0x8E, 0xD0, 0x89, 0xDC, 0x50},
            {0x3000, 0xFF00, 0, 0}},
        {"SGDT, SIDT (all 32 base bits), SMSW to memory and AX",
            {0x0F, 0x01, 0x07, 0x0F, 0x01, 0x4F, 0x08, 0x0F, 0x01, 0xE0, 0x0F, 0x01, 0x67, 0x10},
            {0xFFFFFFFF, 0x0100, 0, 0}},
        {"LMSW ends its block, then MOV EAX,CR0 and MOV CR0,EAX",
            {0x0F, 0x01, 0xF1, 0x0F, 0x20, 0xC0, 0x0F, 0x22, 0xC0, 0x43}, {0, 0, 0x0E, 0}},
        {"IN from an unclaimed port, immediate and DX forms, OUT to one",
            {0xE4, 0x61, 0x66, 0xED, 0x89, 0xC3, 0xEC, 0xE6, 0x80, 0x66, 0xEF}, {0, 0, 0, 0x0300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const State normal = RunReal(CORENORMAL_Run, c.code, c.in);
        const State translated = RunReal(dynamic, c.code, c.in);
        core_harness::ExpectTranslated(dynamic, 1);
        ExpectSameState(translated, normal);
    }
}

// Blocks are found by their linear address alone: an OUT DX,AL translated in
// real mode runs again in protected mode at CPL 3, where the port (beyond the
// I/O bitmap of the harness's TSS) is refused.
TEST(TranslateInteger, PortPermissionIsCheckedInTheModeTheBlockRunsIn)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    core_harness::ResetWithHaltingVectors();
    reg_edx = 0x3F8;
    core_harness::PlaceCode(CODE_SEGMENT, 0, {0xEE, 0xF4});
    ASSERT_TRUE(core_harness::RunUntilHalt(dynamic).halted);
    const uint64_t blocks = dynrec_stats.blocks_translated;

    core_harness::EnterProtectedMode(false); // 16-bit code, as the block was
    cpu_state.cpl = 3;
    reg_eip = CODE_SEGMENT << 4;
    ASSERT_TRUE(core_harness::RunUntilHalt(dynamic).halted);
    EXPECT_EQ(core_harness::EnteredProtectedVector(), 13);
    EXPECT_EQ(MEM_ReadDword(0x8FFF0 - 20), uint32_t(CODE_SEGMENT << 4)) << "EIP of the OUT";
    EXPECT_EQ(dynrec_stats.blocks_translated, blocks + 1) << "only the handler's HLT is new";
}

// A loop linked to itself in the EMS page frame: a port write inside it maps
// other memory into the frame, as an EMS board does, and the code found there
// runs at once, as on the normal core.
uint32_t remap_at_value = 0;

void RemapFrameOnWrite(uint32_t, uint32_t value, uint32_t)
{
    if (value == remap_at_value)
        PAGING_MapLowPage(0xD0, 0x60);
}

TEST(TranslateInteger, RemappedLoopRunsTheNewCodeAtOnce)
{
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        SCOPED_TRACE(core.name);
        core_harness::ResetWithHaltingVectors();
        // D000:0000 INC AX; OUT 80h,AL; JMP 0. The other page at 3: INC BX; HLT.
        core_harness::WriteBytes(0x60000, {0x90, 0x90, 0x90, 0x43, 0xF4});
        core_harness::PlaceCode(0xD000, 0, {0x40, 0xE6, 0x80, 0xEB, 0xFB});
        IO_AttachWriter(0x80, RemapFrameOnWrite, IO_WIDTH_BYTE, 1);
        remap_at_value = 200;
        EXPECT_TRUE(core_harness::RunUntilHalt(core.run, 100000).halted);
        IO_DetachWriter(0x80, IO_WIDTH_BYTE, 1);
        PAGING_MapLowPage(0xD0, 0xD0);
        EXPECT_EQ(reg_ax, 200);
        EXPECT_EQ(reg_bx, 1);
        EXPECT_EQ(reg_eip, 5u);
        if (core.run != CORENORMAL_Run) {
            EXPECT_GT(dynrec_stats.links, 0u);
            EXPECT_LT(dynrec_stats.exits[BLOCK_EXIT_LINK1], 5u) << "the loop was linked";
        }
    }
}

// MOVS, STOS and LODS through the string helpers, held to the normal core:
// both directions, REP on CX (keeping the upper half of ECX) and on ECX, a
// segment override on the source.
TEST(TranslateInteger, StringMovesStoresAndLoads)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
        Registers in;
    };
    const Case cases[] = {
        {"REP MOVSB forward", {0x1E, 0x07, 0xBE, 0x00, 0x01, 0xBF, 0x10, 0x01, 0xF3, 0xA4},
            {0, 0, 8, 0, 0xFFF0, 0}},
        {"REP MOVSB on CX keeps the upper half of ECX",
            {0x1E, 0x07, 0xBE, 0x00, 0x01, 0xBF, 0x10, 0x01, 0xF3, 0xA4},
            {0, 0, 0x10002, 0, 0xFFF0, 0}},
        {"REP STOSW backward",
            {0x1E, 0x07, 0xFD, 0xBF, 0x1E, 0x01, 0xB8, 0x34, 0x12, 0xF3, 0xAB, 0xFC},
            {0, 0, 4, 0, 0xFFF0, 0}},
        {"LODSB, LODSW, LODSD", {0xBE, 0x00, 0x01, 0xAC, 0xAD, 0x66, 0xAD}, {}},
        {"LODSW from SS", {0xBE, 0xD0, 0xFF, 0x36, 0xAD}, {}},
        {"REP MOVSD on ECX, ESI and EDI",
            {0x1E, 0x07, 0x66, 0xBE, 0x00, 0x01, 0x00, 0x00, 0x66, 0xBF, 0x10, 0x01, 0x00, 0x00,
                0xF3, 0x67, 0x66, 0xA5},
            {0, 0, 3, 0, 0xFFF0, 0}},
        {"MOVSW once, STOSB once", {0x1E, 0x07, 0xBE, 0x00, 0x01, 0xBF, 0x18, 0x01, 0xA5, 0xAA},
            {0x55, 0, 0, 0, 0xFFF0, 0}},
        {"REP MOVSW one byte ahead of its own source",
            {0x1E, 0x07, 0xBE, 0x00, 0x01, 0xBF, 0x01, 0x01, 0xF3, 0xA5}, {0, 0, 6, 0, 0xFFF0, 0}},
        {"REP MOVSD three bytes ahead of its own source",
            {0x1E, 0x07, 0xBE, 0x00, 0x01, 0xBF, 0x03, 0x01, 0xF3, 0x66, 0xA5},
            {0, 0, 5, 0, 0xFFF0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const State normal = RunReal(CORENORMAL_Run, c.code, c.in);
        const State translated = RunReal(dynamic, c.code, c.in);
        core_harness::ExpectTranslated(dynamic, 1);
        ExpectSameState(translated, normal);
    }
}

// A REP STOSB longer than the slice stops with EIP on the instruction and CX
// counting what is left, and goes on in the next slices.
TEST(TranslateInteger, RepeatedStoreAcrossSlices)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    core_harness::ResetWithHaltingVectors();
    core_harness::SetRealSegment(SEG_ES, DATA_SEGMENT);
    reg_ecx = 3000;
    core_harness::PlaceCode(CODE_SEGMENT, 0, {0x31, 0xFF, 0xB0, 0x5A, 0xF3, 0xAA, 0xF4});
    bool halted = false;
    for (int slice = 0; slice < 10 && !halted; ++slice)
        halted = core_harness::RunUntilHalt(dynamic, 1000).halted;
    ASSERT_TRUE(halted);
    EXPECT_GE(dynrec_stats.exits[BLOCK_EXIT_CYCLES], 2u) << "the store ran in one piece";
    EXPECT_EQ(reg_cx, 0);
    EXPECT_EQ(reg_di, 3000);
    EXPECT_EQ(MEM_ReadByte(0x40000 + 2999), 0x5A);
    EXPECT_EQ(MEM_ReadByte(0x40000 + 3000), 0);
}

TEST(TranslateInteger, EdgeRulesOfTheForms)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
        Registers in;
        std::function<uint32_t()> observed;
        uint32_t expected;
    };
    const auto stack_word = [](uint32_t offset) {
        return [offset] { return uint32_t(MEM_ReadWord(0x30000 + offset)); };
    };
    const Case cases[] = {
        {"D3 with CL = 33 shifts by 1", {0xD3, 0xE0}, {0x1234, 0, 33, 0, 0xFFF0, 0},
            [] { return reg_eax; }, 0x2468},
        {"C1 with a count of 32 is a count of 0", {0xC1, 0xE0, 0x20},
            {0x1234, 0, 0, 0, 0xFFF0, FLAGBIT_ZF}, [] { return reg_eax; }, 0x1234},
        {"SAR AL,12 of 80h by an immediate count", {0xC0, 0xF8, 0x0C}, {0x80, 0, 0, 0, 0xFFF0, 0},
            [] { return reg_eax; }, 0xFF},
        {"SAR AX,17 of 4000h", {0xC1, 0xF8, 0x11}, {0x4000, 0, 0, 0, 0xFFF0, 0},
            [] { return reg_eax; }, 0},
        {"SHR AL,1 of 81h", {0xD0, 0xE8}, {0x81, 0, 0, 0, 0xFFF0, 0}, [] { return reg_eax; }, 0x40},
        {"SHL EAX,31", {0x66, 0xC1, 0xE0, 0x1F}, {3, 0, 0, 0, 0xFFF0, 0}, [] { return reg_eax; },
            0x80000000},
        {"SHL BYTE [0100h],4", {0xC0, 0x26, 0x00, 0x01, 0x04}, {},
            [] { return MEM_ReadDword(0x40100); }, 0x19161300},
        {"ROL AX,4 by an immediate count", {0xC1, 0xC0, 0x04}, {0x1234, 0, 0, 0, 0xFFF0, 0},
            [] { return reg_eax; }, 0x2341},
        {"16-bit 83 /0 with FFh adds FFFFh", {0x83, 0xC0, 0xFF}, {0x12340005, 0, 0, 0, 0xFFF0, 0},
            [] { return reg_eax; }, 0x12340004},
        {"POP [ESP+2] uses ESP after the pop", {0x67, 0x8F, 0x44, 0x24, 0x02},
            {0, 0, 0, 0, 0xFFF0, 0}, stack_word(0xFFF4), 0xC1C0},
        {"POP SP: the popped value wins", {0x5C}, {0, 0, 0, 0, 0xFFF0, 0}, [] { return reg_esp; },
            0xC1C0},
        {"PUSH ESP pushes the old value", {0x66, 0x54}, {0, 0, 0, 0, 0xFFF0, 0},
            [] { return MEM_ReadDword(STACK_TOP - 4); }, 0xFFF0},
        // A 16-bit stack (SS's B bit clear) moves SP alone, modulo 64 KB.
        {"PUSH AX at SP 0 wraps SP to FFFEh, ESP's high half kept", {0x50},
            {0xBEEF, 0, 0, 0, 0x12340000, 0}, [] { return reg_esp; }, 0x1234FFFE},
        {"POP BX at SP FFFEh wraps SP to 0, ESP's high half kept", {0x5B},
            {0, 0, 0, 0, 0x5678FFFE, 0}, [] { return reg_esp; }, 0x56780000},
        {"PUSH AX, PUSH BX, POP CX, POP DX across SP 0", {0x50, 0x53, 0x59, 0x5A},
            {0x1111, 0x2222, 0, 0, 0x00010002, 0}, [] { return reg_ecx << 16 | reg_edx; },
            0x22221111},
        {"6A with a 16-bit operand pushes the byte sign-extended", {0x6A, 0x80},
            {0, 0, 0, 0, 0xFFF0, 0}, stack_word(0xFFEE), 0xFF80},
        {"8C to a register with a 32-bit operand zero-extends", {0x66, 0x8C, 0xD8},
            {0xFFFFFFFF, 0, 0, 0, 0xFFF0, 0}, [] { return reg_eax; }, DATA_SEGMENT},
        {"8C to memory writes 16 bits with a 32-bit operand", {0x66, 0x8C, 0x1E, 0x00, 0x01}, {},
            [] { return MEM_ReadDword(0x40100); }, 0x19164000},
        {"LEA wraps at 64 KB with 16-bit addressing", {0x8D, 0x40, 0x10},
            {0, 0xFFF8, 0, 0, 0xFFF0, 0}, [] { return reg_eax; }, 0x0008},
        {"XCHG AL,AH", {0x86, 0xE0}, {0x1234, 0, 0, 0, 0xFFF0, 0}, [] { return reg_eax; }, 0x3412},
        {"ENTER 8,1 and LEAVE", {0xC8, 0x08, 0x00, 0x01, 0xC9}, {0, 0, 0, 0, 0xFFF0, 0},
            [] { return reg_esp; }, 0xFFF0},
        {"PUSHA, POPA", {0x60, 0x61}, {1, 2, 3, 4, 0xFFF0, 0}, [] { return reg_ebx; }, 2},
        {"MOVSX EAX,BYTE [0100h]", {0x66, 0x0F, 0xBE, 0x06, 0x00, 0x01}, {}, [] { return reg_eax; },
            0x10},
        {"IMUL AX,BX,-3", {0x6B, 0xC3, 0xFD}, {0, 7, 0, 0, 0xFFF0, 0}, [] { return reg_eax; },
            0xFFEB},
        {"SHRD AX,BX,4", {0x0F, 0xAC, 0xD8, 0x04}, {0x1234, 0xABCD, 0, 0, 0xFFF0, 0},
            [] { return reg_eax; }, 0xD123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const State normal = RunReal(CORENORMAL_Run, c.code, c.in);
        EXPECT_EQ(c.observed(), c.expected) << "normal core";
        const State translated = RunReal(dynamic, c.code, c.in);
        EXPECT_EQ(c.observed(), c.expected) << "recompiler";
        core_harness::ExpectTranslated(dynamic);
        ExpectSameState(translated, normal);
    }
}

// Accesses the inline fast path leaves to the helpers: words and dwords across
// a page end, and stores to a page that holds translated code (there into the
// running block itself, which the normal core then completes).
TEST(TranslateInteger, MemoryAccessesOffTheFastPath)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
        bool into_block; // the store exits the block, the normal core makes it
    };
    const Case cases[] = {
        {"MOV DI,SS:[FFFFh] and back", {0x36, 0x8B, 0x3E, 0xFF, 0xFF}, false},
        {"MOV SS:[FFFFh],BX, then MOV DX,SS:[FFFFh]",
            {0x36, 0x89, 0x1E, 0xFF, 0xFF, 0x36, 0x8B, 0x16, 0xFF, 0xFF}, false},
        {"MOV SS:[FFFEh],EBX, then MOV EDX,SS:[FFFDh]",
            {0x66, 0x36, 0x89, 0x1E, 0xFE, 0xFF, 0x66, 0x36, 0x8B, 0x16, 0xFD, 0xFF}, false},
        {"ADD SS:[FFFFh],BX", {0x36, 0x01, 0x1E, 0xFF, 0xFF}, false},
        {"MOV CS:[0020h],BX: the page holds translated code",
            {0x2E, 0x89, 0x1E, 0x20, 0x00, 0x2E, 0x8B, 0x16, 0x20, 0x00}, false},
        {"MOV CS:[0000h],BX: into the running block", {0x2E, 0x89, 0x1E, 0x00, 0x00}, true},
        {"STC, ADC CS:[0000h],BL: the normal core adds the same carry",
            {0xF9, 0x2E, 0x10, 0x1E, 0x00, 0x00}, true},
        {"STC, SBB CS:[0000h],BX", {0xF9, 0x2E, 0x19, 0x1E, 0x00, 0x00}, true},
        {"STC, ADC WORD CS:[0000h],1", {0xF9, 0x2E, 0x83, 0x16, 0x00, 0x00, 0x01}, true},
    };
    const Registers in {0x1234, 0xA55A5AA5, 0, 0, 0xFFF0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const State normal = RunReal(CORENORMAL_Run, c.code, in);
        const std::vector<uint8_t> normal_code = core_harness::ReadBytes(0x10000, 0x40);
        const State translated = RunReal(dynamic, c.code, in);
        if (c.into_block) {
            EXPECT_EQ(dynrec_stats.exits[BLOCK_EXIT_OVERWRITTEN], 1u);
            EXPECT_EQ(dynrec_stats.instructions_interpreted, 2u) << "the store and the HLT";
        } else {
            core_harness::ExpectTranslated(dynamic);
        }
        ExpectSameState(translated, normal);
        EXPECT_EQ(core_harness::ReadBytes(0x10000, 0x40), normal_code);
    }
}

// Paging on; page 8 (8000h) is absent or, for ring 3, read-only. The guest's
// page-fault handler at 6000h counts the fault, makes the page present and
// writable for every ring, and returns to the faulting instruction.
class MemoryFaults : public ::testing::Test {
protected:
    static constexpr uint32_t DIRECTORY = 0x20000;
    static constexpr uint32_t TABLE = 0x21000;
    static constexpr LinearAddress FAULTING_PAGE = 0x8000;
    static constexpr LinearAddress HANDLER = 0x6000;
    static constexpr LinearAddress FAULT_COUNT = 0x6100;
    static constexpr LinearAddress USER_STACK = 0x7F000;

    void TearDown() override { PAGING_SetEnabled(false); }

    // The handler's work after `first`: page 8 made present and writable, the
    // TLB flushed, the fault counted, the error code dropped.
    static std::vector<uint8_t> Handler(std::vector<uint8_t> first = {})
    {
        const uint32_t entry = TABLE + 8 * 4;
        first.insert(first.end(),
            {
                0xC7, 0x05, uint8_t(entry), uint8_t(entry >> 8), uint8_t(entry >> 16), 0x00, 0x07,
                0x80, 0x00, 0x00,             // mov dword [entry], 8007h
                0x50, 0x0F, 0x20, 0xD8,       // push eax; mov eax, cr3
                0x0F, 0x22, 0xD8, 0x58,       // mov cr3, eax; pop eax
                0xFF, 0x05, 0x00, 0x61, 0x00, // inc dword [6100h]
                0x00, 0x83, 0xC4, 0x04, 0xCF, // add esp, 4; iretd
            });
        return first;
    }

    static void Enter(bool ring3, uint32_t faulting_entry)
    {
        core_harness::ResetCpu();
        core_harness::EnterProtectedMode(true);
        std::memset(MEM_HostBase() + DIRECTORY, 0, 0x2000);
        MEM_WriteDword(DIRECTORY, TABLE | 7);
        for (uint32_t page = 0; page < 1024; ++page)
            MEM_WriteDword(TABLE + page * 4, page == 8 ? faulting_entry : (page << 12) | 7);
        core_harness::WriteBytes(HANDLER, Handler());
        MEM_WriteDword(FAULT_COUNT, 0);
        MEM_WriteDword(0x1000 + 14 * 8, (uint32_t(core_harness::PM_CODE32) << 16) | HANDLER);
        MEM_WriteDword(0x1000 + 14 * 8 + 4, 0x8E00);
        PAGING_SetDirectory(DIRECTORY);
        PAGING_SetEnabled(true);
        PAGING_FlushTlb(); // the last case's handler left page 8 writable
        if (ring3) {
            segment_values[SEG_CS] = core_harness::PM_USER_CODE;
            cpu_state.cpl = 3;
            for (const SegmentIndex s : {SEG_DS, SEG_ES, SEG_SS})
                segment_values[s] = core_harness::PM_USER_DATA;
            reg_esp = USER_STACK;
        }
    }

    struct Outcome {
        uint32_t faults, eax, memory, esp;
    };
    // Ring 3 ends in the #GP of its HLT; ESP is then the one it saved.
    static Outcome Run(
        CoreRunFunction core, const std::vector<uint8_t>& code, bool ring3, uint32_t faulting_entry)
    {
        Enter(ring3, faulting_entry);
        std::memcpy(MEM_HostBase() + FAULTING_PAGE, "\xD4\xC3\xB2\xA1", 4);
        std::memcpy(MEM_HostBase() + USER_STACK, "\xBE\xBA\xFE\xCA", 4);
        std::vector<uint8_t> bytes = code;
        bytes.push_back(0xF4);
        core_harness::PlaceProtectedCode(0x7000, bytes);
        reg_eax = 0x11223344;
        EXPECT_TRUE(core_harness::RunUntilHalt(core, 1000).halted);
        EXPECT_EQ(core_harness::EnteredProtectedVector(), ring3 ? int(EXC_GENERAL_PROTECTION) : -1);
        const uint32_t esp = ring3 ? MEM_ReadDword(reg_esp + 16) : reg_esp;
        PAGING_SetEnabled(false);
        uint32_t memory = 0;
        std::memcpy(&memory, MEM_HostBase() + FAULTING_PAGE, 4);
        return {MEM_ReadDword(FAULT_COUNT), reg_eax, memory, esp};
    }
};

// The register of an exchange changes only once the memory has taken its
// value, and ESP of PUSH, POP and CALL only once the access is done: the
// recompiler restarts the instruction after the guest's handler, where the
// normal core completes it, and both must end alike.
TEST_F(MemoryFaults, ExchangeAndStackAccessRestartAfterAPageFault)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
        bool ring3;
        uint32_t entry; // of page 8
        Outcome after;
    };
    const Case cases[] = {
        {"XCHG [8000h],AL, page absent", {0x86, 0x05, 0x00, 0x80, 0x00, 0x00}, false, 0,
            {1, 0x112233D4, 0xA1B2C344, 0x9FFF0}},
        {"XCHG [8000h],EAX, page absent", {0x87, 0x05, 0x00, 0x80, 0x00, 0x00}, false, 0,
            {1, 0xA1B2C3D4, 0x11223344, 0x9FFF0}},
        {"POP DWORD [8000h], read-only for ring 3", {0x8F, 0x05, 0x00, 0x80, 0x00, 0x00}, true,
            FAULTING_PAGE | 5, {1, 0x11223344, 0xCAFEBABE, USER_STACK + 4}},
        {"PUSH EAX onto a page read-only for ring 3", {0xBC, 0x04, 0x80, 0x00, 0x00, 0x50}, true,
            FAULTING_PAGE | 5, {1, 0x11223344, 0x11223344, 0x8000}},
        {"POP EAX from an absent page", {0xBC, 0x00, 0x80, 0x00, 0x00, 0x58}, true, 0,
            {1, 0xA1B2C3D4, 0xA1B2C3D4, 0x8004}},
        {"CALL pushing onto a page read-only for ring 3",
            {0xBC, 0x04, 0x80, 0x00, 0x00, 0xE8, 0x00, 0x00, 0x00, 0x00}, true, FAULTING_PAGE | 5,
            {1, 0x11223344, 0x700A, 0x8000}},
    };
    for (const Case& c : cases) {
        for (const CoreRunFunction core : {CORENORMAL_Run, dynamic}) {
            SCOPED_TRACE(std::string(c.why) + (core == dynamic ? ", recompiler" : ", normal core"));
            const Outcome out = Run(core, c.code, c.ring3, c.entry);
            EXPECT_EQ(out.faults, c.after.faults);
            EXPECT_EQ(out.eax, c.after.eax) << std::hex << out.eax;
            EXPECT_EQ(out.memory, c.after.memory) << std::hex << out.memory;
            EXPECT_EQ(out.esp, c.after.esp) << std::hex << out.esp;
        }
    }
}

// SHL EDX,3 leaves CF = 1 for the INC two instructions on, which keeps it;
// the MOV between them faults on the absent page. The ADD in the block
// before leaves a record with CF = 0 behind. After the guest's handler the
// MOV runs again, and the INC and the ADC after it find the shift's CF.
TEST_F(MemoryFaults, CarryKeptByIncAcrossAFaultBetween)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    const std::vector<uint8_t> code = {
        0x83, 0xC0, 0x00,                   // add eax, 0
        0xEB, 0x00,                         // jmp to the next block
        0xBA, 0x01, 0x00, 0x00, 0xE0,       // mov edx, E0000001h
        0xB9, 0x05, 0x00, 0x00, 0x00,       // mov ecx, 5
        0xC1, 0xE2, 0x03,                   // shl edx, 3
        0x89, 0x15, 0x00, 0x80, 0x00, 0x00, // mov [8000h], edx
        0x41,                               // inc ecx
        0x83, 0xD0, 0x00,                   // adc eax, 0
    };
    for (const CoreRunFunction core : {CORENORMAL_Run, dynamic}) {
        SCOPED_TRACE(core == dynamic ? "recompiler" : "normal core");
        const Outcome out = Run(core, code, false, 0);
        EXPECT_EQ(out.faults, 1u);
        EXPECT_EQ(out.eax, 0x11223345u) << std::hex << out.eax;
        EXPECT_EQ(out.memory, 8u);
        EXPECT_EQ(reg_ecx, 6u);
    }
}

// A loop whose block jumps back to its own start keeps the registers it
// writes in host registers from pass to pass; its fifth read finds page 8
// absent. The guest's handler stores the registers it finds (EAX to ESI),
// makes the page present and returns to the read, and the loop runs on to
// its end: the handler and the end see what they see under the normal core.
TEST_F(MemoryFaults, HandlerSeesTheRegistersOfALoopThatFaults)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    const std::vector<uint8_t> handler = Handler({
        0x89, 0x0D, 0x04, 0x61, 0x00, 0x00, // mov [6104h], ecx
        0x89, 0x15, 0x08, 0x61, 0x00, 0x00, // mov [6108h], edx
        0x89, 0x1D, 0x0C, 0x61, 0x00, 0x00, // mov [610Ch], ebx
        0x89, 0x35, 0x10, 0x61, 0x00, 0x00, // mov [6110h], esi
        0xA3, 0x14, 0x61, 0x00, 0x00,       // mov [6114h], eax
    });
    const std::vector<uint8_t> code = {
        0xBB, 0x00, 0x70, 0x00, 0x00,       // mov ebx, 7000h
        0xBE, 0x06, 0x00, 0x00, 0x00,       // mov esi, 6
        0xB9, 0x00, 0x01, 0x00, 0x00,       // mov ecx, 100h
        0x31, 0xD2,                         // xor edx, edx
        0x41,                               // again: inc ecx
        0x01, 0xCA,                         // add edx, ecx
        0x8B, 0x03,                         // mov eax, [ebx]
        0x81, 0xC3, 0x00, 0x04, 0x00, 0x00, // add ebx, 400h
        0x4E,                               // dec esi
        0x75, 0xF2,                         // jnz again
        0xF4,                               // hlt
    };
    std::vector<uint32_t> seen[2];
    for (const CoreRunFunction core : {CORENORMAL_Run, dynamic}) {
        SCOPED_TRACE(core == dynamic ? "recompiler" : "normal core");
        Enter(false, 0);
        core_harness::WriteBytes(HANDLER, handler);
        std::memset(MEM_HostBase() + 0x6104, 0, 0x14);
        core_harness::PlaceProtectedCode(0x7000, code);
        ASSERT_TRUE(core_harness::RunUntilHalt(core, 100000).halted);
        std::vector<uint32_t>& out = seen[core == dynamic];
        for (uint32_t at = 0x6100; at < 0x6118; at += 4)
            out.push_back(MEM_ReadDword(at));
        for (unsigned r = 0; r < 8; ++r)
            out.push_back(guest_registers.gpr[r].dword);
        PAGING_SetEnabled(false);
    }
    EXPECT_EQ(seen[0][0], 1u) << "one fault";
    EXPECT_EQ(seen[0][3], 0x8000u) << "EBX in the handler";
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_GE(dynrec_stats.instructions_translated, 6u);
}

// The code at CODE_SEGMENT:0 run for one slice of `cycles`, from the
// registers `setup` sets and clear flags, on the normal core ([0]) and on the
// recompiler ([1]): the flags each leaves, after `check` has looked at the
// registers.
std::array<uint32_t, 2> FlagsAfterSlice(const std::vector<uint8_t>& code, int32_t cycles,
    const std::function<void()>& setup, const std::function<void()>& check)
{
    std::array<uint32_t, 2> flags {};
    for (const CoreRunFunction core : {CORENORMAL_Run, core_harness::DynamicCore()}) {
        const bool dynamic = core != CORENORMAL_Run;
        SCOPED_TRACE(dynamic ? "recompiler" : "normal core");
        core_harness::ResetWithHaltingVectors();
        core_harness::PlaceCode(CODE_SEGMENT, 0, code);
        setup();
        core_harness::SetFlags(0);
        core_harness::RunSlice(core, cycles);
        check();
        flags[dynamic] = core_harness::Flags();
    }
    return flags;
}

// A block of 32 instructions ends with an operation whose flags the first
// instruction of the next block overwrites unread (ADD AX,CX and XOR DX,DX;
// DEC DX, INC AX and DEC CX); a slice of 32 cycles ends between the two and
// finds the flags of the first.
TEST(TranslateInteger, SliceEndingBetweenARecordAndItsOverwriter)
{
    struct Case {
        const char* why;
        uint32_t nops;
        std::vector<uint8_t> tail; // up to instruction 33, then HLT
        uint32_t next_ip;
        uint32_t flags_set;
    };
    const Case cases[] = {
        {"ADD AX,CX; XOR DX,DX", 31, {0x01, 0xC8, 0x31, 0xD2, 0xF4}, 33, FLAGBIT_CF | FLAGBIT_ZF},
        {"ADD AX,CX; AND AX,0", 31, {0x01, 0xC8, 0x25, 0x00, 0x00, 0xF4}, 33,
            FLAGBIT_CF | FLAGBIT_ZF},
        {"ADD AX,CX; CMP DX,1 (83 /7)", 31, {0x01, 0xC8, 0x83, 0xFA, 0x01, 0xF4}, 33,
            FLAGBIT_CF | FLAGBIT_ZF},
        {"DEC DX, INC AX; DEC CX", 30, {0x4A, 0x40, 0x49, 0xF4}, 32, FLAGBIT_ZF | FLAGBIT_AF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> code(c.nops + c.tail.size(), 0x90);
        std::memcpy(code.data() + c.nops, c.tail.data(), c.tail.size());
        const auto flags = FlagsAfterSlice(
            code, 32,
            [] {
                reg_eax = 0xFFFF;
                reg_ecx = 1;
            },
            [&] { EXPECT_EQ(reg_eip, c.next_ip) << "up to the second"; });
        EXPECT_EQ(flags[0] & c.flags_set, c.flags_set) << std::hex << flags[0];
        EXPECT_EQ(flags[1], flags[0]) << std::hex << flags[1];
    }
}

// A loop of one block whose flags at its Jcc are set again on the way round:
// ADD AX,CX; SHL EDX,3; INC CX; DEC BX; JNZ back to the ADD. A slice that
// ends at the jump back, after three passes, finds the flags the normal core
// has there: CF from the shift, which the INC and DEC keep, and the others
// from the DEC (BX 8000h: SF and PF set).
TEST(TranslateInteger, SliceEndingAtALoopsJumpBack)
{
    const std::vector<uint8_t> code
        = {0x01, 0xC8, 0x66, 0xC1, 0xE2, 0x03, 0x41, 0x4B, 0x75, 0xF6, 0xF4};
    const auto flags = FlagsAfterSlice(
        code, 15,
        [] {
            reg_eax = 0;
            reg_ecx = 1;
            reg_edx = 0x3FFFFFFF;
            reg_ebx = 0x8003;
        },
        [] {
            EXPECT_EQ(reg_eip, 0u) << "back at the ADD";
            EXPECT_EQ(reg_ebx, 0x8000u) << "three passes";
        });
    EXPECT_EQ(flags[0] & (FLAGBIT_CF | FLAGBIT_ZF | FLAGBIT_SF | FLAGBIT_PF),
        FLAGBIT_CF | FLAGBIT_SF | FLAGBIT_PF)
        << std::hex << flags[0];
    EXPECT_EQ(flags[1], flags[0]) << std::hex << flags[1];
}

// DIV BL with BL = 0 as the third instruction of a block: #DE with the saved
// IP on the DIV, the two instructions before it done.
TEST(TranslateInteger, DivideErrorInsideABlock)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    for (const CoreRunFunction core : {CORENORMAL_Run, dynamic}) {
        core_harness::ResetWithHaltingVectors();
        core_harness::PlaceCode(CODE_SEGMENT, 0, {0x40, 0x41, 0xF6, 0xF3, 0x42, 0xF4});
        reg_eax = 0x0100;
        ASSERT_TRUE(core_harness::RunUntilHalt(core).halted);
        EXPECT_EQ(core_harness::EnteredVector(), int(EXC_DIVIDE));
        EXPECT_EQ(MEM_ReadWord(segment_bases[SEG_SS] + reg_sp), 2) << "IP of the DIV";
        EXPECT_EQ(MEM_ReadWord(segment_bases[SEG_SS] + reg_sp + 2), CODE_SEGMENT);
        EXPECT_EQ(reg_eax, 0x0101u);
        EXPECT_EQ(reg_ecx, 1u);
        EXPECT_EQ(reg_edx, 0u) << "nothing after the DIV ran";
    }
    EXPECT_EQ(dynrec_stats.instructions_translated, 4u) << "the block up to its HLT";
    EXPECT_EQ(dynrec_stats.instructions_interpreted, 1u) << "the vector's HLT";
}

// MOV AX,imm16 whose immediate the guest rewrites: the first rewrite clears
// the block, and the new one reads the immediate when it runs, so later
// rewrites neither clear it nor go unseen.
TEST(TranslateInteger, RewrittenImmediateIsReadWhenTheBlockRuns)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    core_harness::ResetWithHaltingVectors();
    core_harness::PlaceCode(CODE_SEGMENT, 0, {0xB8, 0x34, 0x12, 0xF4});
    const auto run = [&] {
        reg_eip = 0;
        EXPECT_TRUE(core_harness::RunUntilHalt(dynamic).halted);
        return reg_ax;
    };
    EXPECT_EQ(run(), 0x1234);
    MEM_WriteWord(0x10001, 0x1111);
    EXPECT_EQ(run(), 0x1111);
    const uint64_t translated = dynrec_stats.blocks_translated;
    const uint64_t invalidations = dynrec_stats.invalidations;
    for (const uint16_t value : {0x2222, 0x3333}) {
        MEM_WriteWord(0x10001, value);
        EXPECT_EQ(run(), value);
    }
    EXPECT_EQ(dynrec_stats.blocks_translated, translated) << "the block survives";
    EXPECT_EQ(dynrec_stats.invalidations, invalidations);
}

} // namespace
