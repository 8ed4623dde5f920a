// dos/guest_record.h -- the common shape of the views onto DOS records that
// live in guest memory (PSP, MCB, DTA, FCB, swappable data area, list of lists).
//
// Each record is laid out once as a packed struct with its offsets asserted; a
// view holds the record's linear address and reaches a field through one
// accessor pair, Get and Set, which turn the field's offset and width (taken
// from the struct) into one guest memory access. Views own nothing and have no
// virtual operations: they are built on the stack whenever needed, so a guest
// program that changes a record changes it for the kernel too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "machine/memory.h"
#include "machine/types.h"

// Where a scalar field of a guest record lies and how wide it is.
template <typename T> struct GuestField {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4));
    uint32_t offset;
};

// The field `member` of the packed layout `Layout`.
#define GUEST_FIELD(Layout, member)                                                                \
    (GuestField<std::remove_cv_t<decltype(Layout::member)>> {offsetof(Layout, member)})

class GuestRecordView {
public:
    explicit GuestRecordView(LinearAddress base)
        : m_base(base)
    {
    }
    LinearAddress Base() const { return m_base; }

    template <typename T> T Get(GuestField<T> field) const
    {
        const LinearAddress at = m_base + field.offset;
        if constexpr (sizeof(T) == 1)
            return T(MEM_ReadByte(at));
        else if constexpr (sizeof(T) == 2)
            return T(MEM_ReadWord(at));
        else
            return T(MEM_ReadDword(at));
    }
    // The value converts to the field's type (only the field decides it).
    template <typename T> void Set(GuestField<T> field, std::type_identity_t<T> value) const
    {
        const LinearAddress at = m_base + field.offset;
        if constexpr (sizeof(T) == 1)
            MEM_WriteByte(at, uint8_t(value));
        else if constexpr (sizeof(T) == 2)
            MEM_WriteWord(at, uint16_t(value));
        else
            MEM_WriteDword(at, uint32_t(value));
    }

    // Byte runs: names, tables and whole records.
    uint8_t ByteAt(uint32_t offset) const { return MEM_ReadByte(m_base + offset); }
    void SetByteAt(uint32_t offset, uint8_t value) const { MEM_WriteByte(m_base + offset, value); }
    void ReadBytes(uint32_t offset, void* destination, size_t count) const
    {
        MEM_ReadToHost(m_base + offset, destination, count);
    }
    void WriteBytes(uint32_t offset, const void* source, size_t count) const
    {
        MEM_WriteFromHost(m_base + offset, source, count);
    }
    void Fill(uint32_t offset, uint8_t value, size_t count) const
    {
        for (size_t i = 0; i < count; ++i)
            MEM_WriteByte(m_base + offset + LinearAddress(i), value);
    }

protected:
    LinearAddress m_base;
};

// The linear address of a real-mode segment:offset pair.
constexpr LinearAddress DOS_Linear(uint16_t segment, uint16_t offset)
{
    return FarPtr16Linear(FarPtr16Make(segment, offset));
}
