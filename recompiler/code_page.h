// recompiler/code_page.h -- guest pages that hold translated code.
//
// While a physical page holds translated code, a code page stands in the memory
// unit's handler table in place of the page's own handler. Reads still go
// straight to host memory through the paging tables; every write reaches the
// code page, which compares it with the bytes in place, and when translated
// code covers a changed byte, clears the blocks built from it (self-modifying
// code) and counts the change, so that bytes rewritten again and again are left
// to the interpreter. After 16 changing writes that met no translated code the
// page goes back to its own handler. Over ROM the blocks are cleared but the
// bytes stay as they are.
//
// A pool of DYNREC_CODE_PAGE_COUNT objects serves all pages; when all are in
// use the oldest page (never the one being translated) is given back.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "machine/page_handler.h"
#include "machine/types.h"

struct CacheBlock;

constexpr uint32_t DYNREC_HASH_BUCKETS = 256; // blocks by start offset >> 4
constexpr uint64_t DYNREC_IDLE_WRITES = 16;
constexpr uint8_t DYNREC_REWRITE_LIMIT = 3; // a byte changed more often starts no instruction

class CodePageHandlerDynRec final : public PageHandler {
public:
    CodePageHandlerDynRec();

    void WriteByte(LinearAddress address, uint8_t value) override;
    void WriteWord(LinearAddress address, uint16_t value) override;
    void WriteDword(LinearAddress address, uint32_t value) override;
    uint8_t* HostReadPointer(uint32_t phys_page) override;
    uint8_t* HostWritePointer(uint32_t phys_page) override;
    bool WriteByteChecked(LinearAddress address, uint8_t value) override;
    bool WriteWordChecked(LinearAddress address, uint16_t value) override;
    bool WriteDwordChecked(LinearAddress address, uint32_t value) override;

    // Enters a new block at page offset `start` (head of its bucket).
    void AddBlock(CacheBlock* block, uint16_t start);
    // Enters a continuation record (head of the continuation list).
    void AddContinuation(CacheBlock* continuation);
    // Takes a record out of its bucket or the continuation list.
    void RemoveRecord(CacheBlock* record);

    // The block starting at the page offset of `address` that a lookup from
    // that linear address may run: decoded for the current code size and at
    // that linear page, and, when it continues on the next page, only while the
    // next linear page still maps to its continuation's page.
    CacheBlock* FindBlock(LinearAddress address) const;

    // A write from translated code that covers no translated byte, on a page
    // with blocks and host memory to store into, stored at once; false, with
    // nothing done, for every other write (the checked accessor's way).
    template <typename T> bool StoreUncovered(LinearAddress address, T value)
    {
        const uint32_t offset = address & 0xFFF;
        if (!host_write_memory || active_blocks == 0)
            return false;
        T covering;
        static_assert(sizeof(coverage[0]) == 1);
        std::memcpy(&covering, coverage + offset, sizeof(T));
        if (covering != 0)
            return false;
        std::memcpy(host_write_memory + offset, &value, sizeof(T));
        return true;
    }

    // Host bytes written past the handlers (machine/memory.h): the covered
    // blocks among them are cleared.
    void HostWrote(uint32_t offset, uint32_t length);

    // Clears every record of the page and puts the page's own handler back.
    void GiveBack();

    // How often the byte at `offset` was changed while covered (0 without
    // counters).
    uint8_t Rewrites(uint32_t offset) const { return invalidation ? invalidation[offset] : 0; }

    uint8_t coverage[4096];                     // valid blocks covering each byte
    std::unique_ptr<uint8_t[]> invalidation;    // changes per byte while covered; wraps at 256
    CodePageHandlerDynRec* next_page = nullptr; // next free, or next newer used page
    CodePageHandlerDynRec* prev_page = nullptr; // next older used page
    PageHandler* old_handler = nullptr;
    CacheBlock* continuations = nullptr;
    CacheBlock* hash[DYNREC_HASH_BUCKETS];
    uint64_t active_blocks = 0; // records whose page is this one
    uint64_t idle_writes_left = DYNREC_IDLE_WRITES;
    // An entry test of a block of the page failed (recompiler/entry_tests.h):
    // its blocks are translated without them from then on.
    bool without_entry_tests = false;
    uint8_t* host_memory = nullptr;       // the page's bytes as reads see them
    uint8_t* host_write_memory = nullptr; // where stores go; none: through old_handler
    uint64_t phys_page = 0;

private:
    template <typename T> void Write(LinearAddress address, T value);
    template <typename T> bool WriteChecked(LinearAddress address, T value);
    // Clears the blocks covering [first, last]; true when one of them holds
    // `protect` (a page offset, or above 4095 for none).
    bool ClearCovering(uint32_t first, uint32_t last, uint32_t protect);
    bool Covered(uint32_t first, uint32_t last) const;
    void CountRewrite(uint32_t first, uint32_t last);
    void CountIdleWrite();
};

// The code page of the page of `address`, made one when the page may hold
// translated code. True when the probe of the address faulted (the exception
// is pending in cpu_state); otherwise false with the page or none in `page`.
// `keep`, when all code pages are in use, is the one not to give back (the
// page being translated).
bool DYNREC_FindCodePage(
    LinearAddress address, CodePageHandlerDynRec*& page, CodePageHandlerDynRec* keep = nullptr);

// The code page the paging tables give for reads of `address` without linking
// anything, or none.
CodePageHandlerDynRec* DYNREC_LinkedCodePage(LinearAddress address);

// Byte offsets from a code page's PageHandler address of what generated code
// reads to store beside translated code without a call (StoreUncovered's
// test, recompiler/inline_memory.h).
struct CodePageLayout {
    int32_t flags;
    int32_t coverage;
    int32_t host_write_memory;
    int32_t active_blocks;
};
const CodePageLayout& DYNREC_CodePageLayout();

// Creates the pool (once) and installs the memory unit's host-write hook.
void DYNREC_CreateCodePages();
