// The full core (and the prefetch core) against the normal core on blocks from
// a fuzzer with a fixed seed (support/random_blocks.h): the same random integer
// instructions, run from the same random state in real mode, must leave the
// same registers, flags, memory and cycle count. The prefetch core is held to
// this only for blocks that leave their own code alone (no block stores into
// its code in real mode). Divide errors enter the same halting vector on
// both, and string instructions are cut at the slice end alike.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/full/corefull.h"
#include "cores/normal/corenormal.h"
#include "cores/prefetch/coreprefetch.h"
#include "machine/memory.h"
#include "support/core_harness.h"
#include "support/random_blocks.h"

namespace {

using namespace random_blocks;

struct OtherCore {
    const char* name;
    CoreRunFunction core;
};
const OtherCore OTHER_CORES[] = {{"full core", COREFULL_Run}, {"prefetch core", COREPREFETCH_Run}};

TEST(FullCoreAgreement, RandomBlocksLeaveTheSameStateAsTheNormalCore)
{
    const std::vector<Form> forms = Forms();
    std::mt19937 rng(0x51F0A3u);
    int mismatches = 0;
    for (int block = 0; block < 400 && mismatches < 5; ++block) {
        std::vector<uint8_t> code;
        for (int i = 0; i < 6; ++i)
            Emit(rng, forms[rng() % forms.size()], code);
        code.push_back(0xF4); // HLT
        const uint32_t seed = rng();
        const Outcome normal = RunRealBlock(CORENORMAL_Run, code, seed);
        for (const OtherCore& other : OTHER_CORES) {
            const Outcome full = RunRealBlock(other.core, code, seed);
            SCOPED_TRACE(
                std::string(other.name) + ", block " + std::to_string(block) + ": " + Hex(code));
            const bool same = full.gpr == normal.gpr && full.eip == normal.eip
                && full.flags == normal.flags && full.run.cycles_left == normal.run.cycles_left
                && full.run.halted == normal.run.halted && full.memory == normal.memory;
            if (!same)
                ++mismatches;
            EXPECT_EQ(full.gpr, normal.gpr);
            EXPECT_EQ(full.eip, normal.eip);
            EXPECT_EQ(full.flags, normal.flags);
            EXPECT_EQ(full.run.cycles_left, normal.run.cycles_left);
            EXPECT_EQ(full.run.halted, normal.run.halted);
            EXPECT_TRUE(full.memory == normal.memory) << "guest memory differs";
        }
    }
}

TEST(FullCoreAgreement, RandomThirtyTwoBitBlocksLeaveTheSameState)
{
    const std::vector<Form> forms = Forms();
    core_harness::ResetCpu();
    std::mt19937 rng(0x32B17u);
    std::vector<uint8_t> snapshot(size_t(MEM_PageCount()) * MEM_PAGE_SIZE);
    for (size_t i = PM_DATA; i < PM_DATA + 0x10000; ++i)
        MEM_HostBase()[i] = uint8_t(rng());
    std::memcpy(snapshot.data(), MEM_HostBase(), snapshot.size());
    std::vector<uint8_t> after_normal(snapshot.size());
    int mismatches = 0;
    int self_modifying = 0;
    for (int block = 0; block < 150 && mismatches < 5; ++block) {
        std::vector<uint8_t> code;
        for (int i = 0; i < 6; ++i)
            Emit(rng, forms[rng() % forms.size()], code, true);
        code.push_back(0xF4); // HLT
        const uint32_t seed = rng();
        const Outcome normal = RunProtectedBlock(CORENORMAL_Run, code, seed, snapshot);
        std::memcpy(after_normal.data(), MEM_HostBase(), after_normal.size());
        // A computed address may land in the block itself, where the prefetch
        // core rightly runs the bytes it had queued.
        const bool stores_into_code
            = std::memcmp(after_normal.data() + PM_CODE, code.data(), code.size()) != 0;
        self_modifying += stores_into_code;
        for (const OtherCore& other : OTHER_CORES) {
            if (stores_into_code && other.core == COREPREFETCH_Run)
                continue;
            const Outcome full = RunProtectedBlock(other.core, code, seed, snapshot);
            const bool same_memory
                = std::memcmp(after_normal.data(), MEM_HostBase(), after_normal.size()) == 0;
            SCOPED_TRACE(
                std::string(other.name) + ", block " + std::to_string(block) + ": " + Hex(code));
            const bool same = full.gpr == normal.gpr && full.eip == normal.eip
                && full.flags == normal.flags && full.run.cycles_left == normal.run.cycles_left
                && same_memory;
            if (!same)
                ++mismatches;
            EXPECT_EQ(full.gpr, normal.gpr);
            EXPECT_EQ(full.eip, normal.eip);
            EXPECT_EQ(full.flags, normal.flags);
            EXPECT_EQ(full.run.cycles_left, normal.run.cycles_left);
            EXPECT_TRUE(same_memory) << "guest memory differs";
        }
    }
    EXPECT_LT(self_modifying, 5) << "most blocks leave their code alone";
    std::memcpy(MEM_HostBase(), snapshot.data(), snapshot.size());
}

} // namespace
