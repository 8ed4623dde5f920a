// MEM.COM: the free conventional, upper, extended and expanded memory, asked
// of the DOS memory manager, the XMS driver (or the BIOS without one) and the
// EMS driver the way a DOS program asks them.
#include <algorithm>

#include "config/messages.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dos_memory.h"
#include "dos/drives/dos_file.h"
#include "dos/list_of_lists.h"
#include "dos/mcb.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/machine_startup.h"
#include "shell/programs/program.h"

namespace {

constexpr uint16_t PARAGRAPHS_PER_KB = 64;

// The largest free block under the strategy as it stands (a request for
// FFFFh paragraphs always fails and reports it).
uint16_t LargestFreeBlock()
{
    uint16_t segment = 0;
    uint16_t paragraphs = 0xFFFF;
    DOS_AllocateBlock(segment, paragraphs);
    return paragraphs;
}

class MEM final : public Program {
public:
    void Run() override
    {
        Print("\n");
        const bool upper = DOS_UpperMemoryExists();
        const uint8_t link = dos_list_of_lists.GetUmbLinkState() & 1;
        const uint16_t strategy = DOS_QueryAllocStrategy();
        if (upper) {
            if (link)
                DOS_SetUmbLink(0);
            DOS_ChangeAllocStrategy(DOS_FIT_FIRST);
        }
        uint16_t conventional = LargestFreeBlock();
        // The PCjr's chain ends with a free block at 2000h below its video
        // memory; the figure for the whole 512 KB is what its users expect.
        const GuestMcb pcjr_block(0x2000);
        if (machine_kind == MACHINE_PCJR && pcjr_block.Type() == MCB_LAST && pcjr_block.IsFree()
            && pcjr_block.Size() == 0x7FFE)
            conventional = 511 * PARAGRAPHS_PER_KB;
        Print(MESSAGES_Lookup("PROGRAM_MEM_CONVEN"), conventional / PARAGRAPHS_PER_KB);

        if (upper)
            ReportUpperMemory(link, strategy);
        ReportExtendedMemory();
        ReportExpandedMemory();
    }

private:
    void ReportUpperMemory(uint8_t link, uint16_t strategy)
    {
        DOS_SetUmbLink(1);
        DOS_ChangeAllocStrategy(DOS_ALLOC_UMB_ONLY | DOS_FIT_FIRST);
        uint32_t blocks = 0;
        uint32_t total = 0;
        uint16_t largest = 0;
        // Each block found is taken, so the next pass finds the next one; MEM's
        // end gives them all back.
        for (uint16_t size = LargestFreeBlock(); size != 0; size = LargestFreeBlock()) {
            uint16_t segment = 0;
            uint16_t paragraphs = size;
            if (!DOS_AllocateBlock(segment, paragraphs))
                break;
            ++blocks;
            total += size;
            largest = std::max(largest, size);
        }
        if ((dos_list_of_lists.GetUmbLinkState() & 1) != link)
            DOS_SetUmbLink(link);
        DOS_ChangeAllocStrategy(strategy);
        if (blocks > 0)
            Print(MESSAGES_Lookup("PROGRAM_MEM_UPPER"), int(total / PARAGRAPHS_PER_KB), int(blocks),
                largest / PARAGRAPHS_PER_KB);
    }

    void ReportExtendedMemory()
    {
        reg_ax = 0x4300;
        CALLBACK_CallInterrupt(0x2F);
        if (reg_al != 0x80) {
            // No XMS driver: the BIOS tells what lies above 1 MB (int 15h
            // AH=88h, AX in KB), none when another driver took it.
            reg_ah = 0x88;
            CALLBACK_CallInterrupt(0x15);
            if (reg_ax != 0)
                Print(MESSAGES_Lookup("PROGRAM_MEM_EXTEND"), int(reg_ax));
            return;
        }
        reg_ax = 0x4310;
        CALLBACK_CallInterrupt(0x2F);
        const uint16_t entry_segment = segment_values[SEG_ES];
        const uint16_t entry_offset = reg_bx;
        reg_ah = 0x08;
        CALLBACK_CallFar(entry_segment, entry_offset);
        if (reg_bl == 0)
            Print(MESSAGES_Lookup("PROGRAM_MEM_EXTEND"), int(reg_dx));
    }

    void ReportExpandedMemory()
    {
        uint16_t handle = 0;
        if (!DOS_OpenHandle("EMMXXXX0", DOS_OPEN_READ, handle, true))
            return;
        DOS_CloseHandle(handle, true);
        reg_ah = 0x42;
        CALLBACK_CallInterrupt(0x67);
        Print(MESSAGES_Lookup("PROGRAM_MEM_EXPAND"), int(reg_bx) * 16);
    }
};

} // namespace

void PROGRAMS_NewMem(Program** out)
{
    *out = new MEM;
}
