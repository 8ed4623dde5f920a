// The code cache: set-up of the pool and the area, the stub page, the ring of
// code space and continuation records.
#include "recompiler/code_cache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "config/fatal_error.h"
#include "frontend/console.h"
#include "machine/cpu/registers.h"
#include "machine/paging.h"
#include "recompiler/code_page.h"
#include "recompiler/emitter.h"
#include "recompiler/run_level.h"

DynrecCache dynrec_cache;

namespace {

// The link stubs return the exit code of their slot (B8 imm32 = mov eax, imm32;
// C3 = ret).
constexpr uint8_t LINK_STUB_0[] = {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3};
constexpr uint8_t LINK_STUB_1[] = {0xB8, 0x03, 0x00, 0x00, 0x00, 0xC3};

// The entry thunk saves rbx, rbp and r12-r15, loads the guest registers
// generated code holds in host registers and the lookup tables' base into
// r11 (recompiler/emitter.h), calls the
// code whose address the System V convention passes in rdi, restores the
// registers and returns the code's eax. Six pushes and 8 more bytes put rsp
// at 8 modulo 16 at the block's first instruction.
size_t WriteEntryThunk(uint8_t* at)
{
    uint8_t* p = at;
    auto put = [&](std::initializer_list<uint8_t> bytes) {
        for (const uint8_t b : bytes)
            *p++ = b;
    };
    put({0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57}); // push rbx ... r15
    put({0x48, 0x83, 0xEC, 0x08});                                     // sub rsp, 8
    put({0x48, 0xB8});                                                 // mov rax, file
    const uint64_t file = reinterpret_cast<uintptr_t>(&guest_registers.gpr[0]);
    for (unsigned i = 0; i < 8; ++i)
        *p++ = uint8_t(file >> (8 * i));
    for (unsigned guest = 0; guest < 8; ++guest) {
        const int host = DYNREC_HOST_OF_GUEST[guest];
        if (host < 0)
            continue;
        if (host >= 8)
            *p++ = 0x44; // REX.R
        // mov host32, [rax + 4 * guest]
        put({0x8B, uint8_t(0x40 | ((host & 7) << 3)), uint8_t(4 * guest)});
    }
    put({0x49, 0xBB}); // mov r11, the lookup tables
    const uint64_t tables = reinterpret_cast<uintptr_t>(paging_tables.read_host);
    for (unsigned i = 0; i < 8; ++i)
        *p++ = uint8_t(tables >> (8 * i));
    put({0xFF, 0xD7});                                     // call rdi
    put({0x48, 0x83, 0xC4, 0x08});                         // add rsp, 8
    put({0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C}); // pop r15 ... r12
    put({0x5D, 0x5B, 0xC3});                               // pop rbp; pop rbx; ret
    return size_t(p - at);
}

bool no_memory_logged = false;

uint8_t* StubPage()
{
    return dynrec_cache.area.exec;
}

uint8_t* CodeRegion()
{
    return StubPage() + DYNREC_STUB_PAGE_SIZE;
}

void WriteStubs()
{
    DynrecCodeArea& area = dynrec_cache.area;
    DYNREC_BeginCodeWrite(area);
    uint8_t* const page = DYNREC_WritableByte(area, StubPage());
    std::memset(page, 0xCC, DYNREC_STUB_PAGE_SIZE); // int3 between the stubs
    std::memcpy(page + DYNREC_LINK_STUB_0, LINK_STUB_0, sizeof(LINK_STUB_0));
    std::memcpy(page + DYNREC_LINK_STUB_1, LINK_STUB_1, sizeof(LINK_STUB_1));
    WriteEntryThunk(page + DYNREC_ENTRY_THUNK);
    DYNREC_EndCodeWrite(area);
    dynrec_cache.link_blocks[0].code = StubPage() + DYNREC_LINK_STUB_0;
    dynrec_cache.link_blocks[1].code = StubPage() + DYNREC_LINK_STUB_1;
    dynrec_cache.entry_thunk = reinterpret_cast<DynrecEntryThunk>(StubPage() + DYNREC_ENTRY_THUNK);
}

// All records free, and the first one owning the whole code region. The
// records are handed out in array order as they are first needed, so the
// pool's memory is touched only as far as translation reaches.
void BuildRing()
{
    dynrec_cache.free_blocks = nullptr;
    dynrec_cache.blocks_handed_out = 0;
    CacheBlock* const first = DYNREC_TakeFreeBlock();
    first->next = nullptr;
    first->code = CodeRegion();
    first->code_size = DYNREC_CODE_REGION_SIZE;
    dynrec_cache.first_block = first;
    dynrec_cache.active_block = first;
    dynrec_cache.write_pos = first->code;
}

void ClearIfHolding(CacheBlock* block)
{
    if (block->page)
        block->Clear();
}

CacheBlock* NextOnRing(const CacheBlock* block)
{
    return block->next ? block->next : dynrec_cache.first_block;
}

} // namespace

void DYNREC_CacheInit(bool enable)
{
    if (!enable || dynrec_cache.initialised)
        return;
    if (!dynrec_cache.blocks) {
        // Raw memory: each record is made when it is first handed out.
        dynrec_cache.blocks
            = static_cast<CacheBlock*>(std::malloc(sizeof(CacheBlock) * DYNREC_BLOCK_COUNT));
        if (!dynrec_cache.blocks)
            UTIL_FatalError("Allocating cache_blocks has failed");
    }
    if (!dynrec_cache.area.exec && !DYNREC_MapCodeArea(dynrec_cache.area, DYNREC_AREA_SIZE)) {
        if (!no_memory_logged) {
            no_memory_logged = true;
            CONSOLE_PrintLine("DYNREC: no executable memory for the code cache; the normal core "
                              "runs instead");
        }
        return;
    }
    BuildRing();
    WriteStubs();
    DYNREC_CreateCodePages();
    dynrec_cache.running_block = nullptr;
    dynrec_cache.initialised = true;
}

CacheBlock* DYNREC_TakeFreeBlock()
{
    CacheBlock* block = dynrec_cache.free_blocks;
    if (block) {
        dynrec_cache.free_blocks = block->next;
        block->next = nullptr;
        return block;
    }
    if (dynrec_cache.blocks_handed_out == DYNREC_BLOCK_COUNT)
        UTIL_FatalError("Ran out of CacheBlocks");
    block = &dynrec_cache.blocks[dynrec_cache.blocks_handed_out++];
    return new (block) CacheBlock {};
}

void DYNREC_ReturnFreeBlock(CacheBlock* block)
{
    block->next = dynrec_cache.free_blocks;
    dynrec_cache.free_blocks = block;
}

CacheBlock* DYNREC_ReserveBlockSpace()
{
    // Each pass either returns or steps past a record an outer level runs;
    // there are never more such records than levels, far fewer than records.
    for (uint32_t pass = 0; pass <= DYNREC_BLOCK_COUNT; ++pass) {
        CacheBlock* const block = dynrec_cache.active_block;
        if (DYNREC_RunByOuterLevel(block)) {
            dynrec_cache.active_block = NextOnRing(block);
            continue;
        }
        ClearIfHolding(block);
        while (block->code_size < DYNREC_MIN_BLOCK_SPACE && block->next
            && !DYNREC_RunByOuterLevel(block->next)) {
            CacheBlock* const absorbed = block->next;
            ClearIfHolding(absorbed);
            block->code_size += absorbed->code_size;
            block->next = absorbed->next;
            *absorbed = CacheBlock {};
            DYNREC_ReturnFreeBlock(absorbed);
        }
        if (block->code_size >= DYNREC_MIN_BLOCK_SPACE || !block->next) {
            dynrec_cache.write_pos = block->code;
            return block;
        }
        // Too small, and the next record is running in an outer level.
        dynrec_cache.active_block = NextOnRing(block->next);
    }
    UTIL_FatalError("DYNREC: no code space left beside the running blocks");
}

void DYNREC_CloseBlock()
{
    CacheBlock* const block = dynrec_cache.active_block;
    for (unsigned n = 0; n < 2; ++n)
        block->link[n] = CacheBlockLink {&dynrec_cache.link_blocks[n], nullptr, nullptr};
    const uint64_t written = uint64_t(dynrec_cache.write_pos - block->code);
    if (written > block->code_size) {
        if (block->next) {
            UTIL_FatalError(
                "CacheBlock overrun 2 written %d size %d", int(written), int(block->code_size));
        }
        if (written - block->code_size > DYNREC_TAIL_SIZE)
            UTIL_FatalError("CacheBlock overrun 1 %d", int(written - block->code_size));
        dynrec_cache.active_block = dynrec_cache.first_block;
        return;
    }
    CacheBlock* candidate = nullptr;
    if (block->code_size - written > DYNREC_SPLIT_GRANULE) {
        const uint64_t used = (written + DYNREC_SPLIT_GRANULE - 1) & ~(DYNREC_SPLIT_GRANULE - 1);
        CacheBlock* const rest = DYNREC_TakeFreeBlock();
        rest->code = block->code + used;
        rest->code_size = block->code_size - used;
        rest->next = block->next;
        block->next = rest;
        block->code_size = used;
        candidate = rest;
    } else {
        candidate = block->next;
        if (!candidate) {
            dynrec_cache.active_block = dynrec_cache.first_block;
            return;
        }
    }
    const uint64_t distance = uint64_t(candidate->code - StubPage());
    dynrec_cache.active_block = distance > DYNREC_WRAP_POINT ? dynrec_cache.first_block : candidate;
}

CacheBlock* DYNREC_AttachContinuation(CacheBlock* leaving, CodePageHandlerDynRec* next_page)
{
    leaving->end = 4095;
    CacheBlock* const continuation = DYNREC_TakeFreeBlock();
    *continuation = CacheBlock {};
    continuation->twin = leaving;
    leaving->twin = continuation;
    continuation->linear_page = leaving->linear_page + 1;
    continuation->code_big = leaving->code_big;
    next_page->AddContinuation(continuation);
    return continuation;
}

void DYNREC_DetachContinuation(CacheBlock* continuation)
{
    continuation->twin->twin = nullptr;
    CodePageHandlerDynRec* const page = continuation->page;
    page->RemoveRecord(continuation);
    page->active_blocks -= 1;
    *continuation = CacheBlock {};
    DYNREC_ReturnFreeBlock(continuation);
}

void DYNREC_FlushCache()
{
    if (!dynrec_cache.initialised)
        return;
    while (dynrec_cache.used_pages_first)
        dynrec_cache.used_pages_first->GiveBack();
    dynrec_cache.running_block = nullptr;
    for (const DynrecRunLevel* level = dynrec_run_level; level; level = level->outer) {
        if (level->in_generated_code)
            return; // its code must stay where it is
    }
    // Every block is cleared now: the records after the first go back to the
    // free list and the first owns the whole region again. This costs the
    // records in use, not the whole pool, so tests may flush before each case.
    CacheBlock* const first = dynrec_cache.first_block;
    for (CacheBlock* record = first->next; record;) {
        CacheBlock* const next = record->next;
        *record = CacheBlock {};
        DYNREC_ReturnFreeBlock(record);
        record = next;
    }
    uint8_t* const region = CodeRegion();
    *first = CacheBlock {};
    first->code = region;
    first->code_size = DYNREC_CODE_REGION_SIZE;
    dynrec_cache.active_block = first;
    dynrec_cache.write_pos = region;
}
