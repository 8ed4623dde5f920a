// Callback slots, stub bytes, the interrupt vector table after start-up, vector
// hooking by holders, and host code running guest code through the real normal
// core and main loop.
#include "machine/callbacks.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/main_loop.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic_events.h"

namespace {

// Filler byte that shows where a stub did not write. Expand turns "--" into the text "AA", so
// changing this value means changing that text too.
constexpr uint8_t UNTOUCHED = 0xAA;

// A 1 MB machine in real mode with the callbacks started.
class CallbacksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: CALLBACK_Startup writes stubs and interrupt vectors into guest RAM,
        // so MEM_Initialize has to come first. Registers and segments are set after start-up, so
        // each test begins from the values given here and not from what start-up left.
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(1);
        PIC_InitEventPool();
        CALLBACK_Startup(nullptr);
        std::memset(&guest_registers, 0, sizeof(guest_registers));
        std::memset(segment_values, 0, sizeof(segment_values));
        std::memset(segment_bases, 0, sizeof(segment_bases));
        // Bit 1 of the x86 flags register reads as set, so 0x0002 means no flag is on, interrupts
        // included.
        reg_flags = 0x0002;
        LAZYFLAGS_Discard();
        // The whole tick budget of 3000 cycles is still unspent and no slice is running. Tests
        // that enter the main loop draw on this budget.
        cpu_cycles_per_tick = 3000;
        cpu_tick_cycles_left = 3000;
        cpu_slice_cycles = 0;
        cpu_max_mode = false;
        // Tests that run guest code go through this pointer, so it has to be set before the first
        // CALLBACK_Call or CALLBACK_Run function is used.
        cpu_active_core = CORENORMAL_Run;
        MACHINE_ResetLoop();
    }
    void TearDown() override
    {
        cpu_active_core = nullptr;
        MEM_Shutdown();
    }

    // Host pointer to guest physical address 0, so an index into it is a physical address. Access
    // through it bypasses paging and has no bounds check: callers must stay inside the 1 MB.
    static uint8_t* Ram() { return MEM_HostBase(); }

    // Bytes at a physical address as "AA BB ..".
    static std::string Hex(PhysAddress address, uint32_t count)
    {
        std::string out;
        char digits[4];
        for (uint32_t i = 0; i < count; ++i) {
            // A byte gives two digits and a terminator, which fits the four-character buffer.
            // Separators go only between bytes, so the text can be compared directly with what
            // Expand returns.
            std::snprintf(digits, sizeof(digits), "%02X", Ram()[address + i]);
            if (i)
                out += ' ';
            out += digits;
        }
        return out;
    }

    // Copies guest machine code into RAM as raw bytes. Address plus size must stay within the 1
    // MB, as nothing here checks it.
    static void Place(PhysAddress address, const std::vector<uint8_t>& bytes)
    {
        std::memcpy(Ram() + address, bytes.data(), bytes.size());
    }

    // Reads one real-mode vector: the offset is in the low word and the segment in the high word.
    // 0xF0001060 therefore means F000:1060, physical 0xF1060.
    static uint32_t Vector(uint8_t n) { return MEM_ReadDword(uint32_t(n) * 4); }
};

// Expands "[CB]" into the callback instruction of the slot; "--" stands for a
// byte the stub must leave as it was.
std::string Expand(const std::string& pattern, uintptr_t slot)
{
    // Reading by whitespace and joining again with single spaces gives the same layout as Hex,
    // however the pattern was spaced.
    std::istringstream in(pattern);
    std::string token, out;
    char cb[16];
    // The slot number follows FE 38 as a 16-bit value, low byte first. Slot 9 gives "FE 38 09 00",
    // four bytes of code.
    std::snprintf(cb, sizeof(cb), "FE 38 %02X %02X", unsigned(slot & 0xFF), unsigned(slot >> 8));
    while (in >> token) {
        if (token == "[CB]")
            token = cb;
        else if (token == "--")
            token = "AA";
        out += (out.empty() ? "" : " ") + token;
    }
    return out;
}

size_t ByteCount(const std::string& expanded)
{
    // n bytes take 3n - 1 characters, two digits each and a space between. For "FB CF" that is (5
    // + 1) / 3 = 2.
    return (expanded.size() + 1) / 3;
}

TEST_F(CallbacksTest, StubBytesOfEveryKind)
{
    // Each kind is described twice, because leaving out the four-byte callback instruction can
    // also change jump distances or drop a jump.
    struct Case {
        CallbackStub kind;
        const char* with_callback;
        const char* without_callback; // null: not allowed
    };
    const std::string nops = "90 90 90 90 90 90 90 90 90 90 90 90";
    // The closing jump must land just after the leading FB in both forms. With the callback the
    // stub is 20 bytes and ED is -19, giving offset 1. Without it the stub is 16 bytes and F1 is
    // -15, again offset 1.
    const std::string keywait_with = "FB [CB] CF " + nops + " EB ED";
    const std::string keywait_without = "FB CF " + nops + " EB F1";
    // Watch the relative jumps when editing a row. The PCjr keyboard stub uses 74 0B to skip the
    // callback plus seven bytes, and 74 07 once those four are gone. The IRQ1 stub drops its 73 04
    // jump together with the callback it skips. EB 07 in the mouse stub jumps over seven bytes
    // that are left unwritten.
    const Case cases[] = {
        {STUB_NEAR_RET, "[CB] C3", "C3"},
        {STUB_FAR_RET, "[CB] CB", "CB"},
        {STUB_FAR_RET_POP8, "[CB] CA 08 00", "CA 08 00"},
        {STUB_IRET, "[CB] CF", "CF"},
        {STUB_IRETD, "[CB] 66 CF", "66 CF"},
        {STUB_STI_IRET, "FB [CB] CF", "FB CF"},
        {STUB_EOI_MASTER_IRET, "[CB] 50 B0 20 E6 20 58 CF", "50 B0 20 E6 20 58 CF"},
        {STUB_IRQ0_TIMER, "FB [CB] 1E 50 52 CD 1C FA B0 20 E6 20 5A 58 1F CF",
            "FB 1E 50 52 CD 1C FA B0 20 E6 20 5A 58 1F CF"},
        {STUB_IRQ1_KEYBOARD,
            "50 E4 60 B4 4F F9 CD 15 73 04 [CB] FA B0 20 E6 20 58 CF FA B0 20 E6 20 55 CD 05 5D 58 "
            "CF",
            "50 E4 60 B4 4F F9 CD 15 FA B0 20 E6 20 58 CF FA B0 20 E6 20 55 CD 05 5D 58 CF"},
        {STUB_IRQ9_REDIRECT, "[CB] 50 B0 61 E6 A0 CD 0A FA 58 CF", "50 B0 61 E6 A0 CD 0A FA 58 CF"},
        {STUB_IRQ12_MOUSE, "1E 06 66 60 FC FB [CB]", nullptr},
        {STUB_IRQ12_RETURN, "[CB] FA B0 20 E6 A0 E6 20 66 61 07 1F CF",
            "FA B0 20 E6 A0 E6 20 66 61 07 1F CF"},
        {STUB_IRQ6_PCJR_KEYBOARD,
            "50 E4 60 3C E0 74 0B [CB] 1E 6A 40 1F CD 09 1F FA B0 20 E6 20 58 CF",
            "50 E4 60 3C E0 74 07 1E 6A 40 1F CD 09 1F FA B0 20 E6 20 58 CF"},
        {STUB_MOUSE_IRET, "EB 07 -- -- -- -- -- -- -- [CB] CF", "EB 07 -- -- -- -- -- -- -- CF"},
        {STUB_INT29_TTY, "[CB] 50 53 B4 0E BB 07 00 CD 10 5B 58 CF",
            "50 53 B4 0E BB 07 00 CD 10 5B 58 CF"},
        {STUB_INT16_KEYWAIT, keywait_with.c_str(), keywait_without.c_str()},
        {STUB_HOOKABLE_RETF, "EB 03 90 90 90 [CB] CB", "EB 03 90 90 90 CB"},
        {STUB_TANDY_DAC_IRQ, "[CB] 50 B8 FB 91 CD 15 FA B0 20 E6 20 58 CF",
            "50 B8 FB 91 CD 15 FA B0 20 E6 20 58 CF"},
        {STUB_INT21, "FB [CB] CF CB 51 B9 40 01 E2 FE 59 CF", "FB CF CB 51 B9 40 01 E2 FE 59 CF"},
        {STUB_INT13_DISK, "FB [CB] CF CD 0E CF", "FB CF CD 0E CF"},
    };
    constexpr PhysAddress at = 0x8000;
    constexpr uintptr_t slot = 9;
    for (const Case& c : cases) {
        for (const bool with : {true, false}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << (with ? " with" : " without")
                                            << " the callback instruction");
            // Refilling before each emit removes the previous stub, so leftovers cannot pass for
            // correct output. The longest stub here, IRQ1 with its callback, is 32 bytes, so 64
            // leaves filler behind it.
            std::memset(Ram() + at, UNTOUCHED, 64);
            if (!with && !c.without_callback) {
                try {
                    CALLBACK_EmitStub(slot, c.kind, at, false);
                    // Reached only when the call returns normally. Without it, a missing exception
                    // would let the case pass unnoticed.
                    ADD_FAILURE() << "no fatal error";
                } catch (const FatalError& error) {
                    EXPECT_EQ(error.Text(), "int74 callback must implement a callback handler!\n");
                }
                // Moves on before Expand, which would otherwise build a string from a null
                // pattern.
                continue;
            }
            const std::string want = Expand(with ? c.with_callback : c.without_callback, slot);
            const uint32_t length = CALLBACK_EmitStub(slot, c.kind, at, with);
            // The returned length is checked first, since the next two checks use it to decide how
            // much to read and where the stub ends.
            EXPECT_EQ(length, ByteCount(want));
            EXPECT_EQ(Hex(at, length), want);
            EXPECT_EQ(Ram()[at + length], UNTOUCHED) << "nothing is written past the stub";
        }
    }
}

TEST_F(CallbacksTest, KindsOutsideTheTableAreFatal)
{
    // StubBytesOfEveryKind covers twenty kinds, more than fit below 18. Refusing 18 and 19
    // therefore means gaps inside the range are caught, not just numbers above the last kind.
    for (const uint32_t kind : {18u, 19u, 22u, 255u}) {
        SCOPED_TRACE(kind);
        try {
            CALLBACK_EmitStub(9, CallbackStub(kind), 0x8000, true);
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.Text(), "CALLBACK:Setup:Illegal type " + std::to_string(kind) + "\n");
        }
    }
}

TEST_F(CallbacksTest, StartupSlotsStubsVectorsAndTrampolines)
{
    // Mark the vector table and the unwritten byte of the port-access stub,
    // then start again, so that what start-up leaves alone shows.
    for (uint32_t v = 0; v < 256; ++v)
        MEM_WriteDword(v * 4, 0x12340000 + v);
    // Offset 7 of the port-access stub is a gap between its two groups of entries. Filling it
    // shows that start-up skips this byte and does not write a zero there.
    Ram()[CALLBACK_StubAddress(5) + 7] = UNTOUCHED;
    CALLBACK_Startup(nullptr);

    // SetUp has already started the callbacks once. Getting numbers 1 to 5 again shows that a
    // second start resets the slots instead of reserving five more.
    EXPECT_EQ(callback_stop_slot, 1u);
    EXPECT_EQ(callback_idle_slot, 2u);
    EXPECT_EQ(callback_default_slot, 3u);
    EXPECT_EQ(callback_default2_slot, 4u);
    EXPECT_EQ(callback_portio_slot, 5u);
    EXPECT_EQ(callback_table[1], &CALLBACK_EndRunHandler);
    EXPECT_EQ(callback_table[2], &CALLBACK_EndRunHandler);
    EXPECT_EQ(callback_table[3], &CALLBACK_NoOpHandler);
    EXPECT_EQ(callback_table[4], &CALLBACK_NoOpHandler);
    // The port-access stub is plain guest code without a callback instruction, so its slot is
    // taken but has no handler. That differs from a free slot, which holds the trap.
    EXPECT_EQ(callback_table[5], nullptr);
    for (uintptr_t slot = 6; slot < CALLBACK_SLOT_COUNT; ++slot)
        EXPECT_EQ(callback_table[slot], &CALLBACK_FreeSlotTrap) << slot;
    EXPECT_STREQ(CALLBACK_GetName(1), "stop");
    EXPECT_STREQ(CALLBACK_GetName(2), "idle");
    EXPECT_STREQ(CALLBACK_GetName(4), "default");
    EXPECT_EQ(CALLBACK_GetName(6), nullptr);
    // A number beyond the table gives null instead of a read past its end.
    EXPECT_EQ(CALLBACK_GetName(500), nullptr);

    EXPECT_EQ(Hex(0xF1020, 4), "FE 38 01 00");
    // Twelve NOPs come before the idle callback, so the guest executes some instructions before
    // the run ends.
    EXPECT_EQ(Hex(0xF1040, 16), "90 90 90 90 90 90 90 90 90 90 90 90 FE 38 02 00");
    EXPECT_EQ(Hex(0xF1060, 5), "FE 38 03 00 CF");
    EXPECT_EQ(Hex(0xF1080, 5), "FE 38 04 00 CF");
    // Port-access routines, each ending in a far return (CB). The byte, word and dword IN entries
    // are at offsets 0, 2 and 4, and the matching OUT entries are at 8, 10 and 12.
    EXPECT_EQ(Hex(0xF10A0, 15), "EC CB ED CB 66 ED CB AA EE CB EF CB 66 EF CB");

    for (uint32_t v = 0; v < 256; ++v) {
        SCOPED_TRACE(testing::Message() << "vector " << std::hex << v);
        // The marker carries the vector number, so an entry that start-up skips must still hold
        // its own value: 60h stays 0x12340060.
        uint32_t want = 0x12340000 + v; // 60h-65h and 70h-FFh are left alone
        if (v == 0x0E)
            want = 0xF0001080;
        else if (v < 0x60 || (v >= 0x66 && v < 0x70))
            want = 0xF0001060;
        EXPECT_EQ(Vector(uint8_t(v)), want);
        char trampoline[32];
        std::snprintf(trampoline, sizeof(trampoline), "CD %02X FE 38 01 00", v);
        // Trampolines are six bytes each: INT v, then the stop callback that ends the run once the
        // handler returns. The one for 60h is at 0xF2000 + 6 * 0x60 = 0xF2240.
        EXPECT_EQ(Hex(0xF2000 + 6 * v, 6), trampoline);
    }

    const uintptr_t next = CALLBACK_ReserveSlot();
    EXPECT_EQ(next, 6u);
    CALLBACK_ReleaseSlot(next);
}

uintptr_t TestHandler()
{
    // These tests compare only the handler's address or install it. None of them runs guest code
    // that reaches it.
    return 0;
}

TEST_F(CallbacksTest, BindingAtTheSlotOrElsewhere)
{
    // Slot 9 is bound by number without being reserved first. Its stub area is 0xF1000 + 9 * 32 =
    // 0xF1120.
    EXPECT_TRUE(CALLBACK_Bind(9, TestHandler, STUB_IRET, "test"));
    EXPECT_EQ(Hex(0xF1120, 5), "FE 38 09 00 CF");
    EXPECT_EQ(callback_table[9], &TestHandler);
    EXPECT_STREQ(CALLBACK_GetName(9), "test");

    // Without a handler the stub has no callback instruction and the slot stays
    // taken with a null handler.
    std::memset(Ram() + 0xF1120, 0, 32);
    EXPECT_TRUE(CALLBACK_Bind(9, nullptr, STUB_IRET, nullptr));
    // The area was zeroed beforehand, so the 00 after CF shows that only the single IRET byte was
    // written.
    EXPECT_EQ(Hex(0xF1120, 2), "CF 00");
    EXPECT_EQ(callback_table[9], nullptr);
    EXPECT_EQ(CALLBACK_GetName(9), nullptr);

    // BindAt returns the stub length, here four callback bytes plus one RETF byte. Zero is its
    // answer for a refused slot.
    EXPECT_EQ(CALLBACK_BindAt(9, TestHandler, STUB_FAR_RET, 0x9000, "far"), 5u);
    EXPECT_EQ(Hex(0x9000, 5), "FE 38 09 00 CB");

    CALLBACK_SetName(9, "renamed");
    EXPECT_STREQ(CALLBACK_GetName(9), "renamed");
    CALLBACK_SetNameOrClear(9, nullptr);
    EXPECT_EQ(CALLBACK_GetName(9), nullptr);
    CALLBACK_ClearStub(9);
    EXPECT_EQ(Hex(0xF1120, 4), "00 00 00 00");

    // Slots of 128 or more are refused by the checked forms.
    std::memset(Ram() + 0x9000, UNTOUCHED, 16);
    EXPECT_FALSE(CALLBACK_Bind(128, TestHandler, STUB_IRET, "no"));
    EXPECT_EQ(CALLBACK_BindAt(128, TestHandler, STUB_IRET, 0x9000, "no"), 0u);
    EXPECT_EQ(CALLBACK_EmitStubChecked(300, STUB_IRET, 0x9000, true), 0u);
    // A refused call must leave guest memory alone as well as return zero.
    EXPECT_EQ(Ram()[0x9000], UNTOUCHED);

    // Host code can never place a stub past the end of guest RAM (1 MB here).
    EXPECT_THROW(CALLBACK_BindAt(9, TestHandler, STUB_IRET, 0xFFFFE, "edge"), FatalError);
    // The five-byte stub at 0xFFFFB ends exactly at 0x100000, the last position that fits. At
    // 0xFFFFE it would run to 0x100003, which is why the call above throws.
    EXPECT_EQ(CALLBACK_BindAt(9, TestHandler, STUB_IRET, 0xFFFFB, "edge"), 5u);
    CALLBACK_ReleaseSlot(9);
}

TEST_F(CallbacksTest, HolderHooksAndRestoresItsVector)
{
    struct Case {
        bool guest_repoints;
        uint32_t vector_after;
        const char* why;
    };
    const Case cases[] = {
        {false, 0xF0001060, "the saved vector comes back"},
        {true, 0x12345678, "a vector the guest re-pointed is left alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Kept outside the inner block because the slot's stub, handler and name are checked after
        // the holder has been destroyed.
        uintptr_t slot = 0;
        {
            CallbackHolder holder;
            holder.Bind(TestHandler, STUB_IRET, "timer tick");
            slot = holder.Slot();
            // Both passes expect slot 6, so the second one also shows that the first holder gave
            // its slot back.
            EXPECT_EQ(slot, 6u) << "the first free slot";
            holder.HookVector(0x1C);
            // Slot 6 has its stub at F000:1000 + 6 * 32, which is F000:10C0.
            EXPECT_EQ(Vector(0x1C), 0xF00010C0);
            EXPECT_EQ(Hex(CALLBACK_StubAddress(slot), 5), "FE 38 06 00 CF");
            if (c.guest_repoints)
                MEM_WriteDword(0x1C * 4, 0x12345678);
        }
        // The holder restores the saved vector only while the entry still points at its own stub.
        // Otherwise it would undo a hook that the guest installed later.
        EXPECT_EQ(Vector(0x1C), c.vector_after);
        EXPECT_EQ(Hex(CALLBACK_StubAddress(slot), 8), "00 00 00 00 00 00 00 00");
        EXPECT_EQ(callback_table[slot], &CALLBACK_FreeSlotTrap);
        EXPECT_EQ(CALLBACK_GetName(slot), nullptr);
        // Puts the start-up value back, since the re-pointed case leaves the guest's address in
        // the table and a following case would save that instead.
        MEM_WriteDword(0x1C * 4, 0xF0001060);
    }
}

TEST_F(CallbacksTest, HolderPlacements)
{
    // A stub placed elsewhere stays when the holder goes; the slot's own area
    // is cleared all the same.
    std::memset(Ram() + CALLBACK_StubAddress(6), UNTOUCHED, 32);
    {
        CallbackHolder holder;
        EXPECT_EQ(holder.BindAt(TestHandler, STUB_FAR_RET, 0x9000, "far"), 5u);
        // Binding elsewhere does not touch the slot's own area. The filler survives until the
        // holder is destroyed, when the area is cleared.
        EXPECT_EQ(Ram()[CALLBACK_StubAddress(6)], UNTOUCHED);
    }
    EXPECT_EQ(Hex(0x9000, 5), "FE 38 06 00 CB");
    EXPECT_EQ(Ram()[CALLBACK_StubAddress(6)], 0);

    // A handler-only holder writes and clears nothing.
    std::memset(Ram() + CALLBACK_StubAddress(6), UNTOUCHED, 32);
    {
        CallbackHolder holder;
        holder.BindHandlerOnly(TestHandler, "plain");
        EXPECT_EQ(callback_table[holder.Slot()], &TestHandler);
        // Released by hand, so the destructor then runs on a holder that is no longer installed
        // and must leave the slot alone.
        holder.Release();
        EXPECT_FALSE(holder.Installed());
        EXPECT_EQ(callback_table[6], &CALLBACK_FreeSlotTrap);
    }
    EXPECT_EQ(Ram()[CALLBACK_StubAddress(6)], UNTOUCHED);
}

TEST_F(CallbacksTest, MisuseIsFatal)
{
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing and get the
        // holder as an argument.
        void (*misuse)(CallbackHolder&);
        const char* message;
    };
    const Case cases[] = {
        {[](CallbackHolder& h) { h.Bind(TestHandler, STUB_IRET, "again"); },
            "Callback handler object already installed\n"},
        {[](CallbackHolder& h) { h.BindHandlerOnly(TestHandler, "again"); },
            "Callback handler object already installed\n"},
        {[](CallbackHolder& h) {
             h.HookVector(0x61);
             h.HookVector(0x62);
         },
            "double usage of vector handler\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CallbackHolder holder;
        // The first Bind makes the holder installed, which is what turns a second bind into an
        // error. Its destructor frees the slot after each case, so the exhaustion check below
        // starts with slots 6 to 127 free.
        holder.Bind(TestHandler, STUB_IRET, "first");
        try {
            c.misuse(holder);
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.Text(), c.message);
        }
    }

    // Every slot taken.
    std::vector<uintptr_t> taken;
    try {
        // 200 attempts exceed the 128 slots of the table, so the loop must hit the fatal error
        // before it finishes.
        for (int i = 0; i < 200; ++i)
            taken.push_back(CALLBACK_ReserveSlot());
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.Text(), "CALLBACK:Can't allocate handler.\n");
    }
    EXPECT_EQ(taken.size(), 122u) << "slots 6 to 127";
    for (const uintptr_t slot : taken)
        CALLBACK_ReleaseSlot(slot);
}

TEST_F(CallbacksTest, ReturnFlagsGoToTheInterruptFrame)
{
    using Setter = void (*)(bool);
    struct Case {
        Setter set;
        bool on;
        uint16_t before;
        uint16_t after;
    };
    // CF is 0x0001, ZF is 0x0040 and IF is 0x0200. The other bits must survive: clearing ZF in
    // 0x0AC3 gives 0x0A83 and nothing else changes.
    const Case cases[] = {
        {CALLBACK_SetReturnCF, true, 0x0202, 0x0203},
        {CALLBACK_SetReturnCF, false, 0x0203, 0x0202},
        {CALLBACK_SetReturnZF, true, 0x0202, 0x0242},
        {CALLBACK_SetReturnZF, false, 0x0AC3, 0x0A83},
        {CALLBACK_SetReturnIF, false, 0x0246, 0x0046},
        {CALLBACK_SetReturnIF, true, 0x0046, 0x0246},
    };
    // A real-mode interrupt frame holds IP at SP, CS at SP + 2 and FLAGS at SP + 4. With base
    // 0x9000 and SP 0x0100, the flags word is at 0x9104.
    segment_values[SEG_SS] = 0x0900;
    segment_bases[SEG_SS] = 0x9000;
    reg_sp = 0x0100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.before << " -> " << c.after);
        MEM_WriteWord(0x9104, c.before);
        c.set(c.on);
        EXPECT_EQ(MEM_ReadWord(0x9104), c.after);
    }
}

// ---------------------------------------------------------------------------
// Guest code run from host code, on the normal core.
// ---------------------------------------------------------------------------

TEST_F(CallbacksTest, CallInterruptRunsTheGuestHandlerAndRestoresCs)
{
    // INT 60h handler at 0000:0500: MOV AX,1234h; IRET.
    Place(0x0500, {0xB8, 0x34, 0x12, 0xCF});
    // High word 0000 is the segment and low word 0500 the offset, so the entry points at the code
    // just placed.
    MEM_WriteDword(0x60 * 4, 0x00000500);
    segment_values[SEG_SS] = 0;
    segment_bases[SEG_SS] = 0;
    reg_sp = 0x7000;
    // A CS whose base is not value x 16, as in protected mode.
    segment_values[SEG_CS] = 0x0008;
    segment_bases[SEG_CS] = 0x00123400;
    reg_eip = 0x4321;
    EXPECT_EQ(CALLBACK_CallInterrupt(0x60), 1);
    EXPECT_EQ(reg_ax, 0x1234);
    // INT pushes three words and IRET pops them, so SP must be back at its starting value.
    EXPECT_EQ(reg_sp, 0x7000);
    EXPECT_EQ(segment_values[SEG_CS], 0x0008);
    EXPECT_EQ(segment_bases[SEG_CS], 0x00123400u) << "the saved base, not value x 16";
    EXPECT_EQ(reg_eip, 0x4321u);
}

TEST_F(CallbacksTest, CallFarReturnsThroughTheStopStubWithSpBalanced)
{
    // 0800:0010: MOV BX,BEEFh; RETF.
    Place(0x8010, {0xBB, 0xEF, 0xBE, 0xCB});
    segment_values[SEG_SS] = 0x0700;
    segment_bases[SEG_SS] = 0x7000;
    reg_sp = 0x0200;
    segment_values[SEG_CS] = 0x1000;
    segment_bases[SEG_CS] = 0x10000;
    reg_eip = 0x0123;
    CALLBACK_CallFar(0x0800, 0x0010);
    EXPECT_EQ(reg_bx, 0xBEEF);
    EXPECT_EQ(reg_sp, 0x0200);
    // RETF has already popped the return address, but popping does not erase it. The two words
    // still lie just below SP, offset at 0x71FC and segment at 0x71FE, and F000:1020 is the stub
    // of slot 1.
    EXPECT_EQ(MEM_ReadWord(0x7000 + 0x01FC), 0x1020) << "return offset: the stop stub";
    EXPECT_EQ(MEM_ReadWord(0x7000 + 0x01FE), 0xF000);
    EXPECT_EQ(segment_values[SEG_CS], 0x1000);
    EXPECT_EQ(reg_eip, 0x0123u);
}

uintptr_t SetCarryHandler()
{
    // Changes the flags word saved on the guest stack, not the live flags, because the stub's IRET
    // reloads the flags from there.
    CALLBACK_SetReturnCF(true);
    return 0;
}

TEST_F(CallbacksTest, GuestSeesTheCarryItsServiceReturned)
{
    // The holder is local to the test body, so it unhooks the vector and clears its stub before
    // TearDown shuts the guest memory down.
    CallbackHolder service;
    // In this stub the callback comes before anything is pushed, so SP still points at the
    // interrupt frame and the handler finds FLAGS at SP + 4.
    service.Bind(SetCarryHandler, STUB_INT21, "service");
    service.HookVector(0x61);
    // 0000:0600: CLC; INT 61h; SBB AX,AX; RETF -- AX = FFFFh when CF came back set.
    Place(0x0600, {0xF8, 0xCD, 0x61, 0x19, 0xC0, 0xCB});
    segment_values[SEG_SS] = 0;
    segment_bases[SEG_SS] = 0;
    reg_sp = 0x7000;
    // SBB AX,AX yields 0 minus the carry whatever AX held. Starting from 0 also means that FFFFh
    // cannot be a leftover if the guest code never ran.
    reg_ax = 0;
    CALLBACK_CallFar(0x0000, 0x0600);
    EXPECT_EQ(reg_ax, 0xFFFF);
    EXPECT_EQ(reg_sp, 0x7000);
}

TEST_F(CallbacksTest, RunIdleRestoresIfAndGivesUpTheSlice)
{
    for (const bool max_mode : {false, true}) {
        SCOPED_TRACE(max_mode ? "max mode keeps the rest of the slice" : "fixed cycles give it up");
        segment_values[SEG_CS] = 0x2000;
        segment_bases[SEG_CS] = 0x20000;
        reg_eip = 0x0042;
        // Starting with IF clear makes the later check meaningful: if the idle run left interrupts
        // enabled, the bit would show.
        reg_flags = 0x0002; // IF clear
        LAZYFLAGS_Discard();
        cpu_max_mode = max_mode;
        // Both passes need a full budget and an empty slice, since the first pass spends cycles
        // and would otherwise affect the second.
        cpu_tick_cycles_left = 3000;
        cpu_slice_cycles = 0;
        CALLBACK_RunIdle();
        EXPECT_EQ(reg_flags & FLAGBIT_IF, 0u);
        EXPECT_EQ(segment_values[SEG_CS], 0x2000);
        EXPECT_EQ(segment_bases[SEG_CS], 0x20000u);
        EXPECT_EQ(reg_eip, 0x0042u);
        // The slice counter was 0 before the call, so a positive value in max mode means a slice
        // was started and its remainder kept. With fixed cycles the remainder is dropped, leaving
        // 0.
        if (max_mode)
            EXPECT_GT(cpu_slice_cycles, 0);
        else
            EXPECT_EQ(cpu_slice_cycles, 0);
    }
}

} // namespace
