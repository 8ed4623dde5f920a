// dos/mcb.h -- the memory control block: the paragraph before each block of
// DOS memory (MS-DOS Programmer's Reference, memory management; RBIL table
// 01628). The next MCB of a chain lies at MCB segment + size + 1.
#pragma once

#include <cstdint>

#include "dos/guest_record.h"

constexpr uint8_t MCB_MORE = 'M'; // another block follows
constexpr uint8_t MCB_LAST = 'Z'; // last block of the chain
constexpr uint16_t MCB_OWNER_FREE = 0x0000;
constexpr uint16_t MCB_OWNER_DOS = 0x0008;
constexpr uint32_t MCB_NAME_LENGTH = 8;
// Where the chain starts: the kernel's own data ends below it.
constexpr uint16_t DOS_FIRST_MCB = 0x016F;

struct [[gnu::packed]] McbLayout {
    uint8_t type;               // 'M' or 'Z'
    uint16_t owner;             // PSP segment; 0 free, 8 DOS
    uint16_t size;              // paragraphs, not counting the MCB
    uint8_t reserved[3];        //
    char name[MCB_NAME_LENGTH]; // owner's program name, unterminated when 8 long
};
static_assert(sizeof(McbLayout) == 16);
static_assert(offsetof(McbLayout, owner) == 0x01 && offsetof(McbLayout, size) == 0x03);
static_assert(offsetof(McbLayout, name) == 0x08);

class GuestMcb : public GuestRecordView {
public:
    explicit GuestMcb(uint16_t segment)
        : GuestRecordView(DOS_Linear(segment, 0))
        , m_segment(segment)
    {
    }
    uint16_t Segment() const { return m_segment; }

    uint8_t Type() const { return Get(GUEST_FIELD(McbLayout, type)); }
    void SetType(uint8_t type) const { Set(GUEST_FIELD(McbLayout, type), type); }
    uint16_t Owner() const { return Get(GUEST_FIELD(McbLayout, owner)); }
    void SetOwner(uint16_t owner) const { Set(GUEST_FIELD(McbLayout, owner), owner); }
    uint16_t Size() const { return Get(GUEST_FIELD(McbLayout, size)); }
    void SetSize(uint16_t size) const { Set(GUEST_FIELD(McbLayout, size), size); }

    bool IsChainType() const { return Type() == MCB_MORE || Type() == MCB_LAST; }
    bool IsFree() const { return Owner() == MCB_OWNER_FREE; }

    // The 8 name bytes, read and written as they stand.
    void ReadName(char name[MCB_NAME_LENGTH]) const
    {
        ReadBytes(offsetof(McbLayout, name), name, MCB_NAME_LENGTH);
    }
    void SetName(const char name[MCB_NAME_LENGTH]) const
    {
        WriteBytes(offsetof(McbLayout, name), name, MCB_NAME_LENGTH);
    }

    // Writes a whole MCB: type, owner, size; the rest zero.
    void Write(uint8_t type, uint16_t owner, uint16_t size) const
    {
        Fill(0, 0, sizeof(McbLayout));
        SetType(type);
        SetOwner(owner);
        SetSize(size);
    }

private:
    uint16_t m_segment;
};
