#include "cores/prefetch/queue.h"

#include <algorithm>
#include <type_traits>

#include "machine/cpu/cpu_globals.h"
#include "machine/memory.h"
#include "machine/paging.h"

namespace {

constexpr uint64_t SHORTEST_QUEUE = 16; // the 80386's

uint64_t QueueSize()
{
    return std::clamp<uint64_t>(cpu_prefetch_size, SHORTEST_QUEUE, PREFETCH_QUEUE_SLOTS);
}

// Copies 1 to 32 bytes with a few fixed-size moves (two overlapping ones for
// the bigger sizes); a generic copy of a variable length costs more than the
// copy itself at these sizes. The source may overlap the destination.
[[gnu::always_inline]] inline void CopyCode(uint8_t* to, const uint8_t* from, uint64_t count)
{
    auto move = [&](auto width) {
        constexpr uint64_t n = decltype(width)::value;
        uint8_t head[n], tail[n];
        std::memcpy(head, from, n);
        std::memcpy(tail, from + count - n, n);
        std::memcpy(to, head, n);
        std::memcpy(to + count - n, tail, n);
    };
    if (count >= 16)
        move(std::integral_constant<uint64_t, 16> {});
    else if (count >= 8)
        move(std::integral_constant<uint64_t, 8> {});
    else if (count >= 4)
        move(std::integral_constant<uint64_t, 4> {});
    else
        for (uint64_t i = 0; i < count; ++i)
            to[i] = from[i];
}

// The host memory of the `count` code bytes from `address`, when they lie in
// one page that has host memory (plain RAM or ROM); null otherwise. Reading
// such a page through the accessors is a plain load per byte, so one copy of
// it is what the per-byte reads would give.
const uint8_t* HostCode(LinearAddress address, uint64_t count)
{
    const uintptr_t bias = paging_tables.read_host[address >> 12];
    if (!bias || ((address ^ (address + LinearAddress(count - 1))) >> 12) != 0)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(bias + address);
}

// Reads the `count` code bytes from `address` on into the slots from `slot`,
// in ascending order, page by page: a page with host memory in one copy, any
// other byte by byte through the accessors, so its handler sees each read and
// a page that is not present faults at the first byte on it. Each page's
// mapping is looked up once the bytes before it are in, since the handler of
// a fault may change the mappings.
[[gnu::noinline]] void ReadCodeAcrossPages(uint64_t slot, LinearAddress address, uint64_t count)
{
    while (count != 0) {
        const uint64_t in_page = MEM_PAGE_SIZE - (address & (MEM_PAGE_SIZE - 1));
        const uint64_t chunk = std::min(count, in_page);
        if (const uint8_t* host = HostCode(address, chunk)) {
            CopyCode(prefetch_queue.slots + slot, host, chunk);
        } else {
            for (uint64_t i = 0; i < chunk; ++i)
                prefetch_queue.slots[slot + i] = MEM_ReadByte(address + LinearAddress(i));
        }
        slot += chunk;
        address += LinearAddress(chunk);
        count -= chunk;
    }
}

// A whole window's bytes from host memory into the slots.
[[gnu::always_inline]] inline void CopyWindow(const uint8_t* host, uint64_t size)
{
    if (size == 16)
        std::memcpy(prefetch_queue.slots, host, 16);
    else if (size == 32)
        std::memcpy(prefetch_queue.slots, host, 32);
    else
        CopyCode(prefetch_queue.slots, host, size);
}

template <typename T> T Reload(LinearAddress at)
{
    PrefetchQueue& q = prefetch_queue;
    // Empty while the bytes come in: a fill that a fatal error ends leaves no
    // half-read window behind.
    COREPREFETCH_Invalidate();
    const uint64_t size = QueueSize();
    if (const uint8_t* host = HostCode(at, size))
        CopyWindow(host, size);
    else
        ReadCodeAcrossPages(0, at, size);
    q.start = at;
    q.size = size;
    q.valid = true;
    T value;
    std::memcpy(&value, q.slots, sizeof(T));
    return value;
}

} // namespace

PrefetchQueue prefetch_queue = {PREFETCH_NO_WINDOW, SHORTEST_QUEUE, false, {}};
bool prefetch_invalidate_pending = false;

uint8_t COREPREFETCH_ReloadByte(LinearAddress at)
{
    return Reload<uint8_t>(at);
}

uint16_t COREPREFETCH_ReloadWord(LinearAddress at)
{
    return Reload<uint16_t>(at);
}

uint32_t COREPREFETCH_ReloadDword(LinearAddress at)
{
    return Reload<uint32_t>(at);
}

void COREPREFETCH_Refill(LinearAddress next)
{
    PrefetchQueue& q = prefetch_queue;
    const uint64_t size = q.size;
    const uint64_t consumed = uint64_t(next) - q.start;
    if (consumed - (size - 4) >= 4)
        return; // on the window's end, or wrapped past 4 GB: the next fetch reloads
    const uint64_t kept = size - consumed; // the 1 to 4 bytes not yet executed
    // The window's last 4 bytes, shifted so that the kept ones come first.
    uint32_t tail;
    std::memcpy(&tail, q.slots + size - 4, 4);
    tail >>= 8 * (4 - kept);
    q.valid = false;
    q.start = PREFETCH_NO_WINDOW;
    if (const uint8_t* host = HostCode(next, size)) {
        // The whole new window from host memory, then the kept bytes put back
        // over the first ones as they were queued.
        CopyWindow(host, size);
        const uint32_t kept_mask = uint32_t(uint64_t(0xFFFFFFFF) >> (8 * (4 - kept)));
        uint32_t head;
        std::memcpy(&head, q.slots, 4);
        head = (head & ~kept_mask) | (tail & kept_mask);
        std::memcpy(q.slots, &head, 4);
    } else {
        std::memcpy(q.slots, &tail, 4);
        ReadCodeAcrossPages(kept, next + LinearAddress(kept), size - kept);
    }
    q.start = next;
    q.valid = true;
}
