// Descriptor-table lookups, segment loads and the descriptor tests, against a
// GDT and LDT written into guest RAM. Expected outcomes follow the Intel SDM
// vol. 2 pages of MOV (segment loads), LLDT, LTR, LAR, LSL, VERR and VERW.
#include "machine/cpu/descriptors.h"

#include <gtest/gtest.h>

#include "support/pm_fixture.h"

using namespace pm_fixture;

namespace {

// Negative on purpose: exception vectors are unsigned, so no real vector converted to int can
// equal it, and one `vector` column can hold both outcomes.
constexpr int NO_FAULT = -1;

// Result of a load: NO_FAULT, or the pending vector with its error code.
struct Outcome {
    int vector;
    uint32_t error;
};

// CPU_SetSegGeneral returns true when the load faults and leaves the vector and error code in
// cpu_state. Nothing is delivered to a guest handler here, so the tests read that pending state
// directly.
Outcome Load(SegmentIndex segment, uint16_t selector)
{
    // Overwrites the vector left by an earlier fault. A load that reported a fault without setting
    // its number would then show 0xEE instead of passing on a stale value.
    cpu_state.exception_number = 0xEE;
    if (!CPU_SetSegGeneral(segment, selector))
        return {NO_FAULT, 0};
    return {int(cpu_state.exception_number), cpu_state.exception_error};
}

// LAR, LSL, VERR and VERW report through ZF, and so does CPU_AdjustRpl. Each call overwrites the
// flag, so read it before the next one runs.
bool ZeroFlag()
{
    return (Flags() & FLAGBIT_ZF) != 0;
}

} // namespace

TEST(SegmentLoad, TableLimitIsStrict)
{
    EnterProtected(0);
    // The limit is the offset of the last valid byte, and a descriptor takes 8 bytes. With 0x17,
    // selector 0x10 still fits (0x10 + 7 = 0x17), while 0x18 would need bytes 0x18 to 0x1F.
    cpu_state.gdt_limit = 0x17;
    const Outcome inside = Load(SEG_DS, SEL_DATA0);
    EXPECT_EQ(inside.vector, NO_FAULT);
    const Outcome beyond = Load(SEG_DS, 0x18);
    EXPECT_EQ(beyond.vector, int(EXC_GENERAL_PROTECTION));
    EXPECT_EQ(beyond.error, 0x18u);
}

TEST(SegmentLoad, DataSegmentChecks)
{
    struct Case {
        uint32_t cpl;
        uint16_t selector;
        int vector;
        uint32_t error;
        uint32_t base;
        const char* why;
    };
    // Error codes drop the RPL: loading SEL_DATA2 | 3 reports plain SEL_DATA2. In the last row the
    // selector is 0x0F, which splits into RPL 3, TI set and index 1, so it reads byte offset 8 of
    // the LDT.
    const Case cases[] = {
        {0, 0x0003, NO_FAULT, 0, 0, "a null selector stores its value with base 0"},
        {0, SEL_DATA2 | 3, EXC_GENERAL_PROTECTION, SEL_DATA2, 0, "RPL 3 above a DPL 2 segment"},
        {0, SEL_DATA2, NO_FAULT, 0, 0x60000, "DPL 2 data at ring 0"},
        {3, SEL_DATA0 | 3, EXC_GENERAL_PROTECTION, SEL_DATA0, 0, "ring 3 cannot load DPL 0 data"},
        {3, SEL_CONFORM0 | 3, NO_FAULT, 0, 0, "readable conforming code has no privilege test"},
        {0, SEL_ABSENT, EXC_NOT_PRESENT, SEL_ABSENT, 0, "not present after the type and DPL tests"},
        {0, SEL_TSS_B, EXC_GENERAL_PROTECTION, SEL_TSS_B, 0, "a system descriptor"},
        {0, SEL_FREE, EXC_GENERAL_PROTECTION, SEL_FREE, 0, "execute-only code"},
        {0, 0x000C | 3, NO_FAULT, 0, 0x70000, "TI set reads the LDT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(c.cpl);
        // Type 0x19 is a code segment with the readable bit (2) clear. Its DPL and present bit
        // would allow the load, so the refusal can come from nothing but the type.
        SetGdtEntry(SEL_FREE, Segment(0, 0xFFFF, 0x19, 0));
        SetLdtEntry(0x08, Segment(0x70000, 0xFFFF, 0x13, 3));
        // The TI row reads through this LDT, hence the ASSERT. It also runs in the CPL 3 rows and
        // must succeed there, so CPU_LoadLdt itself applies no CPL test.
        ASSERT_FALSE(CPU_LoadLdt(SEL_LDT));
        // A marker that no row loads. It tells a register left alone by a fault from one that was
        // written, including one written with a null selector.
        segment_values[SEG_ES] = 0x7777;
        const Outcome got = Load(SEG_ES, c.selector);
        EXPECT_EQ(got.vector, c.vector);
        if (c.vector == NO_FAULT) {
            // The stored value keeps its RPL bits: null selector 0x0003 reads back as 3, not 0.
            EXPECT_EQ(segment_values[SEG_ES], c.selector);
            EXPECT_EQ(segment_bases[SEG_ES], c.base);
        } else {
            EXPECT_EQ(got.error, c.error);
            EXPECT_EQ(segment_values[SEG_ES], 0x7777) << "unchanged on a fault";
        }
    }
}

TEST(SegmentLoad, StackSegmentChecks)
{
    struct Case {
        uint16_t selector;
        int vector;
        uint32_t error;
        // Expected stack width after the attempt. Refused rows say true because the stack set up
        // by EnterProtected is 32-bit and a fault must leave it that way.
        bool big;
        const char* why;
    };
    const Case cases[] = {
        {SEL_DATA0, NO_FAULT, 0, true, "32-bit stack from the D/B bit"},
        {SEL_DATA16, NO_FAULT, 0, false, "16-bit stack"},
        {0x0000, EXC_GENERAL_PROTECTION, 0, true, "null SS is refused, not fatal"},
        {0x0100, EXC_GENERAL_PROTECTION, 0x100, true, "beyond the GDT limit"},
        {SEL_DATA0 | 1, EXC_GENERAL_PROTECTION, SEL_DATA0, true, "RPL differs from CPL"},
        {SEL_DATA2, EXC_GENERAL_PROTECTION, SEL_DATA2, true, "DPL differs from CPL"},
        {SEL_CODE0, EXC_GENERAL_PROTECTION, SEL_CODE0, true, "code is not a stack"},
        {SEL_FREE, EXC_STACK, SEL_FREE, true, "a not-present stack is #SS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        // Writable data with DPL 0, matching CPL and RPL, so the clear present bit is the one
        // thing wrong. For SS that gives #SS, where the ES load above gives #NP.
        SetGdtEntry(SEL_FREE, Segment(0, 0xFFFF, 0x13, 0, true, false));
        const Outcome got = Load(SEG_SS, c.selector);
        EXPECT_EQ(got.vector, c.vector);
        if (c.vector != NO_FAULT) {
            EXPECT_EQ(got.error, c.error);
        } else {
            EXPECT_EQ(segment_values[SEG_SS], c.selector);
        }
        // Checked after faults as well, since a refused load must not disturb the stack
        // attributes. The two masks are complements: 0xFFFF selects SP and 0xFFFF0000 keeps the
        // upper half of ESP.
        EXPECT_EQ(cpu_state.stack_big, c.big);
        EXPECT_EQ(cpu_state.stack_mask, c.big ? 0xFFFFFFFFu : 0xFFFFu);
        EXPECT_EQ(cpu_state.stack_keep_mask, c.big ? 0u : 0xFFFF0000u);
    }
}

TEST(SegmentLoad, RealAndV86LoadsAreValueTimesSixteen)
{
    EnterV86(0x2000, 0x3000, 0x100);
    cpu_state.stack_big = true; // whatever the stack was, SS makes it 16-bit
    cpu_state.stack_mask = 0xFFFFFFFF;
    cpu_state.stack_keep_mask = 0;
    // The value is a valid GDT selector too, yet in V86 mode the base must come from shifting it
    // left by 4, not from a descriptor.
    EXPECT_FALSE(CPU_SetSegGeneral(SEG_SS, SEL_DATA0));
    EXPECT_EQ(segment_bases[SEG_SS], uint32_t(SEL_DATA0) << 4);
    EXPECT_FALSE(cpu_state.stack_big);
    EXPECT_EQ(cpu_state.stack_mask, 0xFFFFu);

    ResetReal();
    EXPECT_FALSE(CPU_SetSegGeneral(SEG_DS, 0xB800));
    EXPECT_EQ(segment_bases[SEG_DS], 0xB8000u);
}

TEST(SegmentLoad, OuterLevelReturnNullsInaccessibleSegments)
{
    EnterProtected(0);
    // Written straight into the register array, which skips the load checks and gives the state
    // ring-0 code could leave behind.
    segment_values[SEG_ES] = SEL_DATA0;    // DPL 0 data: nulled at ring 3
    segment_values[SEG_DS] = SEL_DATA3;    // DPL 3: kept
    segment_values[SEG_FS] = SEL_CONFORM0; // conforming code: kept
    segment_values[SEG_GS] = 0x0800;       // beyond the GDT: nulled
    // A non-zero base, so the last check can see that nulling a segment clears its base along with
    // its selector.
    segment_bases[SEG_GS] = 0x1234;
    // CPU_ClearInaccessibleSegments takes no argument and judges the descriptors against the
    // current CPL, so the new level has to be in place before the call.
    cpu_state.cpl = 3;
    CPU_ClearInaccessibleSegments();
    EXPECT_EQ(segment_values[SEG_ES], 0);
    EXPECT_EQ(segment_values[SEG_DS], SEL_DATA3);
    EXPECT_EQ(segment_values[SEG_FS], SEL_CONFORM0);
    EXPECT_EQ(segment_values[SEG_GS], 0);
    EXPECT_EQ(segment_bases[SEG_GS], 0u);
}

TEST(TaskRegister, LoadMarksBusyAndASecondLoadFails)
{
    EnterProtected(0);
    // EnterProtected leaves TSS A in the task register. Emptying it means every field checked
    // below was filled in by the load.
    cpu_task_register = TaskRegister {};
    ASSERT_FALSE(CPU_LoadTaskRegister(SEL_TSS_B));
    EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_B);
    EXPECT_EQ(cpu_task_register.base, TSS_B_BASE);
    EXPECT_EQ(cpu_task_register.limit, TSS_LIMIT);
    EXPECT_TRUE(cpu_task_register.is_32bit);
    EXPECT_TRUE(cpu_task_register.valid);
    // The load writes the busy bit back to the descriptor in guest RAM, turning type 9 into 11.
    // That is why the second load of the same selector is refused.
    EXPECT_EQ(GdtEntry(SEL_TSS_B).Type(), uint32_t(DESCTYPE_TSS32_BUSY));

    EXPECT_TRUE(CPU_LoadTaskRegister(SEL_TSS_B));
    EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_GENERAL_PROTECTION));
    EXPECT_EQ(cpu_state.exception_error, uint32_t(SEL_TSS_B));
}

TEST(TaskRegister, RefusedSelectors)
{
    struct Case {
        uint32_t selector;
        uint32_t vector;
        const char* why;
    };
    // There is no error column because the code equals the whole selector. SEL_FREE | 2 comes back
    // with its RPL bits, unlike the segment loads above, which strip them.
    const Case cases[] = {
        {SEL_TSS_B | 4, EXC_GENERAL_PROTECTION, "TI set"},
        {0x800, EXC_GENERAL_PROTECTION, "beyond the GDT"},
        {SEL_DATA0, EXC_GENERAL_PROTECTION, "not a TSS"},
        {SEL_FREE | 2, EXC_NOT_PRESENT, "not present; the error keeps the RPL bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        SetGdtEntry(SEL_FREE, Segment(0x30000, 0x67, 9, 0, false, false));
        EXPECT_TRUE(CPU_LoadTaskRegister(c.selector));
        EXPECT_EQ(cpu_state.exception_number, c.vector);
        EXPECT_EQ(cpu_state.exception_error, c.selector);
        EXPECT_EQ(CPU_ReadTaskRegister(), SEL_TSS_A) << "unchanged";
    }
}

TEST(LdtRegister, LoadAndRefusals)
{
    struct Case {
        uint32_t selector;
        int vector;
        const char* why;
    };
    // The null test ignores the RPL: 0x0002 & 0xFFFC is 0, so the load succeeds and the selector
    // reads back as 0, not 2.
    const Case cases[] = {
        {SEL_LDT, NO_FAULT, "an LDT descriptor"},
        {0x0002, NO_FAULT, "null empties the LDT register"},
        {SEL_DATA0 | 1, EXC_GENERAL_PROTECTION, "not an LDT"},
        {SEL_FREE, EXC_NOT_PRESENT, "not present"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(0);
        SetGdtEntry(SEL_FREE, Segment(LDT_BASE, 7, 2, 0, false, false));
        // Neither a null selector nor one used in the table, so a refused load must leave it and
        // an accepted one must replace it.
        cpu_state.ldt_selector = 0x99;
        const bool fault = CPU_LoadLdt(c.selector);
        EXPECT_EQ(fault, c.vector != NO_FAULT);
        if (fault) {
            EXPECT_EQ(cpu_state.exception_number, uint32_t(c.vector));
            EXPECT_EQ(cpu_state.exception_error, c.selector);
            EXPECT_EQ(CPU_ReadLdtSelector(), 0x99u);
        } else if ((c.selector & 0xFFFC) == 0) {
            EXPECT_EQ(CPU_ReadLdtSelector(), 0u);
            EXPECT_EQ(cpu_state.ldt_limit, 0u);
        } else {
            EXPECT_EQ(CPU_ReadLdtSelector(), c.selector);
            EXPECT_EQ(cpu_state.ldt_base, LDT_BASE);
            // Room for four 8-byte descriptors, at byte offsets 0 to 31.
            EXPECT_EQ(cpu_state.ldt_limit, 31u);
        }
    }
}

TEST(DescriptorTests, LarLslVerrVerw)
{
    struct Case {
        uint32_t cpl;
        uint32_t selector;
        bool lar, lsl, verr, verw;
        const char* why;
    };
    // A row with all four results false fails visibility or has no descriptor. The system
    // descriptors split them: a TSS passes LAR and LSL, a call gate passes LAR alone, and VERR and
    // VERW accept neither.
    const Case cases[] = {
        {3, SEL_CONFORM0 | 3, true, true, true, false, "conforming code is visible from ring 3"},
        {3, SEL_DATA0 | 3, false, false, false, false, "DPL 0 data is not"},
        {0, SEL_DATA0, true, true, true, true, "writable data at ring 0"},
        {0, SEL_DATA2 | 3, false, false, false, false, "RPL 3 above DPL 2"},
        {0, SEL_CODE0, true, true, true, false, "readable code: read, not write"},
        {0, SEL_TSS_A, true, true, false, false, "a TSS has access rights and a limit"},
        {0, SEL_FREE, true, false, false, false, "a call gate has rights but no limit"},
        {0, 0x0000, false, false, false, false, "selector 0"},
        {0, 0x0800, false, false, false, false, "beyond the table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(c.cpl);
        SetGdtEntry(SEL_FREE, Gate(SEL_CODE0, 0x1000, DESCTYPE_CALLGATE32, 0));
        uint32_t out = 0xDEADBEEF;
        CPU_LoadAccessRights(c.selector, out);
        EXPECT_EQ(ZeroFlag(), c.lar) << "LAR";
        if (c.lar) {
            // Keeps bits 8 to 23 of the high dword: type, S, DPL, present, limit bits 16 to 19 and
            // the flags. Base bits in the top and bottom bytes are dropped, so 0x12CF9334 would
            // give 0x00CF9300.
            EXPECT_EQ(out, GdtEntry(c.selector).high & 0x00FFFF00u);
        } else {
            EXPECT_EQ(out, 0xDEADBEEFu) << "LAR leaves the register when it fails";
        }
        out = 0xDEADBEEF;
        CPU_LoadSegmentLimit(c.selector, out);
        EXPECT_EQ(ZeroFlag(), c.lsl) << "LSL";
        if (c.lsl) {
            EXPECT_EQ(out, GdtEntry(c.selector).Limit());
        }
        CPU_VerifyRead(c.selector);
        EXPECT_EQ(ZeroFlag(), c.verr) << "VERR";
        CPU_VerifyWrite(c.selector);
        EXPECT_EQ(ZeroFlag(), c.verw) << "VERW";
    }
}

TEST(DescriptorTests, LimitExpandsGranularity)
{
    EnterProtected(0);
    uint32_t out = 0;
    // With G set the limit counts 4 KiB pages and the low 12 bits read as ones: (0xFFFFF << 12) |
    // 0xFFF = 0xFFFFFFFF. SEL_DATA16 below counts bytes, so its 0xFFFF comes back as it is.
    CPU_LoadSegmentLimit(SEL_DATA0, out); // limit field FFFFFh, G set
    EXPECT_EQ(out, 0xFFFFFFFFu);
    CPU_LoadSegmentLimit(SEL_DATA16, out);
    EXPECT_EQ(out, 0xFFFFu);
}

TEST(DescriptorTests, AdjustRpl)
{
    struct Case {
        uint16_t destination, source, result;
        bool zf;
    };
    // The RPL is raised, and ZF set, when the source's RPL is higher: 0x0010 with RPL 3 becomes
    // 0x0013. An equal RPL, as in the last row, counts as no change and clears ZF.
    const Case cases[] = {
        {0x0010, 0x0003, 0x0013, true},
        {0x0013, 0x0001, 0x0013, false},
        {0x0012, 0x0002, 0x0012, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        EnterProtected(0);
        uint16_t destination = c.destination;
        CPU_AdjustRpl(destination, c.source);
        EXPECT_EQ(destination, c.result);
        EXPECT_EQ(ZeroFlag(), c.zf);
    }
}
