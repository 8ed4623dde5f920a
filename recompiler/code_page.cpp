// Code pages: the handler that watches a page holding translated code, the
// pool of them, and finding or making the code page of a linear address.
//
// A new code page flushes the whole TLB, not only the linear page it was found
// through: the same physical page may be linked at other linear pages (the A20
// wrap, an EMS frame, a second mapping under paging) with host write pointers
// that would write past the code page unseen.
#include "recompiler/code_page.h"

#include <cstring>

#include "frontend/console.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_cache.h"
#include "recompiler/dynrec_stats.h"
#include "recompiler/run_level.h"

namespace {

constexpr uint32_t NO_PROTECTED_OFFSET = 0xFFFFFFFF;
constexpr uint32_t LOG_LINES = 8; // per message, then silence

struct LimitedLog {
    const char* text;
    uint32_t lines = 0;
    void Print()
    {
        if (lines >= LOG_LINES)
            return;
        ++lines;
        CONSOLE_PrintLine(lines == LOG_LINES ? "%s (further ones not logged)" : "%s", text);
    }
};
LimitedLog cannot_run_log {"DYNREC:Can't run code in this page"};
LimitedLog no_physpage_log {"DYNREC:Can't find physpage"};
LimitedLog invalid_links_log {"DYNREC:Invalid cache links"};

void HostWriteHook(PageHandler* handler, uint32_t offset, uint32_t length)
{
    static_cast<CodePageHandlerDynRec*>(handler)->HostWrote(offset, length);
}

// The current code position relative to the start of physical page
// `phys_page`, in 32-bit arithmetic: an offset within the page when CS:EIP
// lies on it, a value above 4095 otherwise.
uint32_t CodePositionOn(uint64_t phys_page)
{
    const LinearAddress position = segment_bases[SEG_CS] + reg_eip;
    uint32_t page = position >> 12;
    if (!PAGING_LookupPhysPage(page))
        return NO_PROTECTED_OFFSET;
    return (page << 12) + (position & 0xFFF) - uint32_t(phys_page << 12);
}

// Makes `object` the code page of physical page `phys_page`, whose own handler
// is `handler`.
void Bind(CodePageHandlerDynRec* object, uint32_t phys_page, PageHandler* handler)
{
    object->next_page = nullptr;
    object->prev_page = dynrec_cache.used_pages_last;
    if (dynrec_cache.used_pages_last)
        dynrec_cache.used_pages_last->next_page = object;
    else
        dynrec_cache.used_pages_first = object;
    dynrec_cache.used_pages_last = object;

    object->old_handler = handler;
    object->phys_page = phys_page;
    object->flags = (handler->flags & ~PAGE_HOST_WRITE) | PAGE_CODE_CACHED;
    object->active_blocks = 0;
    object->idle_writes_left = DYNREC_IDLE_WRITES;
    object->without_entry_tests = false;
    object->continuations = nullptr;
    std::memset(object->hash, 0, sizeof(object->hash));
    std::memset(object->coverage, 0, sizeof(object->coverage));
    object->invalidation.reset();
    object->HostReadPointer(phys_page);

    MEM_AssignPageHandler(phys_page, 1, object);
    PAGING_FlushTlb();
}

// Stores a guest write on the page: into its host memory, or through its own
// handler when that takes writes itself (ROM drops them there).
template <typename T>
void Store(PageHandler* handler, uint8_t* write_memory, LinearAddress address, T value)
{
    if (write_memory) {
        std::memcpy(write_memory + (address & 0xFFF), &value, sizeof(T));
        return;
    }
    if constexpr (sizeof(T) == 1)
        handler->WriteByte(address, value);
    else if constexpr (sizeof(T) == 2)
        handler->WriteWord(address, value);
    else
        handler->WriteDword(address, value);
}

template <typename T>
bool StoreChecked(PageHandler* handler, uint8_t* write_memory, LinearAddress address, T value)
{
    if (write_memory) {
        std::memcpy(write_memory + (address & 0xFFF), &value, sizeof(T));
        return false;
    }
    if constexpr (sizeof(T) == 1)
        return handler->WriteByteChecked(address, value);
    else if constexpr (sizeof(T) == 2)
        return handler->WriteWordChecked(address, value);
    else
        return handler->WriteDwordChecked(address, value);
}

// An object for a new code page: a free one, else the oldest used page that is
// not `keep`, given back first.
CodePageHandlerDynRec* TakePage(CodePageHandlerDynRec* keep)
{
    if (!dynrec_cache.free_pages) {
        CodePageHandlerDynRec* victim = dynrec_cache.used_pages_first;
        if (victim == keep) {
            if (victim->next_page)
                victim = victim->next_page;
            else
                invalid_links_log.Print();
        }
        victim->GiveBack();
    }
    CodePageHandlerDynRec* const object = dynrec_cache.free_pages;
    dynrec_cache.free_pages = object->next_page;
    return object;
}

} // namespace

// The counters and buckets are cleared by Bind, when the object is first
// given a page: the pool's memory is touched only for the pages used.
CodePageHandlerDynRec::CodePageHandlerDynRec()
    : PageHandler(0)
{
}

// Linking the page through us refreshes both pointers, in case the page's own
// handler serves it from other host memory now.
uint8_t* CodePageHandlerDynRec::HostReadPointer(uint32_t page)
{
    host_memory = old_handler->HostReadPointer(page);
    host_write_memory
        = (old_handler->flags & PAGE_HOST_WRITE) ? old_handler->HostWritePointer(page) : nullptr;
    return host_memory;
}

uint8_t* CodePageHandlerDynRec::HostWritePointer(uint32_t page)
{
    return HostReadPointer(page);
}

// ---------------------------------------------------------------------------
// Write detection.
// ---------------------------------------------------------------------------
bool CodePageHandlerDynRec::ClearCovering(uint32_t first, uint32_t last, uint32_t protect)
{
    bool hit = false;
    const auto clear_list = [&](CacheBlock* record) {
        while (record) {
            CacheBlock* const next = record->hash_next;
            if (record->start <= last && record->end >= first) {
                hit |= record->start <= protect && protect <= record->end;
                record->Clear();
                ++dynrec_stats.invalidations;
            }
            record = next;
        }
    };
    // Blocks start in the bucket of the written bytes or below; the walk ends
    // as soon as no block covers them any more.
    for (int bucket = int(last >> 4); bucket >= 0; --bucket) {
        if (!Covered(first, last))
            return hit;
        clear_list(hash[bucket]);
    }
    if (Covered(first, last))
        clear_list(continuations);
    return hit;
}

void CodePageHandlerDynRec::CountIdleWrite()
{
    if (--idle_writes_left == 0)
        GiveBack();
}

bool CodePageHandlerDynRec::Covered(uint32_t first, uint32_t last) const
{
    for (uint32_t offset = first; offset <= last; ++offset) {
        if (coverage[offset])
            return true;
    }
    return false;
}

// Counts a change of covered bytes. A write to ROM changes nothing, so it is
// not counted, although the blocks over it are cleared all the same.
void CodePageHandlerDynRec::CountRewrite(uint32_t first, uint32_t last)
{
    if (flags & PAGE_ROM)
        return;
    if (!invalidation)
        invalidation = std::make_unique<uint8_t[]>(4096);
    for (uint32_t offset = first; offset <= last; ++offset)
        ++invalidation[offset];
}

template <typename T> void CodePageHandlerDynRec::Write(LinearAddress address, T value)
{
    const uint32_t offset = address & 0xFFF;
    if (std::memcmp(host_memory + offset, &value, sizeof(T)) == 0)
        return;
    Store(old_handler, host_write_memory, address, value);
    const uint32_t last = offset + sizeof(T) - 1;
    if (Covered(offset, last)) {
        CountRewrite(offset, last);
        ClearCovering(offset, last, NO_PROTECTED_OFFSET);
    } else if (active_blocks == 0) {
        CountIdleWrite();
    }
}

// As Write, but a write into the block that contains CS:EIP, or into any part
// of the block translated code is running (its part on the next page
// included), is refused with EXC_BLOCK_OVERWRITTEN pending, and the value is
// stored last.
template <typename T> bool CodePageHandlerDynRec::WriteChecked(LinearAddress address, T value)
{
    const uint32_t offset = address & 0xFFF;
    if (std::memcmp(host_memory + offset, &value, sizeof(T)) == 0)
        return false;
    const uint32_t last = offset + sizeof(T) - 1;
    if (Covered(offset, last)) {
        CountRewrite(offset, last);
        const bool holds_position = ClearCovering(offset, last, CodePositionOn(phys_page));
        const bool running = dynrec_cache.running_block_cleared && dynrec_run_level
            && dynrec_run_level->in_generated_code;
        if (holds_position || running)
            return CPU_SetPendingFault(EXC_BLOCK_OVERWRITTEN, 0);
        return StoreChecked(old_handler, host_write_memory, address, value);
    }
    if (active_blocks != 0 || --idle_writes_left != 0)
        return StoreChecked(old_handler, host_write_memory, address, value);
    // The last idle write gives the page back; the store comes after it.
    PageHandler* const handler = old_handler;
    uint8_t* const write_memory = host_write_memory;
    GiveBack();
    return StoreChecked(handler, write_memory, address, value);
}

void CodePageHandlerDynRec::WriteByte(LinearAddress address, uint8_t value)
{
    Write(address, value);
}
void CodePageHandlerDynRec::WriteWord(LinearAddress address, uint16_t value)
{
    Write(address, value);
}
void CodePageHandlerDynRec::WriteDword(LinearAddress address, uint32_t value)
{
    Write(address, value);
}
bool CodePageHandlerDynRec::WriteByteChecked(LinearAddress address, uint8_t value)
{
    return WriteChecked(address, value);
}
bool CodePageHandlerDynRec::WriteWordChecked(LinearAddress address, uint16_t value)
{
    return WriteChecked(address, value);
}
bool CodePageHandlerDynRec::WriteDwordChecked(LinearAddress address, uint32_t value)
{
    return WriteChecked(address, value);
}

void CodePageHandlerDynRec::HostWrote(uint32_t offset, uint32_t length)
{
    if (length != 0)
        ClearCovering(offset, offset + length - 1, NO_PROTECTED_OFFSET);
}

// ---------------------------------------------------------------------------
// Records of the page.
// ---------------------------------------------------------------------------
void CodePageHandlerDynRec::AddBlock(CacheBlock* block, uint16_t start)
{
    const uint32_t bucket = start >> 4;
    block->start = start;
    block->hash_slot = bucket + 1;
    block->hash_next = hash[bucket];
    hash[bucket] = block;
    block->page = this;
    ++active_blocks;
}

void CodePageHandlerDynRec::AddContinuation(CacheBlock* continuation)
{
    continuation->start = 0;
    continuation->hash_slot = 0;
    continuation->hash_next = continuations;
    continuations = continuation;
    continuation->page = this;
    ++active_blocks;
}

void CodePageHandlerDynRec::RemoveRecord(CacheBlock* record)
{
    CacheBlock** at = record->hash_slot ? &hash[record->hash_slot - 1] : &continuations;
    for (; *at; at = &(*at)->hash_next) {
        if (*at == record) {
            *at = record->hash_next;
            break;
        }
    }
    record->hash_next = nullptr;
}

CacheBlock* CodePageHandlerDynRec::FindBlock(LinearAddress address) const
{
    const uint32_t offset = address & 0xFFF;
    const uint32_t linear_page = address >> 12;
    for (CacheBlock* block = hash[offset >> 4]; block; block = block->hash_next) {
        if (block->start != offset || block->linear_page != linear_page
            || block->code_big != cpu_state.code_big)
            continue;
        if (block->twin) {
            // Its code runs on into the next linear page as it was mapped then.
            uint32_t next = linear_page + 1;
            if (next >= PAGING_TLB_ENTRIES || !PAGING_LookupPhysPage(next) || !block->twin->page
                || next != block->twin->page->phys_page)
                continue;
        }
        return block;
    }
    return nullptr;
}

void CodePageHandlerDynRec::GiveBack()
{
    for (;;) {
        CacheBlock* record = continuations;
        for (uint32_t bucket = 0; !record && bucket < DYNREC_HASH_BUCKETS; ++bucket)
            record = hash[bucket];
        if (!record)
            break;
        record->Clear();
    }
    // Someone else may have taken the page's table entry meanwhile (a new
    // memory unit, a changed mapping): then that entry stays.
    if (MEM_HandlerOfPage(uint32_t(phys_page)) == this)
        MEM_AssignPageHandler(uint32_t(phys_page), 1, old_handler);
    PAGING_FlushTlb();
    invalidation.reset();

    if (prev_page)
        prev_page->next_page = next_page;
    else
        dynrec_cache.used_pages_first = next_page;
    if (next_page)
        next_page->prev_page = prev_page;
    else
        dynrec_cache.used_pages_last = prev_page;
    prev_page = nullptr;
    next_page = dynrec_cache.free_pages;
    dynrec_cache.free_pages = this;
}

// ---------------------------------------------------------------------------
// Finding the code page of an address.
// ---------------------------------------------------------------------------
CodePageHandlerDynRec* DYNREC_LinkedCodePage(LinearAddress address)
{
    PageHandler* const handler = paging_tables.read_handler[address >> 12];
    if (!(handler->flags & PAGE_CODE_CACHED))
        return nullptr;
    return static_cast<CodePageHandlerDynRec*>(handler);
}

bool DYNREC_FindCodePage(
    LinearAddress address, CodePageHandlerDynRec*& page, CodePageHandlerDynRec* keep)
{
    page = nullptr;
    const uint32_t linear_page = address >> 12;
    if (!paging_tables.read_host[linear_page]) {
        uint8_t probe = 0;
        if (paging_tables.read_handler[linear_page]->ReadByteChecked(address, &probe))
            return true;
    }
    PageHandler* handler = paging_tables.read_handler[linear_page];
    if (handler->flags & PAGE_NO_TRANSLATE) {
        if (PAGING_ResolvePage(address))
            handler = paging_tables.read_handler[linear_page];
        if (handler->flags & PAGE_NO_TRANSLATE) {
            cannot_run_log.Print();
            return false;
        }
    }
    if (handler->flags & PAGE_CODE_CACHED) {
        page = static_cast<CodePageHandlerDynRec*>(handler);
        return false;
    }
    uint32_t phys_page = linear_page;
    if (!PAGING_LookupPhysPage(phys_page)) {
        no_physpage_log.Print();
        return false;
    }
    // Only pages of the handler table can take a code page; the table covers RAM.
    PageHandler* const own = MEM_HandlerOfPage(phys_page);
    if (phys_page >= MEM_PageCount() || !(own->flags & PAGE_HOST_READ)
        || (own->flags & (PAGE_NO_TRANSLATE | PAGE_CODE_CACHED))) {
        cannot_run_log.Print();
        return false;
    }
    CodePageHandlerDynRec* const object = TakePage(keep);
    Bind(object, phys_page, own);
    page = object;
    return false;
}

const CodePageLayout& DYNREC_CodePageLayout()
{
    // The members' places in a page of the pool's type, measured on one, as
    // the class (with its virtual functions) has no standard layout.
    static const CodePageLayout layout = [] {
        const auto page = std::make_unique<CodePageHandlerDynRec>();
        const auto* const base
            = reinterpret_cast<const uint8_t*>(static_cast<PageHandler*>(page.get()));
        const auto at = [base](const void* member) {
            return int32_t(static_cast<const uint8_t*>(member) - base);
        };
        return CodePageLayout {at(&page->flags), at(page->coverage), at(&page->host_write_memory),
            at(&page->active_blocks)};
    }();
    return layout;
}

void DYNREC_CreateCodePages()
{
    if (!dynrec_cache.pages) {
        dynrec_cache.pages = new CodePageHandlerDynRec[DYNREC_CODE_PAGE_COUNT];
        for (uint32_t i = 0; i < DYNREC_CODE_PAGE_COUNT; ++i) {
            dynrec_cache.pages[i].next_page
                = i + 1 < DYNREC_CODE_PAGE_COUNT ? &dynrec_cache.pages[i + 1] : nullptr;
        }
        dynrec_cache.free_pages = dynrec_cache.pages;
    }
    mem_code_write_hook = HostWriteHook;
}
