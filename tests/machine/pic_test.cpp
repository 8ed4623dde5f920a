// The two 8259A controllers through their ports, the device lines and real
// interrupt delivery into a real-mode guest. Port values follow the Intel
// 8259A datasheet: ICW1 10h-1Fh on the command port, OCW2 (EOI) 20h/60h+n,
// OCW3 0Ah (read IRR) / 0Bh (read ISR) / 68h-48h (set/reset special mask).
#include "machine/pic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic_events.h"

namespace {

constexpr uint32_t NO_INTERRUPT = 0xffffffff;

class Pic : public ::testing::Test {
protected:
    void SetUp() override { Boot(MACHINE_VGA); }
    void TearDown() override
    {
        PIC_Teardown(&section);
        MEM_Shutdown();
        machine_kind = MACHINE_VGA;
        cpu_slice_cycles = 0;
        cpu_tick_cycles_left = cpu_cycles_per_tick = 3000;
    }

    void Boot(MachineKind kind)
    {
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(1);
        machine_kind = kind;
        PIC_Startup(&section);
        cpu_cycles_per_tick = 3000;
        cpu_tick_cycles_left = 3000;
        cpu_slice_cycles = 0;
        // Vector n leads to 0000:(1000h + n): the handler address names the vector.
        for (uint32_t n = 0; n < 256; ++n) {
            MEM_WriteWord(n * 4, static_cast<uint16_t>(0x1000 + n));
            MEM_WriteWord(n * 4 + 2, 0);
        }
        segment_values[SEG_SS] = 0;
        segment_bases[SEG_SS] = 0;
        reg_esp = 0x8000;
        cpu_state.idt_base = 0;
        cpu_state.idt_limit = 1023;
    }

    // Lets the controllers deliver between two slices, as the main loop does;
    // returns the vector the CPU entered, or NO_INTERRUPT.
    static uint32_t Deliver(bool interrupts_enabled = true)
    {
        segment_values[SEG_CS] = 0x0000;
        segment_bases[SEG_CS] = 0;
        reg_eip = 0x0100;
        reg_flags = interrupts_enabled ? (FLAGBIT_IF | 2) : 2;
        reg_esp = 0x8000;
        PIC_ServiceIrqs();
        if (segment_values[SEG_CS] == 0 && reg_eip == 0x0100)
            return NO_INTERRUPT;
        return reg_eip - 0x1000;
    }

    static uint8_t ReadIsr(uint32_t command_port)
    {
        IO_PortWriteByte(command_port, 0x0b);
        const uint8_t isr = IO_PortReadByte(command_port);
        IO_PortWriteByte(command_port, 0x0a);
        return isr;
    }

    Section_prop section {"quarvo"};
};

TEST_F(Pic, StartUpMasksAndRegisters)
{
    struct Case {
        MachineKind kind;
        uint8_t master_mask;
        const char* why;
    };
    const Case cases[] = {
        {MACHINE_VGA, 0xf8, "timer, keyboard and cascade unmasked"},
        {MACHINE_PCJR, 0xb8, "the PCjr also unmasks IRQ 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PIC_Teardown(&section);
        MEM_Shutdown();
        Boot(c.kind);
        EXPECT_EQ(IO_PortReadByte(0x21), c.master_mask);
        EXPECT_EQ(IO_PortReadByte(0xa1), 0xfe);
        EXPECT_EQ(IO_PortReadByte(0x20), 0x00);
        EXPECT_EQ(IO_PortReadByte(0xa0), 0x00);
        EXPECT_FALSE(pic_irq_check_pending);
    }
}

TEST_F(Pic, PcjrCannotMaskIrq6)
{
    PIC_Teardown(&section);
    MEM_Shutdown();
    Boot(MACHINE_PCJR);
    IO_PortWriteByte(0x21, 0xff);
    EXPECT_EQ(IO_PortReadByte(0x21), 0xbf);
}

TEST_F(Pic, RaisingALineCutsTheSliceAndDeliversBetweenSlices)
{
    ASSERT_TRUE(PIC_RunDueEvents()); // a slice of the whole tick
    cpu_slice_cycles -= 1000;
    const float fraction = PIC_TickFraction();
    PIC_RaiseIrq(0);
    EXPECT_TRUE(pic_irq_check_pending);
    EXPECT_EQ(cpu_slice_cycles, 2); // two more cycles, then the main loop
    EXPECT_EQ(cpu_tick_cycles_left, 1998);
    EXPECT_FLOAT_EQ(PIC_TickFraction(), fraction);

    cpu_slice_cycles = 0;
    segment_values[SEG_CS] = 0;
    segment_bases[SEG_CS] = 0;
    reg_eip = 0x0100;
    reg_flags = FLAGBIT_IF | 2;
    ASSERT_TRUE(PIC_RunDueEvents());
    EXPECT_EQ(reg_eip, 0x1008u); // vector 08h
    EXPECT_FALSE(pic_irq_check_pending);
    EXPECT_EQ(ReadIsr(0x20), 0x01);
    EXPECT_EQ(IO_PortReadByte(0x20), 0x00); // IRR: taken
}

TEST_F(Pic, RaisingBetweenSlicesLeavesTheCountersAlone)
{
    cpu_slice_cycles = 0;
    cpu_tick_cycles_left = 1500;
    PIC_RaiseIrq(1);
    EXPECT_TRUE(pic_irq_check_pending);
    EXPECT_EQ(cpu_slice_cycles, 0);
    EXPECT_EQ(cpu_tick_cycles_left, 1500);
}

TEST_F(Pic, EdgeTriggeredLineIsDeliveredOnce)
{
    PIC_RaiseIrq(0);
    PIC_RaiseIrq(0);
    EXPECT_EQ(Deliver(), 0x08u);
    IO_PortWriteByte(0x20, 0x20);
    EXPECT_EQ(Deliver(), NO_INTERRUPT);
}

TEST_F(Pic, FullyNestedPriorityAndEndOfInterrupt)
{
    IO_PortWriteByte(0x21, 0xf0); // unmask IRQ 3 as well
    PIC_RaiseIrq(1);
    ASSERT_EQ(Deliver(), 0x09u); // IRQ 1 in service

    // A lower-priority line waits for the EOI; a higher one interrupts.
    PIC_RaiseIrq(3);
    EXPECT_EQ(Deliver(), NO_INTERRUPT) << "IRQ 3 below IRQ 1 in service";
    EXPECT_EQ(IO_PortReadByte(0x20), 0x08); // IRR bit 3
    PIC_RaiseIrq(0);
    EXPECT_EQ(Deliver(), 0x08u) << "IRQ 0 above IRQ 1";
    EXPECT_EQ(ReadIsr(0x20), 0x03);
    IO_PortWriteByte(0x20, 0x20); // non-specific EOI ends IRQ 0
    EXPECT_EQ(ReadIsr(0x20), 0x02);
    EXPECT_EQ(Deliver(), NO_INTERRUPT) << "IRQ 1 still in service";
    IO_PortWriteByte(0x20, 0x20);
    EXPECT_EQ(Deliver(), 0x0bu) << "IRQ 3 after the EOI";
}

TEST_F(Pic, SpecialMaskModeLetsLowerLinesThrough)
{
    IO_PortWriteByte(0x21, 0xf0);
    PIC_RaiseIrq(1);
    ASSERT_EQ(Deliver(), 0x09u);
    IO_PortWriteByte(0x20, 0x68); // OCW3: set special mask
    PIC_RaiseIrq(3);
    EXPECT_EQ(Deliver(), 0x0bu);
    EXPECT_EQ(ReadIsr(0x20), 0x0a); // IRQ 1 stays in service
    IO_PortWriteByte(0x20, 0x48);   // reset special mask
    PIC_RaiseIrq(4);
    IO_PortWriteByte(0x21, 0xe0);
    EXPECT_EQ(Deliver(), NO_INTERRUPT); // IRQ 3 (most recent) limits again
}

TEST_F(Pic, SlaveLinesGoThroughTheCascade)
{
    IO_PortWriteByte(0xa1, 0xef); // unmask slave line 4 (IRQ 12)
    IO_PortWriteByte(0x21, 0xfc); // mask master line 2
    PIC_RaiseIrq(12);
    EXPECT_EQ(IO_PortReadByte(0xa0), 0x10);
    EXPECT_EQ(IO_PortReadByte(0x20), 0x04);
    EXPECT_FALSE(pic_irq_check_pending);
    IO_PortWriteByte(0x21, 0xf8); // unmask the cascade
    EXPECT_TRUE(pic_irq_check_pending);
    EXPECT_EQ(Deliver(), 0x74u);
    EXPECT_EQ(ReadIsr(0xa0), 0x10);
    EXPECT_EQ(ReadIsr(0x20), 0x04);
    // The handler's EOIs: slave first, then master.
    IO_PortWriteByte(0xa0, 0x20);
    IO_PortWriteByte(0x20, 0x20);
    EXPECT_EQ(ReadIsr(0xa0), 0x00);
    EXPECT_EQ(ReadIsr(0x20), 0x00);
}

TEST_F(Pic, LoweringAndMaskingWithdrawRequests)
{
    PIC_MaskIrq(5, false);
    PIC_RaiseIrq(5);
    EXPECT_TRUE(pic_irq_check_pending);
    PIC_LowerIrq(5);
    EXPECT_FALSE(pic_irq_check_pending);
    EXPECT_EQ(IO_PortReadByte(0x20), 0x00);

    PIC_MaskIrq(5, true);
    EXPECT_EQ(IO_PortReadByte(0x21), 0xf8);
    PIC_RaiseIrq(5);
    EXPECT_FALSE(pic_irq_check_pending); // masked: only the request bit
    EXPECT_EQ(IO_PortReadByte(0x20), 0x20);
    PIC_LowerIrq(5);
    EXPECT_EQ(IO_PortReadByte(0x20), 0x00);

    PIC_RaiseIrq(16); // beyond the slave: ignored
    PIC_RaiseIrq(0xffffffff);
    PIC_MaskIrq(99, false);
    EXPECT_EQ(IO_PortReadByte(0x20), 0x00);
    EXPECT_EQ(IO_PortReadByte(0xa0), 0x00);
    EXPECT_EQ(IO_PortReadByte(0xa1), 0xfe);
}

TEST_F(Pic, NothingIsDeliveredWithInterruptsDisabled)
{
    PIC_RaiseIrq(0);
    EXPECT_EQ(Deliver(false), NO_INTERRUPT);
    EXPECT_TRUE(pic_irq_check_pending); // still pending for after STI
    EXPECT_EQ(Deliver(true), 0x08u);
}

TEST_F(Pic, InitialisationSequences)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint8_t>> writes;
        uint8_t mask_after; // port 21h after one more write of 5Ah to it
        uint32_t irq0_vector;
        const char* why;
    };
    const Case cases[] = {
        {{{0x20, 0x11}, {0x21, 0x20}, {0x21, 0x04}, {0x21, 0x01}}, 0x5a, 0x20,
            "cascade with ICW4: four words, old mask kept until OCW1"},
        {{{0x20, 0x13}, {0x21, 0x08}, {0x21, 0x01}}, 0x5a, 0x08,
            "single mode with ICW4: ICW3 is skipped"},
        {{{0x20, 0x12}, {0x21, 0x50}}, 0x5a, 0x50, "single mode without ICW4: two words"},
        {{{0x20, 0x10}, {0x21, 0x77}, {0x21, 0x04}}, 0x5a, 0x70,
            "cascade without ICW4; vector bits 0-2 dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PIC_Teardown(&section);
        MEM_Shutdown();
        Boot(MACHINE_VGA);
        for (const auto& [port, value] : c.writes)
            IO_PortWriteByte(port, value);
        EXPECT_EQ(IO_PortReadByte(0x21), 0xf8) << "initialisation leaves the mask";
        IO_PortWriteByte(0x21, c.mask_after);
        EXPECT_EQ(IO_PortReadByte(0x21), c.mask_after) << "the next write is OCW1";
        IO_PortWriteByte(0x21, 0xfe);
        PIC_RaiseIrq(0);
        EXPECT_EQ(Deliver(), c.irq0_vector);
    }
}

TEST_F(Pic, EndOfInterruptWithNothingInService)
{
    IO_PortWriteByte(0x20, 0x60); // specific EOI, line 0
    IO_PortWriteByte(0x20, 0x20); // non-specific EOI
    EXPECT_EQ(ReadIsr(0x20), 0x00);
    PIC_RaiseIrq(1); // top_in_service still "none": delivered normally
    EXPECT_EQ(Deliver(), 0x09u);
    IO_PortWriteByte(0x20, 0x61); // specific EOI for line 1
    EXPECT_EQ(ReadIsr(0x20), 0x00);
}

TEST_F(Pic, AutomaticEoiNeverMarksInService)
{
    for (uint8_t value : {0x11, 0x08, 0x04, 0x03}) // ICW4 bit 1: automatic EOI
        IO_PortWriteByte(value == 0x11 ? 0x20 : 0x21, value);
    PIC_RaiseIrq(1);
    EXPECT_EQ(Deliver(), 0x09u);
    EXPECT_EQ(ReadIsr(0x20), 0x00);
    PIC_RaiseIrq(0);
    EXPECT_EQ(Deliver(), 0x08u); // nothing in service blocks it
    IO_PortWriteByte(0x20, 0x20);
    EXPECT_EQ(ReadIsr(0x20), 0x00);
}

// What the controller does not model (Intel 8259A datasheet: ICW1 ADI and
// LTIM, ICW4 with uPM clear, OCW2 rotation) is logged once and ignored: the
// controller goes on delivering, edge-triggered with fixed priority.
TEST_F(Pic, UnmodelledCommandsAreLoggedOnceAndIgnored)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint8_t>> writes;
        const char* log;
    };
    const Case cases[] = {
        {{{0x20, 0x15}, {0x21, 0x08}, {0x21, 0x04}, {0x21, 0x01}},
            "PIC: the 4-byte call interval (ICW1 ADI) is not emulated; ignored\n"},
        {{{0x20, 0x19}, {0x21, 0x08}, {0x21, 0x04}, {0x21, 0x01}},
            "PIC: level triggering (ICW1 LTIM) is not emulated; edge triggering goes on\n"},
        {{{0x20, 0x11}, {0x21, 0x08}, {0x21, 0x04}, {0x21, 0x00}},
            "PIC: 8080/8085 mode is not emulated; 8086 mode goes on\n"},
        {{{0x20, 0xa0}, {0x20, 0xc7}},
            "PIC: priority rotation (OCW2) is not emulated; priorities stay fixed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        PIC_Teardown(&section);
        MEM_Shutdown();
        Boot(MACHINE_VGA);
        testing::internal::CaptureStdout();
        for (int twice = 0; twice < 2; ++twice) {
            for (const auto& [port, value] : c.writes)
                IO_PortWriteByte(port, value);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
        IO_PortWriteByte(0x21, 0xfc);
        PIC_RaiseIrq(1);
        PIC_RaiseIrq(0);
        EXPECT_EQ(Deliver(), 0x08u) << "line 0 first: priorities did not rotate";
        IO_PortWriteByte(0x20, 0x20);
        EXPECT_EQ(Deliver(), 0x09u);
    }
}

// The poll command (OCW3 with P set, 0Ch): the next read of the command port
// is an interrupt acknowledge that gives 80h + the highest requesting line, or
// 0 when none may be served (masked, or below the line in service).
TEST_F(Pic, ThePollCommandAcknowledgesTheHighestRequest)
{
    IO_PortWriteByte(0x21, 0xd7); // lines 3 and 5 unmasked
    PIC_RaiseIrq(5);
    PIC_RaiseIrq(3);
    PIC_RaiseIrq(6); // masked
    const auto poll = [] {
        IO_PortWriteByte(0x20, 0x0c);
        return IO_PortReadByte(0x20);
    };
    EXPECT_EQ(poll(), 0x83);
    EXPECT_EQ(ReadIsr(0x20), 0x08) << "acknowledged: in service";
    EXPECT_EQ(poll(), 0x00) << "line 5 waits below line 3";
    EXPECT_EQ(IO_PortReadByte(0x20), 0x60) << "without a poll the read gives IRR again";
    IO_PortWriteByte(0x20, 0x20);
    EXPECT_EQ(poll(), 0x85);
    IO_PortWriteByte(0x20, 0x20);
    EXPECT_EQ(poll(), 0x00);
    EXPECT_EQ(Deliver(), NO_INTERRUPT) << "both were taken by polling";
}

TEST_F(Pic, SpecialFullyNestedModeIsLoggedAndAccepted)
{
    IO_PortWriteByte(0x20, 0x11);
    IO_PortWriteByte(0x21, 0x08);
    IO_PortWriteByte(0x21, 0x04);
    testing::internal::CaptureStdout();
    IO_PortWriteByte(0x21, 0x11);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "PIC:ICW4: 11, special fully-nested mode not handled\n");
    IO_PortWriteByte(0x21, 0xaa);
    EXPECT_EQ(IO_PortReadByte(0x21), 0xaa);
}

} // namespace
