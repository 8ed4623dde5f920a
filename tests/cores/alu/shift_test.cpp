// Shifts, rotates and the double shifts against the host processor, then the
// count rules this emulator settles where the manuals leave results undefined.
#include "cores/alu/shift.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "alu_test_util.h"
#include "host_reference.h"
#include "machine/cpu/lazyflags.h"

namespace {

using namespace alu_test;

// One row of the comparison table. The host takes its count as a byte because the instruction
// reads it from CL; `kind` selects which flags are compared for a given count.
template <typename T> struct ShiftCase {
    const char* name;
    T (*mine)(T, uint32_t);
    host::Out<T> (*host)(T, uint8_t, uint32_t);
    ShiftKind kind;
};

// Compares each shift and rotate with the host over values, counts and both incoming carries.
// Flags are compared only where ShiftDefinedFlags says the result is defined.
template <typename T> void CheckShiftGroup()
{
    // ShiftKind::Shift marks SHL and SHR (CF undefined at large counts), ShiftRight
    // marks SAR, whose CF stays the sign.
    const ShiftCase<T> cases[] = {
        {"ROL", ALU_Rol<T>, host::Rol<T>, ShiftKind::Rotate},
        {"ROR", ALU_Ror<T>, host::Ror<T>, ShiftKind::Rotate},
        {"RCL", ALU_Rcl<T>, host::Rcl<T>, ShiftKind::RotateCarry},
        {"RCR", ALU_Rcr<T>, host::Rcr<T>, ShiftKind::RotateCarry},
        {"SHL", ALU_Shl<T>, host::Shl<T>, ShiftKind::Shift},
        {"SHR", ALU_Shr<T>, host::Shr<T>, ShiftKind::Shift},
        {"SAR", ALU_Sar<T>, host::Sar<T>, ShiftKind::ShiftRight},
    };
    std::vector<T> values;
    // Bytes are few enough to test in full: 256 values, 64 counts and 2 carries make 32768 checks
    // for each instruction. The wider types use a selected set instead.
    if constexpr (sizeof(T) == 1) {
        for (uint32_t v = 0; v < 256; ++v)
            values.push_back(static_cast<T>(v));
    } else {
        values = InterestingValues<T>(5);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T value : values) {
            // Counts run past 31 because the processor keeps only the low five bits of CL: 32 must
            // act as 0 and 33 as 1.
            for (uint32_t count = 0; count < 64; ++count) {
                // RCL and RCR shift the incoming carry into the result, so both values are needed:
                // RCL of 80h by 1 gives 00h with CF clear and 01h with CF set.
                for (bool carry : {false, true}) {
                    ++n;
                    const uint32_t flags_in = PrepareFlags(n, n, carry);
                    const T result = c.mine(value, count);
                    // Has to be read before the next PrepareFlags or ALU call replaces the flag
                    // state this operation left.
                    const uint32_t flags = CurrentFlags();
                    const auto expected = c.host(value, static_cast<uint8_t>(count), flags_in);
                    // The mask depends on the count as well as on the instruction. A differing
                    // flag outside it is not a mismatch, since the processor may leave anything
                    // there.
                    const uint32_t defined = ShiftDefinedFlags<T>(c.kind, count);
                    mismatches.Check(
                        result == expected.value && ((flags ^ expected.flags) & defined) == 0, [&] {
                            char text[160];
                            // snprintf cuts the text at the buffer size. Both flag words are
                            // printed through the mask, so the message shows only flags that were
                            // compared. The string returned is a copy, as the buffer ends with the
                            // lambda.
                            std::snprintf(text, sizeof text,
                                "%u-bit %x by %u, flags in %03x: got %x "
                                "flags %03x, host %x flags %03x",
                                unsigned(sizeof(T) * 8), unsigned(value), count, flags_in,
                                unsigned(result), flags & defined, unsigned(expected.value),
                                expected.flags & defined);
                            return std::string(text);
                        });
                }
            }
        }
    }
}

TEST(AluShift, ShiftsAndRotatesMatchHost)
{
    CheckShiftGroup<uint8_t>();
    CheckShiftGroup<uint16_t>();
    CheckShiftGroup<uint32_t>();
}

// Works like CheckShiftGroup but with a second operand that supplies the bits shifted in, and with
// the mask of defined flags worked out in the loop.
template <typename T> void CheckDoubleShifts()
{
    const struct {
        const char* name;
        T (*mine)(T, T, uint32_t);
        host::Out<T> (*host)(T, T, uint8_t, uint32_t);
    } cases[] = {
        {"SHLD", ALU_Shld<T>, host::Shld<T>},
        {"SHRD", ALU_Shrd<T>, host::Shrd<T>},
    };
    const auto values = InterestingValues<T>(9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T destination : values) {
            for (T source : values) {
                // At 16 bits the masked counts 17 to 31 are skipped, leaving 0 to 16 and their
                // repeats 32 to 48. At 32 bits a masked count never exceeds 31, so none is
                // skipped.
                for (uint32_t count = 0; count < 64; ++count) {
                    // Beyond the operand size the manuals leave the result and
                    // flags undefined; the rules for those counts are checked below.
                    if ((count & 0x1F) > sizeof(T) * 8)
                        continue;
                    ++n;
                    const uint32_t flags_in = PrepareFlags(n, n, n & 1);
                    const T result = c.mine(destination, source, count);
                    const uint32_t flags = CurrentFlags();
                    const auto expected
                        = c.host(destination, source, static_cast<uint8_t>(count), flags_in);
                    // Tested on the masked count, since that is what the processor acts on. A
                    // count of 0 changes no flag, so all are compared; any other count leaves AF
                    // undefined, and more than 1 leaves OF undefined too. Count 33 acts as 1 and
                    // therefore still compares OF.
                    uint32_t defined = FLAGMASK_ARITH;
                    if ((count & 0x1F) != 0)
                        defined &= ~FLAGBIT_AF;
                    if ((count & 0x1F) > 1)
                        defined &= ~FLAGBIT_OF;
                    mismatches.Check(
                        result == expected.value && ((flags ^ expected.flags) & defined) == 0, [&] {
                            char text[160];
                            std::snprintf(text, sizeof text,
                                "%u-bit %x,%x by %u: got %x flags %03x, "
                                "host %x flags %03x",
                                unsigned(sizeof(T) * 8), unsigned(destination), unsigned(source),
                                count, unsigned(result), flags & defined, unsigned(expected.value),
                                expected.flags & defined);
                            return std::string(text);
                        });
                }
            }
        }
    }
}

// SHLD and SHRD have no byte form, so only words and dwords are tested.
TEST(AluShift, DoubleShiftsMatchHost)
{
    CheckDoubleShifts<uint16_t>();
    CheckDoubleShifts<uint32_t>();
}

// Cases where this emulator fixes what the manuals leave open, or where the
// count rules are easy to get wrong.
TEST(AluShift, CountRules)
{
    struct Case {
        const char* why;
        // One signature serves all widths: each lambda narrows the value to its operand type, and
        // the unsigned result widens with zeros, so `result` is written without sign extension, as
        // in FFh for SAR of 80h.
        uint32_t (*run)(uint32_t value, uint32_t count);
        uint32_t value, count;
        uint32_t result;
        int carry;               // -1: unchanged from before, -2: not checked
        int overflow;            // -1: not checked
        uint32_t recorded_count; // 0: the record is left at LF_NONE or untouched
    };
    // SHL of 81h by 33 masks to 1: 102h is cut to 02h, CF takes the lost 1, and OF is 1 because
    // the sign changed. RCL and RCR turn through CF as an extra bit, so a byte repeats after 9
    // steps and a word after 17; plain rotates repeat after 8 and 16 but still update CF when the
    // masked count is not 0.
    const Case cases[] = {
        {"SHL AX by CL=20h is a count of 0",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Shl<uint16_t>(uint16_t(v), c); },
            0x8001, 0x20, 0x8001, -1, -1, 0},
        {"SHL AL by CL=33 shifts by 1",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Shl<uint8_t>(uint8_t(v), c); },
            0x81, 33, 0x02, 1, 1, 1},
        {"SAR AL by 12 fills with the sign and records 8",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Sar<uint8_t>(uint8_t(v), c); },
            0x80, 12, 0xFF, 1, 0, 8},
        {"SAR AX by 20 records 16",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Sar<uint16_t>(uint16_t(v), c); },
            0x4000, 20, 0x0000, 0, 0, 16},
        {"SHL AL by 8 moves bit 0 into CF",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Shl<uint8_t>(uint8_t(v), c); },
            0x01, 8, 0x00, 1, -1, 8},
        {"SHL AL by 9 gives CF 0",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Shl<uint8_t>(uint8_t(v), c); },
            0xFF, 9, 0x00, 0, -1, 9},
        {"ROL AX by 16 keeps AX, CF = bit 0, OF = bit 0 xor bit 15",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Rol<uint16_t>(uint16_t(v), c); },
            0x0001, 16, 0x0001, 1, 1, 0},
        {"ROR AL by 8 keeps AL, CF = bit 7, OF = bit 7 xor bit 6",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Ror<uint8_t>(uint8_t(v), c); },
            0x80, 8, 0x80, 1, 1, 0},
        {"ROL AL by 32 does nothing",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Rol<uint8_t>(uint8_t(v), c); },
            0x81, 32, 0x81, -1, -1, 0},
        {"RCR AL by 9 does nothing (9 mod 9)",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Rcr<uint8_t>(uint8_t(v), c); },
            0x81, 9, 0x81, -1, -1, 0},
        {"RCL AX by 17 does nothing (17 mod 17)",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Rcl<uint16_t>(uint16_t(v), c); },
            0x8001, 17, 0x8001, -1, -1, 0},
        {"RCL EAX by 1 takes the old CF into bit 0",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Rcl<uint32_t>(v, c); }, 0x80000000,
            1, 0x00000001, 1, 1, 0},
        {"SHLD AX,BX,20 shifts the source in a second time",
            [](uint32_t v, uint32_t c) -> uint32_t {
                // After 16 steps AX holds the source, ABCDh. The remaining 4 push out its top
                // digit and bring in the source's top digit again, giving BCDAh.
                return ALU_Shld<uint16_t>(uint16_t(v), 0xABCD, c);
            },
            0x1234, 20, 0xBCDA, -2, -1, 20},
        {"SHRD AX,BX,20 shifts the source in a second time",
            [](uint32_t v, uint32_t c) -> uint32_t {
                // The mirror image: 16 steps leave ABCDh, and 4 more drop the D at the bottom and
                // bring the source's low digit D in at the top, giving DABCh.
                return ALU_Shrd<uint16_t>(uint16_t(v), 0xABCD, c);
            },
            0x1234, 20, 0xDABC, -2, -1, 20},
        {"SHLD AX,BX,1: OF from the destination's sign change",
            [](uint32_t v, uint32_t c) -> uint32_t {
                // 4000h becomes 8000h: the bit shifted out is 0, so CF is 0, while the top bit
                // goes from 0 to 1, so OF is 1.
                return ALU_Shld<uint16_t>(uint16_t(v), 0, c);
            },
            0x4000, 1, 0x8000, 0, 1, 1},
        {"SHLD AX,BX,1: no sign change, OF 0 whatever the source",
            [](uint32_t v, uint32_t c) -> uint32_t {
                // C000h shifts out a 1 and keeps its top bit set, so CF is 1 and OF is 0. Bit 14
                // of the source is set to show that it has no part in OF.
                return ALU_Shld<uint16_t>(uint16_t(v), 0x4000, c);
            },
            0xC000, 1, 0x8000, 1, 0, 1},
        {"SHLD EAX by 32 is a count of 0",
            [](uint32_t v, uint32_t c) -> uint32_t { return ALU_Shld<uint32_t>(v, 0xFFFFFFFF, c); },
            0x12345678, 32, 0x12345678, -1, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Start from a pending ADD whose CF is 1, so "unchanged" is visible.
        reg_flags = 0x2;
        lazy_flag_record = {};
        ALU_Add<uint8_t>(0xFF, 0x01);
        // A copy, because the call under test may overwrite the global record.
        const LazyFlagRecord before = lazy_flag_record;
        EXPECT_EQ(c.run(c.value, c.count), c.result);
        // A carry of -2 matches neither branch and so leaves CF unchecked.
        if (c.carry == -1) {
            EXPECT_TRUE(LAZYFLAGS_Carry());
        } else if (c.carry >= 0) {
            EXPECT_EQ(LAZYFLAGS_Carry(), c.carry != 0);
        }
        if (c.overflow >= 0) {
            EXPECT_EQ(LAZYFLAGS_Overflow(), c.overflow != 0);
        }
        if (c.recorded_count != 0) {
            // The shift leaves its effective count in operand2 of the record: 1 for SHL by 33, but
            // 8 for SAR of a byte by 12, where the count stops at the operand width. SHL of a byte
            // by 9 keeps 9.
            EXPECT_EQ(lazy_flag_record.operand2, c.recorded_count);
        } else if (c.result == c.value && c.carry == -1) {
            // Reached only by cases that must do nothing at all. ROL AX by 16 also returns its
            // input but sets CF, so its expected carry of 1 keeps it out of this branch.
            EXPECT_EQ(lazy_flag_record.op, before.op) << "nothing happens: the ADD stays pending";
        }
    }
}

TEST(AluShift, GroupFieldSelectsOperation)
{
    // ModRM reg field: ROL ROR RCL RCR SHL SHR SHL SAR; CF clear on entry.
    const uint8_t value = 0x81;
    // 81h has both end bits set, so a bit that is wrapped, dropped or copied shows in the result:
    // ROR wraps bit 0 round to give C0h, SHR drops it to give 40h, and SAR copies the sign to give
    // C0h. Field 6 repeats SHL.
    const uint8_t expected[8] = {0x03, 0xC0, 0x02, 0x40, 0x02, 0x40, 0x02, 0xC0};
    for (uint32_t field = 0; field < 8; ++field) {
        SCOPED_TRACE(field);
        // The carry must be cleared on every pass: ROR of 81h leaves CF set, and RCL in the next
        // pass would then give 03h instead of 02h.
        PrepareFlags(0, 0, false);
        EXPECT_EQ(ALU_ShiftGroup<uint8_t>(field, value, 1), expected[field]);
    }
}

} // namespace
