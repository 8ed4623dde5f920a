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
// again. A block made only of forms the recompiler translates must run
// without the normal core, but for the HLT it ends in.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/memory.h"
#include "recompiler/dynrec.h"
#include "recompiler/dynrec_stats.h"
#include "support/core_harness.h"
#include "support/random_blocks.h"

namespace {

using namespace random_blocks;

// Every block the normal core finishes in 1000 cycles finishes in this many
// on the recompiler, whatever it leaves to the normal core.
constexpr int32_t ENOUGH_CYCLES = 100000;

// The forms the recompiler hands to the normal core: the string
// instructions, the decimal adjustments, LAHF, SALC and the 0F forms other
// than IMUL, MOVZX and MOVSX.
bool Translated(const Form& form)
{
    if (form.page_0f)
        return form.opcode == 0xAF || form.opcode == 0xB6 || form.opcode == 0xB7
            || form.opcode == 0xBE || form.opcode == 0xBF;
    if (form.opcode >= 0xA4 && form.opcode <= 0xAF)
        return false;
    for (const uint8_t op : {0x27, 0x2F, 0x37, 0x3F, 0x9F, 0xD4, 0xD5, 0xD6})
        if (form.opcode == op)
            return false;
    return true;
}

// A block of translated forms runs without the normal core but for its HLT
// (or that of the vector a divide error enters).
void ExpectOnlyTheHaltInterpreted(bool all_translated, int& checked)
{
    if (!all_translated)
        return;
    ++checked;
    EXPECT_EQ(dynrec_stats.instructions_interpreted, 1u) << "an instruction left the block";
}

TEST(RecompilerAgreement, RandomBlocksLeaveTheSameStateAsTheNormalCore)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    const std::vector<Form> forms = Forms();
    std::mt19937 rng(0xD7A3C1u);
    int mismatches = 0;
    int unfinished = 0;
    int checked = 0;
    for (int block = 0; block < 400 && mismatches < 5; ++block) {
        std::vector<uint8_t> code;
        bool all_translated = true;
        for (int i = 0; i < 6; ++i) {
            const Form& form = forms[rng() % forms.size()];
            all_translated = all_translated && Translated(form);
            Emit(rng, form, code);
        }
        code.push_back(0xF4); // HLT
        const uint32_t seed = rng();
        const Outcome normal = RunRealBlock(CORENORMAL_Run, code, seed);
        if (!normal.run.halted) {
            ++unfinished;
            continue;
        }
        const Outcome translated = RunRealBlock(dynamic, code, seed, ENOUGH_CYCLES);
        ExpectOnlyTheHaltInterpreted(all_translated, checked);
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
    EXPECT_GT(checked, 40) << "blocks of translated forms alone";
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
    int checked = 0;
    for (int block = 0; block < 150 && mismatches < 5; ++block) {
        std::vector<uint8_t> code;
        bool all_translated = true;
        for (int i = 0; i < 6; ++i) {
            const Form& form = forms[rng() % forms.size()];
            all_translated = all_translated && Translated(form);
            Emit(rng, form, code, true);
        }
        code.push_back(0xF4); // HLT
        const uint32_t seed = rng();
        const Outcome normal = RunProtectedBlock(CORENORMAL_Run, code, seed, snapshot);
        if (!normal.run.halted) {
            ++unfinished;
            continue;
        }
        std::memcpy(after_normal.data(), MEM_HostBase(), after_normal.size());
        const Outcome translated = RunProtectedBlock(dynamic, code, seed, snapshot, ENOUGH_CYCLES);
        ExpectOnlyTheHaltInterpreted(all_translated, checked);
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
    EXPECT_GT(checked, 15) << "blocks of translated forms alone";
    std::memcpy(MEM_HostBase(), snapshot.data(), snapshot.size());
}

} // namespace
