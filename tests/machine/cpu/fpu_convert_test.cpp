// Conversions between guest memory formats and registers, and the rounding of
// integer, real and BCD stores, against the host's long double conversions
// under each rounding mode. Formats: Intel SDM vol. 1, 4.2, 4.7 and 8.2.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/cpu/fpu_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Pairs a guest control word with the host rounding mode of the same direction. Both fields must
// agree, or guest results are compared with a host value rounded another way.
struct RoundingMode {
    uint16_t control_word;
    int host_mode;
    const char* name;
};
// The words differ only in bits 10-11. All of them mask the six exceptions and select 64-bit
// precision, so a rejected store writes its default value and no significand is shortened.
constexpr RoundingMode ROUNDING_MODES[] = {
    {0x037F, FE_TONEAREST, "nearest"},
    {0x077F, FE_DOWNWARD, "down"},
    {0x0B7F, FE_UPWARD, "up"},
    {0x0F7F, FE_TOWARDZERO, "toward zero"},
};

// Takes the first `size` bytes of the value as the host stores them, so it gives guest order only
// on a little-endian host. `size` may not exceed sizeof(T). A long double passes 10, because the
// host object is padded beyond its ten value bytes.
template <typename T> Bytes LittleEndian(T value, uint32_t size = sizeof(T))
{
    Bytes bytes(size);
    std::memcpy(bytes.data(), &value, size);
    return bytes;
}

// Packed BCD: 18 digits, two per byte from the least significant, sign in bit
// 7 of byte 9. A zero keeps the sign of the value it came from.
Bytes PackedBcd(long long value, bool negative_zero = false)
{
    Bytes bytes(10, 0);
    // Negating in unsigned arithmetic stays defined even for the smallest long long, which has no
    // positive counterpart.
    unsigned long long magnitude = value < 0 ? 0ULL - (unsigned long long)value : value;
    for (int i = 0; i < 9; ++i) {
        // For ...5678 the first pass sees 78 and writes 0x78, the next sees 56 and writes 0x56.
        // Digits above the eighteenth would be dropped silently, so callers check the range first.
        bytes[i] = uint8_t((magnitude % 10) | ((magnitude / 10 % 10) << 4));
        magnitude /= 100;
    }
    // An integer zero has no sign, so the caller passes it separately: -0.5 rounded to nearest
    // arrives as 0 with negative_zero set and gives 0x80 here.
    bytes[9] = value < 0 || negative_zero ? 0x80 : 0x00;
    return bytes;
}
const Bytes BCD_INDEFINITE = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF};

// The host's conversions under a rounding mode.
// Out of line, so the conversion in fn cannot be moved past the calls that set
// and restore the rounding mode.
template <typename Fn> [[gnu::noinline]] auto CallOutOfLine(Fn& fn)
{
    return fn();
}

// Runs fn under `mode` and then sets round-to-nearest, not the mode found on entry, so calls must
// not be nested. The guest instructions run after the return and never see the changed host mode.
// fn should read its input through a volatile, or the compiler may fold the conversion under the
// default mode.
template <typename Fn> auto UnderHostRounding(int mode, Fn fn)
{
    std::fesetround(mode);
    const auto result = CallOutOfLine(fn);
    std::fesetround(FE_TONEAREST);
    return result;
}
} // namespace

using FpuConvert = FpuTest;

TEST_F(FpuConvert, Loads)
{
    struct Case {
        uint8_t opcode, reg;
        const char* name;
        Bytes bytes;
        long double expect; // NaN: a NaN is expected
        uint16_t flags;     // exception flags the load raises
    };
    // The float pattern 1 is the smallest denormal, 2^-149, which is an ordinary number in the
    // wider register but still raises DE. In 0x7F800001 the quiet bit is clear, so the load
    // signals IE. The m64 case widens the double -0.1, because -0.1L would be a different value.
    const Case cases[] = {
        {0xDF, 0, "FILD m16", LittleEndian<int16_t>(-2), -2, 0},
        {0xDF, 0, "FILD m16 min", LittleEndian<int16_t>(-32768), -32768, 0},
        {0xDB, 0, "FILD m32", LittleEndian<int32_t>(-2147483647 - 1), -2147483648.0L, 0},
        {0xDF, 5, "FILD m64", LittleEndian<int64_t>(INT64_MAX), 9223372036854775807.0L, 0},
        {0xD9, 0, "FLD m32", LittleEndian<float>(1.5f), 1.5L, 0},
        {0xD9, 0, "FLD m32 denormal", LittleEndian<uint32_t>(1), 0x1p-149L, FPU_SW_DE},
        {0xD9, 0, "FLD m32 signalling NaN", LittleEndian<uint32_t>(0x7F800001), NAN, FPU_SW_IE},
        {0xDD, 0, "FLD m64", LittleEndian<double>(-0.1), (long double)-0.1, 0},
        {0xDB, 5, "FLD m80", LittleEndian<long double>(1.0L / 3, 10), 1.0L / 3, 0},
        {0xDF, 4, "FBLD", PackedBcd(-123456789012345678LL), -123456789012345678.0L, 0},
        {0xDF, 4, "FBLD 10^18-1", PackedBcd(999999999999999999LL), 999999999999999999.0L, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FPU_Reset();
        // The 5 takes register 7, so the load must land in register 6 and leave ST(1) untouched.
        Push(5);
        PutBytes(SCRATCH, c.bytes.data(), uint32_t(c.bytes.size()));
        ExecMemory(c.opcode, c.reg, SCRATCH);
        EXPECT_EQ(fpu_state.top, 6u);
        // VALID is expected for the NaN as well: this tag tells a register in use from an empty
        // one, not the class of its value.
        EXPECT_EQ(Tag(0), FPU_TAG_VALID);
        EXPECT_EQ(St(1), 5.0L);
        // A NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(c.expect)) {
            EXPECT_TRUE(std::isnan(St(0)));
        } else {
            EXPECT_EQ(St(0), c.expect);
        }
        EXPECT_EQ(Status() & 0x3F, c.flags);
    }
}

// Every store format under every rounding mode against the host's conversion
// of the same long double.
TEST_F(FpuConvert, StoresRoundAsTheHost)
{
    // Ties, near-ties and values at the format limits. 32767.4 fits 16 bits except when rounded up
    // to 32768, and -32768.6 fits only when rounded up or toward zero. 2^62 + 0.5 uses all 64
    // significand bits and is too large for BCD.
    const long double values[]
        = {2.5L, -2.5L, 3.5L, -3.5L, 0.5L, -0.5L, 1.5L, 2.4999L, -7.75L, 32767.4L, -32768.6L,
            1e10L + 0.5L, 1.0L / 3, 123456789.125L, -9007199254740993.5L, 0x1p62L + 0.5L};
    for (const auto& mode : ROUNDING_MODES) {
        for (const long double v : values) {
            SCOPED_TRACE(testing::Message() << mode.name << " " << v);
            // The integer and BCD expectations all derive from this one result. Every value must
            // stay within 64 bits after rounding, since llrintl has no defined result beyond that
            // and the m64 store is expected never to raise IE.
            const long long rounded = UnderHostRounding(mode.host_mode, [&] {
                volatile long double x = v;
                return std::llrintl(x);
            });
            const float as_float = UnderHostRounding(mode.host_mode, [&] {
                volatile long double x = v;
                return float(x);
            });
            const double as_double = UnderHostRounding(mode.host_mode, [&] {
                volatile long double x = v;
                return double(x);
            });
            struct Store {
                uint8_t opcode, reg;
                const char* name;
                Bytes expect;
            };
            // The range is tested after rounding, because that decides whether the store is
            // invalid. A value that does not fit is expected as INT16_MIN or INT32_MIN, the
            // integer indefinite.
            const bool fits16 = rounded >= INT16_MIN && rounded <= INT16_MAX;
            const bool fits32 = rounded >= INT32_MIN && rounded <= INT32_MAX;
            const bool fits_bcd = std::llabs(rounded) <= 999999999999999999LL;
            const Store stores[] = {
                {0xDF, 2, "FIST m16", LittleEndian<int16_t>(fits16 ? int16_t(rounded) : INT16_MIN)},
                {0xDB, 2, "FIST m32", LittleEndian<int32_t>(fits32 ? int32_t(rounded) : INT32_MIN)},
                {0xDF, 7, "FISTP m64", LittleEndian<int64_t>(rounded)},
                {0xD9, 2, "FST m32", LittleEndian<float>(as_float)},
                {0xDD, 2, "FST m64", LittleEndian<double>(as_double)},
                {0xDF, 6, "FBSTP", fits_bcd ? PackedBcd(rounded, std::signbit(v)) : BCD_INDEFINITE},
            };
            for (const auto& s : stores) {
                SCOPED_TRACE(s.name);
                FPU_Reset();
                SetControlWord(mode.control_word);
                Push(v);
                // The filler exposes a store that writes too much: the byte just past the operand
                // must still be 0xA5.
                Fill(SCRATCH, 16, 0xA5);
                ExecMemory(s.opcode, s.reg, SCRATCH);
                EXPECT_EQ(GetBytes(SCRATCH, uint32_t(s.expect.size())), s.expect);
                EXPECT_EQ(MEM_ReadByte(SCRATCH + uint32_t(s.expect.size())), 0xA5);
                // Among these encodings only /6 and /7 pop. One push from TOP 0 leaves 7, and the
                // pop wraps it back to 0.
                const bool pops = s.reg >= 6;
                EXPECT_EQ(fpu_state.top, pops ? 0u : 7u);
                const bool fits = s.reg == 2 && s.opcode == 0xDF ? fits16
                    : s.reg == 2 && s.opcode == 0xDB             ? fits32
                    : s.opcode == 0xDF && s.reg == 6             ? fits_bcd
                                                                 : true;
                // Only IE is compared, since PE depends on whether the particular value was exact
                // in the format.
                EXPECT_EQ(Status() & FPU_SW_IE, fits ? 0 : FPU_SW_IE);
            }
        }
    }
}

TEST_F(FpuConvert, NamedRoundingCases)
{
    struct Case {
        uint16_t control_word;
        uint8_t opcode, reg;
        long double value;
        Bytes expect;
        const char* why;
    };
    // Expected values are written out here instead of taken from the host. 10^18-1 needs 60
    // significant bits, so it must be a long double literal: as a double it would round to 10^18
    // and turn into the indefinite.
    const Case cases[] = {
        {0x077F, 0xDB, 3, -2.5L, LittleEndian<int32_t>(-3), "FISTP of -2.5 rounding down"},
        {0x037F, 0xDB, 3, 2.5L, LittleEndian<int32_t>(2), "ties to even: 2.5"},
        {0x037F, 0xDB, 3, 3.5L, LittleEndian<int32_t>(4), "ties to even: 3.5"},
        {0x037F, 0xDF, 3, -2.5L, LittleEndian<int16_t>(-2), "ties to even: -2.5"},
        {0x0F7F, 0xDF, 3, -2.9L, LittleEndian<int16_t>(-2), "truncation"},
        {0x037F, 0xDF, 3, 32768, LittleEndian<int16_t>(INT16_MIN), "16-bit overflow: indefinite"},
        {0x037F, 0xDF, 6, 999999999999999999.0L, PackedBcd(999999999999999999LL), "BCD of 10^18-1"},
        {0x037F, 0xDF, 6, -999999999999999999.0L, PackedBcd(-999999999999999999LL),
            "BCD of -(10^18-1)"},
        {0x037F, 0xDF, 6, 1e18L, BCD_INDEFINITE, "BCD of 10^18: indefinite"},
        {0x0B7F, 0xDF, 6, 0.25L, PackedBcd(1), "BCD rounds up under round-up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FPU_Reset();
        SetControlWord(c.control_word);
        Push(c.value);
        Fill(SCRATCH, 16, 0);
        ExecMemory(c.opcode, c.reg, SCRATCH);
        EXPECT_EQ(GetBytes(SCRATCH, uint32_t(c.expect.size())), c.expect);
        // Every encoding in the table is a popping form, so the stack ends empty, even after an
        // indefinite was stored.
        EXPECT_EQ(fpu_state.top, 0u);
    }
}

TEST_F(FpuConvert, RoundToIntegerFollowsRoundingControl)
{
    for (const auto& mode : ROUNDING_MODES) {
        for (const long double v : {2.5L, -2.5L, 3.5L, 0.75L, -0.25L}) {
            SCOPED_TRACE(testing::Message() << mode.name << " " << v);
            const long double expect = UnderHostRounding(mode.host_mode, [&] {
                volatile long double x = v;
                return std::nearbyintl(x);
            });
            FPU_Reset();
            SetControlWord(mode.control_word);
            Push(v);
            Exec(0xD9, 0xFC); // FRNDINT
            EXPECT_EQ(St(0), expect);
            // Zeros of either sign compare equal, so the sign is checked apart: -0.25 gives -0 in
            // every mode but round-down, where it gives -1.
            EXPECT_EQ(std::signbit(St(0)), std::signbit(expect));
        }
    }
    FPU_Reset();
    SetControlWord(0x077F);
    Push(2.5L);
    Exec(0xD9, 0xFC);
    EXPECT_EQ(St(0), 2.0L); // round down of 2.5
}

// 80-bit stores and loads copy the bytes as they are, NaN payloads included,
// and clear C1.
TEST_F(FpuConvert, Real80IsARawCopy)
{
    // The exponent is all ones, the integer bit is set and the quiet bit is clear. A load that
    // went through a conversion would quiet it, changing byte 7 from 0x80 to 0xC0.
    const Bytes snan = {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}; // signalling NaN
    PutBytes(SCRATCH, snan.data(), 10);
    // C1 is set by hand so that its clearing can be observed, and again before the store.
    fpu_state.status_word |= FPU_SW_C1;
    ExecMemory(0xDB, 5, SCRATCH);
    EXPECT_EQ(Status() & (FPU_SW_C1 | FPU_SW_IE), 0);
    fpu_state.status_word |= FPU_SW_C1;
    // Storing 16 bytes further on keeps the source bytes from passing for the result.
    ExecMemory(0xDB, 7, SCRATCH + 16); // FSTP m80
    EXPECT_EQ(GetBytes(SCRATCH + 16, 10), snan);
    EXPECT_EQ(Status() & (FPU_SW_C1 | FPU_SW_IE), 0);
    EXPECT_EQ(fpu_state.top, 0u);
    EXPECT_EQ(FPU_PackTagWord(), 0xFFFF);
}

// A real store of a value beyond the format's range gives the masked overflow
// response (infinity, OE and PE); a store of a value too precise sets PE.
TEST_F(FpuConvert, RealStoreFlags)
{
    struct Case {
        uint8_t opcode;
        long double value;
        Bytes expect;
        uint16_t flags;
    };
    // 1e39 and 1e309 are finite as long doubles but exceed the largest float and double. 0.5 is
    // exact in both and shows that PE is not raised without cause.
    const Case cases[] = {
        {0xD9, 1e39L, LittleEndian<float>(INFINITY), FPU_SW_OE | FPU_SW_PE},
        {0xD9, 0.1L, LittleEndian<float>(0.1f), FPU_SW_PE},
        {0xD9, 0.5L, LittleEndian<float>(0.5f), 0},
        {0xDD, 1e309L, LittleEndian<double>(INFINITY), FPU_SW_OE | FPU_SW_PE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        FPU_Reset();
        Push(c.value);
        ExecMemory(c.opcode, 3, SCRATCH);
        EXPECT_EQ(GetBytes(SCRATCH, uint32_t(c.expect.size())), c.expect);
        // All six exception flags are compared at once, so an unexpected extra flag fails too.
        EXPECT_EQ(Status() & 0x3F, c.flags);
    }
}
