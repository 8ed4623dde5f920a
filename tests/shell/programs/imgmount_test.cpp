// IMGMOUNT in the real program, headless, as a user runs it: images made by
// mkfs.fat, sfdisk and mtools in a temporary folder, mounted with -c lines,
// changed by DOS programs (tests/guest/dos), checked afterwards by fsck.fat
// and mtools; raw images as BIOS disks read through int 13h and compared
// with dd's slices of the same images; and every refusal, which changes
// nothing.
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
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

namespace {

uint32_t Le(const std::string& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// A FAT32 volume's free clusters: its FSInfo count, and the zero entries of
// its first FAT counted here.
struct FreeCounts {
    uint32_t fsinfo = 0;
    uint32_t counted = 0;
};
FreeCounts Fat32FreeCounts(const std::string& image)
{
    const std::string bytes = ReadWholeFile(image);
    const uint32_t reserved = Le(bytes, 0x0E, 2);
    const uint32_t fats = uint8_t(bytes[0x10]);
    const uint32_t fat_size = Le(bytes, 0x24, 4);
    const uint32_t clusters
        = (Le(bytes, 0x20, 4) - reserved - fats * fat_size) / uint8_t(bytes[0x0D]);
    FreeCounts counts;
    counts.fsinfo = Le(bytes, size_t(Le(bytes, 0x30, 2)) * 512 + 0x1E8, 4);
    for (uint32_t cluster = 2; cluster < clusters + 2; ++cluster)
        counts.counted += (Le(bytes, size_t(reserved) * 512 + cluster * 4, 4) & 0x0FFFFFFF) == 0;
    return counts;
}

std::string Today()
{
    const time_t now = time(nullptr);
    tm utc {};
    gmtime_r(&now, &utc);
    char text[16];
    strftime(text, sizeof(text), "%Y-%m-%d", &utc);
    return text;
}

} // namespace

// One image, written two ways in one run: a DOS program puts a directory
// entry into the root through int 13h (as a disk editor does) after
// IMGMOUNT has read that sector, DIR lists it, and DOS then creates files
// next to it; one is written at offset 70000 after 1000 bytes, through a
// seek past its end. mtools sees both entries, the gap as zeros, today's
// date on the new files, fsck.fat a clean volume, and on FAT32 an FSInfo free
// count that is the true one.
TEST(Imgmount, Int13AndDosWritesMeetOnEveryFatType)
{
    struct Volume {
        const char* recipe;
        const char* mount;
        const char* bios_drive;
        char letter;
    };
    const Volume volumes[] = {
        {"mkfs.fat -C $I 1440 >/dev/null", " -t floppy", "0", 'A'},
        {"mkfs.fat -F 16 -C $I 32768 >/dev/null", "", "8", 'C'},
        {"mkfs.fat -F 32 -C $I 102400 >/dev/null", "", "8", 'C'},
    };
    for (const Volume& volume : volumes) {
        SCOPED_TRACE(volume.recipe);
        ImageRun run;
        const std::string image = Make(volume.recipe, run.Image("disk.img"));
        run.Put("IMGWRITE.COM", DosMachine::ReadProgramText("imgwrite"));
        const std::string letter(1, volume.letter);
        run.Run({"imgmount " + letter + " " + image + volume.mount, "mount e " + run.Dir(),
            "e:", "IMGWRITE " + std::string(volume.bios_drive) + " > RAW.TXT",
            "dir " + letter + ":\\ > DIR.TXT", "IMGWRITE " + letter + " > DOS.TXT"});
        EXPECT_EQ(run.Output("RAW.TXT"), "int 13h write AH=00\r\n");
        EXPECT_NE(run.Output("DIR.TXT").find("RAW      TXT                  0 01-01-2000"),
            std::string::npos)
            << run.Output("DIR.TXT");
        EXPECT_EQ(run.Output("DOS.TXT"),
            "wrote 03E8 seek 00011170 wrote 0001 size 00011171\r\ncreated\r\n");
        ExpectConsistent(run, image, 0);
        EXPECT_EQ(Shell("mdir -/ -b -i " + image + " ::"), "::/RAW.TXT\n::/SEEK.DAT\n::/NEW.TXT\n");
        EXPECT_EQ(Shell("mtype -i " + image + " ::SEEK.DAT"),
            std::string(1000, 'A') + std::string(69000, '\0') + "Z");
        EXPECT_EQ(Shell("mtype -i " + image + " ::NEW.TXT"), "new");
        const std::string listing = Shell("mdir -i " + image + " ::");
        for (const char* name : {"SEEK     DAT     70001 ", "NEW      TXT         3 "}) {
            const size_t at = listing.find(name);
            ASSERT_NE(at, std::string::npos) << listing;
            EXPECT_EQ(listing.substr(at + std::strlen(name), 10), Today()) << listing;
        }
        if (std::string(volume.recipe).find("-F 32") != std::string::npos) {
            const FreeCounts counts = Fat32FreeCounts(image);
            EXPECT_EQ(counts.fsinfo, counts.counted);
        }
    }
}

namespace {

// FAT12 entry n of both FATs of a 1.44 MB floppy (9 sectors each from
// sector 1): n + n/2, the low or high 12 bits of the word there.
void PatchFat12(const std::string& image, uint32_t n, uint16_t value)
{
    std::string bytes = ReadWholeFile(image);
    FILE* file = std::fopen(image.c_str(), "rb+");
    ASSERT_NE(file, nullptr);
    for (uint32_t fat = 0; fat < 2; ++fat) {
        const size_t at = (1 + fat * 9) * 512 + n + n / 2;
        uint16_t word = uint16_t(Le(bytes, at, 2));
        word = n & 1 ? uint16_t((word & 0x000F) | (value << 4))
                     : uint16_t((word & 0xF000) | (value & 0x0FFF));
        const uint8_t put[2] = {uint8_t(word), uint8_t(word >> 8)};
        fseek(file, long(at), SEEK_SET);
        std::fwrite(put, 1, 2, file);
    }
    std::fclose(file);
}

} // namespace

// A file's chain damaged as fsck.fat finds chains damaged: its last link
// made free, bad, past the end or reserved, or pointing back to its first
// cluster. COPY writes a new file, which may be given the cluster the damaged
// chain runs into; DEL of the damaged file then frees its own clusters only:
// the new file stays whole, and the volume is clean where the damage left
// nothing behind.
TEST(Imgmount, DeletingADamagedChainKeepsOtherFilesWhole)
{
    struct Damage {
        uint32_t cluster; // DAMAGED.DAT holds clusters 2, 3 and 4
        uint16_t value;
        bool clean_after; // false: a cluster of the old chain is left over
        const char* why;
    };
    const Damage damages[] = {
        {4, 0x000, true, "the last cluster free: the chain runs into a free cluster"},
        {4, 0xFF7, true, "into a cluster marked bad"},
        {3, 0xF00, false, "a link past the last cluster"},
        {3, 0xFF0, false, "a reserved value"},
        {4, 0x002, true, "the last cluster links back to the first"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.why);
        ImageRun run;
        const std::string image = Make("mkfs.fat -C $I 1440 >/dev/null", run.Image("fd.img"));
        std::string old_text(1536, 'd');
        std::string new_text;
        for (int i = 0; i < 700; ++i)
            new_text += char('a' + i % 26);
        run.Put("DAMAGED.DAT", old_text);
        run.Put("NEW.TXT", new_text);
        Shell("mcopy -i " + image + " " + run.Dir() + "/DAMAGED.DAT ::");
        PatchFat12(image, damage.cluster, damage.value);
        run.Run({"imgmount a " + image + " -t floppy", "mount e " + run.Dir(),
            "copy e:\\new.txt a:\\ > e:\\COPY.TXT", "del a:\\damaged.dat"});
        EXPECT_EQ(Shell("mdir -/ -b -i " + image + " ::"), "::/NEW.TXT\n");
        EXPECT_EQ(Shell("mtype -i " + image + " ::NEW.TXT"), new_text);
        const CommandRun check = RunCommand("fsck.fat -n " + image + " 2>&1");
        EXPECT_EQ(check.out.find("NEW.TXT"), std::string::npos) << check.out;
        if (damage.clean_after) {
            EXPECT_EQ(check.status, 0) << check.out;
        }
    }
}

namespace {

// The size in the entry named `packed` (11 bytes, blank-padded) in the first
// root-directory sector of a FAT32 volume made by mkfs.fat (root cluster 2);
// 0 while there is none.
uint32_t Fat32RootEntrySize(const std::string& image, const char packed[11])
{
    const int fd = open(image.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    // Read with pread, not whole: the test asks while the image is written.
    const auto sector = [&](uint64_t number) {
        std::string bytes(512, '\0');
        if (pread(fd, bytes.data(), 512, off_t(number * 512)) != 512)
            bytes.assign(512, '\0');
        return bytes;
    };
    const std::string boot = sector(0);
    const std::string root
        = sector(Le(boot, 0x0E, 2) + uint64_t(uint8_t(boot[0x10])) * Le(boot, 0x24, 4));
    close(fd);
    uint32_t size = 0;
    for (size_t entry = 0; entry < 512; entry += 32) {
        if (root.compare(entry, 11, packed, 11) == 0)
            size = Le(root, entry + 0x1C, 4);
    }
    return size;
}

} // namespace

// SIGTERM while a DOS program writes a large file onto a FAT32 image: the
// program ends in order, the bytes DOS acknowledged are on the image (the
// entry's size, a prefix of the source), and fsck.fat finds the volume clean.
TEST(Imgmount, SigtermDuringAWriteLeavesAnAcknowledgedPrefix)
{
    ImageRun run;
    const std::string image = Make("mkfs.fat -F 32 -C $I 102400 >/dev/null", run.Image("hd32.img"));
    std::string source(40 << 20, ' ');
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = char('A' + (i / 512 * 7 + i) % 26);
    run.Put("BIG.BIN", source);
    run.Put("CAT.COM", DosMachine::ReadProgramText("cat"));
    ChildOptions child;
    child.argv = {QUARVO_BINARY_DIR "/quarvo", "-noconsole", "-c", "imgmount c " + image, "-c",
        "mount e " + run.Dir(), "-c", "e:", "-c", "CAT BIG.BIN > C:\\BIG.BIN", "-exit"};
    child.env = {"HOME=" + run.Home().Path(), "XDG_CONFIG_HOME", "SDL_VIDEODRIVER=dummy",
        "SDL_AUDIODRIVER=dummy", "TZ=UTC"};
    child.folder = run.Home().Path();
    child.deadline_seconds = 120;
    // Halfway is anywhere past the first megabyte.
    child.signal_if = [&] { return Fat32RootEntrySize(image, "BIG     BIN") >= (1u << 20); };
    const ChildResult result = RunChild(child);
    ASSERT_TRUE(result.signal_sent) << result.out;
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.status, 0) << result.out;
    ExpectConsistent(run, image, 0);
    const std::string copied = Shell("mtype -i " + image + " ::BIG.BIN");
    EXPECT_GE(copied.size(), 1u << 20);
    EXPECT_LT(copied.size(), source.size()) << "cut short by the signal";
    EXPECT_EQ(copied.size(), Fat32RootEntrySize(image, "BIG     BIN"));
    EXPECT_TRUE(copied == source.substr(0, copied.size())) << "a prefix of the source";
    const FreeCounts counts = Fat32FreeCounts(image);
    EXPECT_EQ(counts.fsinfo, counts.counted);
}
