// The recompiler against the normal core on blocks from the fixed-seed fuzzer
// (support/random_blocks.h), 16-bit real-mode and 32-bit protected-mode code:
// the same registers, flags, EIP and memory once the block has reached its
// HLT. Cycle counts differ by design (blocks charge their instructions at
// their exits, an instruction left to the normal core runs in a slice of its
// own), so where a repeated string instruction stops at a slice end differs
// too: the recompiler gets cycles enough to finish every block the normal
// core finishes in its 1000, and blocks the normal core does not finish are
// not compared. Each block starts without translated code (the harness
// flushes the cache), since the blocks are written at one address again and
// again.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/memory.h"
#include "recompiler/dynrec.h"
#include "support/core_harness.h"
#include "support/random_blocks.h"

namespace {

using namespace random_blocks;

// Every block the normal core finishes in 1000 cycles finishes in this many
// on the recompiler, whatever it leaves to the normal core.
constexpr int32_t ENOUGH_CYCLES = 100000;

TEST(RecompilerAgreement, RandomBlocksLeaveTheSameStateAsTheNormalCore)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    const std::vector<Form> forms = Forms();
    std::mt19937 rng(0xD7A3C1u);
    int mismatches = 0;
    int unfinished = 0;
    for (int block = 0; block < 400 && mismatches < 5; ++block) {
        std::vector<uint8_t> code;
        for (int i = 0; i < 6; ++i)
            Emit(rng, forms[rng() % forms.size()], code);
        code.push_back(0xF4); // HLT
        const uint32_t seed = rng();
        const Outcome normal = RunRealBlock(CORENORMAL_Run, code, seed);
        if (!normal.run.halted) {
            ++unfinished;
            continue;
        }
        const Outcome translated = RunRealBlock(dynamic, code, seed, ENOUGH_CYCLES);
        SCOPED_TRACE("block " + std::to_string(block) + ": " + Hex(code));
        const bool same = translated.gpr == normal.gpr && translated.eip == normal.eip
            && translated.flags == normal.flags && translated.run.halted
            && translated.memory == normal.memory;
        mismatches += !same;
        EXPECT_TRUE(translated.run.halted);
        EXPECT_EQ(translated.gpr, normal.gpr);
        EXPECT_EQ(translated.eip, normal.eip);
        EXPECT_EQ(translated.flags, normal.flags);
        EXPECT_TRUE(translated.memory == normal.memory) << "guest memory differs";
    }
    EXPECT_LT(unfinished, 100) << "most blocks are compared";
}

TEST(RecompilerAgreement, RandomThirtyTwoBitBlocksLeaveTheSameState)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    const std::vector<Form> forms = Forms();
    core_harness::ResetCpu();
    std::mt19937 rng(0x32D7Au);
    std::vector<uint8_t> snapshot(size_t(MEM_PageCount()) * MEM_PAGE_SIZE);
    for (size_t i = PM_DATA; i < PM_DATA + 0x10000; ++i)
        MEM_HostBase()[i] = uint8_t(rng());
    std::memcpy(snapshot.data(), MEM_HostBase(), snapshot.size());
    std::vector<uint8_t> after_normal(snapshot.size());
    int mismatches = 0;
    int unfinished = 0;
    for (int block = 0; block < 150 && mismatches < 5; ++block) {
        std::vector<uint8_t> code;
        for (int i = 0; i < 6; ++i)
            Emit(rng, forms[rng() % forms.size()], code, true);
        code.push_back(0xF4); // HLT
        const uint32_t seed = rng();
        const Outcome normal = RunProtectedBlock(CORENORMAL_Run, code, seed, snapshot);
        if (!normal.run.halted) {
            ++unfinished;
            continue;
        }
        std::memcpy(after_normal.data(), MEM_HostBase(), after_normal.size());
        const Outcome translated = RunProtectedBlock(dynamic, code, seed, snapshot, ENOUGH_CYCLES);
        const bool same_memory
            = std::memcmp(after_normal.data(), MEM_HostBase(), after_normal.size()) == 0;
        SCOPED_TRACE("block " + std::to_string(block) + ": " + Hex(code));
        const bool same = translated.gpr == normal.gpr && translated.eip == normal.eip
            && translated.flags == normal.flags && translated.run.halted && same_memory;
        mismatches += !same;
        EXPECT_TRUE(translated.run.halted);
        EXPECT_EQ(translated.gpr, normal.gpr);
        EXPECT_EQ(translated.eip, normal.eip);
        EXPECT_EQ(translated.flags, normal.flags);
        EXPECT_TRUE(same_memory) << "guest memory differs";
    }
    EXPECT_LT(unfinished, 50) << "most blocks are compared";
    std::memcpy(MEM_HostBase(), snapshot.data(), snapshot.size());
}

} // namespace
