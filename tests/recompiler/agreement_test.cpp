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
// without the normal core, but for the HLT it ends in. Every other block gets
// control flow: forward jumps and loops over some of its instructions and the
// CALL of a subroutine after its HLT.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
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

// The forms the recompiler hands to the normal core: CMPS and SCAS, the
// decimal adjustments, LAHF, SALC and the 0F forms other than IMUL, MOVZX and
// MOVSX.
bool Translated(const Form& form)
{
    if (form.page_0f)
        return form.opcode == 0xAF || form.opcode == 0xB6 || form.opcode == 0xB7
            || form.opcode == 0xBE || form.opcode == 0xBF;
    for (const uint8_t op : {0xA6, 0xA7, 0xAE, 0xAF})
        if (form.opcode == op)
            return false;
    for (const uint8_t op : {0x27, 0x2F, 0x37, 0x3F, 0x9F, 0xD4, 0xD5, 0xD6})
        if (form.opcode == op)
            return false;
    return true;
}

// The code of a block from its instructions: plain, or (`control`) with a
// forward Jcc, JMP, LOOP, LOOPZ, LOOPNZ or JCXZ before some instructions,
// over the next one to three, and a CALL before one of them of a subroutine
// after the HLT: two accumulator-immediate ALU instructions (which leave the
// stack alone) and RET. Nothing jumps backwards, so each block still reaches
// its HLT.
std::vector<uint8_t> Assemble(std::mt19937& rng, const std::vector<Form>& forms,
    const std::vector<std::vector<uint8_t>>& parts, bool control, bool pm32)
{
    std::vector<uint8_t> code;
    if (!control) {
        for (const auto& part : parts)
            code.insert(code.end(), part.begin(), part.end());
        code.push_back(0xF4); // HLT
        return code;
    }
    static constexpr uint8_t TRANSFERS[] = {
        0x70, 0x72, 0x73, 0x74, 0x75, 0x76, 0x78, 0x7A, 0x7C, 0x7E, 0xEB, 0xE0, 0xE1, 0xE2, 0xE3};
    struct Jump {
        size_t field;
        size_t target_part;
    };
    std::vector<Jump> jumps;
    std::vector<size_t> slot(parts.size() + 1);
    const size_t call_before = rng() % parts.size();
    size_t call_field = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        slot[i] = code.size();
        if (i == call_before) {
            code.push_back(0xE8);
            call_field = code.size();
            code.resize(code.size() + (pm32 ? 4 : 2));
        }
        if (rng() % 3 == 0) {
            code.push_back(TRANSFERS[rng() % std::size(TRANSFERS)]);
            jumps.push_back({code.size(), i + 1 + rng() % std::min<size_t>(3, parts.size() - i)});
            code.push_back(0);
        }
        code.insert(code.end(), parts[i].begin(), parts[i].end());
    }
    slot[parts.size()] = code.size();
    code.push_back(0xF4); // HLT
    for (const Jump& jump : jumps) {
        const size_t distance = slot[jump.target_part] - (jump.field + 1);
        code[jump.field] = distance < 128 ? uint8_t(distance) : 0;
    }
    const uint32_t call = uint32_t(code.size() - (call_field + (pm32 ? 4 : 2)));
    for (unsigned b = 0; b < (pm32 ? 4u : 2u); ++b)
        code[call_field + b] = uint8_t(call >> (8 * b));
    std::vector<Form> accumulator;
    for (const Form& form : forms)
        if (!form.page_0f && form.opcode < 0x40 && (form.opcode & 7) >= 4 && (form.opcode & 7) <= 5)
            accumulator.push_back(form);
    for (int i = 0; i < 2; ++i)
        Emit(rng, accumulator[rng() % accumulator.size()], code, pm32);
    code.push_back(0xC3); // RET
    return code;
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
        std::vector<std::vector<uint8_t>> parts(6);
        bool all_translated = true;
        for (auto& part : parts) {
            const Form& form = forms[rng() % forms.size()];
            all_translated = all_translated && Translated(form);
            Emit(rng, form, part);
        }
        const std::vector<uint8_t> code = Assemble(rng, forms, parts, block % 2 == 1, false);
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
        std::vector<std::vector<uint8_t>> parts(6);
        bool all_translated = true;
        for (auto& part : parts) {
            const Form& form = forms[rng() % forms.size()];
            all_translated = all_translated && Translated(form);
            Emit(rng, form, part, true);
        }
        const std::vector<uint8_t> code = Assemble(rng, forms, parts, block % 2 == 1, true);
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
