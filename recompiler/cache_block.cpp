// Block records: clearing, own coverage counters and exit-slot links.
#include "recompiler/cache_block.h"

#include <cstring>

#include "machine/cpu/registers.h"
#include "recompiler/block_exit.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"

namespace {

// Points every slot that leads to `block` through slot number n back at the
// link stub, then takes `block` out of the list of the block its own slot n
// leads to.
void Unlink(CacheBlock* block, unsigned n)
{
    CacheBlock* const sentinel = &dynrec_cache.link_blocks[n];
    for (CacheBlock* from = block->link[n].from; from;) {
        CacheBlock* const next = from->link[n].next_from;
        from->link[n].to = sentinel;
        from->link[n].next_from = nullptr;
        from = next;
    }
    block->link[n].from = nullptr;
    CacheBlock* const to = block->link[n].to;
    if (to && to != sentinel) {
        for (CacheBlock** at = &to->link[n].from; *at; at = &(*at)->link[n].next_from) {
            if (*at == block) {
                *at = block->link[n].next_from;
                break;
            }
        }
    }
    block->link[n].to = sentinel;
    block->link[n].next_from = nullptr;
}

// One fewer block covers the bytes start..end of its page, except bytes the
// block counts in its own counters.
void Uncover(CacheBlock* record)
{
    uint8_t* const coverage = record->page->coverage;
    for (uint32_t offset = record->start; offset <= record->end; ++offset) {
        const uint32_t own = offset - record->own_counters_start;
        if (record->own_counters && own < record->own_counters_size && record->own_counters[own])
            continue;
        if (coverage[offset])
            --coverage[offset];
    }
}

} // namespace

void CacheBlock::Clear()
{
    if (this == dynrec_cache.running_block)
        dynrec_cache.running_block_cleared = true;
    const bool continuation = hash_slot == 0;
    if (!continuation) {
        Unlink(this, 0);
        Unlink(this, 1);
    }
    if (twin) {
        CacheBlock* const other = twin;
        other->twin = nullptr;
        twin = nullptr;
        other->Clear();
    }
    if (page) {
        page->active_blocks -= 1;
        page->idle_writes_left = DYNREC_IDLE_WRITES;
        page->RemoveRecord(this);
        Uncover(this);
        page = nullptr;
    }
    delete[] own_counters;
    own_counters = nullptr;
    own_counters_size = 0;
    if (continuation)
        DYNREC_ReturnFreeBlock(this);
}

// The array starts with 64 counters at the first such byte and grows to four
// times its size, or to twice what is needed when that is not enough.
void CacheBlock::CountOwnBytes(uint16_t offset, uint16_t width)
{
    constexpr uint32_t FIRST_SIZE = 64;
    if (!own_counters) {
        own_counters = new uint8_t[FIRST_SIZE]();
        own_counters_start = offset;
        own_counters_size = FIRST_SIZE;
    }
    const uint32_t index = uint32_t(offset - own_counters_start);
    const uint32_t needed = index + width;
    if (needed >= own_counters_size) {
        uint32_t size = uint32_t(own_counters_size) * 4;
        if (needed >= size)
            size = (needed * 2) & ~3u;
        uint8_t* const grown = new uint8_t[size]();
        std::memcpy(grown, own_counters, own_counters_size);
        delete[] own_counters;
        own_counters = grown;
        own_counters_size = uint16_t(size);
    }
    for (uint32_t i = 0; i < width; ++i)
        ++own_counters[index + i];
}

CacheBlock* DYNREC_LinkExit(uint32_t exit_code)
{
    const unsigned n = exit_code == BLOCK_EXIT_LINK1 ? 1 : 0;
    CacheBlock* const running = dynrec_cache.running_block;
    if (!running || !running->page || running->link[n].to != &dynrec_cache.link_blocks[n])
        return nullptr;
    const LinearAddress address = segment_bases[SEG_CS] + reg_eip;
    CodePageHandlerDynRec* const page = DYNREC_LinkedCodePage(address);
    if (!page || page != running->page)
        return nullptr;
    CacheBlock* const target = page->FindBlock(address);
    if (!target || target->twin || target->linear_page != running->linear_page
        || target->code_big != running->code_big)
        return nullptr;
    running->link[n].to = target;
    running->link[n].next_from = target->link[n].from;
    target->link[n].from = running;
    return target;
}
