// DOS memory management over the MCB chain in guest memory.
#include "dos/dos_memory.h"

#include <algorithm>

#include "dos/dos.h"
#include "dos/list_of_lists.h"
#include "dos/mcb.h"
#include "dos/sda.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/machine_startup.h"

uint16_t dos_alloc_strategy = DOS_FIT_FIRST;

namespace {

constexpr uint16_t NO_UMB_CHAIN = 0xFFFF;
constexpr uint16_t UMB_BASE = 0xD000;
constexpr uint16_t UMB_LINK_MCB = 0x9FFF; // the chain's way into upper memory
constexpr uint32_t MEGABYTE_PARAGRAPHS = 0x10000;

// "DOS default int" on vectors 1-4: the callback instruction and an IRET.
constexpr uint16_t DEFAULT_INT_SEGMENT = 0x0070;
constexpr uint16_t DEFAULT_INT_OFFSET = 0x0008;
constexpr uint8_t OP_IRET = 0xCF;

// The initial chain of each machine kind (segments of the MCBs).
struct InitialMcb {
    uint16_t segment;
    uint8_t type;
    uint16_t owner;
    uint16_t size;
};
constexpr InitialMcb FIRST_BLOCKS[] = {
    {DOS_FIRST_MCB, MCB_MORE, MCB_OWNER_DOS, 0x0001},
    {0x0171, MCB_MORE, MCB_OWNER_FREE, 0x0004},
    {0x0176, MCB_MORE, 0x0040, 0x0010},
};
constexpr InitialMcb LAST_BLOCK_VGA = {0x0187, MCB_LAST, MCB_OWNER_FREE, 0x9E77};   // up to 9FFFh
constexpr InitialMcb LAST_BLOCK_TANDY = {0x0187, MCB_LAST, MCB_OWNER_FREE, 0x9A78}; // up to 9C00h
// The PCjr's video memory shares the first 128 KB: DOS keeps 1800h-1FFFh.
constexpr InitialMcb LAST_BLOCKS_PCJR[] = {
    {0x0187, MCB_MORE, MCB_OWNER_FREE, 0x1677},
    {0x17FF, MCB_MORE, MCB_OWNER_DOS, 0x0800},
    {0x2000, MCB_LAST, MCB_OWNER_FREE, 0x7FFF},
};
constexpr uint16_t PCJR_VIDEO_MCB = 0x17FF;

void WriteInitial(const InitialMcb& block)
{
    GuestMcb(block.segment).Write(block.type, block.owner, block.size);
}

// An MCB a chain may hold: type 'M' or 'Z', and its block ends inside the
// first megabyte.
bool IsSound(uint16_t segment)
{
    const GuestMcb mcb(segment);
    return mcb.IsChainType() && uint32_t(segment) + mcb.Size() + 1 <= MEGABYTE_PARAGRAPHS;
}

// The MCB after the 'M' block at `segment`: false when it is not a sound MCB
// at a higher segment.
bool NextMcb(uint16_t segment, uint16_t& next)
{
    const uint32_t following = uint32_t(segment) + GuestMcb(segment).Size() + 1;
    if (following >= MEGABYTE_PARAGRAPHS || !IsSound(uint16_t(following)))
        return false;
    next = uint16_t(following);
    return true;
}

bool ChainBroken()
{
    DOS_RecordError(DERR_MCB_DESTROYED);
    return false;
}

uint16_t UmbChainStart()
{
    return dos_list_of_lists.GetUmbChainStart();
}

// Calls `visit(mcb, segment)` for each sound MCB of the upper chain, in order,
// until it returns true or the chain ends (its 'Z' block, or a broken MCB).
template <typename Visit> void WalkUpperChain(Visit visit)
{
    if (UmbChainStart() == NO_UMB_CHAIN)
        return;
    for (uint16_t at = UmbChainStart(); IsSound(at);) {
        const GuestMcb mcb(at);
        uint16_t next = 0;
        if (visit(mcb, at) || mcb.Type() != MCB_MORE || !NextMcb(at, next))
            return;
        at = next;
    }
}

// Gives the front `paragraphs` of the free block at `segment` to the owner,
// with the name; the rest stays free behind it.
void SplitFront(uint16_t segment, uint16_t paragraphs, uint16_t owner, const char* name)
{
    const GuestMcb mcb(segment);
    const uint16_t size = mcb.Size();
    GuestMcb(uint16_t(segment + paragraphs + 1))
        .Write(mcb.Type(), MCB_OWNER_FREE, uint16_t(size - paragraphs - 1));
    mcb.SetSize(paragraphs);
    mcb.SetType(MCB_MORE);
    mcb.SetOwner(owner);
    mcb.SetName(name);
}

// Gives the top `paragraphs` of the free block at `segment` to the owner and
// returns the new block's MCB.
uint16_t SplitBack(uint16_t segment, uint16_t paragraphs, uint16_t owner, const char* name)
{
    const GuestMcb mcb(segment);
    const uint16_t size = mcb.Size();
    const uint16_t top = uint16_t(segment + size - paragraphs);
    const GuestMcb block(top);
    block.Write(mcb.Type(), owner, paragraphs);
    block.SetName(name);
    mcb.SetSize(uint16_t(size - paragraphs - 1));
    mcb.SetType(MCB_MORE);
    mcb.SetOwner(MCB_OWNER_FREE);
    return top;
}

} // namespace

void DOS_InitMemory(CallbackHolder& default_int)
{
    default_int.BindHandlerOnly(CALLBACK_NoOpHandler, "DOS default int");
    const uintptr_t slot = default_int.Slot();
    const uint8_t code[]
        = {CALLBACK_OPCODE, CALLBACK_MODRM, uint8_t(slot), uint8_t(slot >> 8), OP_IRET};
    MEM_WriteFromHost(DOS_Linear(DEFAULT_INT_SEGMENT, DEFAULT_INT_OFFSET), code, sizeof(code));
    for (uint32_t vector = 1; vector <= 4; ++vector)
        MEM_WriteDword(vector * 4, FarPtr16Make(DEFAULT_INT_SEGMENT, DEFAULT_INT_OFFSET));

    for (const InitialMcb& block : FIRST_BLOCKS)
        WriteInitial(block);
    if (machine_kind == MACHINE_PCJR) {
        for (const InitialMcb& block : LAST_BLOCKS_PCJR)
            WriteInitial(block);
    } else {
        WriteInitial(machine_kind == MACHINE_TANDY ? LAST_BLOCK_TANDY : LAST_BLOCK_VGA);
    }
    dos_state.first_mcb = DOS_FIRST_MCB;
    dos_list_of_lists.StoreFirstMcb(DOS_FIRST_MCB);
    dos_alloc_strategy = DOS_FIT_FIRST;
}

bool DOS_MergeFreeBlocks()
{
    uint16_t segment = dos_state.first_mcb;
    if (!IsSound(segment))
        return ChainBroken();
    for (;;) {
        const GuestMcb mcb(segment);
        if (mcb.Type() == MCB_LAST)
            return true;
        uint16_t next = 0;
        if (!NextMcb(segment, next))
            return ChainBroken();
        const GuestMcb following(next);
        if (mcb.IsFree() && following.IsFree()) {
            // The merged block ends where the sound following one ends.
            mcb.SetSize(uint16_t(mcb.Size() + following.Size() + 1));
            mcb.SetType(following.Type());
            continue;
        }
        segment = next;
    }
}

bool DOS_AllocateBlock(uint16_t& segment, uint16_t& paragraphs)
{
    if (!DOS_MergeFreeBlocks())
        return false;
    const uint16_t psp = GuestSda().CurrentPsp();
    char name[MCB_NAME_LENGTH];
    GuestMcb(uint16_t(psp - 1)).ReadName(name);

    const uint16_t wanted = paragraphs;
    const uint16_t fit = dos_alloc_strategy & DOS_FIT_MASK;
    const bool upper_memory = DOS_UpperMemoryExists();
    uint16_t strategy = dos_alloc_strategy;
    uint16_t at = dos_state.first_mcb;
    if (upper_memory && (strategy & (DOS_ALLOC_UMB_ONLY | DOS_ALLOC_UMB_FIRST)))
        at = UmbChainStart();

    uint16_t largest = 0;
    bool remembered = false;
    uint16_t found = 0;
    uint16_t found_size = 0;
    for (;;) {
        if (!IsSound(at))
            return ChainBroken();
        const GuestMcb mcb(at);
        if (mcb.IsFree()) {
            const uint16_t size = mcb.Size();
            if (size < wanted) {
                largest = std::max(largest, size);
            } else if (size == wanted && fit != DOS_FIT_LAST) {
                mcb.SetOwner(psp); // the name of an exact fit is left as it is
                segment = uint16_t(at + 1);
                return true;
            } else if (fit == DOS_FIT_FIRST) {
                SplitFront(at, wanted, psp, name);
                segment = uint16_t(at + 1);
                return true;
            } else if (fit == DOS_FIT_LAST || !remembered || size < found_size) {
                // Last fit takes the highest block that fits, best fit the
                // smallest.
                remembered = true;
                found = at;
                found_size = size;
            }
        }
        if (mcb.Type() == MCB_LAST) {
            if ((strategy & DOS_ALLOC_UMB_FIRST) && upper_memory) {
                strategy &= uint16_t(~(DOS_ALLOC_UMB_ONLY | DOS_ALLOC_UMB_FIRST));
                at = dos_state.first_mcb;
                continue;
            }
            break;
        }
        uint16_t next = 0;
        if (!NextMcb(at, next))
            return ChainBroken();
        at = next;
    }

    if (!remembered) {
        paragraphs = largest;
        DOS_RecordError(DERR_NO_MEMORY);
        return false;
    }
    if (fit != DOS_FIT_LAST) {
        SplitFront(found, wanted, psp, name);
        segment = uint16_t(found + 1);
    } else if (found_size == wanted) {
        const GuestMcb mcb(found);
        mcb.SetOwner(psp);
        mcb.SetName(name);
        segment = uint16_t(found + 1);
    } else {
        segment = uint16_t(SplitBack(found, wanted, psp, name) + 1);
    }
    return true;
}

bool DOS_ResizeBlock(uint16_t segment, uint16_t& paragraphs)
{
    const uint16_t at = uint16_t(segment - 1);
    const GuestMcb mcb(at);
    if (!mcb.IsChainType()) {
        DOS_RecordError(DERR_MCB_DESTROYED);
        return false;
    }
    if (!DOS_MergeFreeBlocks())
        return false;
    if (!IsSound(at))
        return ChainBroken();
    const uint16_t psp = GuestSda().CurrentPsp();
    const uint16_t size = mcb.Size();
    const uint16_t wanted = paragraphs;

    if (wanted > size) {
        uint32_t reachable = size;
        uint16_t next = 0;
        bool absorb = false;
        if (mcb.Type() != MCB_LAST) {
            if (!NextMcb(at, next))
                return ChainBroken();
            if (GuestMcb(next).IsFree()) {
                reachable = uint32_t(size) + GuestMcb(next).Size() + 1;
                absorb = true;
            }
        }
        if (wanted >= reachable) {
            // As far as it goes, even when that is not far enough.
            if (absorb)
                mcb.SetType(GuestMcb(next).Type());
            mcb.SetSize(uint16_t(reachable));
            mcb.SetOwner(psp);
            if (wanted == reachable)
                return true;
            paragraphs = uint16_t(reachable);
            DOS_RecordError(DERR_NO_MEMORY);
            return false;
        }
        const uint8_t type = GuestMcb(next).Type();
        mcb.SetSize(wanted);
        GuestMcb(uint16_t(segment + wanted))
            .Write(type, MCB_OWNER_FREE, uint16_t(reachable - wanted - 1));
        mcb.SetType(MCB_MORE);
        mcb.SetOwner(psp);
        return true;
    }
    if (wanted < size) {
        GuestMcb(uint16_t(segment + wanted))
            .Write(mcb.Type(), MCB_OWNER_FREE, uint16_t(size - wanted - 1));
        mcb.SetSize(wanted);
        mcb.SetType(MCB_MORE);
        mcb.SetOwner(psp);
        DOS_MergeFreeBlocks();
    }
    return true;
}

bool DOS_FreeBlock(uint16_t segment)
{
    const GuestMcb mcb(uint16_t(segment - 1));
    if (segment <= DOS_FIRST_MCB || !mcb.IsChainType()) {
        DOS_RecordError(DERR_BAD_BLOCK);
        return false;
    }
    mcb.SetOwner(MCB_OWNER_FREE);
    return true;
}

void DOS_FreeOwnerBlocks(uint16_t psp)
{
    uint16_t at = dos_state.first_mcb;
    while (IsSound(at)) {
        const GuestMcb mcb(at);
        if (mcb.Owner() == psp)
            mcb.SetOwner(MCB_OWNER_FREE);
        if (mcb.Type() == MCB_LAST) {
            // A PCjr chain whose first part was ended just below the video
            // memory's DOS block goes on behind it.
            const GuestMcb video(PCJR_VIDEO_MCB);
            if (machine_kind != MACHINE_PCJR || uint32_t(at) + mcb.Size() != PCJR_VIDEO_MCB - 1
                || video.Type() != MCB_MORE || video.Owner() != MCB_OWNER_DOS)
                break;
            mcb.SetType(MCB_MORE);
        }
        uint16_t next = 0;
        if (!NextMcb(at, next))
            break;
        at = next;
    }
    WalkUpperChain([psp](const GuestMcb& mcb, uint16_t) {
        if (mcb.Owner() == psp)
            mcb.SetOwner(MCB_OWNER_FREE);
        return false;
    });
    DOS_MergeFreeBlocks();
}

bool DOS_IsUpperBlock(uint16_t segment)
{
    bool taken = false;
    WalkUpperChain([segment, &taken](const GuestMcb& mcb, uint16_t at) {
        if (at + 1 != segment)
            return false;
        taken = !mcb.IsFree() && mcb.Owner() != MCB_OWNER_DOS;
        return true;
    });
    return taken;
}

uint16_t DOS_QueryAllocStrategy()
{
    return dos_alloc_strategy;
}

bool DOS_ChangeAllocStrategy(uint16_t strategy)
{
    if ((strategy & DOS_FIT_MASK) > DOS_FIT_LAST)
        return false;
    dos_alloc_strategy = strategy;
    return true;
}

bool DOS_UpperMemoryExists()
{
    return UmbChainStart() != NO_UMB_CHAIN;
}

void DOS_CreateUpperMemoryChain(bool umb_enabled, bool ems_enabled)
{
    dos_list_of_lists.SetUmbLinkState(0);
    dos_list_of_lists.SetUmbChainStart(NO_UMB_CHAIN);
    if (!umb_enabled || machine_kind == MACHINE_TANDY)
        return;
    // The end of the conventional chain.
    uint16_t last = dos_state.first_mcb;
    uint16_t next = 0;
    while (IsSound(last) && GuestMcb(last).Type() == MCB_MORE && NextMcb(last, next))
        last = next;
    if (!IsSound(last) || GuestMcb(last).Type() != MCB_LAST)
        return;
    // The bridge MCB sits in the last paragraph below 640 KB. A chain that
    // reaches A000h itself (the PCjr's) gives that paragraph up for it, so the
    // MCB never lands in video memory.
    const GuestMcb end(last);
    if (uint32_t(last) + end.Size() + 1 > UMB_LINK_MCB) {
        if (!end.IsFree() || last >= UMB_LINK_MCB)
            return;
        end.SetSize(uint16_t(UMB_LINK_MCB - last - 1));
    }
    const uint16_t link = uint16_t(last + end.Size() + 1);

    const bool small = ems_enabled || machine_kind == MACHINE_PCJR; // EMS takes E000h
    GuestMcb(UMB_BASE).Write(MCB_LAST, MCB_OWNER_FREE, small ? 0x0FFF : 0x1FFF);
    // A DOS block over the video and ROM area, from the end of conventional
    // memory up to the first upper block; the conventional chain still ends
    // with its own 'Z' until the UMBs are linked.
    const GuestMcb bridge(link);
    bridge.Write(MCB_MORE, MCB_OWNER_DOS, uint16_t(UMB_BASE - link - 1));
    bridge.SetName("SC      ");
    dos_list_of_lists.SetUmbChainStart(link);
}

bool DOS_SetUmbLink(uint16_t state)
{
    if (!DOS_UpperMemoryExists())
        return false;
    const uint8_t linked = dos_list_of_lists.GetUmbLinkState() & 1;
    if (linked == (state & 1))
        return true;
    const uint16_t start = UmbChainStart();
    uint16_t previous = 0;
    uint16_t at = dos_state.first_mcb;
    for (;;) {
        if (!IsSound(at))
            return false;
        if (at == start || GuestMcb(at).Type() == MCB_LAST)
            break;
        uint16_t next = 0;
        if (!NextMcb(at, next))
            return false;
        previous = at;
        at = next;
    }
    if (state == 0) {
        if (at == start && previous != 0)
            GuestMcb(previous).SetType(MCB_LAST);
        dos_list_of_lists.SetUmbLinkState(0);
        return true;
    }
    if (state != 1) {
        CONSOLE_PrintLine("Invalid link state %x when reconfiguring MCB chain", state);
        return false;
    }
    if (at != start)
        GuestMcb(at).SetType(MCB_MORE);
    dos_list_of_lists.SetUmbLinkState(1);
    return true;
}
