// Drive swap lists: three floppy images on A:, cycled by the "swapimg" hot
// key's registered handler as a user's Ctrl+F4 does, each then seen through
// int 21h; unmounting the letter takes every disk with it.
#include "dos/drives/drive_swap.h"

#include <string>

#include <gtest/gtest.h>

#include "bios/disk_bios.h"
#include "dos/drives/fat_drive.h"
#include "frontend/mapper_events.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;
using dos_machine::Int21Calls;

namespace {

MapperHandlerFn SwapKey()
{
    for (CHandlerEvent* event : MAPPER_HandlerEvents()) {
        if (std::string(event->ButtonText()) == "Swap Image")
            return event->Handler();
    }
    return nullptr;
}

} // namespace

TEST(DriveSwap, HotKeyCyclesEveryDiskOfALetter)
{
    DosMachine machine;
    TempFolder folder;
    fatDrive* disks[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::string image = folder.File("disk" + std::to_string(i + 1) + ".img");
        const std::string file = folder.Write("DISK.TXT", "disk " + std::to_string(i + 1));
        ASSERT_EQ(RunCommand("mkfs.fat -C " + image + " 1440 >/dev/null && mmd -i " + image
                      + " ::SUB && mcopy -i " + image + " " + file + " ::SUB/DISK.TXT")
                      .status,
            0);
        disks[i] = new fatDrive(image.c_str(), 512, 0, 0, 0);
        ASSERT_TRUE(disks[i]->mounted);
        DISKSWAP_AppendDisk(0, disks[i]);
    }
    DISKSWAP_ActivateFirst(0);
    ASSERT_EQ(dos_drive_slots[0], disks[0]);
    disks[0]->SetCurrentDir("SUB");
    const MapperHandlerFn press = SwapKey();
    ASSERT_NE(press, nullptr);

    Int21Calls program(machine);
    const uint16_t relative = program.Place("A:DISK.TXT");
    const uint16_t buffer = program.Reserve(16);
    // A handle opened on disk 1 (handle 0) stays there across the swaps; the
    // reads of the current disk go through handle 1.
    const auto kept = program.Run({{0x3D00, 0, 0, relative}});
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].ax, 0);
    const auto read_disk = [&] {
        const auto results
            = program.Run({{0x3D00, 0, 0, relative}, {0x3F00, 1, 16, buffer}, {0x3E00, 1}});
        return results.size() == 3 && !results[1].Carry()
            ? program.TextAt(buffer).substr(0, results[1].ax)
            : std::string("failed");
    };
    EXPECT_EQ(read_disk(), "disk 1");
    const int expected[] = {2, 3, 1};
    for (int step : expected) {
        SCOPED_TRACE(step);
        press(true);
        EXPECT_EQ(dos_drive_slots[0], disks[step - 1]);
        EXPECT_STREQ(dos_drive_slots[0]->current_dir, "SUB") << "the current directory moves along";
        EXPECT_EQ(read_disk(), "disk " + std::to_string(step));
    }
    const auto old = program.Run({{0x3F00, 0, 16, buffer}, {0x3E00, 0}});
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(program.TextAt(buffer).substr(0, old[0].ax), "disk 1");

    EXPECT_EQ(DISKSWAP_DiskCount(0), 3u);
    EXPECT_EQ(DISKSWAP_UnmountLetter(0), DOS_DETACHED);
    dos_drive_slots[0] = nullptr;
    EXPECT_EQ(DISKSWAP_DiskCount(0), 0u);
    press(true); // nothing left to cycle
    EXPECT_EQ(dos_drive_slots[0], nullptr);
}
