// Stack and string helpers. Every memory access may run the guest's page-fault
// handler in a nested run, so each helper works under the guard. A forward
// STOS or MOVS moves the elements that lie within pages the TLB maps to host
// memory (plain RAM: no device, no translated code) straight through the host
// pointers, element by element as the processor does, so an overlapping
// MOVS gives what it gives on the processor.
#include "recompiler/helpers_stack.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/helper_guard.h"

namespace {

// Performs pushes, pops, LEAVE and repeated string moves on the guest registers for translated
// code. Each exported string function picks one GuardedString instantiation, which runs RunString
// under the guard. RunString first cuts the count to the cycle slice, then mixes HostRun batches
// with single elements through MEM_Read and MEM_Write. ESI, EDI and the accumulator are working
// state, updated in place after each element or batch. The count is only passed in, and the part
// not run is returned.
enum class StringKind { Lods, Stos, Movs };

// Yields a reference because LODS assigns through it while STOS reads it. The primary template has
// no body, so an element type without a specialisation fails at link time.
template <typename T> T& Accumulator();
template <> uint8_t& Accumulator<uint8_t>()
{
    return reg_al;
}
template <> uint16_t& Accumulator<uint16_t>()
{
    return reg_ax;
}
template <> uint32_t& Accumulator<uint32_t>()
{
    return reg_eax;
}

// An index register moved by `step` bytes: SI and DI wrap within 64 KB with
// 16-bit addressing and keep their upper halves.
template <bool A32> inline void Advance(uint32_t& reg, uint32_t step)
{
    // With 16-bit addressing, 0001FFFFh plus 2 gives 00010001h. A backward step arrives as its
    // two's complement, so 00010000h with step FFFFFFFFh gives 0001FFFFh.
    if constexpr (A32)
        reg += step;
    else
        reg = (reg & 0xFFFF0000u) | ((reg + step) & 0xFFFFu);
}

// Whole elements from the index register's offset before the end of its page
// and, with 16-bit addressing, before the offset wraps at 64 KB.
template <typename T, bool A32> uint64_t ElementsAhead(LinearAddress address, uint32_t index)
{
    uint64_t bytes = 0x1000 - (address & 0xFFF);
    // The wrap can fall inside a page when the segment base is not page-aligned. With base 800h
    // and index FFF0h the page has 810h bytes left, but only 10h remain before the offset wraps.
    if constexpr (!A32)
        bytes = std::min<uint64_t>(bytes, 0x10000 - (index & 0xFFFF));
    // The division drops an element that would straddle the limit: a dword at page offset FFEh has
    // 2 bytes left, giving 0, and the caller falls back to the general accessors.
    return bytes / sizeof(T);
}

// Up to `left` forward STOS or MOVS elements through host pointers; 0 when
// the next element needs the general accessors.
template <StringKind Kind, typename T, bool A32>
uint64_t HostRun(uint64_t left, uint32_t source_base, uint32_t destination_base)
{
    constexpr uint32_t mask = A32 ? 0xFFFFFFFFu : 0xFFFFu;
    const LinearAddress to = destination_base + (reg_edi & mask);
    uint8_t* const write = PAGING_WriteHostPointer(to);
    // No register has moved at this point or at the read check below, so after a 0 the caller can
    // restart from the same element.
    if (!write)
        return 0;
    uint64_t n = std::min(left, ElementsAhead<T, A32>(to, reg_edi));
    if constexpr (Kind == StringKind::Movs) {
        const LinearAddress from = source_base + (reg_esi & mask);
        const uint8_t* const read = PAGING_ReadHostPointer(from);
        if (!read)
            return 0;
        n = std::min(n, ElementsAhead<T, A32>(from, reg_esi));
        // A single memmove would give a different result on overlap. MOVSB with the destination
        // one byte above the source must spread the first byte over the whole run, since each read
        // sees the previous write.
        for (uint64_t i = 0; i < n; ++i) {
            T value;
            std::memcpy(&value, read + i * sizeof(T), sizeof(T));
            std::memcpy(write + i * sizeof(T), &value, sizeof(T));
        }
        Advance<A32>(reg_esi, uint32_t(n * sizeof(T)));
    } else {
        const T value = Accumulator<T>();
        for (uint64_t i = 0; i < n; ++i)
            std::memcpy(write + i * sizeof(T), &value, sizeof(T));
    }
    // n may be 0 here when an element straddles a limit. The index registers then advance by
    // nothing, and 0 still means that nothing was done.
    Advance<A32>(reg_edi, uint32_t(n * sizeof(T)));
    return n;
}

template <StringKind Kind, typename T, bool A32>
uint32_t RunString(
    uint32_t count, uint32_t direction, uint32_t source_base, uint32_t destination_base)
{
    constexpr uint32_t mask = A32 ? 0xFFFFFFFFu : 0xFFFFu;
    // A negative slice counts as 0, so no element runs and the whole masked count is returned.
    const int64_t cycles = cpu_slice_cycles > 0 ? cpu_slice_cycles : 0;
    // With 16-bit addressing 00010005h means 5 elements. The upper half of the count is not part
    // of the returned value either.
    uint64_t elements = count & mask;
    uint32_t remaining = 0;
    if (int64_t(elements) >= cycles) {
        remaining = uint32_t(elements - uint64_t(cycles));
        elements = uint64_t(cycles);
        cpu_slice_cycles = 0;
    }
    // Scales the direction to bytes: FFFFFFFFh with dwords becomes FFFFFFFCh, which moves an index
    // down by 4 in unsigned arithmetic.
    const uint32_t step = uint32_t(int32_t(direction) * int32_t(sizeof(T)));
    for (uint64_t i = 0; i < elements; ++i) {
        if constexpr (Kind != StringKind::Lods) {
            // HostRun copies upwards only, so backward moves take the general path. So does a
            // final single element.
            if (int32_t(direction) > 0 && elements - i > 1) {
                const uint64_t run
                    = HostRun<Kind, T, A32>(elements - i, source_base, destination_base);
                if (run != 0) {
                    // The loop's own increment adds the last one: a run of 8 from i = 0 leaves 7
                    // here and resumes at 8. After a run of 0, one element goes through the
                    // accessors and the next pass tries the host pointers again.
                    i += run - 1;
                    continue;
                }
            }
        }
        if constexpr (Kind == StringKind::Lods) {
            Accumulator<T>() = MEM_Read<T>(source_base + (reg_esi & mask));
            Advance<A32>(reg_esi, step);
        } else if constexpr (Kind == StringKind::Stos) {
            MEM_Write<T>(destination_base + (reg_edi & mask), Accumulator<T>());
            Advance<A32>(reg_edi, step);
        } else {
            // Both accesses come before either index moves, so if one throws, ESI and EDI still
            // name the unfinished element.
            const T value = MEM_Read<T>(source_base + (reg_esi & mask));
            MEM_Write<T>(destination_base + (reg_edi & mask), value);
            Advance<A32>(reg_esi, step);
            Advance<A32>(reg_edi, step);
        }
    }
    return remaining;
}

// The lambda captures its arguments by reference, which works because its result is needed before
// this function returns.
template <StringKind Kind, typename T, bool A32>
uint32_t GuardedString(
    uint32_t count, uint32_t direction, uint32_t source_base, uint32_t destination_base)
{
    return DYNREC_Guard(
        [&] { return RunString<Kind, T, A32>(count, direction, source_base, destination_base); });
}

} // namespace

// Only the low word is pushed: 12345678h stores 5678h. The returned 0 carries no information.
uint32_t DYNREC_Push16(uint32_t value)
{
    return DYNREC_Guard([value] {
        CPU_PushWord(uint16_t(value));
        return 0u;
    });
}

uint32_t DYNREC_Push32(uint32_t value)
{
    return DYNREC_Guard([value] {
        CPU_PushDword(value);
        return 0u;
    });
}

uint32_t DYNREC_Pop16()
{
    return DYNREC_Guard([] { return uint32_t(CPU_PopWord()); });
}

uint32_t DYNREC_Pop32()
{
    return DYNREC_Guard([] { return CPU_PopDword(); });
}

// PUSHA pushes SP as it was before the first push (Intel SDM vol. 2, PUSHA).
uint32_t DYNREC_Pusha16()
{
    return DYNREC_Guard([] {
        const uint16_t sp = reg_sp;
        // The list is complete before the first push, so the values are those on entry. With SP =
        // 0100h on a 16-bit stack, the fifth push writes 0100h at offset 00F6h.
        for (uint16_t value : {reg_ax, reg_cx, reg_dx, reg_bx, sp, reg_bp, reg_si, reg_di})
            CPU_PushWord(value);
        return 0u;
    });
}

uint32_t DYNREC_Pusha32()
{
    return DYNREC_Guard([] {
        // ESP is stored whole, even when the stack is 16-bit and only SP moves.
        const uint32_t esp = reg_esp;
        for (uint32_t value : {reg_eax, reg_ecx, reg_edx, reg_ebx, esp, reg_ebp, reg_esi, reg_edi})
            CPU_PushDword(value);
        return 0u;
    });
}

// POPA skips the stack slot of SP (Intel SDM vol. 2, POPA).
uint32_t DYNREC_Popa16()
{
    return DYNREC_Guard([] {
        // The order is the reverse of DYNREC_Pusha16. Registers are written as they are popped, so
        // a throw midway leaves the earlier ones already loaded.
        reg_di = CPU_PopWord();
        reg_si = CPU_PopWord();
        reg_bp = CPU_PopWord();
        // The value is discarded, but the call is needed to move the stack pointer past the slot.
        CPU_PopWord();
        reg_bx = CPU_PopWord();
        reg_dx = CPU_PopWord();
        reg_cx = CPU_PopWord();
        reg_ax = CPU_PopWord();
        return 0u;
    });
}

uint32_t DYNREC_Popa32()
{
    return DYNREC_Guard([] {
        reg_edi = CPU_PopDword();
        reg_esi = CPU_PopDword();
        reg_ebp = CPU_PopDword();
        CPU_PopDword();
        reg_ebx = CPU_PopDword();
        reg_edx = CPU_PopDword();
        reg_ecx = CPU_PopDword();
        reg_eax = CPU_PopDword();
        return 0u;
    });
}

// LEAVE: the stack pointer takes the frame pointer (its stack-size bits), then
// the frame pointer is popped.
uint32_t DYNREC_Leave16()
{
    return DYNREC_Guard([] {
        // This must precede the pop, which reads from the new top. On a 16-bit stack, ESP =
        // 00120FF0h and EBP = 00450100h give 00120100h.
        reg_esp = (reg_esp & cpu_state.stack_keep_mask) | (reg_ebp & cpu_state.stack_mask);
        reg_bp = CPU_PopWord();
        return 0u;
    });
}

uint32_t DYNREC_Leave32()
{
    return DYNREC_Guard([] {
        // Operand size and stack size are independent: on a 16-bit stack this still changes only
        // SP, yet the pop below loads all of EBP.
        reg_esp = (reg_esp & cpu_state.stack_keep_mask) | (reg_ebp & cpu_state.stack_mask);
        reg_ebp = CPU_PopDword();
        return 0u;
    });
}

// Here `step` is the direction, +1 or -1. RunString multiplies it by the element size, so passing
// a byte step would scale it twice. The destination base is 0 because LODS never uses it.
uint32_t DYNREC_RepLodsbA16(uint32_t count, uint32_t step, uint32_t source_base)
{
    return GuardedString<StringKind::Lods, uint8_t, false>(count, step, source_base, 0);
}
uint32_t DYNREC_RepLodswA16(uint32_t count, uint32_t step, uint32_t source_base)
{
    return GuardedString<StringKind::Lods, uint16_t, false>(count, step, source_base, 0);
}
uint32_t DYNREC_RepLodsdA16(uint32_t count, uint32_t step, uint32_t source_base)
{
    return GuardedString<StringKind::Lods, uint32_t, false>(count, step, source_base, 0);
}
uint32_t DYNREC_RepLodsbA32(uint32_t count, uint32_t step, uint32_t source_base)
{
    return GuardedString<StringKind::Lods, uint8_t, true>(count, step, source_base, 0);
}
uint32_t DYNREC_RepLodswA32(uint32_t count, uint32_t step, uint32_t source_base)
{
    return GuardedString<StringKind::Lods, uint16_t, true>(count, step, source_base, 0);
}
uint32_t DYNREC_RepLodsdA32(uint32_t count, uint32_t step, uint32_t source_base)
{
    return GuardedString<StringKind::Lods, uint32_t, true>(count, step, source_base, 0);
}
// STOS has no source operand, so the source base is passed as 0 and never read.
uint32_t DYNREC_RepStosbA16(uint32_t count, uint32_t step, uint32_t destination_base)
{
    return GuardedString<StringKind::Stos, uint8_t, false>(count, step, 0, destination_base);
}
uint32_t DYNREC_RepStoswA16(uint32_t count, uint32_t step, uint32_t destination_base)
{
    return GuardedString<StringKind::Stos, uint16_t, false>(count, step, 0, destination_base);
}
uint32_t DYNREC_RepStosdA16(uint32_t count, uint32_t step, uint32_t destination_base)
{
    return GuardedString<StringKind::Stos, uint32_t, false>(count, step, 0, destination_base);
}
uint32_t DYNREC_RepStosbA32(uint32_t count, uint32_t step, uint32_t destination_base)
{
    return GuardedString<StringKind::Stos, uint8_t, true>(count, step, 0, destination_base);
}
uint32_t DYNREC_RepStoswA32(uint32_t count, uint32_t step, uint32_t destination_base)
{
    return GuardedString<StringKind::Stos, uint16_t, true>(count, step, 0, destination_base);
}
uint32_t DYNREC_RepStosdA32(uint32_t count, uint32_t step, uint32_t destination_base)
{
    return GuardedString<StringKind::Stos, uint32_t, true>(count, step, 0, destination_base);
}
// MOVS needs both bases, since source and destination may lie in different segments.
uint32_t DYNREC_RepMovsbA16(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base)
{
    return GuardedString<StringKind::Movs, uint8_t, false>(
        count, step, source_base, destination_base);
}
uint32_t DYNREC_RepMovswA16(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base)
{
    return GuardedString<StringKind::Movs, uint16_t, false>(
        count, step, source_base, destination_base);
}
uint32_t DYNREC_RepMovsdA16(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base)
{
    return GuardedString<StringKind::Movs, uint32_t, false>(
        count, step, source_base, destination_base);
}
// With full 32-bit indexes, the sum of base and index wraps at 4 GB.
uint32_t DYNREC_RepMovsbA32(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base)
{
    return GuardedString<StringKind::Movs, uint8_t, true>(
        count, step, source_base, destination_base);
}
uint32_t DYNREC_RepMovswA32(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base)
{
    return GuardedString<StringKind::Movs, uint16_t, true>(
        count, step, source_base, destination_base);
}
uint32_t DYNREC_RepMovsdA32(
    uint32_t count, uint32_t step, uint32_t source_base, uint32_t destination_base)
{
    return GuardedString<StringKind::Movs, uint32_t, true>(
        count, step, source_base, destination_base);
}
