// IMGMOUNT in the real program, headless, as a user runs it: images made by
// mkfs.fat, sfdisk and mtools in a temporary folder, mounted with -c lines,
// changed by DOS programs (tests/guest/dos), checked afterwards by fsck.fat
// and mtools; raw images as BIOS disks read through int 13h and compared
// with dd's slices of the same images; and every refusal, which changes
// nothing.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/folder_run.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

using dos_machine::DosMachine;

std::string Shell(const std::string& command)
{
    const CommandRun run = RunCommand(command + " 2>&1");
    EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
    return run.out;
}

// A home folder with DIR (mounted as E:) holding the programs and IMG the images.
class ImageRun {
public:
    ImageRun() { Shell("mkdir -p '" + m_home.File("DIR") + "' '" + m_home.File("IMG") + "'"); }
    std::string Image(const std::string& name) const { return m_home.File("IMG/" + name); }
    std::string Dir() const { return m_home.File("DIR"); }
    void Put(const std::string& name, const std::string& contents)
    {
        m_home.Write("DIR/" + name, contents);
    }
    ChildResult Run(const std::vector<std::string>& commands, std::vector<std::string> extra = {})
    {
        return RunQuarvoHeadless(m_home.Path(), commands, extra);
    }
    // A file the run wrote on E:, with the temporary path written the same
    // for every run.
    std::string Output(const std::string& name) const
    {
        return m_home.Masked(ReadWholeFile(m_home.File("DIR/" + name)));
    }
    const TempFolder& Home() const { return m_home; }

private:
    TempFolder m_home;
};

// fsck.fat on a volume, the partition cut out of a hard disk first.
void ExpectConsistent(const ImageRun& run, const std::string& image, uint32_t partition)
{
    std::string volume = image;
    if (partition) {
        volume = run.Image("volume.img");
        Shell("dd if=" + image + " of=" + volume + " bs=512 skip=" + std::to_string(partition)
            + " status=none");
    }
    const CommandRun check = RunCommand("fsck.fat -n " + volume + " 2>&1");
    EXPECT_EQ(check.status, 0) << image << "\n" << check.out;
}

const char* const HARD_DISK = "truncate -s 20643840 $I && echo 'start=63, type=6' | sfdisk -q $I "
                              "&& mkfs.fat -F 16 --offset 63 $I 20128 >/dev/null";

std::string Make(const std::string& recipe, const std::string& image)
{
    std::string command = recipe;
    ReplaceAll(command, "$I", image);
    Shell(command);
    return image;
}

} // namespace

// A floppy with a long name and a label, a partitioned FAT16 hard disk and an
// unpartitioned FAT32 volume; a DOS program copies the floppy's files to both
// hard disks and works on them; what it leaves is what fsck.fat and mtools see.
TEST(Imgmount, DosProgramsKeepTheVolumesValid)
{
    ImageRun run;
    const std::string fd = Make("mkfs.fat -C $I 1440 >/dev/null", run.Image("fd.img"));
    const std::string hd = Make(HARD_DISK, run.Image("hd.img"));
    const std::string hd32 = Make("mkfs.fat -F 32 -C $I 102400 >/dev/null", run.Image("hd32.img"));
    run.Put("HELLO.TXT", "hello from the floppy\r\n");
    run.Put("Long File Name.txt", "a long name\r\n");
    Shell("cd " + run.Dir() + " && mcopy -i " + fd
        + " HELLO.TXT 'Long File Name.txt' :: && mlabel -i " + fd + " ::FLOPPY1");
    run.Put("FILEOPS.COM", DosMachine::ReadProgramText("fileops"));
    run.Run({"imgmount a " + fd + " -t floppy", "imgmount c " + hd, "imgmount d " + hd32,
        "mount e " + run.Dir(), "e:", "FILEOPS > OUT.TXT", "imgmount -u d > UNMOUNT.TXT"});
    EXPECT_EQ(run.Output("OUT.TXT"), ShellGolden("imgmount_fileops.txt"));
    EXPECT_EQ(run.Output("UNMOUNT.TXT"), "Drive D has successfully been removed.\r\n");
    const std::string log = ReadWholeFile(run.Home().File("stdout.txt"));
    EXPECT_NE(log.find("autosized image file: 512:63:16:40"), std::string::npos) << log;
    EXPECT_NE(log.find("autosized image file: 512:32:8:800"), std::string::npos)
        << "the FAT32 volume without partition table, by its BPB";
    ExpectConsistent(run, fd, 0);
    ExpectConsistent(run, hd, 63);
    ExpectConsistent(run, hd32, 0);
    const std::string work = Shell("mtype -i " + hd + "@@32256 ::SUB/WORK.TXT");
    EXPECT_EQ(work.size(), 300u);
    EXPECT_EQ(work.substr(0, 12), "012345678901");
    EXPECT_EQ(Shell("mdir -/ -b -i " + hd + "@@32256 ::"), ShellGolden("imgmount_mdir.txt"));
    EXPECT_EQ(Shell("mdir -/ -b -i " + hd32 + " ::"), ShellGolden("imgmount_mdir.txt"));
    EXPECT_EQ(Shell("mtype -i " + hd32 + " ::LONGFI~1.TXT"), "a long name\r\n");
}

// The same volumes changed by the shell's own commands: COPY from the floppy
// to both hard disks, MD, RD, REN and DEL, DIR of the floppy; fsck.fat and
// mtools see the result.
TEST(Imgmount, ShellCommandsKeepTheVolumesValid)
{
    ImageRun run;
    const std::string fd = Make("mkfs.fat -C $I 1440 >/dev/null", run.Image("fd.img"));
    const std::string hd = Make(HARD_DISK, run.Image("hd.img"));
    const std::string hd32 = Make("mkfs.fat -F 32 -C $I 102400 >/dev/null", run.Image("hd32.img"));
    run.Put("HELLO.TXT", "hello from the floppy\r\n");
    run.Put("Long File Name.txt", "a long name\r\n");
    run.Put("BIG.BIN", std::string(70000, 'b'));
    Shell("cd " + run.Dir() + " && mcopy -i " + fd
        + " HELLO.TXT 'Long File Name.txt' BIG.BIN :: && mlabel -i " + fd + " ::FLOPPY1");
    // The commands come from a batch file on E: (more than the -c lines hold).
    std::vector<std::string> script = {"@echo off", "dir a: > e:\\DIRA.TXT"};
    for (const std::string d : {"c:", "d:"}) {
        for (const std::string& line : {"copy a:\\*.* " + d + "\\", "md " + d + "\\games",
                 "md " + d + "\\games\\old", "copy a:\\hello.txt " + d + "\\games\\readme.txt",
                 "copy " + d + "\\hello.txt+" + d + "\\longfi~1.txt " + d + "\\games\\both.txt",
                 "ren " + d + "\\hello.txt hi.txt", "del " + d + "\\longfi~1.txt",
                 "rd " + d + "\\games\\old", "md " + d + "\\empty", "rd " + d + "\\empty"})
            script.push_back(line + " >> e:\\OUT.TXT");
    }
    run.Put("OPS.BAT", DosLines(script));
    run.Run({"imgmount a " + fd + " -t floppy", "imgmount c " + hd, "imgmount d " + hd32,
        "mount e " + run.Dir(), "e:", "call ops"});
    EXPECT_EQ(run.Output("OUT.TXT"), ShellGolden("imgmount_shell_out.txt"));
    // The floppy's short names; its label and the long name stay out of the list.
    const std::string dir = run.Output("DIRA.TXT");
    EXPECT_NE(dir.find("HELLO    TXT                 23 "), std::string::npos) << dir;
    EXPECT_NE(dir.find("LONGFI~1 TXT                 13 "), std::string::npos) << dir;
    EXPECT_NE(dir.find("BIG      BIN             70,000 "), std::string::npos) << dir;
    EXPECT_EQ(dir.find("FLOPPY1"), std::string::npos) << dir;
    EXPECT_EQ(dir.find("Long"), std::string::npos) << dir;
    EXPECT_NE(dir.find("    3 File(s)"), std::string::npos) << dir;
    ExpectConsistent(run, fd, 0);
    ExpectConsistent(run, hd, 63);
    ExpectConsistent(run, hd32, 0);
    EXPECT_EQ(Shell("mdir -/ -b -i " + hd + "@@32256 ::"), ShellGolden("imgmount_shell_mdir.txt"));
    EXPECT_EQ(Shell("mdir -/ -b -i " + hd32 + " ::"), ShellGolden("imgmount_shell_mdir.txt"));
    for (const std::string& volume : {hd + "@@32256", hd32}) {
        EXPECT_EQ(Shell("mtype -i " + volume + " ::HI.TXT"), "hello from the floppy\r\n");
        EXPECT_EQ(Shell("mtype -i " + volume + " ::GAMES/BOTH.TXT"),
            "hello from the floppy\r\na long name\r\n");
        EXPECT_EQ(Shell("mtype -i " + volume + " ::BIG.BIN"), std::string(70000, 'b'));
    }
}

// Raw images as BIOS disks: a floppy as drive 00h and a 40-cylinder hard disk
// as 80h, read by a DOS program through int 13h. The sectors equal dd's
// slices of the images; the floppy's parameters are SeaBIOS's under
// qemu-system-i386 (tests/shell/golden/int13_qemu.txt, recorded once: the
// probe tests/guest/disk_bios.asm as the floppy, with an image made by
// HARD_DISK's recipe as the first IDE disk);
// SeaBIOS keeps the hard disk's last cylinder back for diagnostics (CH one
// less) where this BIOS reports every cylinder the image has.
TEST(Imgmount, BiosDisksThroughInt13)
{
    ImageRun run;
    const std::string fd = Make("mkfs.fat -C $I 1440 >/dev/null", run.Image("fd.img"));
    const std::string hd = Make(HARD_DISK, run.Image("hd.img"));
    Shell("printf 'pattern at C1 H2 S3' | dd of=" + hd
        + " bs=512 seek=" + std::to_string((1 * 16 + 2) * 63 + 2) + " conv=notrunc status=none");
    run.Put("INT13.COM", DosMachine::ReadProgramText("int13"));
    run.Run({"mount e " + run.Dir(), "e:", "imgmount 0 " + fd + " -fs none > FD.TXT",
        "imgmount 2 " + hd + " -fs none -size 512,63,16,40 > HD.TXT", "INT13 > INT13.TXT"});
    EXPECT_EQ(
        run.Output("FD.TXT"), "Drive number 0 mounted as /tmp/quarvo-test-XXXXXX/IMG/fd.img\r\n");
    EXPECT_EQ(
        run.Output("HD.TXT"), "Drive number 2 mounted as /tmp/quarvo-test-XXXXXX/IMG/hd.img\r\n");
    EXPECT_EQ(run.Output("INT13.TXT"), ShellGolden("imgmount_int13.txt"));
    EXPECT_EQ(ReadWholeFile(run.Dir() + "/FD.BIN"), ReadWholeFile(fd).substr(0, 1024));
    EXPECT_EQ(ReadWholeFile(run.Dir() + "/HD.BIN"),
        ReadWholeFile(hd).substr(size_t((1 * 16 + 2) * 63 + 2) * 512, 1536));
    const std::string qemu = ShellGolden("int13_qemu.txt");
    const std::string ours = run.Output("INT13.TXT");
    EXPECT_NE(qemu.find("08h A: AX=0000 BX=0004 CX=4F12 DX=0101 CF=0"), std::string::npos);
    EXPECT_NE(ours.find("08h 00h AX=0000 BX=0004 CX=4F12 DX=0101 CF=0"), std::string::npos);
    EXPECT_NE(qemu.find("08h 80h AX=0000 BX=0000 CX=263F DX=0F01 CF=0"), std::string::npos);
    EXPECT_NE(ours.find("08h 80h AX=0000 BX=0000 CX=273F DX=0F01 CF=0"), std::string::npos);
}

// Every refusal prints its text and leaves the drives as they were.
TEST(Imgmount, RefusalsChangeNothing)
{
    ImageRun run;
    const std::string fd = Make("mkfs.fat -C $I 1440 >/dev/null", run.Image("fd.img"));
    const std::string odd = Make("truncate -s 20000000 $I && printf '\\x55\\xaa' | dd of=$I bs=1 "
                                 "seek=510 conv=notrunc status=none",
        run.Image("odd.img"));
    const std::string junk = Make("head -c 3000000 /dev/zero > $I", run.Image("junk.img"));
    const std::string fd2 = Make("cp " + fd + " $I", run.Image("fd2.img"));
    const std::vector<std::string> lines = {
        "imgmount",
        "imgmount 4 " + fd + " -fs none",
        "imgmount c " + run.Image(""),
        "imgmount c " + run.Image("missing.img"),
        "imgmount c " + odd,
        "imgmount c " + odd + " -size 512,63,16",
        "imgmount c " + odd + " -size 1024,63,16,40",
        "imgmount 2 " + odd + " -fs none",
        "imgmount c " + junk + " -size 512,63,16,40",
        "imgmount c " + fd + " -t tape",
        "imgmount c " + fd + " -fs ntfs",
        "imgmount a " + fd + " " + fd2 + " -t floppy",
        "imgmount a " + fd + " -t floppy",
        "imgmount c e:\\nothere.img",
    };
    // At most eleven -c lines a run: the refusals in two runs.
    for (size_t first = 0; first < lines.size(); first += 9) {
        std::vector<std::string> commands = {"mount e " + run.Dir()};
        for (size_t i = first; i < lines.size() && i < first + 9; ++i)
            commands.push_back(lines[i] + " >> E:\\OUT.TXT");
        commands.push_back("mount >> E:\\OUT.TXT");
        run.Run(commands);
    }
    EXPECT_EQ(run.Output("OUT.TXT"), ShellGolden("imgmount_refusals.txt"));
    run.Run({"mount e " + run.Dir(), "config -securemode",
        "imgmount a " + fd + " -t floppy > E:\\SECURE.TXT", "mount >> E:\\SECURE.TXT"});
    EXPECT_EQ(run.Output("SECURE.TXT"), ShellGolden("imgmount_secure.txt"));
}
