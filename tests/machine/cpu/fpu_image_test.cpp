// FLDENV/FNSTENV and FRSTOR/FNSAVE images, byte for byte, in the 16-bit and
// 32-bit layouts chosen by the code size (Intel SDM vol. 1, figures 8-9 to 8-12).
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/cpu/fpu_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The 10 bytes of a long double as the x87 stores it.
Bytes Real80Bytes(long double value)
{
    Bytes bytes(10);
    std::memcpy(bytes.data(), &value, 10);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
} // namespace

using FpuImage = FpuTest;

// A unit with round-down control, ST(0) = 1.0 (R6) over ST(1) = 0.0 (R7,
// tagged zero), TOP 6 and ZE and C2 set.
class FpuImageState : public FpuTest {
public:
    void SetUp() override
    {
        FpuTest::SetUp();
        SetControlWord(0x077F);
        Exec(0xD9, 0xEE); // FLDZ
        Exec(0xD9, 0xE8); // FLD1
        fpu_state.status_word |= FPU_SW_ZE | FPU_SW_C2;
    }
};

TEST_F(FpuImageState, EnvironmentStoreInBothLayouts)
{
    struct Case {
        bool code_big;
        Bytes image; // the pointer fields keep the 0xCC they held
    };
    const Case cases[] = {
        {false,
            Bytes {0x7F, 0x07, 0x04, 0x34, 0xFF, 0x4F, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
                0xCC, 0xCC, 0xCC}},
        {true,
            Concat({Bytes {0x7F, 0x07, 0xFF, 0xFF, 0x04, 0x34, 0xFF, 0xFF, 0xFF, 0x4F, 0xFF, 0xFF},
                Bytes(20, 0xCC)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_big ? "32-bit code" : "16-bit code");
        cpu_state.code_big = c.code_big;
        Fill(SCRATCH, 256, 0xCC);
        ExecMemory(0xD9, 6, SCRATCH); // FNSTENV
        EXPECT_EQ(GetBytes(SCRATCH, uint32_t(c.image.size())), c.image);
        EXPECT_EQ(fpu_state.top, 6u);
        EXPECT_EQ(fpu_state.control_word, 0x077F) << "every exception masked already";
    }
}

TEST_F(FpuImageState, SaveWritesStackOrderThenResets)
{
    for (const bool code_big : {false, true}) {
        SCOPED_TRACE(code_big ? "32-bit code" : "16-bit code");
        SetUp();
        cpu_state.code_big = code_big;
        // R0-R5 hold whatever they held; fill them with known values first.
        for (uint32_t r = 0; r < 6; ++r)
            std::memcpy(&fpu_state.regs[r], Real80Bytes(100.0L + r).data(), 10);
        ExecMemory(0xDD, 6, SCRATCH); // FNSAVE
        const uint32_t env = code_big ? 28 : 14;
        const Bytes registers = Concat({Real80Bytes(1.0L), Real80Bytes(0.0L), Real80Bytes(100.0L),
            Real80Bytes(101.0L), Real80Bytes(102.0L), Real80Bytes(103.0L), Real80Bytes(104.0L),
            Real80Bytes(105.0L)});
        EXPECT_EQ(GetBytes(SCRATCH + env, 80), registers);
        EXPECT_EQ(GetBytes(SCRATCH + 6 * (code_big ? 2 : 1), env - 6 * (code_big ? 2 : 1)),
            Bytes(env - 6 * (code_big ? 2 : 1), 0xCC));
        EXPECT_EQ(MEM_ReadByte(SCRATCH + env + 80), 0xCC);
        // The unit is reset as by FNINIT.
        EXPECT_EQ(Status(), 0);
        EXPECT_EQ(fpu_state.control_word, 0x037F);
        EXPECT_EQ(FPU_PackTagWord(), 0xFFFF);
    }
}

TEST_F(FpuImageState, SaveThenRestoreRoundTrips)
{
    for (const bool code_big : {false, true}) {
        SCOPED_TRACE(code_big ? "32-bit code" : "16-bit code");
        SetUp();
        cpu_state.code_big = code_big;
        const uint16_t status = FPU_StatusWithTop();
        ExecMemory(0xDD, 6, SCRATCH); // FNSAVE
        Push(7.0L);                   // disturb the reset unit
        ExecMemory(0xDD, 4, SCRATCH); // FRSTOR
        EXPECT_EQ(fpu_state.top, 6u);
        EXPECT_EQ(St(0), 1.0L);
        EXPECT_EQ(St(1), 0.0L);
        EXPECT_EQ(Tag(1), FPU_TAG_ZERO);
        EXPECT_EQ(FPU_PackTagWord(), 0x4FFF);
        EXPECT_EQ(Status(), status);
        EXPECT_EQ(fpu_state.control_word, 0x077F);
        EXPECT_EQ(fpu_state.control_word_masked, 0x077F);
        EXPECT_EQ(fpu_state.rounding_mode, 1u);
    }
}

// FRSTOR places image register k at physical register (TOP + k) mod 8 with the
// TOP it has just loaded.
TEST_F(FpuImage, RestorePlacesRegistersFromTheLoadedTop)
{
    Fill(SCRATCH, 94, 0);
    MEM_WriteWord(SCRATCH + 0, 0x037F);
    MEM_WriteWord(SCRATCH + 2, 3 << 11);
    MEM_WriteWord(SCRATCH + 4, 0x0000);
    for (uint32_t k = 0; k < 8; ++k)
        PutBytes(SCRATCH + 14 + 10 * k, Real80Bytes(k + 1.0L).data(), 10);
    ExecMemory(0xDD, 4, SCRATCH);
    EXPECT_EQ(fpu_state.top, 3u);
    for (uint32_t k = 0; k < 8; ++k) {
        long double value;
        std::memcpy(&value, &fpu_state.regs[(3 + k) & 7], 10);
        EXPECT_EQ(value, k + 1.0L) << "image register " << k;
    }
}

TEST_F(FpuImage, LoadEnvironmentTakesEveryField)
{
    struct Case {
        bool code_big;
        Bytes image;
    };
    // Control 0C7Ah, status with TOP 5, C3, C1, C0, PE and IE, tags with a 10b
    // pair for R2 and a zero pair for R0; the upper halves of the 32-bit
    // fields are ignored.
    const Case cases[] = {
        {false, Bytes {0x7A, 0x0C, 0x21, 0x6B, 0xED, 0xFF}},
        {true, Bytes {0x7A, 0x0C, 0xFF, 0xFF, 0x21, 0x6B, 0xFF, 0xFF, 0xED, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code_big ? "32-bit code" : "16-bit code");
        FPU_Reset();
        // What R0 and R2 hold: 0 and 1.0.
        std::memcpy(&fpu_state.regs[0], Real80Bytes(0.0L).data(), 10);
        std::memcpy(&fpu_state.regs[2], Real80Bytes(1.0L).data(), 10);
        cpu_state.code_big = c.code_big;
        Fill(SCRATCH, 64, 0);
        PutBytes(SCRATCH, c.image.data(), uint32_t(c.image.size()));
        ExecMemory(0xD9, 4, SCRATCH); // FLDENV
        EXPECT_EQ(fpu_state.control_word, 0x0C7A);
        EXPECT_EQ(fpu_state.control_word_masked, 0x0C7F);
        EXPECT_EQ(fpu_state.rounding_mode, 3u);
        EXPECT_EQ(fpu_state.top, 5u);
        EXPECT_EQ(Status(), 0x6B21);
        EXPECT_EQ(fpu_state.tags[0], FPU_TAG_ZERO);
        EXPECT_EQ(fpu_state.tags[2], FPU_TAG_SPECIAL);
        // The stored tag word tells empty registers by the tags loaded and
        // classifies the others by their contents, as the x87 does: R0 holds
        // 0 (01b), R2 holds 1.0 (00b, whatever 10b was loaded).
        Fill(SCRATCH + 64, 32, 0);
        ExecMemory(0xD9, 6, SCRATCH + 64);
        EXPECT_EQ(MEM_ReadWord(SCRATCH + 64 + (c.code_big ? 8 : 4)), 0xFFCD);
    }
}

// The layout follows the code size only; an operand-size prefix has no say,
// and none reaches the decoders.
TEST_F(FpuImage, SizeOfTheRegisterImage)
{
    for (const bool code_big : {false, true}) {
        SCOPED_TRACE(code_big ? "32-bit code" : "16-bit code");
        FPU_Reset();
        cpu_state.code_big = code_big;
        Fill(SCRATCH, 128, 0xEE);
        ExecMemory(0xDD, 6, SCRATCH);
        const uint32_t end = code_big ? 108 : 94;
        EXPECT_NE(MEM_ReadByte(SCRATCH + end - 1), 0xEE);
        EXPECT_EQ(MEM_ReadByte(SCRATCH + end), 0xEE);
    }
}
