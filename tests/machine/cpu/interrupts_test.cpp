// Interrupt and exception delivery and IRET, through guest tables written into
// guest RAM. Frame layouts: Intel SDM vol. 3, 6.12.1 (figure "Stack usage on
// transfers to interrupt and exception-handling routines") and 20.3.1.1 for
// virtual-8086 mode.
#include "machine/cpu/interrupts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/descriptors.h"
#include "machine/cpu/far_transfers.h"
#include "support/pm_fixture.h"

using namespace pm_fixture;

namespace {

// Handlers live at 0xD000 + vector * 16 in the flat ring-0 code segment.
uint32_t HandlerOf(uint32_t vector)
{
    // The 16-byte spacing gives each vector its own entry point (13 is at 0xD0D0, 0x20 at 0xD200),
    // so the tests can tell from EIP alone which vector was taken. Even vector 0xFF, at 0xDFF0,
    // fits in a word, so 16-bit gates can reach these handlers too.
    return 0xD000 + vector * 16;
}

// The default DPL of 0 lets hardware events and exceptions through from ring 3 but refuses INT n
// there, so a test that wants a software interrupt from an outer ring to succeed must pass DPL 3.
void InstallGate(uint32_t vector, uint32_t type, uint32_t dpl = 0, uint16_t selector = SEL_CODE0)
{
    SetIdtEntry(vector, Gate(selector, HandlerOf(vector), type, dpl));
}

} // namespace

// In real mode a vector is a 4-byte far pointer at IDT base + vector * 4, offset word first, and
// the frame is three words.
TEST(RealModeInterrupt, PushesFlagsCsIpAndEntersVector)
{
    struct Case {
        uint32_t idt_base;
        uint32_t vector;
        const char* why;
    };
    const Case cases[] = {
        {0x0000, 0x21, "vector table at 0, entry at 0x84"},
        {0x1000, 0x00, "after LIDT the table moves with the IDT base"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ResetReal();
        // The limit 0x3FF covers all 256 vectors of 4 bytes, so the limit check cannot interfere
        // with either case.
        CPU_LoadIdtRegister(0x3FF, c.idt_base);
        WriteWord(c.idt_base + c.vector * 4, 0x1234);
        WriteWord(c.idt_base + c.vector * 4 + 2, 0xABCD);
        segment_values[SEG_CS] = 0x0700;
        segment_bases[SEG_CS] = 0x7000;
        segment_values[SEG_SS] = 0x0900;
        segment_bases[SEG_SS] = 0x9000;
        reg_esp = 0x12340100; // the high half of ESP is not touched by a 16-bit stack
        SetFlags(FLAGBIT_IF | FLAGBIT_TF | FLAGBIT_CF);

        // 0x0456 is the return address the caller supplies. It is what the frame must hold; the
        // test never sets reg_eip itself.
        CPU_EnterInterrupt(c.vector, INTKIND_SOFTWARE, 0x0456);

        // Three words take 6 bytes off SP: 0x0100 - 6 = 0x00FA, with the high half 0x1234 kept.
        EXPECT_EQ(reg_esp, 0x123400FAu);
        // 0x0303 is IF (0x200), TF (0x100), CF (1) and the fixed bit 1 (2). The flags are pushed
        // before IF and TF are cleared; the other order would lose both bits for the interrupted
        // program.
        EXPECT_EQ(StackWords(3), (std::vector<uint32_t> {0x0456, 0x0700, 0x0303}));
        EXPECT_EQ(segment_values[SEG_CS], 0xABCD);
        EXPECT_EQ(segment_bases[SEG_CS], 0xABCD0u);
        EXPECT_EQ(reg_eip, 0x1234u);
        EXPECT_EQ(Flags() & (FLAGBIT_IF | FLAGBIT_TF), 0u);
        EXPECT_EQ(Flags() & FLAGBIT_CF, FLAGBIT_CF);
    }
}

// A 16-bit IRET pops IP, CS and FLAGS, and the test compares the whole flags register afterwards,
// so stray high bits show up as well.
TEST(RealModeInterrupt, IretRestoresAndClearsAcOnThe486)
{
    ResetReal();
    segment_values[SEG_SS] = 0x0900;
    segment_bases[SEG_SS] = 0x9000;
    reg_esp = 0x100;
    WriteWord(0x9100, 0x2222); // IP
    WriteWord(0x9102, 0x3333); // CS
    // This image has bit 1 clear and DF (0x400) set. Bit 1 is fixed at 1, so the flags must read
    // back as 0x0ED7, and DF must also reach cpu_state.direction, which is kept apart from the
    // flags, as -1.
    WriteWord(0x9104, 0x0ED5); // FLAGS
    // AC is bit 18, outside the popped word. An IRET that merely replaced the low 16 bits would
    // leave it set and fail the exact comparison below.
    SetFlags(FLAGBIT_AC);
    CPU_ReturnFromInterrupt(false, 0);
    EXPECT_EQ(reg_eip, 0x2222u);
    EXPECT_EQ(segment_bases[SEG_CS], 0x33330u);
    EXPECT_EQ(reg_esp, 0x106u);
    EXPECT_EQ(Flags(), 0x0ED7u);
    EXPECT_EQ(cpu_state.direction, -1);
}

// Ring 0 to ring 0: no stack switch, so the frame goes on the current stack and holds no ESP or
// SS.
TEST(ProtectedInterrupt, SameLevelGateFrames)
{
    struct Case {
        uint32_t vector;
        uint32_t gate_type;
        std::vector<uint32_t> frame; // from the stack top
        bool interrupts_stay_on;
        const char* why;
    };
    // The image expected in the frame: the three flags set below plus bit 1, which is always set.
    // All four lie in the low word, so the 16-bit gate loses none of them.
    const uint32_t flags = FLAGBIT_IF | FLAGBIT_TF | FLAGBIT_NT | 2;
    const Case cases[] = {
        {13, DESCTYPE_INTGATE32, {0x1C, 0x4000, SEL_CODE0, flags}, false,
            "#GP through a 32-bit interrupt gate: error EIP CS EFLAGS, IF cleared"},
        {13, DESCTYPE_TRAPGATE32, {0x1C, 0x4000, SEL_CODE0, flags}, true,
            "#GP through a trap gate keeps IF"},
        {6, DESCTYPE_INTGATE32, {0x4000, SEL_CODE0, flags}, false, "#UD has no error code"},
        {13, DESCTYPE_INTGATE16, {0x1C, 0x4000, SEL_CODE0, flags & 0xFFFF}, false,
            "a 16-bit gate pushes words"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        InstallGate(c.vector, c.gate_type);
        SetFlags(FLAGBIT_IF | FLAGBIT_TF | FLAGBIT_NT);
        reg_eip = 0x4000;
        // The same error code is passed for every vector; the #UD case checks that it is dropped
        // for an exception that has none.
        CPU_RaiseException(c.vector, 0x1C);

        const bool words = c.gate_type == DESCTYPE_INTGATE16;
        // The stack starts at 0x9000. Four dwords bring ESP to 0x8FF0, the three of #UD to 0x8FF4
        // and the four words of the 16-bit gate to 0x8FF8.
        const uint32_t size = uint32_t(c.frame.size()) * (words ? 2 : 4);
        EXPECT_EQ(reg_esp, 0x9000 - size);
        EXPECT_EQ(
            words ? StackWords(uint32_t(c.frame.size())) : StackDwords(uint32_t(c.frame.size())),
            c.frame);
        EXPECT_EQ(reg_eip, HandlerOf(c.vector));
        EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);
        // IF is where interrupt and trap gates differ; TF and NT are cleared by both kinds, after
        // the old values have gone into the frame.
        EXPECT_EQ(Flags() & FLAGBIT_IF, c.interrupts_stay_on ? FLAGBIT_IF : 0u);
        EXPECT_EQ(Flags() & (FLAGBIT_TF | FLAGBIT_NT), 0u);
    }
}

// From ring 3 to a ring-0 handler the processor loads SS:ESP from the TSS and pushes the old pair
// on the new stack, above EFLAGS, CS and EIP.
TEST(ProtectedInterrupt, InnerLevelSwitchUsesTheTssStack)
{
    EnterProtected(3);
    InstallGate(0x20, DESCTYPE_INTGATE32, 0);
    SetFlags(FLAGBIT_IF);
    reg_esp = 0x7777;
    // Kind 0 is a hardware interrupt, so the gate's DPL of 0 does not stop it at ring 3.
    CPU_EnterInterrupt(0x20, 0, 0x1234);

    EXPECT_EQ(cpu_state.cpl, 0u);
    EXPECT_EQ(segment_values[SEG_SS], SEL_DATA0);
    // The TSS gives 0x8000 as the ring-0 ESP. Five dwords, 20 bytes, leave it at 0x7FEC.
    EXPECT_EQ(reg_esp, 0x8000u - 20);
    EXPECT_EQ(StackDwords(5),
        (std::vector<uint32_t> {0x1234, SEL_CODE3, FLAGBIT_IF | 2, 0x7777, SEL_DATA3}));
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);
    EXPECT_EQ(reg_eip, HandlerOf(0x20));

    // IRETD returns to ring 3 and its stack; DS, a ring-0 segment, is nulled.
    segment_values[SEG_DS] = SEL_DATA0;
    // This uses the frame the delivery above left on the ring-0 stack, so nothing may push or pop
    // in between.
    CPU_ReturnFromInterrupt(true, 0);
    EXPECT_EQ(cpu_state.cpl, 3u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE3);
    EXPECT_EQ(segment_values[SEG_SS], SEL_DATA3);
    EXPECT_EQ(reg_esp, 0x7777u);
    EXPECT_EQ(reg_eip, 0x1234u);
    EXPECT_EQ(segment_values[SEG_DS], 0);
    // ES holds a ring-3 data selector, which ring 3 may still use, so the return leaves it alone
    // while DS is nulled.
    EXPECT_EQ(segment_values[SEG_ES], SEL_DATA3);
}

// Leaving virtual-8086 mode also pushes GS, FS, DS and ES, ahead of the usual five dwords, because
// their real-mode values are no valid selectors in protected mode. The IRETD at ring 0 finds VM in
// the popped EFLAGS and takes all nine dwords back.
TEST(ProtectedInterrupt, V86ToRingZeroAndBack)
{
    EnterV86(0x2000, 0x3000, 0x0100);
    InstallGate(0x20, DESCTYPE_INTGATE32, 0);
    CPU_EnterInterrupt(0x20, 0, 0x0042);

    // Nine dwords are 36 bytes, so ESP goes from 0x8000 to 0x7FDC. From the top they are EIP, CS,
    // EFLAGS, ESP, SS, ES, DS, FS and GS.
    EXPECT_EQ(reg_esp, 0x8000u - 36);
    EXPECT_EQ(StackDwords(9),
        (std::vector<uint32_t> {0x0042, 0x2000, FLAGBIT_VM | FLAGBIT_IF | 2, 0x0100, 0x3000, 0x1111,
            0x3333, 0x4444, 0x5555}));
    for (SegmentIndex seg : {SEG_ES, SEG_DS, SEG_FS, SEG_GS}) {
        EXPECT_EQ(segment_values[seg], 0);
        EXPECT_EQ(segment_bases[seg], 0u);
    }
    EXPECT_EQ(Flags() & (FLAGBIT_VM | FLAGBIT_IF), 0u);
    EXPECT_EQ(cpu_state.cpl, 0u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);

    CPU_ReturnFromInterrupt(true, 0);
    EXPECT_EQ(cpu_state.cpl, 3u);
    EXPECT_EQ(Flags() & FLAGBIT_VM, FLAGBIT_VM);
    // In SegmentIndex order: ES, CS, SS, DS, FS, GS. This differs from the frame, where ES comes
    // after SS.
    const uint16_t values[6] = {0x1111, 0x2000, 0x3000, 0x3333, 0x4444, 0x5555};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segment_values[i], values[i]);
        // Back in virtual-8086 mode a base is the segment value times 16, for instance 0x2000
        // gives 0x20000, and no descriptor is read.
        EXPECT_EQ(segment_bases[i], uint32_t(values[i]) << 4);
    }
    EXPECT_EQ(reg_esp, 0x0100u);
    EXPECT_EQ(reg_eip, 0x0042u);
    EXPECT_FALSE(cpu_state.stack_big);
    EXPECT_FALSE(cpu_state.code_big);
}

TEST(ProtectedInterrupt, DeliveryChecksRaiseGeneralProtection)
{
    struct Case {
        uint32_t cpl;
        bool v86;
        uint32_t iopl;
        uint32_t idt_limit;
        uint32_t vector;
        uint32_t kind;
        int expected_error; // -1: delivered normally
        const char* why;
    };
    // An IDT entry takes 8 bytes, so vector 0x30 occupies 0x180 to 0x187: a limit of 0x17F refuses
    // it and 0x187 just admits it. The error code is the entry's offset plus 2, 0x182 here and
    // 0x1A for vector 3. A refusal for IOPL gives error code 0 instead.
    const Case cases[] = {
        {0, false, 0, 0x17F, 0x30, INTKIND_SOFTWARE, 0x182, "vector beyond the IDT limit"},
        {0, false, 0, 0x187, 0x30, INTKIND_SOFTWARE, -1, "the limit is compared strictly"},
        {3, false, 0, 0x7FF, 3, INTKIND_SOFTWARE, 0x1A, "INT 3 at ring 3 through a DPL 0 gate"},
        {3, false, 0, 0x7FF, 3, 0, -1, "hardware interrupts ignore the gate DPL"},
        {3, true, 0, 0x7FF, 0x21, INTKIND_SOFTWARE, 0, "INT n in V86 with IOPL 0"},
        {3, true, 0, 0x7FF, 0x21, INTKIND_SOFTWARE | INTKIND_NO_IOPL_CHECK, -1,
            "a software interrupt that skips the IOPL test"},
        {3, true, 3, 0x7FF, 0x21, INTKIND_SOFTWARE, -1, "INT n in V86 with IOPL 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.v86)
            EnterV86(0x2000, 0x3000, 0x100);
        else
            EnterProtected(c.cpl);
        // The IOPL is ORed in, because replacing the flags would clear the VM bit that EnterV86
        // has set.
        SetFlags(Flags() | (c.iopl << 12));
        cpu_state.idt_limit = c.idt_limit;
        // Vector 13 ends at offset 0x6F, inside even the smallest limit used here, so the #GP
        // itself can be delivered.
        InstallGate(13, DESCTYPE_INTGATE32, 0);
        // DPL 3 in the V86 cases leaves IOPL as the sole reason for a refusal; DPL 0 in the others
        // is what makes INT 3 from ring 3 fail.
        InstallGate(c.vector, DESCTYPE_INTGATE32, c.v86 ? 3 : 0);
        // The two addresses tell a fault from a delivery: a fault must push 0x4321, where the
        // instruction starts, and not 0x4323, the return address handed to CPU_EnterInterrupt.
        reg_eip = 0x4321;
        CPU_EnterInterrupt(c.vector, c.kind, 0x4323);
        if (c.expected_error < 0) {
            EXPECT_EQ(reg_eip, HandlerOf(c.vector));
        } else {
            EXPECT_EQ(reg_eip, HandlerOf(13));
            EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {uint32_t(c.expected_error), 0x4321}))
                << "error code, then the faulting instruction's EIP";
        }
    }
}

// With no IDT at all, the #GP of an INT and the double fault after it cannot
// be delivered: the processor shuts down and is reset.
TEST(ProtectedInterrupt, FaultThatCannotBeDeliveredResetsTheProcessor)
{
    EnterProtected(0);
    // A limit of 0 leaves a single valid byte, too few for any 8-byte gate, so each attempt at
    // delivery fails in turn.
    cpu_state.idt_limit = 0;
    CPU_EnterInterrupt(0x21, INTKIND_SOFTWARE, 0);
    EXPECT_FALSE(cpu_state.protected_mode);
    EXPECT_EQ(segment_values[SEG_CS], 0xF000);
    EXPECT_EQ(segment_bases[SEG_CS], 0xF0000u);
    EXPECT_EQ(reg_eip, 0xFFF0u);
    EXPECT_EQ(Flags(), 2u) << "interrupts off";
    // Reset also restores the real-mode table limit, 256 vectors * 4 - 1 = 0x3FF; with the limit
    // of 0 left in place no real-mode vector could be read.
    EXPECT_EQ(cpu_state.idt_limit, 0x3FFu);
    EXPECT_EQ(CPU_ReadTaskRegister(), 0u);
}

// The checks of a gate and its handler's code segment (Intel SDM vol. 2, INT n,
// and vol. 3, 6.12.1), each raising its exception with the error code the SDM
// gives: the IDT entry as offset + 2 (the IDT bit), or the selector, plus 1
// (EXT) when the event came from outside the program.
TEST(ProtectedInterrupt, GateAndHandlerChecks)
{
    struct Case {
        uint32_t cpl;
        bool v86;
        DescriptorEntry gate; // of vector 20h
        uint32_t kind;
        uint32_t fault; // vector raised, or 0 when the handler is entered
        uint32_t error;
        const char* why;
    };
    // 0x20 * 8 + 2 = 0x102. Cases of kind 0 add 1 for EXT, giving 0x103; those with
    // INTKIND_SOFTWARE do not.
    constexpr uint32_t IDT_ENTRY = 0x20 * 8 + 2;
    const uint32_t free = SEL_FREE;
    // Errors that name a selector carry it without its RPL, hence the mask 0xFFFC on SEL_CODE3.
    // The V86 cases all end in #GP because a handler entered from that mode has to run at ring 0,
    // which rules out conforming code and code of DPL 1 or 3.
    const Case cases[] = {
        {0, false, Gate(SEL_CODE0, 0x5000, DESCTYPE_CALLGATE32, 0), 0, 13, IDT_ENTRY + 1,
            "a call gate in the IDT"},
        {0, false, Gate(SEL_CODE0, 0x5000, DESCTYPE_CALLGATE32, 3), INTKIND_SOFTWARE, 13, IDT_ENTRY,
            "the same for INT n: no EXT bit"},
        {0, false, Gate(SEL_CODE0, 0x5000, DESCTYPE_INTGATE32, 0, 0, false), 0, 11, IDT_ENTRY + 1,
            "a gate that is not present"},
        {0, false, Gate(SEL_DATA0, 0x5000, DESCTYPE_INTGATE32, 0), 0, 13, SEL_DATA0 + 1,
            "a gate to data"},
        {0, false, Gate(0, 0x5000, DESCTYPE_INTGATE32, 0), INTKIND_SOFTWARE, 13, 0,
            "a gate with a null selector"},
        {0, false, Gate(free, 0x5000, DESCTYPE_INTGATE32, 0), INTKIND_SOFTWARE, 11, free,
            "a handler segment that is not present"},
        {0, false, Gate(SEL_CODE3, 0x5000, DESCTYPE_INTGATE32, 3), INTKIND_SOFTWARE, 13,
            SEL_CODE3 & 0xFFFC, "INT to a less privileged handler"},
        {0, false, Gate(SEL_CONFORM0, 0x5000, DESCTYPE_INTGATE32, 3), INTKIND_SOFTWARE, 0, 0,
            "conforming code at the same level"},
        {3, false, Gate(SEL_CONFORM0, 0x5000, DESCTYPE_INTGATE32, 3), INTKIND_SOFTWARE, 0, 0,
            "conforming code of DPL 0 from ring 3: no level change"},
        {3, true, Gate(SEL_CONFORM0, 0x5000, DESCTYPE_INTGATE32, 3), 0, 13, SEL_CONFORM0 + 1,
            "from V86 to conforming code"},
        {3, true, Gate(SEL_CODE3, 0x5000, DESCTYPE_INTGATE32, 3), 0, 13, (SEL_CODE3 & 0xFFFC) + 1,
            "from V86 to DPL 3 code"},
        {3, true, Gate(free + 8, 0x5000, DESCTYPE_INTGATE32, 3), 0, 13, free + 8 + 1,
            "from V86 to DPL 1 code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.v86)
            EnterV86(0x2000, 0x3000, 0x100);
        else
            EnterProtected(c.cpl);
        // The handlers of #NP and #GP need sound gates of their own; otherwise the expected fault
        // would turn into a double fault.
        for (uint32_t vector : {11, 13})
            InstallGate(vector, DESCTYPE_INTGATE32, 0);
        // SEL_FREE becomes a code segment that is not present, and the slot after it a present one
        // of DPL 1, for the cases that name them.
        SetGdtEntry(SEL_FREE, Segment(0, 0xFFFFF, 0x1B, 0, true, false));
        SetGdtEntry(SEL_FREE + 8, Segment(0, 0xFFFFF, 0x1B, 1));
        SetIdtEntry(0x20, c.gate);
        reg_eip = 0x4321;
        CPU_EnterInterrupt(0x20, c.kind, 0x4323);
        if (c.fault == 0) {
            EXPECT_EQ(reg_eip, 0x5000u);
            EXPECT_EQ(cpu_state.cpl, c.cpl);
            // Conforming code runs at the caller's level, so CS takes the current CPL as its RPL:
            // SEL_CONFORM0 | 3 from ring 3.
            EXPECT_EQ(segment_values[SEG_CS], SEL_CONFORM0 | c.cpl);
            continue;
        }
        EXPECT_EQ(reg_eip, HandlerOf(c.fault));
        // These two dwords are on top of the frame whether or not the level changed, so one check
        // serves ring 0, ring 3 and V86.
        EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {c.error, 0x4321}))
            << "error code, then the EIP of the instruction at which the event struck";
    }
}

// A 16-bit (286) interrupt or trap gate holds only the low word of the offset.
TEST(ProtectedInterrupt, SixteenBitGateUsesTheLowWordOfItsOffset)
{
    for (const uint32_t type : {DESCTYPE_INTGATE16, DESCTYPE_TRAPGATE16, DESCTYPE_INTGATE32}) {
        SCOPED_TRACE(type);
        EnterProtected(0);
        SetIdtEntry(0x20, Gate(SEL_CODE0, 0x00AB5000, type, 0));
        CPU_EnterInterrupt(0x20, 0, 0x1234);
        // Bit 3 of the type marks a 32-bit gate. With it the whole offset 0x00AB5000 is used;
        // without it the handler is entered at 0x5000.
        EXPECT_EQ(reg_eip, (type & 8) ? 0x00AB5000u : 0x5000u);
    }
}

// From virtual-8086 mode through a 16-bit gate: the frame in words, VM lost
// with the upper half of the flags (Intel SDM vol. 2, INT n).
TEST(ProtectedInterrupt, V86ThroughASixteenBitGate)
{
    EnterV86(0x2000, 0x3000, 0x0100);
    InstallGate(0x20, DESCTYPE_INTGATE16, 0);
    CPU_EnterInterrupt(0x20, 0, 0x0042);
    EXPECT_EQ(cpu_state.cpl, 0u);
    // The same nine fields as through a 32-bit gate, but as words: 0x8000 - 18 = 0x7FEE.
    EXPECT_EQ(reg_esp, 0x8000u - 18);
    EXPECT_EQ(StackWords(9),
        (std::vector<uint32_t> {
            0x0042, 0x2000, FLAGBIT_IF | 2, 0x0100, 0x3000, 0x1111, 0x3333, 0x4444, 0x5555}));
    EXPECT_EQ(Flags() & FLAGBIT_VM, 0u);
}

// The stack of the inner level, from the TSS: refused with #TS or #SS, with EXT.
TEST(ProtectedInterrupt, InnerStackChecks)
{
    struct Case {
        uint16_t ss;
        uint32_t fault;
        uint32_t error;
        const char* why;
    };
    // The error code is the refused selector without its RPL, plus 1 for EXT, so a null selector
    // gives 1. A bad selector raises #TS (10), a segment that is not present #SS (12).
    const Case cases[] = {
        {0, 10, 1, "a null stack selector"},
        {SEL_DATA3, 10, (SEL_DATA3 & 0xFFFC) + 1, "a stack of RPL 3"},
        {SEL_CODE0, 10, SEL_CODE0 + 1, "code as a stack"},
        {SEL_FREE, 12, SEL_FREE + 1, "a stack that is not present"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(3);
        // The faults go to a task of their own: the ring-0 stack is the one refused.
        SetIdtEntry(c.fault, Gate(SEL_TSS_B, 0, DESCTYPE_TASKGATE, 0));
        // The task brings its own SS:ESP, so the fault can be reported without the ring-0 stack of
        // TSS A, which is the one under test.
        TssState handler;
        handler.eip = 0x7000;
        handler.gpr[REG_ESP] = 0x6000;
        handler.segments[SEG_CS] = SEL_CODE0;
        handler.segments[SEG_SS] = SEL_DATA0;
        WriteTss(TSS_B_BASE, handler);
        SetGdtEntry(SEL_FREE, Segment(0, 0xFFFF, 0x13, 0, true, false));
        SetInnerStack(TSS_A_BASE, 0, c.ss, 0x8000);
        // The gate and its handler are valid and the interrupt is a hardware one, so the stack is
        // the one thing left to refuse.
        InstallGate(0x20, DESCTYPE_INTGATE32, 0);
        reg_eip = 0x4321;
        reg_esp = 0x7777;
        CPU_EnterInterrupt(0x20, 0, 0x4323);
        EXPECT_EQ(reg_eip, 0x7000u);
        // The error code goes on the new task's stack, below 0x6000, and nothing else is pushed
        // with it.
        EXPECT_EQ(StackDwords(1)[0], c.error);
        // Offset 56 is ESP in a 32-bit TSS. The task switch saves the outgoing ESP there, which
        // shows that the failed delivery had not yet moved to the new stack.
        EXPECT_EQ(ReadDword(TSS_A_BASE + 56), 0x7777u) << "the interrupted ESP, unchanged";
    }
}

// A fault while delivering a contributory exception is a double fault; a
// fault while delivering that shuts the processor down (Intel SDM vol. 3,
// 6.15, interrupt 8), and the board resets it.
TEST(ProtectedInterrupt, DoubleFaultAndShutdown)
{
    EnterProtected(0);
    InstallGate(8, DESCTYPE_INTGATE32, 0);
    SetIdtEntry(13, Gate(SEL_CODE0, 0x5000, DESCTYPE_INTGATE32, 0, 0, false));
    reg_eip = 0x4321;
    // The error code 0x28 belongs to the #GP that is given up. The double fault pushes 0, with the
    // EIP of the original instruction.
    CPU_RaiseException(13, 0x28);
    EXPECT_EQ(reg_eip, HandlerOf(8)) << "#NP while delivering #GP";
    EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {0, 0x4321}));

    // A hardware interrupt is no exception: its fault is delivered on its own.
    EnterProtected(0);
    InstallGate(13, DESCTYPE_INTGATE32, 0);
    SetIdtEntry(0x20, Gate(SEL_DATA0, 0x5000, DESCTYPE_INTGATE32, 0));
    // The gate leads to a data segment, so delivery raises #GP. Vector 0x20 is no contributory
    // exception, and the fault must therefore reach handler 13 and not 8.
    CPU_EnterInterrupt(0x20, 0, 0x4323);
    EXPECT_EQ(reg_eip, HandlerOf(13));

    // #NP while delivering #GP, with no double-fault gate: shutdown.
    EnterProtected(0);
    SetIdtEntry(13, Gate(SEL_CODE0, 0x5000, DESCTYPE_INTGATE32, 0, 0, false));
    CPU_RaiseException(13, 0);
    EXPECT_EQ(reg_eip, 0xFFF0u) << "reset";
    EXPECT_FALSE(cpu_state.protected_mode);
}

TEST(ProtectedInterrupt, TaskGateSwitchesAndPushesTheErrorCode)
{
    EnterProtected(0);
    SetIdtEntry(13, Gate(SEL_TSS_B, 0, DESCTYPE_TASKGATE, 0));
    TssState next;
    next.eip = 0x7000;
    next.gpr[REG_ESP] = 0x6000;
    next.segments[SEG_CS] = SEL_CODE0;
    next.segments[SEG_SS] = SEL_DATA0;
    WriteTss(TSS_B_BASE, next);
    reg_eip = 0x4000;
    CPU_RaiseException(13, 0x28);

    EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_B);
    EXPECT_EQ(reg_eip, 0x7000u);
    EXPECT_EQ(reg_esp, 0x6000u - 4);
    EXPECT_EQ(StackDwords(1)[0], 0x28u);
    // NT and the back link belong together: a later IRET that finds NT set returns to the task
    // named in the first word of the current TSS.
    EXPECT_EQ(Flags() & FLAGBIT_NT, FLAGBIT_NT);
    EXPECT_EQ(ReadWord(TSS_B_BASE), SEL_TSS_A) << "back link";
    // Offset 32 is EIP in a 32-bit TSS. A switch through a task gate pushes no return address; it
    // stays in the old task's TSS.
    EXPECT_EQ(ReadDword(TSS_A_BASE + 32), 0x4000u) << "the faulting EIP is saved";
}

TEST(ProtectedIret, FlagAndPrivilegeRules)
{
    struct Case {
        uint32_t cpl;
        uint32_t iopl;
        uint32_t popped_flags;
        uint32_t expected_flags;
        const char* why;
    };
    const uint32_t all = FLAGBIT_IF | 0x3000 | FLAGBIT_CF;
    // IF may change when CPL <= IOPL, and IOPL only at ring 0. A forbidden change is ignored
    // without a fault: in the second case 0x3201 is popped and the flags end as 3.
    const Case cases[] = {
        {0, 0, all, all | 2, "ring 0 may change IF and IOPL"},
        {3, 0, all, FLAGBIT_CF | 2, "ring 3 with IOPL 0 changes neither"},
        {3, 3, FLAGBIT_CF | FLAGBIT_IF, FLAGBIT_CF | FLAGBIT_IF | 0x3000 | 2,
            "IOPL 3 at ring 3: IF may change, IOPL not"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(c.cpl);
        // IF starts clear, so an IF that reads 1 afterwards must have come from the popped image.
        SetFlags(c.iopl << 12);
        const uint16_t cs = c.cpl == 3 ? SEL_CODE3 : SEL_CODE0;
        WriteDword(0x9000, 0x1111);
        WriteDword(0x9004, cs);
        WriteDword(0x9008, c.popped_flags);
        CPU_ReturnFromInterrupt(true, 0);
        EXPECT_EQ(reg_eip, 0x1111u);
        // CS has the RPL of the current level, so the return pops three dwords and leaves ESP and
        // SS alone: 0x9000 + 12 = 0x900C.
        EXPECT_EQ(reg_esp, 0x900Cu);
        EXPECT_EQ(Flags(), c.expected_flags);
    }
}

// The code and stack segments IRET returns to, checked before anything moves
// (Intel SDM vol. 2, IRET "PROTECTED-MODE-RETURN").
TEST(ProtectedIret, CodeAndStackChecks)
{
    struct Case {
        uint32_t cs, ss;
        uint32_t fault;
        uint32_t error;
        const char* why;
    };
    // The checks on CS come before those on SS, so cases that fail on CS can leave SS at 0. Error
    // codes drop the RPL: SEL_CODE0 | 3 is reported as SEL_CODE0.
    const Case cases[] = {
        {0, 0, 13, 0, "a null code selector"},
        {SEL_DATA0, 0, 13, SEL_DATA0, "data as code"},
        {SEL_CONFORM0 | 3, SEL_DATA3, 0, 0, "conforming DPL 0 code with RPL 3 returns to ring 3"},
        {SEL_CODE0 | 3, SEL_DATA3, 13, SEL_CODE0, "non-conforming DPL 0 code with RPL 3"},
        {SEL_CODE3, 0, 13, 0, "to ring 3 with a null stack selector"},
        {SEL_CODE3, SEL_DATA0, 13, SEL_DATA0, "to ring 3 on a ring-0 stack"},
        {SEL_CODE3, SEL_ABSENT | 3, 12, SEL_ABSENT, "to ring 3 on a stack not present"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        for (uint32_t vector : {12, 13})
            InstallGate(vector, DESCTYPE_INTGATE32, 0);
        WriteDword(0x9000, 0x1111);
        WriteDword(0x9004, c.cs);
        WriteDword(0x9008, 2);
        // ESP and SS are read just when the RPL of the popped CS is higher than the CPL, that is
        // for the returns to ring 3.
        WriteDword(0x900C, 0x7000);
        WriteDword(0x9010, c.ss);
        reg_eip = 0x66;
        CPU_ReturnFromInterrupt(true, 0);
        if (c.fault == 0) {
            // The new CPL is the RPL of the popped selector, 3, and not the DPL of the conforming
            // segment, which is 0.
            EXPECT_EQ(cpu_state.cpl, 3u);
            EXPECT_EQ(reg_eip, 0x1111u);
            EXPECT_EQ(reg_esp, 0x7000u);
            continue;
        }
        EXPECT_EQ(reg_eip, HandlerOf(c.fault));
        // The fault pushes error code, EIP, CS and EFLAGS, 16 bytes, below the original 0x9000.
        // Had the IRET popped its five dwords first, ESP would be 0x9014 - 16.
        EXPECT_EQ(reg_esp, 0x9000u - 16) << "nothing popped";
        EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {c.error, 0x66}));
    }

    // Only ring 0 may return to virtual-8086 mode: elsewhere the popped VM bit
    // is not taken and the return stays in protected mode.
    EnterProtected(3);
    WriteDword(0x9000, 0x1111);
    WriteDword(0x9004, SEL_CODE3);
    WriteDword(0x9008, FLAGBIT_VM | 2);
    CPU_ReturnFromInterrupt(true, 0);
    EXPECT_EQ(reg_eip, 0x1111u);
    EXPECT_EQ(Flags() & FLAGBIT_VM, 0u);
    // Three dwords popped confirm an ordinary return at the same level; a return to virtual-8086
    // mode would have taken nine.
    EXPECT_EQ(reg_esp, 0x900Cu);
}

TEST(ProtectedIret, RefusedReturns)
{
    // V86 IRET with IOPL below 3: #GP(0), nothing popped.
    EnterV86(0x2000, 0x3000, 0x100);
    InstallGate(13, DESCTYPE_INTGATE32, 0);
    reg_eip = 0x55;
    // EnterV86 leaves IOPL at 0, so the IRET is refused before it reads its frame, and the test
    // need not write one.
    CPU_ReturnFromInterrupt(false, 0);
    EXPECT_EQ(reg_eip, HandlerOf(13));
    EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {0, 0x55}));

    // An IRET may not return to a more privileged level.
    EnterProtected(3);
    InstallGate(13, DESCTYPE_INTGATE32, 0);
    WriteDword(0x9000, 0x1111);
    // The selector's RPL of 0 is below the CPL of 3, which is enough for #GP with SEL_CODE0 as the
    // error code.
    WriteDword(0x9004, SEL_CODE0);
    WriteDword(0x9008, 2);
    reg_eip = 0x66;
    CPU_ReturnFromInterrupt(true, 0);
    EXPECT_EQ(reg_eip, HandlerOf(13));
    EXPECT_EQ(cpu_state.cpl, 0u) << "only the #GP handler runs at ring 0";
    // The frame is on the ring-0 stack. CS in it is still SEL_CODE3 and EIP still 0x66, so the
    // refused IRET changed neither.
    EXPECT_EQ(StackDwords(4), (std::vector<uint32_t> {SEL_CODE0, 0x66, SEL_CODE3, 2}));
}
