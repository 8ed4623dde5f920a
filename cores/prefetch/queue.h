// cores/prefetch/queue.h -- the instruction queue of the prefetch core: the
// code bytes the processor has read ahead of the instruction it runs (16 on
// the 80386, 32 on the 80486). A store into queued bytes does not change what
// executes until the queue is flushed; older processors need a jump after a
// store that modifies code (Intel SDM vol. 3, 11.6 Self-Modifying Code), and
// programs that patch the code right after the running instruction rely on it.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/types.h"

// The queue holds the bytes of the window [start, start + size), size being
// the queue length (cpu_prefetch_size). Window arithmetic is done in 64 bits,
// the addresses of the bytes read in 32 bits, so a window that reaches past
// 4 GB holds the bytes from address 0 onward and a code pointer that wraps to
// 0 leaves it.
//
// Fetching a byte, word or dword at code pointer p:
//   - hit: p lies in the window and, for a word or dword, at least one more
//     window byte follows the value. The value comes from the queue; when the
//     pointer after it lies in the window's last 4 bytes, the queue is refilled
//     there: the bytes not yet consumed stay as they were and the rest of the
//     queue is read behind them;
//   - miss: the queue is reloaded at p, size bytes in ascending order.
// Fills read through the guest-memory accessors, so page handlers see every
// byte read ahead and a page that is not present raises the guest's page fault
// from inside the fill, even for bytes execution never reaches.

constexpr uint32_t PREFETCH_QUEUE_SLOTS = 32;

// The start of an empty queue's window: beyond every 32-bit address.
constexpr uint64_t PREFETCH_NO_WINDOW = uint64_t(1) << 63;

struct PrefetchQueue {
    // Address of the byte in slot 0. While the queue is not valid it holds a
    // value so far above the 32-bit space that no code pointer lies in the
    // window, so the hit test is one compare.
    uint64_t start;
    // Window length: cpu_prefetch_size (kept within 16-32) at the last reload.
    // A change of the setting empties the queue, so refills keep it.
    uint64_t size;
    bool valid; // the slots hold the bytes from start onward
    uint8_t slots[PREFETCH_QUEUE_SLOTS];
};

// The one queue. It lives across instructions, runs and periods in which
// another core runs; only the fills and COREPREFETCH_Invalidate change it.
extern PrefetchQueue prefetch_queue;

// Set by the opcode byte of a branch-type instruction and by #UD; the next
// instruction then starts with an empty queue. Kept across the end of a run.
extern bool prefetch_invalidate_pending;

// Empties the queue: the next fetch reloads it.
inline void COREPREFETCH_Invalidate()
{
    prefetch_queue.start = PREFETCH_NO_WINDOW;
    prefetch_queue.valid = false;
}

// Reloads the queue at `at` and returns the 1, 2 or 4 bytes there. Out of
// line, with everything by value, so the caller's code pointer stays in a
// register.
[[gnu::noinline]] uint8_t COREPREFETCH_ReloadByte(LinearAddress at);
[[gnu::noinline]] uint16_t COREPREFETCH_ReloadWord(LinearAddress at);
[[gnu::noinline]] uint32_t COREPREFETCH_ReloadDword(LinearAddress at);

// Refills the queue at `next` when it lies in the last 4 bytes of the window.
[[gnu::noinline]] void COREPREFETCH_Refill(LinearAddress next);

// The next T at the code pointer, from the queue; advances the pointer.
// `start` is the caller's copy of prefetch_queue.start, kept in a register
// across fetches and updated here whenever a fill moves the window.
template <typename T>
[[gnu::always_inline]] inline T COREPREFETCH_Fetch(LinearAddress& code_pointer, uint64_t& start)
{
    const uint64_t size = prefetch_queue.size;
    const LinearAddress at = code_pointer;
    const LinearAddress next = at + LinearAddress(sizeof(T));
    code_pointer = next;
    const uint64_t offset = uint64_t(at) - start; // huge when at lies below the window
    // A byte needs to lie in the window; a word or dword needs one more window
    // byte behind it.
    constexpr uint64_t behind = sizeof(T) == 1 ? 0 : sizeof(T);
    if (offset < size - behind) [[likely]] {
        T value;
        std::memcpy(&value, prefetch_queue.slots + offset, sizeof(T));
        // Past size - 4: the refill finds whether the pointer lies in the last
        // 4 window bytes, and not on the window's end or wrapped past 4 GB.
        if (offset + sizeof(T) >= size - 4) {
            COREPREFETCH_Refill(next);
            start = prefetch_queue.start;
        }
        return value;
    }
    start = at;
    if constexpr (sizeof(T) == 1)
        return COREPREFETCH_ReloadByte(at);
    else if constexpr (sizeof(T) == 2)
        return COREPREFETCH_ReloadWord(at);
    else
        return COREPREFETCH_ReloadDword(at);
}

[[gnu::always_inline]] inline uint8_t COREPREFETCH_FetchByte(
    LinearAddress& code_pointer, uint64_t& start)
{
    return COREPREFETCH_Fetch<uint8_t>(code_pointer, start);
}
[[gnu::always_inline]] inline uint16_t COREPREFETCH_FetchWord(
    LinearAddress& code_pointer, uint64_t& start)
{
    return COREPREFETCH_Fetch<uint16_t>(code_pointer, start);
}
[[gnu::always_inline]] inline uint32_t COREPREFETCH_FetchDword(
    LinearAddress& code_pointer, uint64_t& start)
{
    return COREPREFETCH_Fetch<uint32_t>(code_pointer, start);
}
