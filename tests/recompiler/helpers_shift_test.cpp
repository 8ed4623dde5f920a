// Shift, rotate and double-shift helpers against the host processor over the
// counts translated code passes (0-31), the flags after materialising with
// undefined ones masked; the twins give the same value and touch no flag
// state; and the count rules at their edges.
#include "recompiler/helpers_shift.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cores/alu/alu_test_util.h"
#include "cores/alu/host_reference.h"
#include "machine/cpu/lazyflags.h"

namespace {

using namespace alu_test;

using Shift = uint32_t (*)(uint32_t, uint32_t) noexcept;
using DoubleShift = uint32_t (*)(uint32_t, uint32_t, uint32_t) noexcept;

// Column of the helper and twin tables: 0, 1 and 2 for 8, 16 and 32 bits.
template <typename T> constexpr unsigned WidthIndex = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;

// Runs each shift and rotate of one width over all values and counts. The flag-setting helper is
// checked against the host, and its twin, where there is one, against the helper.
template <typename T> void CheckShiftGroup()
{
    const struct {
        const char* name;
        Shift helper[3];
        Shift twin[3]; // none for RCL and RCR
        host::Out<T> (*host)(T, uint8_t, uint32_t);
        // Tells ShiftDefinedFlags which rule applies, since the flags an instruction defines
        // depend on its kind as well as on the count.
        ShiftKind kind;
    } cases[] = {
        {"ROL", {DYNREC_Rol8, DYNREC_Rol16, DYNREC_Rol32},
            {DYNREC_Rol8NoFlags, DYNREC_Rol16NoFlags, DYNREC_Rol32NoFlags}, host::Rol<T>,
            ShiftKind::Rotate},
        {"ROR", {DYNREC_Ror8, DYNREC_Ror16, DYNREC_Ror32},
            {DYNREC_Ror8NoFlags, DYNREC_Ror16NoFlags, DYNREC_Ror32NoFlags}, host::Ror<T>,
            ShiftKind::Rotate},
        {"RCL", {DYNREC_Rcl8, DYNREC_Rcl16, DYNREC_Rcl32}, {}, host::Rcl<T>,
            ShiftKind::RotateCarry},
        {"RCR", {DYNREC_Rcr8, DYNREC_Rcr16, DYNREC_Rcr32}, {}, host::Rcr<T>,
            ShiftKind::RotateCarry},
        {"SHL", {DYNREC_Shl8, DYNREC_Shl16, DYNREC_Shl32},
            {DYNREC_Shl8NoFlags, DYNREC_Shl16NoFlags, DYNREC_Shl32NoFlags}, host::Shl<T>,
            ShiftKind::Shift},
        {"SHR", {DYNREC_Shr8, DYNREC_Shr16, DYNREC_Shr32},
            {DYNREC_Shr8NoFlags, DYNREC_Shr16NoFlags, DYNREC_Shr32NoFlags}, host::Shr<T>,
            ShiftKind::Shift},
        {"SAR", {DYNREC_Sar8, DYNREC_Sar16, DYNREC_Sar32},
            {DYNREC_Sar8NoFlags, DYNREC_Sar16NoFlags, DYNREC_Sar32NoFlags}, host::Sar<T>,
            ShiftKind::ShiftRight},
    };
    constexpr unsigned w = WidthIndex<T>;
    std::vector<T> values = InterestingValues<T>(11);
    if constexpr (sizeof(T) == 1) {
        // A byte has few enough values to try them all: 256 values by 32 counts are 8192 cases for
        // each instruction.
        values.clear();
        for (uint32_t v = 0; v < 256; ++v)
            values.push_back(T(v));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T value : values) {
            // For bytes and words this runs past the operand width, which is where shifts empty
            // the value and rotates come round again.
            for (uint32_t count = 0; count < 32; ++count) {
                ++n;
                // The host starts from these same flags. RCL and RCR rotate the carry into the
                // result, and a count of 0 must hand every flag back unchanged.
                const uint32_t flags_in = PrepareFlags(n, n, n & 2);
                const FlagState before = FlagState::Take();
                // The bits above the operand width are set on purpose: a helper that let them move
                // down into the result, in a right shift for instance, would differ from the host.
                const T result = T(c.helper[w](value | ~kMask<T>, count));
                const uint32_t flags = CurrentFlags();
                const auto expected = c.host(value, uint8_t(count), flags_in);
                const uint32_t defined = ShiftDefinedFlags<T>(c.kind, count);
                bool twin_ok = true;
                // The empty initialisers of RCL and RCR leave null pointers here, so those two
                // skip the twin check.
                if (c.twin[w]) {
                    // The first helper has changed the flag state, so it is put back before the
                    // twin runs; otherwise Unchanged would report that helper's changes as the
                    // twin's.
                    before.Restore();
                    twin_ok = T(c.twin[w](value, count)) == result && before.Unchanged();
                }
                // The XOR marks the flags that differ and the mask drops the undefined ones, so
                // what remains must be 0.
                mismatches.Check(result == expected.value
                        && ((flags ^ expected.flags) & defined) == 0 && twin_ok,
                    [&] {
                        char text[160];
                        std::snprintf(text, sizeof text,
                            "%u-bit %x by %u, flags in %03x: got %x flags %03x, host %x flags "
                            "%03x%s",
                            unsigned(sizeof(T) * 8), unsigned(value), count, flags_in,
                            unsigned(result), flags & defined, unsigned(expected.value),
                            expected.flags & defined, twin_ok ? "" : ", twin differs");
                        return std::string(text);
                    });
            }
        }
    }
}

TEST(DynrecShiftHelpers, ShiftsAndRotatesMatchHost)
{
    CheckShiftGroup<uint8_t>();
    CheckShiftGroup<uint16_t>();
    CheckShiftGroup<uint32_t>();
}

template <typename T> void CheckDoubleShifts()
{
    // Double shifts have no byte form, so the tables have two columns, 0 for 16 bits and 1 for 32.
    constexpr unsigned i = sizeof(T) == 2 ? 0 : 1;
    const struct {
        const char* name;
        DoubleShift helper[2];
        DoubleShift twin[2];
        host::Out<T> (*host)(T, T, uint8_t, uint32_t);
    } cases[] = {
        {"SHLD", {DYNREC_Shld16, DYNREC_Shld32}, {DYNREC_Shld16NoFlags, DYNREC_Shld32NoFlags},
            host::Shld<T>},
        {"SHRD", {DYNREC_Shrd16, DYNREC_Shrd32}, {DYNREC_Shrd16NoFlags, DYNREC_Shrd32NoFlags},
            host::Shrd<T>},
    };
    const auto values = InterestingValues<T>(13);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T destination : values) {
            for (T source : values) {
                for (uint32_t count = 0; count < 32; ++count) {
                    ++n;
                    const uint32_t flags_in = PrepareFlags(n, n, n & 1);
                    const FlagState before = FlagState::Take();
                    const T result = T(c.helper[i](destination, source, count));
                    const uint32_t flags = CurrentFlags();
                    // Restored for the same reason as in CheckShiftGroup: the twin is measured
                    // against the state before either helper ran.
                    before.Restore();
                    const bool twin_ok
                        = T(c.twin[i](destination, source, count)) == result && before.Unchanged();
                    // Beyond the operand size the manuals leave result and
                    // flags undefined (the shared ALU's own tests cover them).
                    bool host_ok = true;
                    // Only 16-bit operands with counts 17 to 31 fall outside this. For them the
                    // twin still has to agree with the helper, but neither is compared with the
                    // host.
                    if (count <= sizeof(T) * 8) {
                        const auto expected = c.host(destination, source, uint8_t(count), flags_in);
                        // A count of 0 changes no flag, so all six are compared. AF is undefined
                        // after any other count, and OF is defined only for a count of 1, so each
                        // drops out in turn.
                        uint32_t defined = FLAGMASK_ARITH;
                        if (count != 0)
                            defined &= ~FLAGBIT_AF;
                        if (count > 1)
                            defined &= ~FLAGBIT_OF;
                        host_ok
                            = result == expected.value && ((flags ^ expected.flags) & defined) == 0;
                    }
                    mismatches.Check(host_ok && twin_ok, [&] {
                        char text[128];
                        std::snprintf(text, sizeof text, "%u-bit %x,%x by %u: got %x%s",
                            unsigned(sizeof(T) * 8), unsigned(destination), unsigned(source), count,
                            unsigned(result), twin_ok ? "" : ", twin differs");
                        return std::string(text);
                    });
                }
            }
        }
    }
}

TEST(DynrecShiftHelpers, DoubleShiftsMatchHost)
{
    CheckDoubleShifts<uint16_t>();
    CheckDoubleShifts<uint32_t>();
}

TEST(DynrecShiftHelpers, CountEdges)
{
    struct Case {
        const char* why;
        uint32_t (*run)(); // the helper's result cut to its width
        uint32_t result;
        // The value -2 leaves the carry unchecked, as it matches neither branch below; SHLD16 by
        // 20 uses it because its count exceeds the operand size.
        int carry;               // -1: the pending ADD's CF (1) unchanged
        int overflow;            // -1: not looked at
        uint32_t recorded_count; // 0: nothing recorded
    };
    // SHLD16 by 20 acts on 1234h, ABCDh, ABCDh in a row: dropping the first five hex digits leaves
    // BCDAh on top. RCL8 turns a ring of nine bits, the byte and CF, so 9 steps bring it back to
    // the start. RCR32 of 3 moves the old CF into bit 31 and bit 0 into CF, giving 80000001h with
    // CF = 1.
    const Case cases[] = {
        {"ROL8 by 16 keeps the value, CF = bit 0, OF = bit 0 xor bit 7",
            [] { return DYNREC_Rol8(0x01, 16) & 0xFF; }, 0x01, 1, 1, 0},
        {"RCL8 by 9 (9 mod 9) changes nothing", [] { return DYNREC_Rcl8(0x81, 9) & 0xFF; }, 0x81,
            -1, -1, 0},
        {"SHLD16 by 20 shifts the source in twice",
            [] { return DYNREC_Shld16(0x1234, 0xABCD, 20) & 0xFFFF; }, 0xBCDA, -2, -1, 20},
        {"SAR8 of 80h by 12 fills with the sign and records 8",
            [] { return DYNREC_Sar8(0x80, 12) & 0xFF; }, 0xFF, 1, 0, 8},
        {"SHL8 by 8 leaves 0 and records 8", [] { return DYNREC_Shl8(0x01, 8) & 0xFF; }, 0x00, 1,
            -1, 8},
        {"SHL8 by 0 records nothing", [] { return DYNREC_Shl8(0x55, 0) & 0xFF; }, 0x55, -1, -1, 0},
        {"RCR32 by 1 takes CF into bit 31", [] { return DYNREC_Rcr32(0x00000003, 1); }, 0x80000001,
            1, -1, 0},
        {"SHRD32 by 0 is the destination", [] { return DYNREC_Shrd32(0x1234, 0xFFFF, 0); }, 0x1234,
            -1, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A pending ADD whose CF is 1, so "unchanged" shows.
        reg_flags = 0x2;
        lazy_flag_record = {};
        ALU_Add<uint8_t>(0xFF, 0x01);
        // Copied before the helper runs, so a case that records nothing can show that the ADD's
        // operation is still in the record.
        const LazyFlagRecord before = lazy_flag_record;
        EXPECT_EQ(c.run(), c.result);
        // LAZYFLAGS_Carry is asked, not the flags word, so the answer is right whether the helper
        // left a record or wrote the flag directly.
        if (c.carry == -1) {
            EXPECT_TRUE(LAZYFLAGS_Carry());
        } else if (c.carry >= 0) {
            EXPECT_EQ(LAZYFLAGS_Carry(), c.carry != 0);
        }
        if (c.overflow >= 0) {
            EXPECT_EQ(LAZYFLAGS_Overflow(), c.overflow != 0);
        }
        if (c.recorded_count != 0) {
            // The recorded count is in the low byte of operand2. SAR8 by 12 and SHL8 by 8 both
            // have to show 8 there, so the count is capped at the operand width before it is
            // stored.
            EXPECT_EQ(lazy_flag_record.operand2 & 0xFF, c.recorded_count);
        } else if (c.carry == -1) {
            // Only cases that leave the carry alone get here. ROL8 by 16 and RCR32 by 1 also have
            // a recorded count of 0, but they change CF, so nothing is asked about the pending
            // operation.
            EXPECT_EQ(lazy_flag_record.op, before.op) << "the ADD is still pending";
        }
    }
}

} // namespace
