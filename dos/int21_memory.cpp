// int 21h, memory: blocks (AH=48h-4Ah) and the allocation strategy and UMB
// link (AH=58h), over the MCB chain of dos/dos_memory.h.
#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/int21.h"
#include "dos/list_of_lists.h"
#include "machine/callbacks.h"

namespace {

void AllocateMemory()
{
    uint16_t segment = 0;
    uint16_t paragraphs = reg_bx;
    if (DOS_AllocateBlock(segment, paragraphs)) {
        reg_ax = segment;
        CALLBACK_SetReturnCF(false);
        return;
    }
    reg_bx = paragraphs; // the largest block there is
    DOS_ReturnResult(false);
}

void FreeMemory()
{
    DOS_ReturnResult(DOS_FreeBlock(segment_values[SEG_ES]));
}

void ResizeMemory()
{
    const uint16_t segment = segment_values[SEG_ES];
    uint16_t paragraphs = reg_bx;
    if (DOS_ResizeBlock(segment, paragraphs)) {
        reg_ax = segment;
        CALLBACK_SetReturnCF(false);
        return;
    }
    reg_bx = paragraphs; // the largest size the block can have
    DOS_ReturnResult(false);
}

void AllocationStrategy()
{
    switch (reg_al) {
    case 0x00:
        reg_ax = DOS_QueryAllocStrategy();
        CALLBACK_SetReturnCF(false);
        break;
    case 0x01:
        if (DOS_ChangeAllocStrategy(reg_bx))
            CALLBACK_SetReturnCF(false);
        else
            DOS_ReturnCode(DERR_BAD_FUNCTION);
        break;
    case 0x02:
        reg_al = dos_list_of_lists.GetUmbLinkState() & 1;
        CALLBACK_SetReturnCF(false);
        break;
    case 0x03:
        if (DOS_SetUmbLink(reg_bx))
            CALLBACK_SetReturnCF(false);
        else
            DOS_ReturnCode(DERR_BAD_FUNCTION);
        break;
    default:
        DOS_ReturnCode(DERR_BAD_FUNCTION);
        break;
    }
}

constexpr DosService MEMORY_SERVICES[] = {
    {0x48, AllocateMemory},     // BX paragraphs -> AX segment; BX largest on failure
    {0x49, FreeMemory},         // ES segment
    {0x4A, ResizeMemory},       // ES segment, BX paragraphs; BX largest on failure
    {0x58, AllocationStrategy}, // AL 00h-03h, BX strategy or link state
};

} // namespace

const DosServiceGroup dos_memory_services = DOS_ServiceGroup(MEMORY_SERVICES);
