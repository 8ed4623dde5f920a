// recompiler/code_cache.h -- the code cache: the pool of block records, the
// executable area with its stub page and 8 MB code region, and the ring in
// which translations take their space.
//
// Layout of the area: the stub page (two link stubs and the entry thunk), then
// the code region, then an 8 KB tail into which the region's last block may
// run, then (code_area.h) an inaccessible guard page. Records that own code
// space form one chain through `next` in address order; translations are
// written one after another along it, and when the writer reaches the end it
// starts again at the first record, clearing the blocks whose space it takes.
#pragma once

#include <cstdint>

#include "recompiler/cache_block.h"
#include "recompiler/code_area.h"

class CodePageHandlerDynRec;

constexpr uint32_t DYNREC_BLOCK_COUNT = 131072;
constexpr uint32_t DYNREC_CODE_PAGE_COUNT = 512;
constexpr uint32_t DYNREC_STUB_PAGE_SIZE = 4096;
constexpr uint64_t DYNREC_CODE_REGION_SIZE = 0x800000;
constexpr uint64_t DYNREC_TAIL_SIZE = 8192;       // the last record may overrun this far
constexpr uint64_t DYNREC_MIN_BLOCK_SPACE = 8192; // reserved before each translation
constexpr uint64_t DYNREC_SPLIT_GRANULE = 16; // left-over space kept by a block when at most this
constexpr uint64_t DYNREC_WRAP_POINT = 0x7FE000; // a next block starting beyond this wraps
constexpr uint64_t DYNREC_AREA_SIZE
    = DYNREC_STUB_PAGE_SIZE + DYNREC_CODE_REGION_SIZE + DYNREC_TAIL_SIZE;

// Offsets in the stub page.
constexpr uint32_t DYNREC_LINK_STUB_0 = 0x00; // mov eax, 2; ret
constexpr uint32_t DYNREC_LINK_STUB_1 = 0x20; // mov eax, 3; ret
constexpr uint32_t DYNREC_ENTRY_THUNK = 0x40; // saves, loads, calls rdi, restores

// The entry thunk: calls the block code at the argument, returns its BlockExit.
using DynrecEntryThunk = uint32_t (*)(const uint8_t* code);

struct DynrecCache {
    bool initialised = false;
    CacheBlock link_blocks[2];          // sentinels of slots 0 and 1: `code` is the link stub
    CacheBlock* blocks = nullptr;       // the pool, allocated once
    uint32_t blocks_handed_out = 0;     // records of the pool made so far, from its start
    DynrecCodeArea area;                // area.exec is the stub page
    CacheBlock* first_block = nullptr;  // owns the start of the code region
    CacheBlock* active_block = nullptr; // the next translation writes here
    CacheBlock* free_blocks = nullptr;
    uint8_t* write_pos = nullptr;           // next host byte (executable address)
    CodePageHandlerDynRec* pages = nullptr; // the pool of code pages
    CodePageHandlerDynRec* free_pages = nullptr;
    CodePageHandlerDynRec* used_pages_first = nullptr; // oldest
    CodePageHandlerDynRec* used_pages_last = nullptr;  // newest
    CacheBlock* running_block = nullptr;               // stored by each block's prologue
    // Set when the running block is cleared (its bytes written, its page
    // given back) while it may still run; taken back before each entry.
    bool running_block_cleared = false;
    DynrecEntryThunk entry_thunk = nullptr;
    uint32_t callback_number = 0;
};
extern DynrecCache dynrec_cache;

// Allocates the pool, the area, the stubs and the code pages on the first call
// with true; later calls and calls with false do nothing. Without executable
// memory the cache stays uninitialised (logged once) and the normal core runs.
void DYNREC_CacheInit(bool enable);

// Takes space for the next translation: the active record, cleared when it
// still holds a block and grown by absorbing the following records until it
// owns DYNREC_MIN_BLOCK_SPACE bytes or the chain ends. Space of a block that an
// outer run level is still running is never taken. Sets write_pos to its code.
CacheBlock* DYNREC_ReserveBlockSpace();

// Finishes the active block after its code was emitted (up to write_pos):
// resets its exit slots, gives space beyond DYNREC_SPLIT_GRANULE to a new
// record after it and moves the active record on along the ring.
void DYNREC_CloseBlock();

// A free record, taken off the free list; fatal "Ran out of CacheBlocks" when
// none is left.
CacheBlock* DYNREC_TakeFreeBlock();
void DYNREC_ReturnFreeBlock(CacheBlock* block);

// The record `leaving` (a block or its continuation) runs past the end of its
// page onto `next_page`: it gets end 4095 and a continuation record on that
// page, tied to it through `twin`. Returns the continuation.
CacheBlock* DYNREC_AttachContinuation(CacheBlock* leaving, CodePageHandlerDynRec* next_page);
// Takes back a continuation from which no byte was read after all; the record
// it continues keeps its end of 4095.
void DYNREC_DetachContinuation(CacheBlock* continuation);

// Every code page given back, every block cleared, invalidation counters
// dropped; when no translated code is running, the code region is one free
// stretch again. For tests, benchmarks and a changed machine.
void DYNREC_FlushCache();

inline bool DYNREC_IsSentinel(const CacheBlock* block)
{
    return block == &dynrec_cache.link_blocks[0] || block == &dynrec_cache.link_blocks[1];
}
