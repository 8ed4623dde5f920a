// Far JMP, CALL, RETF and task switches against guest descriptor tables and
// TSSs in guest RAM. Stack layouts: Intel SDM vol. 3, 5.8.5 (figure "Stack
// switching during an interprivilege call"); TSS fields and busy/NT/back-link
// rules: vol. 3, 7.3 and 7.4.
#include "machine/cpu/far_transfers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/descriptors.h"
#include "machine/cpu/interrupts.h"
#include "support/pm_fixture.h"

using namespace pm_fixture;

namespace {

// The second-lowest hex digit of each offset is the vector that leads there: 0xD0D0 for 13, 0xD0B0
// for 11, 0xD0A0 for 10 and 0xD0C0 for 12. EIP alone therefore tells which fault arrived.
constexpr uint32_t GP_HANDLER = 0xD0D0;
constexpr uint32_t NP_HANDLER = 0xD0B0;
constexpr uint32_t TS_HANDLER = 0xD0A0;
constexpr uint32_t SS_HANDLER = 0xD0C0;

// #TS, #NP, #SS and #GP handlers at ring 0, so a delivered fault shows as EIP
// plus the error code on top of the ring-0 stack.
void InstallFaultHandlers()
{
    SetIdtEntry(10, Gate(SEL_CODE0, TS_HANDLER, DESCTYPE_INTGATE32, 0));
    SetIdtEntry(11, Gate(SEL_CODE0, NP_HANDLER, DESCTYPE_INTGATE32, 0));
    SetIdtEntry(12, Gate(SEL_CODE0, SS_HANDLER, DESCTYPE_INTGATE32, 0));
    SetIdtEntry(13, Gate(SEL_CODE0, GP_HANDLER, DESCTYPE_INTGATE32, 0));
}

// A fault delivered to one of the handlers above, returning to `eip` (the
// faulting instruction) with `error` on top of the handler's stack.
void ExpectFault(uint32_t handler, uint32_t error, uint32_t eip)
{
    EXPECT_EQ(reg_eip, handler);
    EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {error, eip}));
}

} // namespace

TEST(FarTransfer, RealAndV86TransfersIgnoreTheTables)
{
    for (bool v86 : {false, true}) {
        SCOPED_TRACE(v86 ? "virtual-8086 mode" : "real mode");
        if (v86)
            EnterV86(0x2000, 0x3000, 0x0100);
        else {
            ResetReal();
            segment_values[SEG_CS] = 0x2000;
            segment_values[SEG_SS] = 0x3000;
            segment_bases[SEG_SS] = 0x30000;
            reg_esp = 0x0100;
        }
        // The last argument of CPU_JumpFar and CPU_CallFar is the EIP after the instruction, which
        // a CALL pushes. The 16-bit operand cuts the offset 0x12345 down to 0x2345.
        CPU_JumpFar(false, SEL_CODE0, 0x12345, 0);
        EXPECT_EQ(segment_bases[SEG_CS], uint32_t(SEL_CODE0) << 4);
        EXPECT_EQ(reg_eip, 0x2345u) << "16-bit operand";

        // The CS pushed here is SEL_CODE0, left by the jump above. The three transfers form a
        // chain, and each one relies on the state the previous one left.
        CPU_CallFar(false, 0x5000, 0x0010, 0x0777);
        EXPECT_EQ(StackWords(2), (std::vector<uint32_t> {0x0777, SEL_CODE0}));
        EXPECT_EQ(segment_bases[SEG_CS], 0x50000u);

        CPU_ReturnFar(false, 6);
        EXPECT_EQ(reg_eip, 0x0777u);
        EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);
        // The CALL took SP from 0x100 to 0xFC, the RETF popped two words back to 0x100, and its
        // operand released 6 bytes more.
        EXPECT_EQ(reg_esp, 0x0106u);
    }
}

TEST(FarTransfer, SameLevelCodeSegments)
{
    EnterProtected(0);
    CPU_JumpFar(false, SEL_CODE16, 0x10005, 0);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE16);
    EXPECT_EQ(segment_bases[SEG_CS], 0x40000u);
    EXPECT_FALSE(cpu_state.code_big);
    EXPECT_EQ(reg_eip, 0x0005u);

    // The 32-bit operand size makes this CALL push dwords although the caller sits in a 16-bit
    // code segment. The jump above made that segment current, so it is the CS on the stack.
    CPU_CallFar(true, SEL_CODE0, 0x123456, 0x0009);
    EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {0x0009, SEL_CODE16}));
    EXPECT_TRUE(cpu_state.code_big);
    EXPECT_EQ(reg_eip, 0x123456u);

    CPU_ReturnFar(true, 0);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE16);
    EXPECT_EQ(reg_eip, 0x0009u);
    // ESP is back where EnterProtected put it: 8 bytes pushed by the CALL and 8 popped by the
    // RETF.
    EXPECT_EQ(reg_esp, 0x9000u);
}

TEST(FarTransfer, RefusedTargetsDeliverFaults)
{
    struct Case {
        bool call;
        // For 0xFF the entry at SEL_FREE is still written, with type 0x1F after masking, but the
        // selector used is 0x0803 and the entry is not looked at.
        uint32_t type; // of the descriptor at SEL_FREE; 0xFF: a selector beyond the GDT
        bool present;
        uint32_t handler;
        const char* why;
    };
    const Case cases[] = {
        {true, 0x12, true, GP_HANDLER, "CALL to writable data"},
        {true, 0x10, true, GP_HANDLER, "CALL to read-only data is refused like writable data"},
        {true, 0xFF, true, GP_HANDLER, "CALL beyond the GDT"},
        {true, 0x1B, false, NP_HANDLER, "CALL to a code segment that is not present"},
        {false, 0x1B, false, NP_HANDLER, "JMP to a code segment that is not present"},
        {false, 0x11, true, GP_HANDLER, "JMP to data"},
        {false, 0xFF, true, GP_HANDLER, "JMP beyond the GDT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        InstallFaultHandlers();
        SetGdtEntry(SEL_FREE, Segment(0, 0xFFFF, c.type & 0x1F, 0, true, c.present));
        const uint32_t selector = c.type == 0xFF ? 0x0803 : SEL_FREE;
        // 0x4444 is the transfer instruction and 0x4449 the one after it. Finding 0x4444 on the
        // handler's stack proves that the fault restarts the instruction and that the CALL pushed
        // no return address first.
        reg_eip = 0x4444;
        if (c.call)
            CPU_CallFar(true, selector, 0x100, 0x4449);
        else
            CPU_JumpFar(true, selector, 0x100, 0x4449);
        EXPECT_EQ(reg_eip, c.handler);
        // The error code carries no RPL: selector 0x0803 is reported as 0x0800.
        EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {selector & 0xFFFC, 0x4444}));
    }
}

// The privilege rules of a direct JMP or CALL to a code segment, and of the
// gates they may go through (Intel SDM vol. 2, JMP and CALL; vol. 3, 5.8).
TEST(FarTransfer, PrivilegeChecksOfCodeSegmentsAndGates)
{
    struct Case {
        bool call;
        uint32_t cpl;
        DescriptorEntry target; // at SEL_FREE
        uint32_t rpl;
        // Zero works as the success mark because every handler offset above is non-zero.
        uint32_t handler; // 0: the transfer completes
        uint32_t error;
        const char* why;
    };
    // The error names the descriptor that failed. A refused gate, or a refused direct target,
    // reports SEL_FREE; a gate that passes but leads to a bad segment reports the selector held in
    // the gate.
    const uint32_t free = SEL_FREE;
    // Type 0x1B is non-conforming code and needs DPL equal to CPL with RPL no higher. Type 0x1F
    // adds the conforming bit (4) and needs DPL no higher than CPL, so DPL 0 is reachable from
    // ring 3, which stays at CPL 3.
    const Case cases[] = {
        {false, 3, Segment(0, 0xFFFFF, 0x1B, 0), 3, GP_HANDLER, free,
            "ring 3 may not jump into a DPL 0 segment"},
        {true, 3, Segment(0, 0xFFFFF, 0x1B, 0), 3, GP_HANDLER, free, "nor call one directly"},
        {false, 0, Segment(0, 0xFFFFF, 0x1B, 3), 0, GP_HANDLER, free,
            "nor ring 0 jump out into a DPL 3 segment"},
        {false, 0, Segment(0, 0xFFFFF, 0x1B, 0), 3, GP_HANDLER, free,
            "RPL above CPL for non-conforming code"},
        {false, 3, Segment(0, 0xFFFFF, 0x1B, 3), 0, 0, 0, "RPL below CPL is fine"},
        {false, 3, Segment(0, 0xFFFFF, 0x1F, 0), 3, 0, 0, "conforming DPL 0 code from ring 3"},
        {false, 0, Segment(0, 0xFFFFF, 0x1F, 3), 0, GP_HANDLER, free,
            "conforming code of DPL above CPL"},
        {false, 3, Gate(SEL_CODE3, 0x12345678, DESCTYPE_CALLGATE32, 3), 3, 0, 0,
            "JMP through a call gate at the same level"},
        {false, 3, Gate(SEL_CODE0, 0x1234, DESCTYPE_CALLGATE32, 3), 3, GP_HANDLER, SEL_CODE0,
            "JMP through a call gate never changes the level"},
        {true, 3, Gate(SEL_CODE0, 0x1234, DESCTYPE_CALLGATE32, 0), 3, GP_HANDLER, free,
            "a call gate of DPL below CPL"},
        {true, 0, Gate(SEL_CODE0, 0x1234, DESCTYPE_CALLGATE32, 0), 3, GP_HANDLER, free,
            "a call gate of DPL below the selector's RPL"},
        {true, 0, Gate(SEL_CODE0, 0x1234, DESCTYPE_CALLGATE32, 0, 0, false), 0, NP_HANDLER, free,
            "a call gate that is not present"},
        {true, 0, Gate(SEL_CODE3, 0x1234, DESCTYPE_CALLGATE32, 0), 0, GP_HANDLER, SEL_CODE0 | 0x18,
            "a call gate to code of DPL above CPL"},
        {true, 0, Gate(0, 0x1234, DESCTYPE_CALLGATE32, 0), 0, GP_HANDLER, 0,
            "a call gate with a null selector"},
        {true, 0, Gate(SEL_DATA0, 0x1234, DESCTYPE_CALLGATE32, 0), 0, GP_HANDLER, SEL_DATA0,
            "a call gate to data"},
        {true, 0, Gate(SEL_ABSENT, 0x1234, DESCTYPE_CALLGATE16, 0), 0, GP_HANDLER, SEL_ABSENT,
            "a 16-bit call gate to data"},
        {false, 0, Gate(SEL_TSS_B, 0, DESCTYPE_TASKGATE, 3), 3, 0, 0, "JMP through a task gate"},
        {false, 3, Gate(SEL_TSS_B, 0, DESCTYPE_TASKGATE, 0), 3, GP_HANDLER, free,
            "a task gate of DPL below CPL"},
        {false, 3, Segment(TSS_B_BASE, TSS_LIMIT, DESCTYPE_TSS32_FREE, 0), 3, GP_HANDLER, free,
            "a TSS of DPL below CPL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(c.cpl);
        InstallFaultHandlers();
        SetGdtEntry(SEL_FREE, c.target);
        // Written for every row, though just the task gate row that completes enters it. CS and SS
        // are both ring-0 selectors, so the new task starts at CPL 0 with a matching stack.
        TssState task;
        task.eip = 0x7000;
        task.segments[SEG_CS] = SEL_CODE0;
        task.segments[SEG_SS] = SEL_DATA0;
        WriteTss(TSS_B_BASE, task);
        reg_eip = 0x4444;
        // Every row that completes is a JMP, and a JMP pushes nothing, so ESP has to be the same
        // afterwards unless a whole task was loaded.
        const uint32_t esp = reg_esp;
        if (c.call)
            CPU_CallFar(true, SEL_FREE | c.rpl, 0x100, 0x4449);
        else
            CPU_JumpFar(true, SEL_FREE | c.rpl, 0x100, 0x4449);
        if (c.handler) {
            // All handlers run at ring 0, so a fault raised at CPL 3 switches to the ring-0 stack
            // before the frame checked next is pushed.
            EXPECT_EQ(cpu_state.cpl, 0u);
            ExpectFault(c.handler, c.error, 0x4444);
            continue;
        }
        EXPECT_NE(reg_eip, 0x4444u);
        // A task switch takes EIP, ESP and the segments from the new TSS, so the checks below,
        // which compare with the old context, do not apply to it.
        if (c.target.Type() == DESCTYPE_TASKGATE) {
            EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_B);
            EXPECT_EQ(reg_eip, 0x7000u);
            continue;
        }
        EXPECT_EQ(reg_esp, esp);
        EXPECT_EQ(segment_values[SEG_CS] & 3, c.cpl) << "RPL replaced by CPL";
        EXPECT_EQ(cpu_state.cpl, c.cpl);
        // The gate supplies the offset and the 0x100 in the instruction is ignored. For a direct
        // jump that 0x100 is the target.
        EXPECT_EQ(reg_eip, c.target.Type() == DESCTYPE_CALLGATE32 ? 0x12345678u : 0x100u);
    }
}

// A 16-bit (286) gate holds only the low word of the offset: its high word is
// not part of the target, whatever the operand size of the CALL (Intel SDM
// vol. 2, CALL: "tempEIP AND FFFFH" for a 16-bit gate).
TEST(CallGate, SixteenBitGateUsesTheLowWordOfItsOffset)
{
    // Both operand sizes must give the same result: the gate's type decides the width of the
    // offset and of the pushes, not the CALL's prefix.
    for (const bool operand_32 : {false, true}) {
        SCOPED_TRACE(operand_32 ? "32-bit operand" : "16-bit operand");
        EnterProtected(0);
        // The high word 0xABCD is there to be noticed: an offset built from the whole dword would
        // show as EIP 0xABCD1234 instead of 0x1234.
        SetGdtEntry(SEL_FREE, Gate(SEL_CODE0, 0xABCD1234, DESCTYPE_CALLGATE16, 0));
        CPU_CallFar(operand_32, SEL_FREE, 0, 0x0042);
        EXPECT_EQ(reg_eip, 0x1234u);
        // Return CS and IP take two words, 4 bytes, through the 16-bit gate and two dwords, 8
        // bytes, through the 32-bit one below.
        EXPECT_EQ(reg_esp, 0x9000u - 4) << "a 16-bit gate pushes words";
        EnterProtected(0);
        SetGdtEntry(SEL_FREE, Gate(SEL_CODE0, 0xABCD1234, DESCTYPE_CALLGATE32, 0));
        CPU_CallFar(operand_32, SEL_FREE, 0, 0x0042);
        EXPECT_EQ(reg_eip, 0xABCD1234u) << "a 32-bit gate holds all 32 bits";
        EXPECT_EQ(reg_esp, 0x9000u - 8);
    }
}

// The stack a call gate to an inner level switches to, from the TSS (Intel
// SDM vol. 2, CALL "MORE-PRIVILEGE"): refused with #TS(SS) or #SS(SS) before
// anything changes. The gate leads from ring 3 to ring 1; the faults go to
// ring 0.
TEST(CallGate, InnerStackChecks)
{
    // Three neighbouring GDT slots, 8 bytes apart, so the low three bits stay clear and an RPL can
    // be ORed in. The two slots after SEL_FREE must not hold anything this test needs.
    constexpr uint16_t ABSENT1 = SEL_FREE;    // writable data, DPL 1, not present
    constexpr uint16_t GATE = SEL_FREE + 8;   // call gate, DPL 3, to CODE1
    constexpr uint16_t CODE1 = SEL_FREE + 16; // code, DPL 1
    struct Case {
        uint16_t ss;
        // The last row sets 0x10. In a 32-bit TSS, ESP1 sits at offset 12 and SS1 at 16 and 17, so
        // the selector's second byte lies beyond that limit. The error then names the TSS, not the
        // stack selector stored in it.
        uint32_t tss_limit;
        uint32_t handler;
        uint32_t error;
        const char* why;
    };
    const Case cases[] = {
        {0, TSS_LIMIT, TS_HANDLER, 0, "a null stack selector"},
        {SEL_DATA3, TSS_LIMIT, TS_HANDLER, SEL_DATA3 & 0xFFFC, "a stack selector of RPL 3"},
        {SEL_DATA0 | 1, TSS_LIMIT, TS_HANDLER, SEL_DATA0, "a stack of DPL 0"},
        {CODE1 | 1, TSS_LIMIT, TS_HANDLER, CODE1, "code as a stack"},
        {ABSENT1 | 1, TSS_LIMIT, SS_HANDLER, ABSENT1, "a stack that is not present"},
        {SEL_DATA3, 0x10, TS_HANDLER, SEL_TSS_A, "a TSS too short for the level-1 stack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(3);
        InstallFaultHandlers();
        // The level is right and the type is writable data, so with RPL 1 the stack passes the #TS
        // checks and fails on the present bit, which gives #SS.
        SetGdtEntry(ABSENT1, Segment(0, 0xFFFF, 0x13, 1, true, false));
        SetGdtEntry(GATE, Gate(CODE1, 0x1000, DESCTYPE_CALLGATE32, 3));
        SetGdtEntry(CODE1, Segment(0, 0xFFFFF, 0x1B, 1, true, true, true));
        SetInnerStack(TSS_A_BASE, 1, c.ss, 0x6000);
        // Changes the limit held in the task register, not the descriptor in the GDT: the stack
        // lookup uses the loaded copy. It must follow EnterProtected, which loads TSS A.
        cpu_task_register.limit = c.tss_limit;
        reg_eip = 0x3333;
        reg_esp = 0x7000;
        CPU_CallFar(true, GATE | 3, 0, 0x3338);
        ExpectFault(c.handler, c.error, 0x3333);
        // Going from ring 3 to ring 0 the frame is error, EIP, CS, EFLAGS, ESP, SS, so index 4 is
        // the caller's ESP. Had the inner stack been adopted first, 0x6000 or a value below it
        // would appear here.
        EXPECT_EQ(StackDwords(5)[4], 0x7000u) << "the caller's ESP, unchanged";
    }
}

TEST(CallGate, InnerLevelCopiesParametersAndRetfReleasesBothStacks)
{
    EnterProtected(3);
    // The last argument is the parameter count. For a 32-bit gate it counts dwords, so 2 means 8
    // bytes copied from the caller's stack.
    SetGdtEntry(SEL_FREE, Gate(SEL_CODE0, 0x00ABCDEF, DESCTYPE_CALLGATE32, 3, 2));
    reg_esp = 0x7000;
    WriteDword(0x7000, 0x11111111); // first parameter (lowest address)
    WriteDword(0x7004, 0x22222222);
    CPU_CallFar(true, SEL_FREE | 3, 0 /* ignored: the gate names the offset */, 0x3456);

    EXPECT_EQ(cpu_state.cpl, 0u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);
    EXPECT_EQ(reg_eip, 0x00ABCDEFu);
    EXPECT_EQ(segment_values[SEG_SS], SEL_DATA0);
    // Six dwords are pushed from the ring-0 ESP of 0x8000: old SS, old ESP, two parameters, old CS
    // and return EIP, 24 bytes in all.
    EXPECT_EQ(reg_esp, 0x8000u - 24);
    EXPECT_EQ(StackDwords(6),
        (std::vector<uint32_t> {0x3456, SEL_CODE3, 0x11111111, 0x22222222, 0x7000, SEL_DATA3}));

    // Plants a segment that ring 3 may not use, so the return has something to null.
    segment_values[SEG_DS] = SEL_DATA0;
    // The operand counts on both stacks. ESP goes from 0x7FE8 past EIP and CS to 0x7FF0, then over
    // the parameters to 0x7FF8, where the saved ESP 0x7000 and SS are popped; adding 8 again gives
    // 0x7008.
    CPU_ReturnFar(true, 8);
    EXPECT_EQ(cpu_state.cpl, 3u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE3);
    EXPECT_EQ(reg_eip, 0x3456u);
    EXPECT_EQ(segment_values[SEG_SS], SEL_DATA3);
    EXPECT_EQ(reg_esp, 0x7008u) << "parameters released on the outer stack too";
    EXPECT_EQ(segment_values[SEG_DS], 0) << "ring-0 data is not left to ring 3";
}

TEST(CallGate, SameLevelAnd16BitGate)
{
    EnterProtected(0);
    SetGdtEntry(SEL_FREE, Gate(SEL_CODE16, 0x1234, DESCTYPE_CALLGATE16, 0));
    CPU_CallFar(false, SEL_FREE, 0, 0x0042);
    // Caller and target are both ring 0, so there is no stack switch and no parameter copy, just
    // two words pushed on the current stack.
    EXPECT_EQ(reg_esp, 0x9000u - 4);
    EXPECT_EQ(StackWords(2), (std::vector<uint32_t> {0x0042, SEL_CODE0}));
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE16);
    EXPECT_EQ(segment_bases[SEG_CS], 0x40000u);
    EXPECT_EQ(reg_eip, 0x1234u);
}

TEST(FarReturn, ToAMorePrivilegedLevelIsRefused)
{
    EnterProtected(3);
    InstallFaultHandlers();
    // A hand-made return frame at the ESP that EnterProtected sets: EIP, then a CS whose RPL 0 is
    // below the current CPL 3. A far return may go outward or stay level, never inward.
    WriteDword(0x9000, 0x1000);
    WriteDword(0x9004, SEL_CODE0);
    reg_eip = 0x2222;
    CPU_ReturnFar(true, 0);
    EXPECT_EQ(reg_eip, GP_HANDLER);
    EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {SEL_CODE0, 0x2222}));
}

// Far RET checks the code segment and, to an outer level, the stack segment
// it returns to (Intel SDM vol. 2, RET), all before the stack pointer moves.
TEST(FarReturn, RefusedReturnsChangeNothing)
{
    struct Case {
        uint32_t cs, ss;
        uint32_t handler;
        uint32_t error;
        const char* why;
    };
    // Rows run in the order of the checks. SS matters once CS has passed and its RPL asks for an
    // outer level, so the first five leave it 0. In the null stack row the error is 0 because that
    // is the selector's own value.
    const Case cases[] = {
        {0, 0, GP_HANDLER, 0, "a null code selector"},
        {SEL_DATA3, 0, GP_HANDLER, SEL_DATA3 & 0xFFFC, "data as code"},
        {0x0F03, 0, GP_HANDLER, 0x0F00, "a code selector beyond the GDT"},
        {SEL_CODE0 | 3, 0, GP_HANDLER, SEL_CODE0, "DPL 0 code with RPL 3"},
        {SEL_FREE | 3, 0, NP_HANDLER, SEL_FREE, "code that is not present"},
        {SEL_CODE3, 0, GP_HANDLER, 0, "to ring 3 with a null stack selector"},
        {SEL_CODE3, SEL_DATA0, GP_HANDLER, SEL_DATA0, "to ring 3 on a ring-0 stack"},
        {SEL_CODE3, SEL_CODE3, GP_HANDLER, SEL_CODE3 & 0xFFFC, "to ring 3 on a code segment"},
        {SEL_CODE3, SEL_ABSENT | 3, SS_HANDLER, SEL_ABSENT, "to ring 3 on a stack not present"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        InstallFaultHandlers();
        // DPL 3 agrees with the RPL 3 in its row, so type and privilege pass and the present bit
        // decides.
        SetGdtEntry(SEL_FREE, Segment(0, 0xFFFFF, 0x1B, 3, true, false));
        reg_esp = 0x9000;
        // The full outer-level frame of EIP, CS, ESP and SS, written for every row even when the
        // return is refused at CS.
        WriteDword(0x9000, 0x1000);
        WriteDword(0x9004, c.cs);
        WriteDword(0x9008, 0x7000);
        WriteDword(0x900C, c.ss);
        reg_eip = 0x2222;
        CPU_ReturnFar(true, 0);
        EXPECT_EQ(reg_eip, c.handler);
        EXPECT_EQ(cpu_state.cpl, 0u);
        // The fault stays at ring 0 and pushes EFLAGS, CS, EIP and the error, 16 bytes. A return
        // that had already popped EIP and CS would end 8 bytes higher.
        EXPECT_EQ(reg_esp, 0x9000u - 16) << "the ESP of the RET, then the fault's frame";
        EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {c.error, 0x2222}));
    }
}

namespace {

// Task B: a ring-3 task with its own registers.
TssState RingThreeTask()
{
    TssState s;
    s.eip = 0x7000;
    // Bit 1 of EFLAGS is reserved and reads as 1, hence the `| 2` here and in the expected flags
    // further down.
    s.eflags = FLAGBIT_IF | FLAGBIT_CF | 2;
    // Registers of this task start with 0xB and those of the outgoing task with 0xA, so a value
    // shows which task it came from; the low digit is the register number.
    for (uint32_t i = 0; i < 8; ++i)
        s.gpr[i] = 0xB0000000 + i;
    s.segments[SEG_CS] = SEL_CODE3;
    s.segments[SEG_SS] = SEL_DATA3;
    s.segments[SEG_DS] = SEL_DATA3;
    s.ldt = SEL_LDT;
    return s;
}

// Overwrites ESP too, with 0xA0000004, so the old stack cannot be used afterwards. The switches
// that follow do not need it, because they save state in the TSS and push nothing on that stack.
void SetOutgoingRegisters()
{
    for (uint32_t i = 0; i < 8; ++i)
        guest_registers.gpr[i].dword = 0xA0000000 + i;
    SetFlags(FLAGBIT_DF);
}

// Bit 1 of the type is the busy bit for both TSS sizes: 9 becomes 11 for a 32-bit TSS and 1
// becomes 3 for a 16-bit one. The descriptor is read from the GDT afresh.
bool Busy(uint16_t selector)
{
    return (GdtEntry(selector).Type() & 2) != 0;
}

} // namespace

TEST(TaskSwitch, JumpMovesTheBusyBit)
{
    EnterProtected(0);
    WriteTss(TSS_B_BASE, RingThreeTask());
    SetOutgoingRegisters();
    CPU_JumpFar(true, SEL_TSS_B, 0, 0x4005);

    EXPECT_FALSE(Busy(SEL_TSS_A));
    EXPECT_TRUE(Busy(SEL_TSS_B));
    EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_B);
    EXPECT_EQ(Flags(), FLAGBIT_IF | FLAGBIT_CF | 2) << "NT stays clear after a JMP";
    EXPECT_EQ(reg_eip, 0x7000u);
    EXPECT_EQ(reg_eax, 0xB0000000u);
    EXPECT_EQ(reg_edi, 0xB0000007u);
    EXPECT_EQ(cpu_state.cpl, 3u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE3);
    EXPECT_EQ(segment_values[SEG_SS], SEL_DATA3);
    // RingThreeTask leaves ES at 0, so the null selector has to be loaded from the TSS in place of
    // the old task's ES.
    EXPECT_EQ(segment_values[SEG_ES], 0);
    EXPECT_EQ(CPU_ReadLdtSelector(), SEL_LDT);

    // What the old task left in its TSS.
    EXPECT_EQ(ReadDword(TSS_A_BASE + 32), 0x4005u);
    EXPECT_EQ(ReadDword(TSS_A_BASE + 36), FLAGBIT_DF | 2);
    EXPECT_EQ(ReadDword(TSS_A_BASE + 40), 0xA0000000u);
    EXPECT_EQ(ReadDword(TSS_A_BASE + 72 + 4 * SEG_CS), SEL_CODE0);
}

TEST(TaskSwitch, CallNestsAndIretReturnsThroughTheBackLink)
{
    EnterProtected(0);
    WriteTss(TSS_B_BASE, RingThreeTask());
    SetOutgoingRegisters();
    CPU_CallFar(true, SEL_TSS_B, 0, 0x4005);

    EXPECT_TRUE(Busy(SEL_TSS_A)) << "the caller stays busy";
    EXPECT_TRUE(Busy(SEL_TSS_B));
    // The link is the first field of the new TSS. With NT set in the new task's flags, it is what
    // the IRET below follows instead of popping a frame from the stack.
    EXPECT_EQ(ReadDword(TSS_B_BASE), SEL_TSS_A) << "back link";
    EXPECT_EQ(Flags() & FLAGBIT_NT, FLAGBIT_NT);

    // The second argument is the EIP after the IRET. It is saved in task B's TSS, so B would
    // continue from 0x7010 if it were entered again.
    CPU_ReturnFromInterrupt(true, 0x7010);
    EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_A);
    EXPECT_FALSE(Busy(SEL_TSS_B)) << "the task left by IRET is free again";
    EXPECT_TRUE(Busy(SEL_TSS_A));
    EXPECT_EQ(ReadDword(TSS_B_BASE + 36) & FLAGBIT_NT, 0u) << "saved without NT";
    EXPECT_EQ(ReadDword(TSS_B_BASE + 32), 0x7010u);
    EXPECT_EQ(reg_eip, 0x4005u);
    EXPECT_EQ(reg_eax, 0xA0000000u);
    EXPECT_EQ(Flags(), FLAGBIT_DF | 2);
    // A string-step direction kept apart from the flags. It must be brought in line with the DF
    // restored from the TSS, since task B ran with DF clear.
    EXPECT_EQ(cpu_state.direction, -1);
    EXPECT_EQ(cpu_state.cpl, 0u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);
}

TEST(TaskSwitch, IntoAVirtual8086Task)
{
    EnterProtected(0);
    TssState v86;
    v86.eip = 0x0100;
    // With VM set in the new EFLAGS, the segment fields of the TSS are paragraph numbers, not
    // selectors, so these values need no descriptors: 0x1000 gives base 0x10000.
    v86.eflags = FLAGBIT_VM | FLAGBIT_IF | 2;
    const uint16_t values[6] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000};
    for (int i = 0; i < 6; ++i)
        v86.segments[i] = values[i];
    WriteTss(TSS_B_BASE, v86);
    CPU_JumpFar(true, SEL_TSS_B, 0, 0);

    EXPECT_EQ(cpu_state.cpl, 3u);
    EXPECT_EQ(Flags() & FLAGBIT_VM, FLAGBIT_VM);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segment_values[i], values[i]);
        EXPECT_EQ(segment_bases[i], uint32_t(values[i]) << 4);
    }
    // EnterProtected(0) started with a 32-bit stack and V86 mode has 16-bit defaults, so the
    // switch must reset these attributes and not carry them over.
    EXPECT_FALSE(cpu_state.code_big);
    EXPECT_FALSE(cpu_state.stack_big);
}

TEST(TaskSwitch, RefusedTargetsRaiseTheirFaults)
{
    struct Case {
        uint32_t type;
        bool present;
        uint32_t limit;
        // The kind is passed to CPU_PerformTaskSwitch directly, so the IRET rows need neither NT
        // nor a back link in the current TSS.
        TaskSwitchKind kind;
        uint32_t handler;
        const char* why;
    };
    // IRET turns the busy test round, since the task it returns to must be busy, and reports a bad
    // type as #TS where JMP and CALL raise #GP. The limits are one short of the minimum: 0x67 for
    // 104 bytes and 0x2B for 44.
    const Case cases[] = {
        {DESCTYPE_TSS32_BUSY, true, TSS_LIMIT, TASKSWITCH_JMP, GP_HANDLER, "JMP to a busy TSS"},
        {DESCTYPE_TSS32_FREE, true, TSS_LIMIT, TASKSWITCH_IRET, TS_HANDLER,
            "IRET to a TSS that is not busy"},
        {0x13, true, TSS_LIMIT, TASKSWITCH_CALL, GP_HANDLER, "CALL to data as a task"},
        {0x13, true, TSS_LIMIT, TASKSWITCH_IRET, TS_HANDLER, "IRET to data as a task"},
        {DESCTYPE_TSS32_FREE, false, TSS_LIMIT, TASKSWITCH_JMP, NP_HANDLER,
            "a TSS that is not present"},
        {DESCTYPE_TSS32_FREE, true, 0x66, TASKSWITCH_JMP, TS_HANDLER,
            "a 32-bit TSS below 104 bytes"},
        {DESCTYPE_TSS16_FREE, true, 0x2A, TASKSWITCH_CALL, TS_HANDLER,
            "a 16-bit TSS below 44 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        InstallFaultHandlers();
        SetGdtEntry(SEL_TSS_B, Segment(TSS_B_BASE, c.limit, c.type, 0, false, c.present));
        reg_eip = 0x5555;
        CPU_PerformTaskSwitch(SEL_TSS_B, c.kind, 0x5557);
        // The saved EIP is 0x5555, not the 0x5557 passed as the next instruction: the target is
        // checked before anything of the old task is saved.
        ExpectFault(c.handler, SEL_TSS_B, 0x5555);
        EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_A) << "no switch";
        EXPECT_TRUE(Busy(SEL_TSS_A));
    }
    // A null back link names the GDT's null entry: no TSS.
    EnterProtected(0);
    InstallFaultHandlers();
    reg_eip = 0x5555;
    CPU_PerformTaskSwitch(0, TASKSWITCH_IRET, 0);
    ExpectFault(TS_HANDLER, 0, 0x5555);
}

// The code segment of the new task is checked once the switch has happened:
// its fault is delivered in the new task (Intel SDM vol. 3, 7.3 and table 7-1).
TEST(TaskSwitch, IncomingCodeSegmentFaultsInTheNewTask)
{
    struct Case {
        uint16_t cs;
        uint32_t handler;
        const char* why;
    };
    const Case cases[] = {
        {SEL_DATA0, TS_HANDLER, "data as code"},
        {SEL_CODE3 & 0xFFFC, TS_HANDLER, "DPL 3 code with RPL 0"},
        {0x0F00, TS_HANDLER, "beyond the GDT"},
        {SEL_FREE, NP_HANDLER, "code that is not present"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        InstallFaultHandlers();
        // Code with DPL 0 to match the RPL 0 of its selector, so the missing present bit is the
        // single reason for the fault.
        SetGdtEntry(SEL_FREE, Segment(0, 0xFFFFF, 0x1B, 0, true, false));
        TssState task;
        task.eip = 0x7000;
        task.gpr[REG_ESP] = 0x6000;
        task.segments[SEG_CS] = c.cs;
        task.segments[SEG_SS] = SEL_DATA0;
        WriteTss(TSS_B_BASE, task);
        reg_eip = 0x5555;
        // False means the new task did not start cleanly, not that the old one is still running:
        // the checks below find the task register and the old TSS already updated.
        EXPECT_FALSE(CPU_PerformTaskSwitch(SEL_TSS_B, TASKSWITCH_JMP, 0x5557));
        EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_B) << "the switch has happened";
        EXPECT_EQ(ReadDword(TSS_A_BASE + 32), 0x5557u) << "the old task was saved";
        EXPECT_EQ(reg_eip, c.handler);
        // Every CS in the table has RPL 0, so the fault stays at that level and pushes 16 bytes on
        // the stack from the new TSS. SS and ESP must therefore be loaded before the code
        // segment's fault is delivered.
        EXPECT_EQ(reg_esp, 0x6000u - 16) << "on the new task's stack";
        // The frame holds the new task's first EIP and the refused CS value itself, which is also
        // the error code because its low bits are clear.
        EXPECT_EQ(StackDwords(3), (std::vector<uint32_t> {c.cs, 0x7000u, c.cs}));
    }
}

// A 286 TSS on either side of a switch: words at the 80286 offsets, no CR3, no
// FS and GS (Intel SDM vol. 3, 7.6).
TEST(TaskSwitch, SixteenBitTasks)
{
    EnterProtected(0);
    // Limit 0x2B is the smallest a 16-bit TSS may have, 44 bytes, which ends with the LDT word at
    // offset 42.
    SetGdtEntry(SEL_FREE, Segment(0x30000, 0x2B, DESCTYPE_TSS16_FREE, 0, false));
    WriteWord(0x30000 + 14, 0x0123);         // IP
    WriteWord(0x30000 + 16, FLAGBIT_CF | 2); // FLAGS
    for (uint32_t i = 0; i < 8; ++i)
        WriteWord(0x30000 + 18 + 2 * i, uint16_t(0x1110 + i));
    // SP is register 4, at 18 + 2 * 4 = 26, so this replaces the 0x1114 written by the loop. The
    // segments below follow in the order ES, CS, SS, DS.
    WriteWord(0x30000 + 26, 0x5000); // SP
    const uint16_t segments[4] = {SEL_DATA16, SEL_CODE16, SEL_DATA0, SEL_DATA16};
    for (uint32_t i = 0; i < 4; ++i)
        WriteWord(0x30000 + 34 + 2 * i, segments[i]);
    WriteWord(0x30000 + 42, 0); // no LDT
    // Fills the upper halves with 0xA000, which a 16-bit TSS has no room to change: EAX becomes
    // 0xA000 joined with the word 0x1110.
    SetOutgoingRegisters();
    segment_values[SEG_FS] = SEL_DATA0;
    EXPECT_TRUE(CPU_PerformTaskSwitch(SEL_FREE, TASKSWITCH_CALL, 0x4005));

    EXPECT_EQ(CPU_ReadTaskRegister(), SEL_FREE);
    EXPECT_TRUE(Busy(SEL_FREE));
    EXPECT_EQ(ReadWord(0x30000), SEL_TSS_A) << "back link";
    EXPECT_EQ(reg_eip, 0x0123u);
    EXPECT_EQ(Flags(), FLAGBIT_CF | FLAGBIT_NT | 2);
    EXPECT_EQ(reg_eax, 0xA0001110u) << "the upper halves keep their values";
    EXPECT_EQ(reg_esp, 0xA0005000u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE16);
    EXPECT_EQ(segment_bases[SEG_CS], 0x40000u);
    EXPECT_EQ(segment_values[SEG_DS], SEL_DATA16);
    EXPECT_EQ(segment_values[SEG_FS], SEL_DATA0) << "a 286 task has no FS";

    // Back through IRET: the 16-bit TSS takes the words of the task it leaves.
    reg_eax = 0xFFFF7777;
    CPU_ReturnFromInterrupt(false, 0x0130);
    EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_A);
    EXPECT_FALSE(Busy(SEL_FREE));
    EXPECT_EQ(ReadWord(0x30000 + 14), 0x0130);
    EXPECT_EQ(ReadWord(0x30000 + 18), 0x7777);
    EXPECT_EQ(ReadWord(0x30000 + 16) & FLAGBIT_NT, 0) << "saved without NT";
    EXPECT_EQ(reg_eip, 0x4005u);
    EXPECT_EQ(reg_eax, 0xA0000000u);
}
