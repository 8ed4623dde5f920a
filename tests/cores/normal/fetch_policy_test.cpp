// The instruction handlers are shared by every interpreter core through a fetch
// policy. A policy that reads code from the host RAM array (as a core without
// the TLB would) must execute the same program to the same state as the normal
// core.
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "cores/normal/dispatch.h"
#include "cores/normal/effective_address.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

struct HostArrayFetch {
    using CodePointer = const uint8_t*;
    using CodePosition = CodePointer;
    CodePosition Position() const { return decode.code_pointer; }
    void SetPosition(CodePosition position) { decode.code_pointer = position; }
    CoreDecodeStateOf<CodePointer> decode;
    static const EffectiveAddressFnOf<CodePointer>* const address_table_16;
    static const EffectiveAddressFnOf<CodePointer>* const address_table_32;

    static const uint8_t* Base() { return MEM_HostBase(); }
    uint8_t FetchByte() { return *decode.code_pointer++; }
    uint16_t FetchWord()
    {
        const uint16_t value = uint16_t(decode.code_pointer[0] | (decode.code_pointer[1] << 8));
        decode.code_pointer += 2;
        return value;
    }
    uint32_t FetchDword()
    {
        const uint32_t low = FetchWord();
        return low | (uint32_t(FetchWord()) << 16);
    }
    void Skip(uint32_t bytes) { decode.code_pointer += bytes; }
    void BeginInstruction() { decode.code_pointer = Base() + segment_bases[SEG_CS] + reg_eip; }
    uint32_t CodeOffset() const
    {
        return uint32_t(decode.code_pointer - Base()) - segment_bases[SEG_CS];
    }
    void RewindToInstruction() { BeginInstruction(); }
    void AfterBranch() { }
    void ExecuteString(StringOpKind kind) { core_ops::ExecuteString(*this, kind); }
};

constexpr auto host_array_table = CORE_BuildAddressTable<HostArrayFetch>();
const EffectiveAddressFnOf<const uint8_t*>* const HostArrayFetch::address_table_16
    = host_array_table.data();
const EffectiveAddressFnOf<const uint8_t*>* const HostArrayFetch::address_table_32
    = host_array_table.data() + 256;

int64_t RunHostArrayCore()
{
    return CORE_RunSlice<HostArrayFetch>();
}

struct Snapshot {
    GuestRegisters regs;
    uint16_t segments[6];
    uint32_t flags;
    std::vector<uint8_t> data;
    int32_t cycles_left;
};

Snapshot RunProgram(CoreRunFunction core)
{
    core_harness::ResetCpu();
    core_harness::SetRealSegment(SEG_DS, 0x4000);
    core_harness::SetRealSegment(SEG_ES, 0x4000);
    core_harness::SetRealSegment(SEG_SS, 0x3000);
    core_harness::ClearRam(0x40000, 0x100);
    reg_esp = 0x1000;
    // A small program: a counted loop with memory operands, a 32-bit SIB form,
    // a call and return, a repeated string move cut by the slice, a jump table.
    core_harness::PlaceCode(0x1000, 0,
        {0xB9, 0x10, 0x00,                      // MOV CX,10h
            0x31, 0xDB,                         // XOR BX,BX
            0x00, 0x1F,                         // top: ADD [BX],BL
            0x66, 0x67, 0x01, 0x44, 0x9B, 0x20, // ADD [EBX+EBX*4+20h],EAX
            0x43,                               // INC BX
            0xE2, 0xF5,                         // LOOP top
            0xE8, 0x0C, 0x00,                   // CALL sub
            0xBE, 0x00, 0x00, 0xBF, 0x80, 0x00, // MOV SI,0; MOV DI,80h
            0xB9, 0x20, 0x00, 0xF3, 0xA4,       // MOV CX,20h; REP MOVSB
            0xF4,                               // HLT
            0x66, 0xC1, 0xC0, 0x05,             // sub: ROL EAX,5
            0x0F, 0xAF, 0xC3,                   // IMUL AX,BX
            0xC3});                             // RET
    reg_eax = 0x12345678;
    core_harness::RunResult run;
    int slices = 0;
    cpu_active_core = core;
    do {
        run = core_harness::RunSlice(cpu_active_core, 7); // small slices cut the REP
    } while (++slices < 200 && cpu_active_core != CPU_RunHalted);
    Snapshot snapshot;
    snapshot.regs = guest_registers;
    for (int i = 0; i < 6; ++i)
        snapshot.segments[i] = segment_values[i];
    snapshot.flags = core_harness::Flags();
    snapshot.data = core_harness::ReadBytes(0x40000, 0x100);
    snapshot.cycles_left = run.cycles_left;
    return snapshot;
}

TEST(FetchPolicy, HostArrayPolicyMatchesTheNormalCore)
{
    const Snapshot normal = RunProgram(CORENORMAL_Run);
    const Snapshot other = RunProgram(RunHostArrayCore);
    ASSERT_EQ(normal.regs.eip, 0x1Fu) << "the program reached its HLT";
    EXPECT_EQ(normal.regs.gpr[REG_EBX].dword, 0x10u) << "the loop ran 16 times";
    EXPECT_EQ(normal.data[0x80 + 0x1F], normal.data[0x1F]) << "the string move completed";
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(other.regs.gpr[i].dword, normal.regs.gpr[i].dword);
    }
    EXPECT_EQ(other.regs.eip, normal.regs.eip);
    EXPECT_EQ(other.flags, normal.flags);
    EXPECT_EQ(other.data, normal.data);
    EXPECT_EQ(other.cycles_left, normal.cycles_left);
}

} // namespace
