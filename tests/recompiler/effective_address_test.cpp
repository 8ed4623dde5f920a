// Effective addresses formed by generated code, against the normal core's own
// address functions: every ModRM byte with a memory operand, 16- and 32-bit
// addressing, with and without a segment prefix, linear and offset only
// (LEA), over random register values; the edge cases as fixed rows; and a
// displacement read through a pointer once the guest has rewritten it.
#include "recompiler/effective_address.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/memory.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_page.h"
#include "recompiler/decoder.h"
#include "support/core_harness.h"
#include "support/dynrec_fixture.h"

namespace {

constexpr LinearAddress CODE = 0x10100; // the ModRM byte's tail: SIB and displacement

struct Decoded {
    uint32_t value = 0;    // what the code left in ebx
    uint32_t consumed = 0; // bytes fetched after the ModRM byte
    CacheBlock* block = nullptr;
    uint8_t* code = nullptr;
};

// Emits the address computation for `modrm` with the bytes at CODE after it,
// then mov eax, ebx; ret, and runs it.
Decoded Translate(uint8_t modrm, bool big_addr, int override_segment, bool add_segment)
{
    Decoded out;
    CodePageHandlerDynRec* const page = dynrec_fixture::PageOf(CODE);
    out.block = DYNREC_ReserveBlockSpace();
    page->AddBlock(out.block, uint16_t(CODE & 0xFFF));
    out.block->linear_page = CODE >> 12;
    DYNREC_BeginDecode(page, CODE, out.block);
    DynrecDecodeState& d = dynrec_decode;
    d.big_addr = big_addr;
    d.seg_override = override_segment >= 0;
    d.seg_index = SegmentIndex(override_segment >= 0 ? override_segment : SEG_DS);
    d.modrm = modrm;
    d.mod = modrm >> 6;
    d.reg = (modrm >> 3) & 7;
    d.rm = modrm & 7;
    out.code = out.block->code;
    DYNREC_BeginCodeWrite(dynrec_cache.area);
    DYNREC_EmitEffectiveAddress(HOST_EBX, add_segment);
    DYNREC_EmitMove(HOST_EAX, HOST_EBX);
    DYNREC_EmitByte(0xC3);
    DYNREC_EndCodeWrite(dynrec_cache.area);
    out.block->end = uint16_t(d.page_offset - 1);
    out.consumed = d.code - CODE;
    out.value = dynrec_cache.entry_thunk(out.code);
    return out;
}

// The normal core's address function for the same form: linear address and
// bytes consumed.
EffectiveAddressOf<LinearAddress> Oracle(uint8_t modrm, bool big_addr, int override_segment)
{
    const SegmentIndex data = override_segment >= 0 ? SegmentIndex(override_segment) : SEG_DS;
    const SegmentIndex stack = override_segment >= 0 ? SegmentIndex(override_segment) : SEG_SS;
    return corenormal_ea_table[(big_addr ? 256 : 0) + modrm](CODE, data, stack);
}

void RandomState(std::mt19937& rng)
{
    for (auto& r : guest_registers.gpr) {
        // Small values as often as large ones, so 16-bit sums wrap both ways.
        r.dword = (rng() & 1) ? rng() : rng() & 0xFFFF;
    }
    for (uint32_t& base : segment_bases)
        base = rng() & 0xFFFFF0;
}

TEST(EffectiveAddress, EveryFormAgreesWithTheNormalCore)
{
    std::mt19937 rng(0xEA5EED);
    int mismatches = 0;
    for (const bool big_addr : {false, true}) {
        for (unsigned modrm = 0; modrm < 0xC0; ++modrm) {
            for (const int override_segment : {-1, int(SEG_ES), int(SEG_SS), int(SEG_GS)}) {
                for (int round = 0; round < 2 && mismatches < 10; ++round) {
                    SCOPED_TRACE(std::string(big_addr ? "32" : "16") + "-bit, ModRM "
                        + std::to_string(modrm) + ", prefix " + std::to_string(override_segment));
                    dynrec_fixture::Reset();
                    std::vector<uint8_t> tail(6);
                    for (uint8_t& b : tail)
                        b = uint8_t(rng());
                    core_harness::WriteBytes(CODE, tail);
                    RandomState(rng);
                    const GuestRegisters registers = guest_registers;
                    uint32_t bases[6];
                    std::memcpy(bases, segment_bases, sizeof(bases));
                    const auto oracle = Oracle(uint8_t(modrm), big_addr, override_segment);
                    const Decoded linear
                        = Translate(uint8_t(modrm), big_addr, override_segment, true);
                    EXPECT_EQ(linear.value, oracle.address);
                    EXPECT_EQ(linear.consumed, oracle.next - CODE);
                    // Offset only: the same form with every segment base 0.
                    dynrec_fixture::Reset();
                    core_harness::WriteBytes(CODE, tail);
                    guest_registers = registers;
                    const uint32_t offset
                        = Oracle(uint8_t(modrm), big_addr, override_segment).address;
                    std::memcpy(segment_bases, bases, sizeof(bases));
                    const Decoded lea
                        = Translate(uint8_t(modrm), big_addr, override_segment, false);
                    EXPECT_EQ(lea.value, offset) << "LEA";
                    if (linear.value != oracle.address || lea.value != offset)
                        ++mismatches;
                }
            }
        }
    }
}

TEST(EffectiveAddress, EdgeCases)
{
    struct Case {
        std::vector<uint8_t> tail; // after the ModRM byte
        uint8_t modrm;
        bool big_addr;
        int override_segment;
        uint32_t ebx, esi, eax, ecx, esp, ebp;
        uint32_t expected; // with DS base 100000h, SS base 200000h, ES base 300000h
        const char* why;
    };
    const Case cases[] = {
        {{}, 0x00, false, -1, 0xFFF0, 0x20, 0, 0, 0, 0, 0x100010,
            "[BX+SI] wraps at 64 KB before the segment is added"},
        {{0x08}, 0x46, false, -1, 0, 0, 0, 0, 0, 0x1234, 0x20123C, "[BP+8] uses SS"},
        {{0x08}, 0x46, false, SEG_DS, 0, 0, 0, 0, 0, 0x1234, 0x10123C, "DS: [BP+8] uses DS"},
        {{0x24, 0x08}, 0x44, true, -1, 0, 0, 0, 0, 0x5000, 0, 0x205008, "[ESP+8] uses SS"},
        {{0x00}, 0x45, true, -1, 0, 0, 0, 0, 0, 0x4000, 0x204000, "[EBP+0] uses SS"},
        {{0x25, 0x78, 0x56, 0x34, 0x12}, 0x04, true, -1, 0, 0, 0, 0, 0, 0, 0x12445678,
            "SIB base 5 without mod: DS and no base"},
        {{0x88, 0x00, 0x00, 0x00, 0xF0}, 0x84, true, SEG_ES, 0, 0, 0x20000000, 0x01000000, 0, 0,
            0x14300000, "[EAX+ECX*4+F0000000h] wraps at 4 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dynrec_fixture::Reset();
        core_harness::WriteBytes(CODE, c.tail);
        segment_bases[SEG_DS] = 0x100000;
        segment_bases[SEG_SS] = 0x200000;
        segment_bases[SEG_ES] = 0x300000;
        reg_ebx = c.ebx;
        reg_esi = c.esi;
        reg_eax = c.eax;
        reg_ecx = c.ecx;
        reg_esp = c.esp;
        reg_ebp = c.ebp;
        EXPECT_EQ(Translate(c.modrm, c.big_addr, c.override_segment, true).value, c.expected);
    }
}

// A displacement whose bytes the guest has rewritten before is not built into
// the code: the code reads it when it runs, and a later guest write to it
// leaves the block in place.
TEST(EffectiveAddress, RewrittenDisplacementIsReadWhenTheCodeRuns)
{
    struct Case {
        uint8_t modrm;
        std::vector<uint8_t> tail;
        uint32_t displacement_at; // offset of the dword in the tail
        const char* why;
    };
    const Case cases[] = {
        {0x83, {0x00, 0x10, 0x00, 0x00}, 0, "[EBX+disp32]"},
        {0x04, {0x25, 0x00, 0x10, 0x00, 0x00}, 1, "[disp32] through a SIB byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dynrec_fixture::Reset();
        core_harness::WriteBytes(CODE, c.tail);
        CodePageHandlerDynRec* const page = dynrec_fixture::PageOf(CODE);
        page->invalidation = std::make_unique<uint8_t[]>(4096);
        page->invalidation[(CODE & 0xFFF) + c.displacement_at + 1] = 1;
        reg_ebx = 0x500;
        const Decoded first = Translate(c.modrm, true, -1, false);
        EXPECT_EQ(first.value & 0xFFF, c.modrm == 0x83 ? 0x500u : 0u);
        EXPECT_EQ(first.value & ~0xFFFu, 0x1000u);
        ASSERT_NE(first.block->own_counters, nullptr) << "counted by the block";
        EXPECT_EQ(page->coverage[(CODE & 0xFFF) + c.displacement_at], 0) << "not by the page";

        MEM_WriteDword(CODE + c.displacement_at, 0x00002000);
        EXPECT_NE(first.block->page, nullptr) << "the write did not clear the block";
        EXPECT_EQ(dynrec_cache.entry_thunk(first.code) & ~0xFFFu, 0x2000u) << "the new value";
    }
}

} // namespace
