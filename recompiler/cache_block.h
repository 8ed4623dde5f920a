// recompiler/cache_block.h -- the record of one translated block (or of the part
// of a block that runs on into the next guest page), its two exit slots and
// the links between blocks.
//
// A block's host code leaves through exit slot 0 or 1 by loading the slot's
// `to` and jumping to that record's `code`: a linked slot runs straight into
// the next block, an unlinked one points at its slot's sentinel, whose code is
// the link stub that returns to the run loop. Each block keeps, per slot
// number, the list of blocks linked to it (`from`, chained through their
// `next_from`), so clearing a block unlinks exactly the slots that lead to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/types.h"

class CodePageHandlerDynRec;
struct CacheBlock;

struct CacheBlockLink {
    CacheBlock* to = nullptr;        // linked block, or the slot's sentinel
    CacheBlock* next_from = nullptr; // next block linked to `to` through this slot number
    CacheBlock* from = nullptr;      // blocks whose slot of this number leads here
};

struct CacheBlock {
    uint16_t start = 0; // offset of the first guest byte in its page (0 in a continuation)
    uint16_t end = 0;   // offset of the last guest byte, inclusive (4095 when it continues)
    // Linear address of the first guest byte, which a transfer whose target is
    // known only at run time compares with the block its exit slot 0 is linked
    // to; no address in the sentinels and continuations.
    LinearAddress linear_start = UINT32_MAX;
    CodePageHandlerDynRec* page = nullptr; // owning code page; none when free or cleared
    uint8_t* code = nullptr;    // host code (executable address); unused in a continuation
    uint64_t code_size = 0;     // bytes of the code region this record owns
    CacheBlock* next = nullptr; // owner of the following code space, or next free record
    // Coverage counters of guest bytes whose values the block's code reads from
    // guest memory when it runs (immediates fetched by pointer); those bytes are
    // counted here instead of in the page's coverage.
    uint8_t* own_counters = nullptr;
    uint16_t own_counters_start = 0;
    uint16_t own_counters_size = 0;
    uint64_t hash_slot = 0;          // bucket + 1, or 0 for a continuation
    CacheBlock* hash_next = nullptr; // next record of the bucket or continuation list
    CacheBlockLink link[2];
    CacheBlock* twin = nullptr; // continuation of a block, or the block a continuation continues
    // What the block was translated for. A lookup or link takes it only for the
    // same linear page (links bypass the TLB, and the same physical page may
    // be mapped at more than one linear page) and the same code size.
    uint32_t linear_page = 0;
    bool code_big = false;

    // Invalidates the record: unlinks it, clears its continuation or the block
    // it continues, and takes it out of its code page. A block stays on the
    // code region's address chain until its space is reused; a continuation
    // goes back to the free list.
    void Clear();

    // Counts `width` guest bytes from page offset `offset` in the block's own
    // counters (an immediate read through a pointer), made or grown as needed;
    // released by Clear. Offsets of one record only ever increase.
    void CountOwnBytes(uint16_t offset, uint16_t width);
};

// Exits leave through `jmp [rax + offset of code]`; the offset must fit a
// signed 8-bit displacement.
static_assert(offsetof(CacheBlock, code) < 128);
static_assert(offsetof(CacheBlock, linear_start) < 128);

// Links exit slot `exit_code` - 2 (exit codes 2 and 3) of the running block to
// the block at CS:EIP and returns it; none when there is nothing to link to.
// Links are made only between blocks of the same code page reached through
// the same linear page and decoded for the same code size, never to a block
// that continues on the next page, and not at all when the running block has
// been cleared since it started.
CacheBlock* DYNREC_LinkExit(uint32_t exit_code);
