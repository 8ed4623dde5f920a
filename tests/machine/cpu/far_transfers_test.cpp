// Far JMP, CALL, RETF and task switches against guest descriptor tables and
// TSSs in guest RAM. Stack layouts: Intel SDM vol. 3, 5.8.5 (figure "Stack
// switching during an interprivilege call"); TSS fields and busy/NT/back-link
// rules: vol. 3, 7.3 and 7.4.
#include "machine/cpu/far_transfers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/interrupts.h"
#include "support/pm_fixture.h"

using namespace pm_fixture;

namespace {

constexpr uint32_t GP_HANDLER = 0xD0D0;
constexpr uint32_t NP_HANDLER = 0xD0B0;

// #GP and #NP handlers at ring 0, so a delivered fault shows as EIP plus the
// error code on top of the ring-0 stack.
void InstallFaultHandlers()
{
    SetIdtEntry(13, Gate(SEL_CODE0, GP_HANDLER, DESCTYPE_INTGATE32, 0));
    SetIdtEntry(11, Gate(SEL_CODE0, NP_HANDLER, DESCTYPE_INTGATE32, 0));
}

void ExpectFatal(const char* message, void (*transfer)())
{
    try {
        transfer();
        ADD_FAILURE() << "no fatal error for " << message;
    } catch (const FatalError& e) {
        EXPECT_NE(e.Text().find(message), std::string::npos) << e.Text();
        EXPECT_NE(e.Text().find("CS:EIP"), std::string::npos) << e.Text();
    }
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
        CPU_JumpFar(false, SEL_CODE0, 0x12345, 0);
        EXPECT_EQ(segment_bases[SEG_CS], uint32_t(SEL_CODE0) << 4);
        EXPECT_EQ(reg_eip, 0x2345u) << "16-bit operand";

        CPU_CallFar(false, 0x5000, 0x0010, 0x0777);
        EXPECT_EQ(StackWords(2), (std::vector<uint32_t> {0x0777, SEL_CODE0}));
        EXPECT_EQ(segment_bases[SEG_CS], 0x50000u);

        CPU_ReturnFar(false, 6);
        EXPECT_EQ(reg_eip, 0x0777u);
        EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);
        EXPECT_EQ(reg_esp, 0x0106u);
    }
}

TEST(FarTransfer, SameLevelCodeSegments)
{
    EnterProtected(0);
    CPU_JumpFar(false, SEL_CODE16 | 3, 0x10005, 0);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE16) << "RPL replaced by CPL";
    EXPECT_EQ(segment_bases[SEG_CS], 0x40000u);
    EXPECT_FALSE(cpu_state.code_big);
    EXPECT_EQ(reg_eip, 0x0005u);

    CPU_CallFar(true, SEL_CODE0, 0x123456, 0x0009);
    EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {0x0009, SEL_CODE16}));
    EXPECT_TRUE(cpu_state.code_big);
    EXPECT_EQ(reg_eip, 0x123456u);

    CPU_ReturnFar(true, 0);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE16);
    EXPECT_EQ(reg_eip, 0x0009u);
    EXPECT_EQ(reg_esp, 0x9000u);
}

TEST(FarTransfer, RefusedTargetsDeliverFaults)
{
    struct Case {
        bool call;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        InstallFaultHandlers();
        SetGdtEntry(SEL_FREE, Segment(0, 0xFFFF, c.type & 0x1F, 0, true, c.present));
        const uint32_t selector = c.type == 0xFF ? 0x0803 : SEL_FREE | 3;
        reg_eip = 0x4444;
        if (c.call)
            CPU_CallFar(true, selector, 0x100, 0x4449);
        else
            CPU_JumpFar(true, selector, 0x100, 0x4449);
        EXPECT_EQ(reg_eip, c.handler);
        EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {selector & 0xFFFC, 0x4444}));
    }
}

TEST(FarTransfer, UnsupportedTargetsEndTheRun)
{
    EnterProtected(0);
    SetGdtEntry(SEL_FREE, Gate(SEL_CODE0, 0x1000, DESCTYPE_CALLGATE32, 0));
    ExpectFatal("JMP Illegal descriptor type C", [] { CPU_JumpFar(true, SEL_FREE, 0, 0); });
    SetGdtEntry(SEL_FREE, Segment(0, 0xFFFF, 0x11, 0));
    ExpectFatal("CALL:Descriptor type 11 unsupported", [] { CPU_CallFar(true, SEL_FREE, 0, 0); });

    EnterProtected(0);
    SetGdtEntry(SEL_FREE, Gate(SEL_CODE3, 0x1000, DESCTYPE_CALLGATE32, 0));
    ExpectFatal("CALL:GATE:CS DPL>CPL", [] { CPU_CallFar(true, SEL_FREE, 0, 0); });

    EnterProtected(0);
    SetGdtEntry(SEL_FREE, Segment(0x30000, 0x2B, DESCTYPE_TSS16_FREE, 0, false));
    ExpectFatal("JMP Illegal descriptor type 1", [] { CPU_JumpFar(true, SEL_FREE, 0, 0); });
    ExpectFatal("286 task switch", [] { CPU_PerformTaskSwitch(SEL_FREE, TASKSWITCH_CALL, 0); });
}

TEST(CallGate, InnerLevelCopiesParametersAndRetfReleasesBothStacks)
{
    EnterProtected(3);
    SetGdtEntry(SEL_FREE, Gate(SEL_CODE0, 0x00ABCDEF, DESCTYPE_CALLGATE32, 3, 2));
    reg_esp = 0x7000;
    WriteDword(0x7000, 0x11111111); // first parameter (lowest address)
    WriteDword(0x7004, 0x22222222);
    CPU_CallFar(true, SEL_FREE | 3, 0 /* ignored: the gate names the offset */, 0x3456);

    EXPECT_EQ(cpu_state.cpl, 0u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);
    EXPECT_EQ(reg_eip, 0x00ABCDEFu);
    EXPECT_EQ(segment_values[SEG_SS], SEL_DATA0);
    EXPECT_EQ(reg_esp, 0x8000u - 24);
    EXPECT_EQ(StackDwords(6),
        (std::vector<uint32_t> {0x3456, SEL_CODE3, 0x11111111, 0x22222222, 0x7000, SEL_DATA3}));

    segment_values[SEG_DS] = SEL_DATA0;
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
    WriteDword(0x9000, 0x1000);
    WriteDword(0x9004, SEL_CODE0);
    reg_eip = 0x2222;
    CPU_ReturnFar(true, 0);
    EXPECT_EQ(reg_eip, GP_HANDLER);
    EXPECT_EQ(StackDwords(2), (std::vector<uint32_t> {SEL_CODE0, 0x2222}));
}

namespace {

// Task B: a ring-3 task with its own registers.
TssState RingThreeTask()
{
    TssState s;
    s.eip = 0x7000;
    s.eflags = FLAGBIT_IF | FLAGBIT_CF | 2;
    for (uint32_t i = 0; i < 8; ++i)
        s.gpr[i] = 0xB0000000 + i;
    s.segments[SEG_CS] = SEL_CODE3;
    s.segments[SEG_SS] = SEL_DATA3;
    s.segments[SEG_DS] = SEL_DATA3;
    s.ldt = SEL_LDT;
    return s;
}

void SetOutgoingRegisters()
{
    for (uint32_t i = 0; i < 8; ++i)
        guest_registers.gpr[i].dword = 0xA0000000 + i;
    SetFlags(FLAGBIT_DF);
}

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
    EXPECT_EQ(ReadDword(TSS_B_BASE), SEL_TSS_A) << "back link";
    EXPECT_EQ(Flags() & FLAGBIT_NT, FLAGBIT_NT);

    CPU_ReturnFromInterrupt(true, 0x7010);
    EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_A);
    EXPECT_FALSE(Busy(SEL_TSS_B)) << "the task left by IRET is free again";
    EXPECT_TRUE(Busy(SEL_TSS_A));
    EXPECT_EQ(ReadDword(TSS_B_BASE + 36) & FLAGBIT_NT, 0u) << "saved without NT";
    EXPECT_EQ(ReadDword(TSS_B_BASE + 32), 0x7010u);
    EXPECT_EQ(reg_eip, 0x4005u);
    EXPECT_EQ(reg_eax, 0xA0000000u);
    EXPECT_EQ(Flags(), FLAGBIT_DF | 2);
    EXPECT_EQ(cpu_state.direction, -1);
    EXPECT_EQ(cpu_state.cpl, 0u);
    EXPECT_EQ(segment_values[SEG_CS], SEL_CODE0);
}

TEST(TaskSwitch, IntoAVirtual8086Task)
{
    EnterProtected(0);
    TssState v86;
    v86.eip = 0x0100;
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
    EXPECT_FALSE(cpu_state.code_big);
    EXPECT_FALSE(cpu_state.stack_big);
}

TEST(TaskSwitch, BusyRulesAreEnforced)
{
    EnterProtected(0);
    SetGdtEntry(SEL_TSS_B, Segment(TSS_B_BASE, TSS_LIMIT, DESCTYPE_TSS32_BUSY, 0, false));
    ExpectFatal(
        "TSS busy for JMP/CALL/INT", [] { CPU_PerformTaskSwitch(SEL_TSS_B, TASKSWITCH_JMP, 0); });
    SetGdtEntry(SEL_TSS_B, Segment(TSS_B_BASE, TSS_LIMIT, DESCTYPE_TSS32_FREE, 0, false));
    ExpectFatal(
        "TSS not busy for IRET", [] { CPU_PerformTaskSwitch(SEL_TSS_B, TASKSWITCH_IRET, 0); });
    ExpectFatal("Illegal TSS for switch, selector=10, switchtype=0",
        [] { CPU_PerformTaskSwitch(SEL_DATA0, TASKSWITCH_JMP, 0); });
}
