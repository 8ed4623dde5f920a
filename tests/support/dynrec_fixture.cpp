/*
 * Builds cache blocks by hand, so that a test needs no guest code translated. Reset puts the CPU,
 * the code cache and the code pages in a known state and comes first. MakeBlock then enters a
 * block in the page PageOf finds, counts its guest bytes in the coverage and writes its host code,
 * which CallThenReturn can supply. LinkersOf walks the chain of blocks linked to one slot.
 */
#include "support/dynrec_fixture.h"

#include <cstring>

#include "recompiler/code_area.h"
#include "recompiler/code_cache.h"
#include "support/core_harness.h"

namespace dynrec_fixture {

void Reset()
{
    core_harness::ResetCpu();
    DYNREC_CacheInit(true);
    DYNREC_FlushCache();
}

CodePageHandlerDynRec* PageOf(LinearAddress address)
{
    CodePageHandlerDynRec* page = nullptr;
    // A true result means that no page was found or made, which the caller sees as null.
    if (DYNREC_FindCodePage(address, page))
        return nullptr;
    return page;
}

CacheBlock* MakeBlock(
    LinearAddress address, uint32_t length, const std::vector<uint8_t>& code, uint32_t padding)
{
    CodePageHandlerDynRec* const page = PageOf(address);
    CacheBlock* const block = DYNREC_ReserveBlockSpace();
    const uint32_t offset = address & 0xFFF;
    page->AddBlock(block, uint16_t(offset));
    block->linear_page = address >> 12;
    block->code_big = cpu_state.code_big;
    // Splits at the page edge: for address 1FFEh and length 5, offset is FFEh and first_part 2, so
    // end is FFFh and the continuation covers bytes 0 to 2 of the next page. Ends are inclusive,
    // so length must be at least 1.
    const uint32_t first_part = length < 4096 - offset ? length : 4096 - offset;
    block->end = uint16_t(offset + first_part - 1);
    for (uint32_t i = 0; i < first_part; ++i)
        ++page->coverage[offset + i];
    if (first_part < length) {
        CodePageHandlerDynRec* const next = PageOf(address + first_part);
        CacheBlock* const continuation = DYNREC_AttachContinuation(block, next);
        continuation->end = uint16_t(length - first_part - 1);
        for (uint32_t i = 0; i <= continuation->end; ++i)
            ++next->coverage[i];
    }
    std::vector<uint8_t> bytes = code.empty() ? std::vector<uint8_t> {0x31, 0xC0, 0xC3} : code;
    DYNREC_BeginCodeWrite(dynrec_cache.area);
    std::memcpy(DYNREC_WritableByte(dynrec_cache.area, block->code), bytes.data(), bytes.size());
    DYNREC_EndCodeWrite(dynrec_cache.area);
    dynrec_cache.write_pos = block->code + bytes.size() + padding;
    DYNREC_CloseBlock();
    return block;
}

std::vector<uint8_t> CallThenReturn(const void* function, uint32_t argument)
{
    // mov edi, argument; sub rsp, 8; mov rax, function; call rax; add rsp, 8; ret
    std::vector<uint8_t> code = {0xBF};
    for (int i = 0; i < 4; ++i)
        code.push_back(uint8_t(argument >> (8 * i)));
    // The call into this code leaves rsp 8 bytes off a 16-byte boundary; taking 8 more aligns it
    // for the callee.
    code.insert(code.end(), {0x48, 0x83, 0xEC, 0x08, 0x48, 0xB8});
    const auto address = reinterpret_cast<uint64_t>(function);
    for (int i = 0; i < 8; ++i)
        code.push_back(uint8_t(address >> (8 * i)));
    code.insert(code.end(), {0xFF, 0xD0, 0x48, 0x83, 0xC4, 0x08, 0xC3});
    return code;
}

uint32_t LinkersOf(const CacheBlock* block, unsigned n)
{
    uint32_t count = 0;
    for (const CacheBlock* from = block->link[n].from; from; from = from->link[n].next_from)
        ++count;
    return count;
}

} // namespace dynrec_fixture
