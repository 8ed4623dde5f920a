// Checked guest-memory helpers. The fast path (linked RAM, no page end
// crossed) is inline here and calls nothing; everything else is the memory
// unit's fault-reporting accessors under the helper guard, out of line so the
// fast path carries no frame of its own.
#include "recompiler/checked_memory.h"

#include <cstring>

#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/code_cache.h"
#include "recompiler/code_page.h"
#include "recompiler/helper_guard.h"

uint32_t dynrec_read_result = 0;

namespace {

// As the memory unit splits them: a word at page offset FFFh, a dword at
// FFDh-FFFh.
template <typename T> inline bool CrossesPage(uint32_t address)
{
    return (address & 0xFFF) > 0x1000 - sizeof(T);
}

// The value goes into the low bytes of the result cell (the host is
// little-endian; the bits above a byte or word keep what they held).
template <typename T> [[gnu::noinline]] uint32_t ReadSlow(uint32_t address)
{
    return DYNREC_Guard([address]() -> uint32_t {
        return MEM_ReadChecked<T>(address, reinterpret_cast<T*>(&dynrec_read_result)) ? 1 : 0;
    });
}

// A code page refuses a write onto the running block through its checked
// form, as a fault the block leaves by.
template <typename T> [[gnu::noinline]] uint32_t WriteSlow(uint32_t address, uint32_t value)
{
    return DYNREC_Guard(
        [address, value]() -> uint32_t { return MEM_WriteChecked<T>(address, T(value)) ? 1 : 0; });
}

template <typename T> inline uint32_t ReadChecked(uint32_t address)
{
    if (!CrossesPage<T>(address)) {
        // The TLB's host pointers are biased so that the linear address
        // indexes the page's bytes (machine/paging.h).
        if (const uintptr_t bias = paging_tables.read_host[address >> 12]) {
            std::memcpy(
                &dynrec_read_result, reinterpret_cast<const void*>(bias + address), sizeof(T));
            return 0;
        }
    }
    return ReadSlow<T>(address);
}

// A page holding translated code has no host write pointer, so data and
// stack writes beside the code (a boot sector's stack below 7C00h, a
// program's variables among its instructions) come here; those that cover no
// translated byte are stored at once, without the accessor's walk.
template <typename T> inline uint32_t WriteChecked(uint32_t address, uint32_t value)
{
    if (!CrossesPage<T>(address)) {
        const uint32_t page = address >> 12;
        if (const uintptr_t bias = paging_tables.write_host[page]) {
            const T narrow = T(value);
            std::memcpy(reinterpret_cast<void*>(bias + address), &narrow, sizeof(T));
            return 0;
        }
        PageHandler* const handler = paging_tables.write_handler[page];
        if ((handler->flags & PAGE_CODE_CACHED)
            && static_cast<CodePageHandlerDynRec*>(handler)->StoreUncovered(address, T(value)))
            return 0;
    }
    return WriteSlow<T>(address, value);
}

} // namespace

uint32_t DYNREC_ReadByteChecked(uint32_t address)
{
    return ReadChecked<uint8_t>(address);
}
uint32_t DYNREC_ReadWordChecked(uint32_t address)
{
    return ReadChecked<uint16_t>(address);
}
uint32_t DYNREC_ReadDwordChecked(uint32_t address)
{
    return ReadChecked<uint32_t>(address);
}
uint32_t DYNREC_WriteByteChecked(uint32_t address, uint32_t value)
{
    return WriteChecked<uint8_t>(address, value);
}
uint32_t DYNREC_WriteWordChecked(uint32_t address, uint32_t value)
{
    return WriteChecked<uint16_t>(address, value);
}
uint32_t DYNREC_WriteDwordChecked(uint32_t address, uint32_t value)
{
    return WriteChecked<uint32_t>(address, value);
}
