// MOUNT -t cdrom in the real program, headless, as a user runs it: a host
// folder becomes the CD-ROM drive D: behind MSCDEX, a DOS program
// (tests/guest/dos/cdq.asm) looks at it through MSCDEX and DOS, and MOUNT
// lists the host's CD-ROM drives; then the rules MOUNT keeps for several CD
// drives (letters next to each other, only an end of the row unmounted).
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/folder_run.h"
#include "support/temp_folder.h"

namespace {

using dos_machine::DosMachine;

TEST(MountCdrom, FolderAsCdDrive)
{
    TempFolder home;
    ASSERT_EQ(std::system(("mkdir -p '" + home.File("cdfolder/SUB") + "'").c_str()), 0);
    home.Write("cdfolder/SUB/FILE.TXT", "on the disc\r\n");
    home.Write("CDQ.COM", DosMachine::ReadProgramText("cdq"));
    RunQuarvoHeadless(home.Path(),
        {"mount c " + home.Path(), "mount d " + home.File("cdfolder") + " -t cdrom -label MYCD",
            "c:\\cdq > c:\\out.txt", "mount -cd >> c:\\out.txt"});
    EXPECT_EQ(ReadWholeFile(home.File("OUT.TXT")), ShellGolden("cdrom_folder.txt"));
    EXPECT_EQ(ReadWholeFile(home.File("cdfolder/SUB/FILE.TXT")), "on the disc\r\n");
    EXPECT_FALSE(std::ifstream(home.File("cdfolder/NEW.TXT")).good());
}

TEST(MountCdrom, SeveralCdDrives)
{
    TempFolder home;
    ASSERT_EQ(std::system(("mkdir -p '" + home.File("cd1") + "' '" + home.File("cd2") + "' '"
                  + home.File("cd3") + "'")
                              .c_str()),
        0);
    RunQuarvoHeadless(home.Path(),
        {"mount c " + home.Path(), "mount e " + home.File("cd1") + " -t cdrom > c:\\out.txt",
            "mount g " + home.File("cd2") + " -t cdrom >> c:\\out.txt",
            "mount d " + home.File("cd2") + " -t cdrom -ioctl_dx >> c:\\out.txt",
            "mount f " + home.File("cd3") + " -t cdrom -usecd 5 -noioctl >> c:\\out.txt",
            "mount e " + home.File("cd3") + " -t cdrom >> c:\\out.txt", "mount -u e >> c:\\out.txt",
            "mount -u d >> c:\\out.txt", "mount -u e >> c:\\out.txt", "mount >> c:\\out.txt"});
    EXPECT_EQ(home.Masked(ReadWholeFile(home.File("OUT.TXT"))), ShellGolden("cdrom_drives.txt"));
}

} // namespace
