// cores/normal/ops_string.h -- the string instructions with and without repeat
// prefixes. The source is the data segment (an override changes it), the
// destination is always ES. A repeated unconditional run is cut at the end of the
// slice: the instruction completes with EIP on its first prefix and continues in
// the next slice. Repeated scans and compares always run to their end.
#pragma once

#include <climits>

#include "cores/alu/arith.h"
#include "cores/normal/core_frame.h"
#include "cores/normal/corenormal.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"

namespace core_ops {

template <typename T> inline T ReadPort(uint16_t port)
{
    if constexpr (sizeof(T) == 1)
        return T(IO_PortReadByte(port));
    else if constexpr (sizeof(T) == 2)
        return T(IO_PortReadWord(port));
    else
        return T(IO_PortReadDword(port));
}

template <typename T> inline void WritePort(uint16_t port, T value)
{
    if constexpr (sizeof(T) == 1)
        IO_PortWriteByte(port, value);
    else if constexpr (sizeof(T) == 2)
        IO_PortWriteWord(port, value);
    else
        IO_PortWriteDword(port, value);
}

enum class StringAction { Outs, Ins, Movs, Lods, Stos, Scas, Cmps };

// Repeat: an F2 or F3 prefix came with the instruction. Without one the run is
// one element, and the loop and the cut at the slice end fold away.
template <class P, StringAction Action, typename T, bool Repeat> CORE_HOT void StringRun(P& p)
{
    constexpr bool conditional = Action == StringAction::Scas || Action == StringAction::Cmps;
    auto& d = p.decode;
    const uint32_t mask = (d.prefix_bits & PREFIX_ADDRESS_32) ? 0xFFFFFFFFu : 0xFFFFu;
    constexpr bool repeat = Repeat;
    const uint32_t source_base = segment_bases[d.default_segment];
    const uint32_t dest_base = segment_bases[SEG_ES];
    const uint32_t step = uint32_t(cpu_state.direction * int32_t(sizeof(T)));
    uint32_t si = reg_esi & mask;
    uint32_t di = reg_edi & mask;

    uint32_t count = 1;
    uint32_t left = 0;
    if (repeat) {
        count = reg_ecx & mask;
        const int64_t v = int64_t(cpu_slice_cycles) + 1;
        if (!conditional && v < int64_t(count)) {
            cpu_slice_cycles = 0;
            left = count - uint32_t(v);
            count = uint32_t(v);
            p.RewindToInstruction();
        } else if (v > 1 || count > 1) {
            cpu_slice_cycles = conditional ? int32_t(v) : int32_t(v - count);
        }
    }

    if constexpr (conditional) {
        T first = 0, second = 0;
        bool compared = false;
        while (count != 0) {
            --count;
            // A compare is never cut at the slice end, so up to 4G elements
            // may be charged to one slice: saturate instead of overflowing.
            if (cpu_slice_cycles > INT32_MIN)
                --cpu_slice_cycles;
            if constexpr (Action == StringAction::Scas) {
                first = *NumberedRegister<T>(0);
            } else {
                first = ReadMem<T>(source_base + si);
                si = (si + step) & mask;
            }
            second = ReadMem<T>(dest_base + di);
            di = (di + step) & mask;
            compared = true;
            if (!repeat || (first == second) != bool(d.repeat_while_zero))
                break;
        }
        if (compared)
            ALU_Cmp<T>(first, second);
        left = count;
    } else {
        const uint16_t port = reg_dx;
        for (; count != 0; --count) {
            if constexpr (Action == StringAction::Outs) {
                WritePort<T>(port, ReadMem<T>(source_base + si));
                si = (si + step) & mask;
            } else if constexpr (Action == StringAction::Ins) {
                WriteMem<T>(dest_base + di, ReadPort<T>(port));
                di = (di + step) & mask;
            } else if constexpr (Action == StringAction::Movs) {
                WriteMem<T>(dest_base + di, ReadMem<T>(source_base + si));
                si = (si + step) & mask;
                di = (di + step) & mask;
            } else if constexpr (Action == StringAction::Lods) {
                *NumberedRegister<T>(0) = ReadMem<T>(source_base + si);
                si = (si + step) & mask;
            } else {
                WriteMem<T>(dest_base + di, *NumberedRegister<T>(0));
                di = (di + step) & mask;
            }
        }
    }

    // Only the index registers the action moves are written back.
    if constexpr (Action != StringAction::Ins && Action != StringAction::Stos
        && Action != StringAction::Scas)
        reg_esi = (si & mask) | (reg_esi & ~mask);
    if constexpr (Action != StringAction::Outs && Action != StringAction::Lods)
        reg_edi = (di & mask) | (reg_edi & ~mask);
    if (repeat)
        reg_ecx = (left & mask) | (reg_ecx & ~mask);
}

// A repeated run keeps its loop out of line, on a copy of the policy handed in
// and back by value, so the run loop's own policy object never has its address
// taken; a single element is a few instructions in the run loop itself.
template <class P, StringAction Action, typename T> [[gnu::noinline]] P StringRepeat(P p)
{
    StringRun<P, Action, T, true>(p);
    return p;
}

template <class P, StringAction Action, typename T> CORE_HOT void StringRunFor(P& p)
{
    if (p.decode.prefix_bits & PREFIX_REPEAT)
        p = StringRepeat<P, Action, T>(p);
    else
        StringRun<P, Action, T, false>(p);
}

// Inlined into callers that pass a constant kind, where it folds to one loop.
template <class P> [[gnu::always_inline]] inline void ExecuteString(P& p, StringOpKind kind)
{
    switch (kind) {
    case STRING_OUTSW:
        return StringRunFor<P, StringAction::Outs, uint16_t>(p);
    case STRING_OUTSD:
        return StringRunFor<P, StringAction::Outs, uint32_t>(p);
    case STRING_INSB:
        return StringRunFor<P, StringAction::Ins, uint8_t>(p);
    case STRING_INSW:
        return StringRunFor<P, StringAction::Ins, uint16_t>(p);
    case STRING_INSD:
        return StringRunFor<P, StringAction::Ins, uint32_t>(p);
    case STRING_MOVSB:
        return StringRunFor<P, StringAction::Movs, uint8_t>(p);
    case STRING_MOVSW:
        return StringRunFor<P, StringAction::Movs, uint16_t>(p);
    case STRING_MOVSD:
        return StringRunFor<P, StringAction::Movs, uint32_t>(p);
    case STRING_LODSB:
        return StringRunFor<P, StringAction::Lods, uint8_t>(p);
    case STRING_LODSW:
        return StringRunFor<P, StringAction::Lods, uint16_t>(p);
    case STRING_LODSD:
        return StringRunFor<P, StringAction::Lods, uint32_t>(p);
    case STRING_STOSB:
        return StringRunFor<P, StringAction::Stos, uint8_t>(p);
    case STRING_STOSW:
        return StringRunFor<P, StringAction::Stos, uint16_t>(p);
    case STRING_STOSD:
        return StringRunFor<P, StringAction::Stos, uint32_t>(p);
    case STRING_SCASB:
        return StringRunFor<P, StringAction::Scas, uint8_t>(p);
    case STRING_SCASW:
        return StringRunFor<P, StringAction::Scas, uint16_t>(p);
    case STRING_SCASD:
        return StringRunFor<P, StringAction::Scas, uint32_t>(p);
    case STRING_CMPSB:
        return StringRunFor<P, StringAction::Cmps, uint8_t>(p);
    case STRING_CMPSW:
        return StringRunFor<P, StringAction::Cmps, uint16_t>(p);
    case STRING_CMPSD:
        return StringRunFor<P, StringAction::Cmps, uint32_t>(p);
    default:
        return StringRunFor<P, StringAction::Outs, uint8_t>(p);
    }
}

// The string cases of the dispatch. Port forms are checked once per instruction.
template <class P, StringOpKind Kind> CORE_HOT int32_t StringInstruction(P& p)
{
    constexpr unsigned width = (Kind <= STRING_INSD) ? 1u << (Kind % 3) : 0;
    if constexpr (width != 0) {
        if (CPU_CheckIoPermission(reg_dx, width))
            return CORE_RaisePending();
    }
    p.ExecuteString(Kind);
    return STEP_COMPLETE;
}

} // namespace core_ops
