// DOS memory: int 21h AH=48h, 49h, 4Ah and 58h from programs on the DOS
// machine, the upper memory chain the XMS driver asks for, program-end
// freeing, and chains that programs have written over.
#include <string>

#include <gtest/gtest.h>

#include "dos/dos_memory.h"
#include "dos/list_of_lists.h"
#include "dos/mcb.h"
#include "support/dos_machine.h"

using dos_machine::DosMachine;
using dos_machine::ExpectLines;

// Expected lines run in call order, and each depends on the chain left by earlier calls. An
// allocation returns the segment after its one-paragraph MCB. The first 100h block starts at 1189h
// and ends before 1289h, which holds the next MCB, so the following 10h block starts at 128Ah.
// Changing a size early in the list therefore moves the later addresses.
TEST(DosMemory, BlocksWithEachFit)
{
    DosMachine machine;
    // Two results worked through: the failed grow of 128Ah reports 111h because its 20h
    // paragraphs, the MCB behind it and the F0h free ones join (20h + 1 + F0h). Shrinking it to
    // 50h puts an MCB at 12DAh and leaves 12DBh up to 139Bh free, which is the C0h block best fit
    // picks later. Under last fit, 20h paragraphs below the end at 9FFFh give 9FDFh.
    ExpectLines(machine.Run("memory"),
        {
            {"48 FFFF AX=0008 BX=8E76 CF=1", "too much: error 8, the largest block in BX"},
            {"48 0100 AX=1189 BX=0100 CF=0 name 4554", "a split block takes the owner's name"},
            {"48 0010 AX=128A BX=0010 CF=0", "first fit, next block up"},
            {"48 0100 AX=129B BX=0100 CF=0", ""},
            {"48 0010 AX=139C BX=0010 CF=0", ""},
            {"49 1189 AX=4989 CF=0", "free"},
            {"49 129B AX=499B CF=0", "free"},
            {"49 016F AX=0009 CF=1", "the first MCB's own segment: error 9"},
            {"48 0004 AX=0172 BX=0004 CF=0 name 0000", "an exact fit keeps its MCB's name"},
            {"4A 128A 0020 AX=128A BX=0020 CF=0", "grow into the free block behind"},
            {"4A 128A 0200 AX=0008 BX=0111 CF=1 size 0111",
                "a grow past the free space fails, yet takes all of it"},
            {"4A 128A 0050 AX=128A BX=0050 CF=0", "shrink"},
            {"4A 5000 0010 AX=0007 BX=0010 CF=1", "no MCB below the segment: error 7"},
            {"4A 139C FFFF AX=0008 BX=8C63 CF=1 type 5A", "grown over the last block, now 'Z'"},
            {"4A 139C 0010 AX=139C BX=0010 CF=0 size 8C52", "shrunk, the rest free again"},
            {"5801 0001 AX=5801 CF=0", "best fit"},
            {"48 0080 AX=12DB BX=0080 CF=0", "the smallest free block that fits (C0h)"},
            {"48 0100 AX=1189 BX=0100 CF=0", "an exact block at once"},
            {"5801 0002 AX=5801 CF=0", "last fit"},
            {"48 0020 AX=9FDF BX=0020 CF=0 name 4554 type 5A",
                "the highest block, carved from its top"},
            {"48 003F AX=9F9F BX=003F CF=0", "an exact lower block does not win"},
            {"48 8BF1 AX=13AD BX=8BF1 CF=0 name 4554", "an exact last block taken whole"},
            {"5800 AX=0002 CF=0", "the strategy"},
            {"5801 0003 AX=0001 CF=1", "no fit 3"},
            {"5801 0041 AX=5801 CF=0", "the upper-memory bits are kept"},
            {"5800 AX=0041", ""},
            {"5801 0000 AX=5801 CF=0", ""},
            {"58FF AX=0001 CF=1", "unknown sub-function"},
        });
}

// The program first takes the whole 8E76h block, so a later 100h request can succeed only in upper
// memory. The final 5803h call unlinks the chain, yet strategies 80h and 40h still reach upper
// memory afterwards. The largest upper block follows from the two 100h blocks taken: the next MCB
// is at D202h, and D203h up to F000h is 1DFDh paragraphs.
TEST(DosMemory, UpperMemoryBlocksLinkAndUnlink)
{
    DosMachine machine;
    // The chain has to exist before the program starts, because the program's calls only link it
    // and allocate from it.
    DOS_CreateUpperMemoryChain(true, false);
    // Capture starts just before the run and ends just after it, so the log holds what was printed
    // while the program made its calls, including the refusal of link state 2.
    testing::internal::CaptureStdout();
    const auto run = machine.Run("umb");
    const std::string log = testing::internal::GetCapturedStdout();
    ExpectLines(run,
        {
            {"5802 AX=5800 CF=0", "unlinked at first"},
            {"48 8E76 AX=1189 BX=8E76 CF=0", "all conventional memory"},
            {"48 0100 AX=0008 BX=0004 CF=1", "nothing left below 640 KB"},
            {"5803 0001 AX=5803 CF=0", "link"},
            {"5802 AX=5801 CF=0", "linked"},
            {"48 0100 AX=D001 BX=0100 CF=0", "first fit goes on into D000h"},
            {"5803 0002 AX=0001 CF=1", "link state 2 is refused"},
            {"5803 0000 AX=5803 CF=0", "unlink"},
            {"5802 AX=5800 CF=0", "unlinked"},
            {"48 0100 AX=0008 BX=0004 CF=1", "upper memory out of reach again"},
            {"5801 0080 CF=0", "upper memory first"},
            {"48 0100 AX=D102 BX=0100 CF=0", "taken from upper memory"},
            {"5801 0040 CF=0", "upper memory only"},
            {"48 FFFF AX=0008 BX=1DFD CF=1", "the largest upper block"},
            {"5801 0000 CF=0", ""},
        });
    EXPECT_NE(log.find("Invalid link state 2 when reconfiguring MCB chain"), std::string::npos)
        << log;

    // The program ends: all its blocks go, the upper ones too.
    DOS_FreeOwnerBlocks(run.psp);
    // The program's PSP is at 0188h, so its MCB is one paragraph lower. Its 1000h paragraphs, the
    // MCB at 1188h and the 8E76h block behind it merge to 1000h + 1 + 8E76h = 9E77h, which reaches
    // exactly to 9FFFh.
    const GuestMcb conventional(0x0187);
    EXPECT_EQ(conventional.Type(), 'Z');
    EXPECT_EQ(conventional.Size(), 0x9E77) << "merged back to one block";
    EXPECT_TRUE(GuestMcb(0xD000).IsFree());
    EXPECT_TRUE(GuestMcb(0xD101).IsFree());
    // The block at 9FFFh belongs to DOS and not to the program, so freeing by owner must leave it
    // in place; without it the chain would have no way across to D000h.
    EXPECT_EQ(GuestMcb(0x9FFF).Owner(), MCB_OWNER_DOS);
}

// Each case builds its own machine, so neither the chain nor the link state carries over to the
// next. A bridge of 0 marks the cases that must end up without upper memory, either because it was
// not asked for or because the machine type gets none.
TEST(DosMemory, UpperMemoryChainPerMachineAndEms)
{
    struct Case {
        const char* machine;
        bool umb;
        bool ems;
        uint16_t bridge; // the DOS block from the end of conventional memory
        // Paragraphs in the upper block without its MCB: D001h up to F000h is 1FFFh, and up to
        // E000h, where EMS begins, it is 0FFFh.
        uint16_t umb_size;
    };
    const Case cases[] = {
        {"svga_s3", true, false, 0x9FFF, 0x1FFF}, // D001h-EFFFh
        {"svga_s3", true, true, 0x9FFF, 0x0FFF},  // D001h-DFFFh, EMS has E000h
        {"pcjr", true, false, 0x9FFF, 0x0FFF},    // the last block gives up a paragraph
        {"svga_s3", false, false, 0, 0},
        {"tandy", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + (c.umb ? " umb" : "") + (c.ems ? " ems" : ""));
        DosMachine machine({std::string("quarvo.machine=") + c.machine});
        DOS_CreateUpperMemoryChain(c.umb, c.ems);
        // Creating the chain does not link it; a program has to ask for that with 5803h.
        EXPECT_EQ(dos_list_of_lists.GetUmbLinkState(), 0);
        if (c.bridge == 0) {
            EXPECT_FALSE(DOS_UpperMemoryExists());
            // FFFFh as the chain start means that there is no upper memory, and linking must then
            // fail instead of following that value as a segment.
            EXPECT_EQ(dos_list_of_lists.GetUmbChainStart(), 0xFFFF);
            EXPECT_FALSE(DOS_SetUmbLink(1));
            continue;
        }
        EXPECT_EQ(dos_list_of_lists.GetUmbChainStart(), c.bridge);
        const GuestMcb bridge(c.bridge);
        EXPECT_EQ(bridge.Type(), 'M');
        EXPECT_EQ(bridge.Owner(), MCB_OWNER_DOS);
        // A block's segment plus its size plus one for the MCB gives the next MCB. From 9FFFh this
        // needs a size of 3000h, so the DOS block covers everything between conventional and upper
        // memory.
        EXPECT_EQ(bridge.Segment() + bridge.Size() + 1, 0xD000);
        char name[MCB_NAME_LENGTH];
        bridge.ReadName(name);
        // The name field has no terminator, so the string is built with an explicit length and the
        // padding blanks are compared too.
        EXPECT_EQ(std::string(name, sizeof(name)), "SC      ");
        const GuestMcb upper(0xD000);
        EXPECT_EQ(upper.Type(), 'Z');
        EXPECT_TRUE(upper.IsFree());
        EXPECT_EQ(upper.Size(), c.umb_size);
        // Linked, a walk from the first MCB reaches the upper block.
        EXPECT_TRUE(DOS_SetUmbLink(1));
        uint16_t segment = DOS_FIRST_MCB;
        // Only 'M' says that another block follows. Linking has to turn the last conventional
        // block from 'Z' to 'M', or the walk would stop there before reaching D000h.
        while (GuestMcb(segment).Type() == 'M')
            segment = uint16_t(segment + GuestMcb(segment).Size() + 1);
        EXPECT_EQ(segment, 0xD000);
        EXPECT_TRUE(DOS_SetUmbLink(0));
    }
}

// A broken chain must make allocation and resizing fail with error 7 instead of following a bad
// size. After each repair the same calls succeed again, which shows that the failed ones left the
// chain usable.
TEST(DosMemory, ChainsWrittenOverFailWithError7)
{
    DosMachine machine;
    ExpectLines(machine.Run("mcb_corrupt"),
        {
            {"48 0100 AX=1189 CF=0", ""},
            {"type 48 0010 AX=0007 CF=1 4A 1189 AX=0007 CF=1", "an MCB type overwritten"},
            {"mended 48 0010 AX=128A CF=0 4A 1189 AX=1189 CF=0", "works again"},
            {"last size 48 0010 AX=0007 CF=1 4A 1189 AX=0007 CF=1",
                "a last block that runs past 1 MB"},
            {"wrap 48 0010 AX=0007 CF=1 4A 128A AX=0007 CF=1", "a size that wraps past FFFFh"},
            {"mended 48 0010 AX=129B CF=0 4A 129B AX=129B CF=0", "works again"},
        });

    // Program end and the UMB link walk over a broken chain end as well.
    DOS_CreateUpperMemoryChain(true, false);
    // 1289h is the MCB of the block at 128Ah that the program allocated after the first repair.
    // With a type that is neither 'M' nor 'Z', walks from the first MCB cannot get past it.
    GuestMcb(0x1289).SetType('X');
    DOS_FreeOwnerBlocks(0x0188);
    EXPECT_TRUE(GuestMcb(0x0187).IsFree()) << "blocks before the break are freed";
    // Linking and merging both need a walk to the end of the chain, so they report failure here,
    // while freeing by owner still handles the blocks it reaches first.
    EXPECT_FALSE(DOS_SetUmbLink(1));
    EXPECT_FALSE(DOS_MergeFreeBlocks());
}
