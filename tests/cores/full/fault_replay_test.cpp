// Page faults and denied virtual-8086 port accesses replayed through the guest:
// the guest's handler (machine code placed in guest RAM) runs nested, one
// full-core instruction per step, and the interrupted access then completes.
// The nested run goes through MACHINE_RunLoop with a loop function that only
// steps the active core, so no timer or interrupt controller is involved.
#include "machine/fault_replay.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "cores/full/corefull.h"
#include "cores/normal/corenormal.h"
#include "machine/callbacks.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/main_loop.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "support/core_harness.h"

namespace {

constexpr LinearAddress IDT_BASE = 0x1000; // the harness's IDT
constexpr LinearAddress TSS_BASE = 0x1800; // the harness's TSS
constexpr LinearAddress DIRECTORY = 0x200000;
constexpr LinearAddress TABLE = 0x201000;
constexpr LinearAddress HANDLER = 0x51000;
constexpr LinearAddress RESULTS = 0x60000; // what the guest handlers write down
constexpr uint32_t MISSING_PAGE = 0x300;   // linear 300000h, identity once present

int loop_steps = 0;
int64_t StepActiveCore()
{
    if (++loop_steps > 100000)
        return 2; // a runaway replay ends the test instead of hanging it
    const int64_t result = cpu_active_core();
    return result < 0 ? 1 : result;
}

void SetInterruptGate(uint32_t vector, LinearAddress offset)
{
    MEM_WriteDword(
        IDT_BASE + 8 * vector, (uint32_t(core_harness::PM_CODE32) << 16) | (offset & 0xFFFF));
    MEM_WriteDword(IDT_BASE + 8 * vector + 4, (offset & 0xFFFF0000u) | 0x8E00);
}

class FaultReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        static bool callbacks_made = false;
        if (!callbacks_made) {
            CALLBACK_Startup(nullptr);
            callbacks_made = true;
        }
        core_harness::EnterProtectedMode(true);
        core_harness::ClearRam(RESULTS, 16);
        MACHINE_SetLoop(StepActiveCore);
        loop_steps = 0;
    }
    void TearDown() override
    {
        MACHINE_RestoreMainLoop();
        PAGING_SetEnabled(false);
        cpu_state.cr0 = 0x10;
        IO_Initialize();
    }

    // Identity paging of the first 4 MB with one page left not present.
    static void EnablePagingWithMissingPage()
    {
        core_harness::ClearRam(DIRECTORY, 0x2000);
        MEM_WriteDword(DIRECTORY, TABLE | 7);
        for (uint32_t page = 0; page < 1024; ++page)
            MEM_WriteDword(TABLE + 4 * page, page == MISSING_PAGE ? 0 : (page << 12) | 7);
        ASSERT_FALSE(CPU_MoveToControlRegister(3, DIRECTORY));
        ASSERT_FALSE(CPU_MoveToControlRegister(0, cpu_state.cr0 | 0x80000000u));
    }
};

// The guest's page-fault handler: writes CR2 down, counts itself, makes the page
// present and returns to the faulting instruction.
const std::vector<uint8_t> PAGE_FAULT_HANDLER = {
    0x50,                                                       // push eax
    0x0F, 0x20, 0xD0,                                           // mov eax, cr2
    0xA3, 0x00, 0x00, 0x06, 0x00,                               // mov [60000h], eax
    0xFF, 0x05, 0x04, 0x00, 0x06, 0x00,                         // inc dword [60004h]
    0xC7, 0x05, 0x00, 0x1C, 0x20, 0x00, 0x07, 0x00, 0x30, 0x00, // mov dword [201C00h], 300007h
    0x58,                                                       // pop eax
    0x83, 0xC4, 0x04,                                           // add esp, 4 (error code)
    0xCF,                                                       // iretd
};

TEST_F(FaultReplay, PageFaultRunsTheGuestHandlerAndTheAccessCompletes)
{
    for (const CoreRunFunction outer : {CORENORMAL_Run, COREFULL_Run}) {
        SCOPED_TRACE(outer == COREFULL_Run ? "raised from the full core" : "from the normal core");
        TearDown();
        SetUp();
        EnablePagingWithMissingPage();
        core_harness::WriteBytes(HANDLER, PAGE_FAULT_HANDLER);
        SetInterruptGate(EXC_PAGE_FAULT, HANDLER);
        // The value goes straight into RAM, past paging.
        const uint32_t value = 0x600DF00D;
        std::memcpy(MEM_HostBase() + 0x300010, &value, 4);

        // ADD sets flags that must survive the nested run; then the faulting read.
        core_harness::PlaceProtectedCode(0x40000,
            {0x04, 0xFF, 0x8B, 0x1D, 0x10, 0x00, 0x30, 0x00,
                0xF4}); // add al,0FFh; mov ebx,[300010h]
        reg_eax = 1;
        const uint32_t esp = reg_esp;
        // The nested run hands the outer slice's cycles to the tick, so the
        // outer run ends after the faulting instruction completes.
        core_harness::RunSlice(outer, 100);
        EXPECT_EQ(reg_eip, 0x40008u) << "stopped at " << std::hex << segment_values[SEG_CS] << ":"
                                     << reg_eip << " after " << std::dec << loop_steps << " steps";
        EXPECT_EQ(loop_steps, 8) << "one step per instruction of the handler";
        EXPECT_EQ(reg_ebx, value) << "the read completed through the new entry";
        EXPECT_EQ(MEM_ReadDword(RESULTS), 0x300010u) << "CR2 as the handler saw it";
        EXPECT_EQ(MEM_ReadDword(RESULTS + 4), 1u) << "one fault";
        EXPECT_EQ(core_harness::Flags() & (FLAGBIT_CF | FLAGBIT_ZF), FLAGBIT_CF | FLAGBIT_ZF)
            << "the lazy flags of the ADD survived";
        EXPECT_EQ(reg_esp, esp);
        EXPECT_EQ(paging_fault_stack.depth, 0u);
        EXPECT_EQ(MACHINE_RunDepth(), 0);
    }
}

// A ring-0 monitor for a denied OUT DX, AL in virtual-8086 mode: it makes the
// access itself, counts, and resumes after the one-byte OUT.
const std::vector<uint8_t> OUT_MONITOR = {
    0xEE,                               // out dx, al
    0xFF, 0x05, 0x08, 0x00, 0x06, 0x00, // inc dword [60008h]
    0x83, 0xC4, 0x04,                   // add esp, 4 (error code)
    0xFF, 0x04, 0x24,                   // inc dword [esp] (EIP past the OUT)
    0xCF,                               // iretd
};
// The same for IN AL, DX.
const std::vector<uint8_t> IN_MONITOR = {
    0xEC,                               // in al, dx
    0xFF, 0x05, 0x08, 0x00, 0x06, 0x00, // inc dword [60008h]
    0x83, 0xC4, 0x04,                   // add esp, 4
    0xFF, 0x04, 0x24,                   // inc dword [esp]
    0xCF,                               // iretd
};

std::vector<uint32_t> port_writes;
void RecordWrite(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    port_writes.push_back((port << 16) | value);
}
uint64_t AnswerRead(uint32_t /*port*/, uint32_t /*width*/)
{
    return 0xC3;
}

void EnterVirtual8086()
{
    // An I/O map offset beyond the TSS limit denies every port.
    MEM_WriteWord(TSS_BASE + 102, 0x68);
    reg_flags |= FLAGBIT_VM;
    cpu_state.cpl = 3;
    cpu_state.code_big = false;
    for (const SegmentIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) {
        segment_values[s] = s == SEG_CS ? 0x1000 : 0x3000;
        segment_bases[s] = uint32_t(segment_values[s]) << 4;
    }
    cpu_state.stack_mask = 0xFFFF;
    cpu_state.stack_keep_mask = 0xFFFF0000;
    cpu_state.stack_big = false;
    reg_esp = 0xFFF0;
    reg_eip = 0x0123;
}

TEST_F(FaultReplay, DeniedPortAccessesInVirtual8086ModeGoThroughTheMonitor)
{
    struct Case {
        bool write;
        const char* why;
    };
    for (const Case c : {Case {true, "OUT"}, Case {false, "IN"}}) {
        SCOPED_TRACE(c.why);
        TearDown();
        SetUp();
        port_writes.clear();
        IO_AttachWriter(0x80, RecordWrite, IO_WIDTH_BYTE, 1);
        IO_AttachReader(0x81, AnswerRead, IO_WIDTH_BYTE, 1);
        core_harness::WriteBytes(HANDLER, c.write ? OUT_MONITOR : IN_MONITOR);
        SetInterruptGate(EXC_GENERAL_PROTECTION, HANDLER);
        EnterVirtual8086();
        reg_eax = 0x11223344;
        reg_edx = 0xAAAA5555;
        LAZYFLAGS_Record(LF_SUB8, 1, 2, 0xFF); // CF pending
        cpu_active_core = CORENORMAL_Run;

        uint32_t read = 0;
        if (c.write)
            IO_PortWriteByte(0x80, 0x5A); // as a host service running for V86 code would
        else
            read = IO_PortReadByte(0x81);

        EXPECT_EQ(MEM_ReadDword(RESULTS + 8), 1u) << "the monitor saw one fault";
        if (c.write) {
            ASSERT_EQ(port_writes.size(), 1u);
            EXPECT_EQ(port_writes[0], (0x80u << 16) | 0x5A) << "the monitor made the access";
        } else {
            EXPECT_EQ(read, 0xC3u) << "the value the monitor read";
        }
        EXPECT_EQ(reg_eax, 0x11223344u) << "AL restored";
        EXPECT_EQ(reg_edx, 0xAAAA5555u) << "DX restored";
        EXPECT_EQ(segment_values[SEG_CS], 0x1000);
        EXPECT_EQ(reg_eip, 0x0123u);
        EXPECT_EQ(reg_esp, 0xFFF0u) << "the far return address was taken off again";
        EXPECT_NE(reg_flags & FLAGBIT_VM, 0u);
        EXPECT_EQ(cpu_active_core, CORENORMAL_Run);
        EXPECT_EQ(lazy_flag_record.op, LF_SUB8) << "the lazy-flag record is restored";
        EXPECT_EQ(io_fault_stack.depth, 0u);
    }
}

TEST_F(FaultReplay, ReplayStepsWithoutAFaultEndTheRun)
{
    struct Case {
        CoreRunFunction step;
        const char* message;
    };
    const Case cases[] = {
        {PAGING_ReplayCoreStep, "PF Core without PF"},
        {IO_ReplayCoreStep, "IO-faul Core without IO-faul"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        core_harness::PlaceProtectedCode(0x40000, {0x90, 0x90});
        try {
            c.step();
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(reg_eip, 0x40001u) << "one instruction ran first";
    }
}

TEST_F(FaultReplay, PortReplaysNestedTooDeepEndTheRunInAnOrderlyWay)
{
    io_fault_stack.depth = IO_FAULT_STACK_LIMIT;
    const CoreRunFunction core = cpu_active_core;
    EXPECT_THROW(FAULT_ReplayPortWrite(0x80, 1, 1), FatalError);
    EXPECT_EQ(io_fault_stack.depth, IO_FAULT_STACK_LIMIT) << "nothing was pushed";
    EXPECT_EQ(cpu_active_core, core);
    io_fault_stack.depth = 0;
}

TEST_F(FaultReplay, OneInstructionPerStepAndTheCyclesGoBackToTheTick)
{
    core_harness::PlaceProtectedCode(0x40000, {0x66, 0x40, 0x40, 0x40});
    cpu_slice_cycles = 50;
    cpu_tick_cycles_left = 100;
    EXPECT_EQ(COREFULL_RunOneInstruction(), 0);
    EXPECT_EQ(reg_eip, 0x40002u);
    EXPECT_EQ(cpu_slice_cycles, -1);
    EXPECT_EQ(cpu_tick_cycles_left, 149) << "the slice's 50 back, less the step's cycle";
}

} // namespace
