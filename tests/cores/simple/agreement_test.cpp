// The simple core, and the prefetch core, against the normal core: the same
// programs, run from the same state on code in plain RAM with paging off, must
// leave the same registers, flags, memory, cycle count, callback result and
// exception behind (none of them stores into its own code). The code
// bytes exercise every way an instruction reads its stream (prefixes, 0F, ModRM,
// SIB, displacements, immediates of each width, far pointers, ENTER operands,
// the callback number) and the EIP arithmetic of completion and of branches.
//
// Also here: code that runs off the end of guest RAM, which the simple core reads
// through the memory accessors so that it behaves as on the normal core (and the
// host never reads past the RAM array; the sanitizers would catch it), and which
// the prefetch core reads ahead of execution up to the top of the 4 GB space.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "cores/prefetch/coreprefetch.h"
#include "cores/simple/coresimple.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

using core_harness::RunResult;

struct OtherCore {
    const char* name;
    CoreRunFunction core;
};
const OtherCore OTHER_CORES[]
    = {{"simple core", CORESIMPLE_Run}, {"prefetch core", COREPREFETCH_Run}};

// Ranges that programs read and write (real-mode DS/ES at 20000h, SS at 30000h;
// protected-mode data at 40000h and the stack below 9FFF0h), filled with the same
// pattern before every run and compared after it.
struct Range {
    LinearAddress first;
    uint32_t count;
};
constexpr Range DATA_RANGES[] = {{0x20000, 0x21000}, {0x9F000, 0x1000}};

struct Program {
    const char* why;
    bool protected32;
    LinearAddress at; // real mode: CS = at >> 4, IP = at & 0Fh
    std::vector<uint8_t> code;
    int32_t cycles = 1000;
    LinearAddress extra_at = 0; // a second block, for far-transfer targets
    std::vector<uint8_t> extra {};
};

struct Outcome {
    std::array<uint32_t, 8> gpr {};
    std::array<uint16_t, 6> segments {};
    uint32_t eip = 0;
    uint32_t flags = 0;
    RunResult run;
    std::vector<uint8_t> memory;
};

void FillPattern()
{
    uint32_t seed = 0x2468ACE1u;
    for (const Range& range : DATA_RANGES) {
        std::vector<uint8_t> bytes(range.count);
        for (uint8_t& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        core_harness::WriteBytes(range.first, bytes);
    }
}

Outcome RunProgram(CoreRunFunction core, const Program& p)
{
    core_harness::ResetCpu();
    core_harness::InstallHaltingVectors();
    FillPattern();
    if (p.protected32) {
        core_harness::EnterProtectedMode(true);
    } else {
        core_harness::SetRealSegment(SEG_DS, 0x2000);
        core_harness::SetRealSegment(SEG_ES, 0x2000);
        core_harness::SetRealSegment(SEG_SS, 0x3000);
        reg_esp = 0xFFF0;
    }
    reg_ebx = 0x100;
    reg_ecx = 0x10;
    reg_esi = 0x200;
    reg_edi = 0x8;
    reg_ebp = 0x40;
    if (!p.extra.empty())
        core_harness::WriteBytes(p.extra_at, p.extra);
    if (p.protected32)
        core_harness::PlaceProtectedCode(p.at, p.code);
    else
        core_harness::PlaceCode(uint16_t(p.at >> 4), p.at & 0xF, p.code);

    Outcome out;
    out.run = core_harness::RunUntilHalt(core, p.cycles);
    for (unsigned i = 0; i < 8; ++i)
        out.gpr[i] = guest_registers.gpr[i].dword;
    for (unsigned i = 0; i < 6; ++i)
        out.segments[i] = segment_values[i];
    out.eip = reg_eip;
    out.flags = core_harness::Flags();
    for (const Range& range : DATA_RANGES) {
        const auto bytes = core_harness::ReadBytes(range.first, range.count);
        out.memory.insert(out.memory.end(), bytes.begin(), bytes.end());
    }
    return out;
}

void ExpectSameOutcome(const Outcome& normal, const Outcome& simple)
{
    EXPECT_EQ(simple.gpr, normal.gpr);
    EXPECT_EQ(simple.segments, normal.segments);
    EXPECT_EQ(simple.eip, normal.eip);
    EXPECT_EQ(simple.flags, normal.flags);
    EXPECT_EQ(simple.run.returned, normal.run.returned);
    EXPECT_EQ(simple.run.cycles_left, normal.run.cycles_left);
    EXPECT_EQ(simple.run.halted, normal.run.halted);
    EXPECT_TRUE(simple.memory == normal.memory) << "guest memory differs";
}

TEST(SimpleCoreAgreement, ProgramsLeaveTheSameMachineState)
{
    const Program programs[] = {
        {"16-bit addressing forms with displacements", false, 0x10000,
            {0xBB, 0x00, 0x01, 0xBE, 0x20, 0x00, // mov bx,100h; mov si,20h
                0x8B, 0x80, 0x34, 0x12,          // mov ax,[bx+si+1234h]
                0x01, 0x43, 0xFE,                // add [bp+di-2],ax
                0x8B, 0x0E, 0x78, 0x56,          // mov cx,[5678h]
                0x8A, 0x56, 0x10, 0xF4}},        // mov dl,[bp+10h]; hlt
        {"32-bit addressing with SIB under the 67h prefix", false, 0x10000,
            {0x66, 0x67, 0x8B, 0x84, 0x8B, 0x00, 0x10, 0x00, 0x00,    // mov eax,[ebx+ecx*4+1000h]
                0x66, 0x67, 0x89, 0x44, 0x7E, 0xFC,                   // mov [esi+edi*2-4],eax
                0x66, 0x67, 0x8D, 0x14, 0xC5, 0x78, 0x56, 0x34, 0x12, // lea edx,[eax*8+...]
                0x66, 0x67, 0x8B, 0x6C, 0x24, 0x08,                   // mov ebp,[esp+8]
                0x66, 0x81, 0xE5, 0xFF, 0x0F, 0x00, 0x00,             // and ebp,0FFFh
                0x67, 0x01, 0x54, 0x1D, 0x20, 0xF4}},                 // add [ebp+ebx+20h],dx
        {"immediates of every width and sign-extended bytes", false, 0x10000,
            {0xB0, 0x12, 0xBB, 0x56, 0x34,                // mov al,12h; mov bx,3456h
                0x66, 0xB9, 0xDE, 0xBC, 0x9A, 0x78,       // mov ecx,789ABCDEh
                0x81, 0x06, 0x10, 0x00, 0x7F, 0x7F,       // add word [10h],7F7Fh
                0x83, 0x06, 0x12, 0x00, 0xFD,             // add word [12h],-3
                0x6B, 0xC3, 0xFD, 0x69, 0xD3, 0x34, 0x12, // imul ax,bx,-3; imul dx,bx,1234h
                0x66, 0x68, 0x44, 0x33, 0x22, 0x11,       // push dword 11223344h
                0x6A, 0xFE, 0xF4}},                       // push -2; hlt
        {"relative jumps, calls, LOOP and 32-bit near call", false, 0x10000,
            {0xB9, 0x03, 0x00, 0x40, 0xE2, 0xFD,                // mov cx,3; l: inc ax; loop l
                0xE8, 0x02, 0x00, 0xEB, 0x04,                   // call f; jmp short e
                0x83, 0xC3, 0x01, 0xC3,                         // f: add bx,1; ret
                0x83, 0xF8, 0x03, 0x0F, 0x84, 0x01, 0x00, 0xF4, // e: cmp ax,3; jz near z; hlt
                0x75, 0xF6, 0x72, 0xF4,                         // z: jnz e; jc e
                0x66, 0xE8, 0x01, 0x00, 0x00, 0x00, 0xF4,       // call dword g; hlt
                0x66, 0xC3}},                                   // g: o32 ret
        {"far call and far jump with inline pointers", false, 0x10000,
            {0x9A, 0x10, 0x00, 0x00, 0x08,          // call 0800:0010
                0xEA, 0x0B, 0x00, 0x00, 0x10, 0xF4, // jmp 1000:000B; hlt (skipped)
                0x42, 0xF4},                        // inc dx; hlt
            1000, 0x8010, {0xCB}},                  // retf
        {"ENTER and LEAVE with nesting levels", false, 0x10000,
            {0xC8, 0x08, 0x00, 0x02, 0x89, 0x46, 0xF8, 0xC9, // enter 8,2; mov [bp-8],ax; leave
                0xC8, 0x04, 0x00, 0x00, 0xC9, 0xF4}},        // enter 4,0; leave; hlt
        {"string instructions inside the slice", false, 0x10000,
            {0xB9, 0x05, 0x00, 0xF3, 0xA5,                // mov cx,5; rep movsw
                0xB9, 0x0A, 0x00, 0xB0, 0x00, 0xF2, 0xAE, // mov cx,10; mov al,0; repne scasb
                0xF3, 0xAA, 0xA7, 0xF4}},                 // rep stosb; cmpsw; hlt
        {"callback instruction in the BIOS segment returns its number", false, 0xF1000,
            {0x40, 0xFE, 0x38, 0x34, 0x12, 0x40}},
        {"undefined FE /3 after a prefix raises #UD at the prefix", false, 0x10000,
            {0x40, 0x2E, 0xFE, 0x18}},
        {"divide by zero raises #DE", false, 0x10000, {0x31, 0xDB, 0xF7, 0xF3}},
        {"the slice ends in the middle of a program", false, 0x10000,
            {0x40, 0x40, 0x40, 0x40, 0x40, 0xF4}, 3},
        {"an immediate and a displacement straddling a 4 KB page boundary", false, 0x1FFD,
            {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, // mov eax,12345678h (crosses 2000h)
                0x8B, 0x87, 0x10, 0x00, 0xF4}},  // mov ax,[bx+10h]
        {"32-bit protected mode without paging", true, 0x40800,
            {0xBE, 0x00, 0x00, 0x04, 0x00, 0xB9, 0x03, 0x00, 0x00, 0x00, // esi=40000h ecx=3
                0x8B, 0x44, 0x8E, 0x08, 0x50,                     // mov eax,[esi+ecx*4+8]; push
                0x89, 0x44, 0xCE, 0xFC,                           // mov [esi+ecx*8-4],eax
                0xE8, 0x02, 0x00, 0x00, 0x00, 0xEB, 0x03,         // call f; jmp short e
                0x03, 0x1E, 0xC3,                                 // f: add ebx,[esi]; ret
                0x0F, 0xB6, 0x56, 0x11,                           // e: movzx edx,byte [esi+11h]
                0x0F, 0xBA, 0xE0, 0x05, 0x0F, 0x92, 0xC2,         // bt eax,5; setc dl
                0x0F, 0xA4, 0xD8, 0x04,                           // shld eax,ebx,4
                0x66, 0x89, 0x86, 0x00, 0x01, 0x00, 0x00, 0xF4}}, // mov [esi+100h],ax
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.why);
        const Outcome normal = RunProgram(CORENORMAL_Run, p);
        for (const OtherCore& other : OTHER_CORES) {
            SCOPED_TRACE(other.name);
            ExpectSameOutcome(normal, RunProgram(other.core, p));
        }
    }
}

// Facts of the table above checked on their own, so that the comparison cannot
// pass with both cores equally wrong where it matters most.
TEST(SimpleCoreAgreement, CallbackAndExceptionResults)
{
    core_harness::ResetCpu();
    core_harness::InstallHaltingVectors();
    core_harness::PlaceCode(0xF100, 0, {0xFE, 0x38, 0x34, 0x12, 0x90});
    RunResult run = core_harness::RunSlice(CORESIMPLE_Run, 10);
    EXPECT_EQ(run.returned, 0x1234);
    EXPECT_EQ(reg_eip, 4u);

    core_harness::ResetCpu();
    core_harness::SetRealSegment(SEG_SS, 0x3000);
    reg_esp = 0xFFF0;
    core_harness::PlaceCode(0x1000, 0x10, {0x2E, 0xFE, 0x18});
    run = core_harness::RunUntilHalt(CORESIMPLE_Run, 10);
    EXPECT_EQ(core_harness::EnteredVector(), 6);
    EXPECT_EQ(MEM_ReadWord(0x30000 + reg_sp), 0x10) << "the pushed IP is the prefix's";
}

TEST(SimpleCoreAgreement, RepeatedMoveCutAtTheSliceEndResumesAtItsFirstPrefix)
{
    struct State {
        uint32_t eip, ecx, esi, edi;
        int32_t cycles_left;
        std::vector<uint8_t> copied;
    };
    auto run = [](CoreRunFunction core) {
        core_harness::ResetCpu();
        core_harness::SetRealSegment(SEG_DS, 0x2000);
        core_harness::SetRealSegment(SEG_ES, 0x2800);
        core_harness::WriteBytes(0x20100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        core_harness::ClearRam(0x28000, 0x100);
        reg_si = 0x100;
        reg_di = 0x0;
        reg_cx = 10;
        core_harness::PlaceCode(0x1000, 0x20, {0x26, 0xF3, 0x3E, 0xA4, 0x90}); // ES: REP DS: MOVSB
        std::vector<State> states;
        for (const int32_t cycles : {4, 3, 100}) {
            const RunResult r = core_harness::RunSlice(core, cycles);
            states.push_back({reg_eip, reg_ecx, reg_esi, reg_edi, r.cycles_left,
                core_harness::ReadBytes(0x28000, 10)});
        }
        return states;
    };
    const auto normal = run(CORENORMAL_Run);
    for (const OtherCore& other : OTHER_CORES) {
        SCOPED_TRACE(other.name);
        const auto simple = run(other.core);
        ASSERT_EQ(simple.size(), normal.size());
        for (size_t i = 0; i < simple.size(); ++i) {
            SCOPED_TRACE("after slice " + std::to_string(i + 1));
            EXPECT_EQ(simple[i].eip, normal[i].eip);
            EXPECT_EQ(simple[i].ecx, normal[i].ecx);
            EXPECT_EQ(simple[i].esi, normal[i].esi);
            EXPECT_EQ(simple[i].edi, normal[i].edi);
            EXPECT_EQ(simple[i].cycles_left, normal[i].cycles_left);
            EXPECT_EQ(simple[i].copied, normal[i].copied);
        }
        EXPECT_EQ(simple[0].eip, 0x20u) << "cut: EIP back on the first prefix";
        EXPECT_EQ(simple[0].ecx, 6u);
        EXPECT_EQ(simple[2].ecx, 0u);
        EXPECT_EQ(simple[2].copied, (std::vector<uint8_t> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
}

// Code at and beyond the end of the 16 MB of guest RAM, in flat 32-bit protected
// mode. Bytes beyond RAM read FFh (the illegal-memory handler); FF FF is the
// undefined FF /7, so execution ends in vector 6 with the address of that pair.
TEST(SimpleCoreAgreement, CodeRunningOffTheEndOfRam)
{
    core_harness::ResetCpu(); // builds the machine when this test runs alone
    const LinearAddress ram_end = LinearAddress(MEM_PageCount() * MEM_PAGE_SIZE);
    struct Case {
        const char* why;
        LinearAddress at;
        std::vector<uint8_t> code;
        uint32_t eax;          // expected EAX
        LinearAddress faulted; // expected pushed EIP of the #UD
    };
    const Case cases[] = {
        {"an immediate whose last two bytes lie beyond RAM", ram_end - 3, {0xB8, 0x11, 0x22},
            0xFFFF2211, ram_end + 2},
        {"a dword displacement across the end", ram_end - 4, {0x8B, 0x05, 0x00, 0x10}, 0xFFFFFFFF,
            ram_end + 2},
        {"code wholly above the installed memory", 0x02000000, {}, 0, 0x02000000},
        {"code at the top of the 4 GB space, wrapping to 0", 0xFFFFFFFE, {}, 0, 0xFFFFFFFE},
    };
    ASSERT_GE(ram_end, 0x100000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const OtherCore& core_case :
            {OtherCore {"normal core", CORENORMAL_Run}, OTHER_CORES[0], OTHER_CORES[1]}) {
            SCOPED_TRACE(core_case.name);
            const CoreRunFunction core = core_case.core;
            core_harness::ResetCpu();
            core_harness::EnterProtectedMode(true);
            reg_eax = 0;
            if (c.at < ram_end)
                core_harness::PlaceProtectedCode(c.at, c.code);
            else
                reg_eip = c.at;
            core_harness::RunUntilHalt(core, 20);
            EXPECT_EQ(core_harness::EnteredProtectedVector(), 6);
            EXPECT_EQ(MEM_ReadDword(reg_esp), c.faulted);
            EXPECT_EQ(reg_eax, c.eax);
        }
    }
}

} // namespace
