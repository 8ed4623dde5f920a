// FAT image drives: images made by mkfs.fat and mtools, mounted as DOS
// drives, read and changed by DOS programs through int 21h, and checked
// afterwards by fsck.fat and mtools as a second opinion: what the guest
// writes stays a valid FAT file system that other tools read alike.
#include "dos/drives/fat_drive.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios/disk_bios.h"
#include "dos/dos.h"
#include "dos/dta.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;
using dos_machine::ExpectCalls;
using dos_machine::Int21Calls;

namespace {

constexpr int ANY = -1;

// Runs a shell command that must succeed; its output.
std::string Shell(const std::string& command)
{
    const CommandRun run = RunCommand(command + " 2>&1");
    EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
    return run.out;
}

// The three kinds of volume a user mounts: a 1.44 MB floppy (FAT12), a
// 40-cylinder hard disk with a FAT16 partition at sector 63, and an
// unpartitioned FAT32 volume as mkfs.fat makes it.
struct Volume {
    const char* name;
    uint8_t drive; // 0 = A:
    const char* make;
    uint32_t partition; // first sector of the volume
    uint32_t cylinders; // for the hard-disk geometry (16 heads, 63 sectors)
    FatType type;
};
const Volume VOLUMES[] = {
    {"fd.img", 0, "mkfs.fat -C $I 1440", 0, 0, FatType::Fat12},
    {"hd.img", 2,
        "truncate -s 20643840 $I && echo 'start=63, type=6' | sfdisk -q $I && "
        "mkfs.fat -F 16 --offset 63 $I 20128",
        63, 40, FatType::Fat16},
    {"hd32.img", 3, "mkfs.fat -F 32 -C $I 102400", 0, 203, FatType::Fat32},
};

std::string Substitute(std::string text, const std::string& image)
{
    for (size_t at = text.find("$I"); at != std::string::npos; at = text.find("$I"))
        text.replace(at, 2, image);
    return text;
}

// The image as mtools names it (with the partition's byte offset).
std::string Mtools(const std::string& path, const Volume& volume)
{
    return path + "@@" + std::to_string(uint64_t(volume.partition) * 512);
}

// fsck.fat reads a bare volume: the partition is cut out first.
void ExpectConsistent(const TempFolder& folder, const std::string& path, const Volume& volume)
{
    std::string volume_path = path;
    if (volume.partition) {
        volume_path = folder.File("volume.img");
        Shell("dd if=" + path + " of=" + volume_path
            + " bs=512 skip=" + std::to_string(volume.partition) + " status=none");
    }
    const CommandRun check = RunCommand("fsck.fat -n " + volume_path + " 2>&1");
    EXPECT_EQ(check.status, 0) << volume.name << "\n" << check.out;
}

fatDrive* Mount(const std::string& path, const Volume& volume)
{
    auto* drive = new fatDrive(path.c_str(), 512, 63, 16, volume.cylinders);
    EXPECT_TRUE(drive->mounted) << path;
    dos_drive_slots[volume.drive] = drive;
    return drive;
}

// A program for int 21h calls with its DTA set.
class Program : public Int21Calls {
public:
    explicit Program(DosMachine& machine)
        : Int21Calls(machine)
    {
        m_dta = Reserve(0x40);
        Int21Calls::Run({{0x1A00, 0, 0, m_dta}});
    }

    // One search from its first match to its end: "NAME attributes size" per
    // match, then "error N".
    std::vector<std::string> Search(uint16_t mask, const std::string& pattern)
    {
        std::vector<std::string> found;
        uint16_t ax = 0x4E00;
        const uint16_t text = Place(pattern);
        while (found.size() < 200) {
            const auto results = Int21Calls::Run({{ax, 0, mask, text}});
            if (results.size() != 1 || results[0].Carry()) {
                found.push_back("error "
                    + (results.empty() ? std::string("?") : std::to_string(results[0].ax)));
                break;
            }
            const DtaResult entry = GuestDta(DOS_Linear(Psp(), m_dta)).ReadResult();
            found.push_back(std::string(entry.name) + " " + std::to_string(entry.attributes) + " "
                + std::to_string(entry.size));
            ax = 0x4F00;
        }
        return found;
    }

private:
    uint16_t m_dta = 0;
};

class FatDrive : public testing::Test {
protected:
    ~FatDrive() override
    {
        for (DOS_Drive*& drive : dos_drive_slots) {
            if (dynamic_cast<fatDrive*>(drive)) {
                delete drive;
                drive = nullptr;
            }
        }
        for (auto& slot : biosdisk_slots)
            slot.reset();
    }

    std::string MakeImage(const Volume& volume)
    {
        const std::string path = m_folder.File(volume.name);
        Shell(Substitute(volume.make, path) + " >/dev/null");
        return path;
    }

    DosMachine m_machine;
    TempFolder m_folder;
};

std::string Pattern(size_t length, char seed)
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = char('A' + (i * 7 + size_t(seed)) % 26);
    return text;
}

} // namespace

TEST_F(FatDrive, FilesAndDirectoriesThroughInt21OnEveryFatType)
{
    for (const Volume& volume : VOLUMES) {
        SCOPED_TRACE(volume.name);
        const std::string path = MakeImage(volume);
        const fatDrive* drive = Mount(path, volume);
        EXPECT_EQ(drive->Type(), volume.type);
        EXPECT_EQ(drive->PartitionOffset(), volume.partition);
        Program program(m_machine);
        const std::string letter(1, char('A' + volume.drive));
        const auto name = [&](const char* p) { return program.Place(letter + ":\\" + p); };
        const auto Text = [&](const std::string& text) { return program.Place(text); };
        const std::string first = Pattern(3000, 1);  // over several sectors and clusters
        const std::string more = Pattern(5000, 2);   // appended after it
        const std::string longer = Pattern(9000, 3); // replaced by a short text
        const uint16_t fresh = name("NEW.TXT");
        const uint16_t moved = name("SUB\\MOVED.TXT");
        const uint16_t sub = name("SUB");
        const uint16_t trunc = name("TRUNC.TXT");
        const uint16_t through = name("SUB\\MOVED.TXT\\X");
        const uint16_t gone = name("SUB\\GONE.TXT");
        const uint16_t empty = name("EMPTY");
        const uint16_t first_text = Text(first);
        const uint16_t more_text = Text(more);
        const uint16_t longer_text = Text(longer);
        const uint16_t short_text = Text("short");
        const uint16_t buffer = program.Reserve(3100);
        const uint16_t tail = program.Reserve(16);
        ExpectCalls(program,
            {
                {{0x3C00, 0, 0, fresh}, false, 0, ANY, "created"},
                {{0x4000, 0, 3000, first_text}, false, 3000, ANY, "written"},
                {{0x4200, 0, 0, 0}, false, 0, ANY, "back to the start"},
                {{0x3F00, 0, 3100, buffer}, false, 3000, ANY, "read whole"},
                {{0x4200, 0, 0xFFFF, 0xFFFF}, false, 0, ANY, "-1 from the start is the start"},
                {{0x4202, 0, 0, 100}, false, 3100, ANY, "past the end is a place to write"},
                {{0x3F00, 0, 16, tail}, false, 0, ANY, "with nothing to read"},
                {{0x4202, 0, 0, 0}, false, 3000, ANY, "the seek left the size"},
                {{0x4000, 0, 5000, more_text}, false, 5000, ANY, "appended"},
                {{0x4200, 0, 0, 7990}, false, 7990, ANY, "into the middle of a sector"},
                {{0x3F00, 0, 16, tail}, false, 10, ANY, "the last ten bytes"},
                {{0x3E00, 0}, false, ANY, ANY, ""},
                {{0x3C00, 0, 0, trunc}, false, 0, ANY, ""},
                {{0x4000, 0, 9000, longer_text}, false, 9000, ANY, ""},
                {{0x3E00, 0}, false, ANY, ANY, ""},
                {{0x3C00, 0, 0, trunc}, false, 0, ANY, "created over: emptied"},
                {{0x4202, 0, 0, 0}, false, 0, ANY, "nothing left"},
                {{0x4000, 0, 5, short_text}, false, 5, ANY, ""},
                {{0x3E00, 0}, false, ANY, ANY, ""},
                {{0x3900, 0, 0, sub}, false, ANY, ANY, "a directory"},
                {{0x3900, 0, 0, sub}, true, 5, ANY, "which is there now"},
                {{0x5600, 0, 0, fresh, 0, moved}, false, ANY, ANY, "moved into it"},
                {{0x4300, 0, 0, moved}, false, ANY, 0x00, ""},
                {{0x3D02, 0, 0, moved}, false, 0, ANY, ""},
                {{0x4200, 0, 0, 4000}, false, 4000, ANY, ""},
                {{0x4000, 0, 0, moved}, false, 0, ANY, "no bytes: the file ends here"},
                {{0x4202, 0, 0, 0}, false, 4000, ANY, ""},
                {{0x3E00, 0}, false, ANY, ANY, ""},
                {{0x4300, 0, 0, sub}, false, ANY, 0x10, "a directory"},
                {{0x4300, 0, 0, fresh}, true, 2, ANY, "no longer at its old place"},
                {{0x3D00, 0, 0, through}, true, 3, ANY, "a path through a file"},
                {{0x3A00, 0, 0, sub}, true, 5, ANY, "a directory with a file stays"},
                {{0x3C00, 0, 0, gone}, false, 0, ANY, ""},
                {{0x3E00, 0}, false, ANY, ANY, ""},
                {{0x4100, 0, 0, gone}, false, ANY, ANY, "removed"},
                {{0x4100, 0, 0, gone}, true, 2, ANY, "not there any more"},
                {{0x3900, 0, 0, empty}, false, ANY, ANY, ""},
                {{0x3A00, 0, 0, empty}, false, ANY, ANY, "an empty one goes"},
            });
        EXPECT_EQ(program.TextAt(buffer).substr(0, 3000), first);
        EXPECT_EQ(program.TextAt(tail), more.substr(4990));
        EXPECT_EQ(program.Search(0x16, letter + ":\\*.*"),
            (std::vector<std::string> {"TRUNC.TXT 0 5", "SUB 16 0", "error 18"}));
        EXPECT_EQ(program.Search(0x16, letter + ":\\SUB\\*.*"),
            (std::vector<std::string> {". 16 0", ".. 16 0", "MOVED.TXT 0 4000", "error 18"}));
        delete dos_drive_slots[volume.drive];
        dos_drive_slots[volume.drive] = nullptr;

        ExpectConsistent(m_folder, path, volume);
        const std::string image = Mtools(path, volume);
        EXPECT_EQ(Shell("mtype -i " + image + " ::SUB/MOVED.TXT"), (first + more).substr(0, 4000));
        EXPECT_EQ(Shell("mtype -i " + image + " ::TRUNC.TXT"), "short");
        EXPECT_EQ(
            Shell("mdir -/ -b -i " + image + " ::"), "::/TRUNC.TXT\n::/SUB/\n::/SUB/MOVED.TXT\n");
    }
}

// Names mtools gives a long name are seen by their short name only; the
// label search finds the label (never a long-name part) and the drive takes
// it; removing or renaming an entry takes its long name along, so no
// orphaned parts remain; an opened file has its last-write date and time.
TEST_F(FatDrive, LongNamesLabelsAndDates)
{
    const Volume& floppy = VOLUMES[0];
    const std::string path = MakeImage(floppy);
    const std::string host = m_folder.Write("Long File Name.txt", "long");
    m_folder.Write("Another Long One.txt", "another");
    Shell("touch -d '2001-02-03 04:05:06' '" + host + "'");
    Shell("cd " + m_folder.Path() + " && mcopy -m -i " + path
        + " 'Long File Name.txt' 'Another Long One.txt' ::");
    Shell("mlabel -i " + path + " ::MYDISK");
    fatDrive* drive = Mount(path, floppy);
    Program program(m_machine);
    EXPECT_EQ(program.Search(0x16, "A:\\*.*"),
        (std::vector<std::string> {"LONGFI~1.TXT 32 4", "ANOTHE~1.TXT 32 7", "error 18"}));
    EXPECT_EQ(
        program.Search(0x08, "A:\\*.*"), (std::vector<std::string> {"MYDISK 8 0", "error 18"}))
        << "the label, not the long-name parts in front of it";
    EXPECT_STREQ(drive->VolumeLabel(), "MYDISK");
    const uint16_t long_name = program.Place("A:\\LONGFI~1.TXT");
    const uint16_t another = program.Place("A:\\ANOTHE~1.TXT");
    const uint16_t renamed = program.Place("A:\\SHORT.TXT");
    const auto results = ExpectCalls(program,
        {
            {{0x3D00, 0, 0, long_name}, false, 0, ANY, ""},
            {{0x5700, 0}, false, ANY, 0x20A3, "04:05:06 of the host file"},
            {{0x3E00, 0}, false, ANY, ANY, ""},
            {{0x4100, 0, 0, long_name}, false, ANY, ANY, "removed"},
            {{0x5600, 0, 0, another, 0, renamed}, false, ANY, ANY, "renamed"},
        });
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[1].dx, 0x2A43) << "2001-02-03";
    delete drive;
    dos_drive_slots[0] = nullptr;
    ExpectConsistent(m_folder, path, floppy);
    EXPECT_EQ(Shell("mdir -/ -b -i " + path + " ::"), "::/SHORT.TXT\n")
        << "no long name is left for either";
    EXPECT_EQ(Shell("mtype -i " + path + " ::SHORT.TXT"), "another");
}

// A full disk: a write stops at the last byte that fits and records what it
// stored; creating over a file gives its clusters back; a subdirectory grows
// cluster by cluster (each new one zeroed, so its entries end there) until
// no cluster is left.
TEST_F(FatDrive, DiskFullDirectoryGrowthAndFreeSpace)
{
    // 160 KB: 313 clusters of 512 bytes.
    const Volume floppy = {"small.img", 0, "mformat -C -f 160 -i $I ::", 0, 0, FatType::Fat12};
    const std::string path = MakeImage(floppy);
    fatDrive* drive = Mount(path, floppy);
    uint16_t bytes = 0, total = 0, free_before = 0, free_now = 0;
    uint8_t per_cluster = 0;
    ASSERT_TRUE(drive->QuerySpace(bytes, per_cluster, total, free_before));
    EXPECT_EQ(bytes, 512);
    EXPECT_EQ(per_cluster, 1);
    EXPECT_EQ(total, drive->ClusterCount());
    EXPECT_EQ(free_before, total);

    Program program(m_machine);
    const uint16_t big = program.Place("A:\\BIG.DAT");
    const uint16_t dir = program.Place("A:\\DIR");
    const std::string chunk = Pattern(30000, 4);
    const uint16_t data = program.Place(chunk);
    std::vector<dos_machine::Int21Call> writes = {{0x3C00, 0, 0, big}};
    for (int i = 0; i < 6; ++i)
        writes.push_back({0x4000, 0, 30000, data});
    writes.push_back({0x3E00, 0});
    const auto results = program.Run(writes);
    ASSERT_EQ(results.size(), 8u);
    const uint32_t fits = uint32_t(free_before) * 512;
    EXPECT_EQ(results[5].ax, 30000);
    EXPECT_EQ(results[6].ax, fits - 5 * 30000) << "the sixth write fills the disk";
    EXPECT_FALSE(results[6].Carry());
    const auto more = program.Run({{0x3D02, 0, 0, big}, {0x4202, 0, 0, 0}, {0x4000, 0, 100, data},
        {0x4202, 0, 0, 0}, {0x3E00, 0}});
    ASSERT_EQ(more.size(), 5u);
    EXPECT_EQ(more[1].ax, fits - 0x10000 * more[1].dx) << "the size recorded in the entry";
    EXPECT_EQ(more[1].dx, fits >> 16);
    EXPECT_EQ(more[2].ax, 0) << "nothing more fits";
    EXPECT_EQ(more[3].ax, more[1].ax);
    ASSERT_TRUE(drive->QuerySpace(bytes, per_cluster, total, free_now));
    EXPECT_EQ(free_now, 0);
    ExpectCalls(program,
        {
            {{0x3900, 0, 0, dir}, true, ANY, ANY, "no cluster for a directory"},
            {{0x3C00, 0, 0, big}, false, 0, ANY, "created over"},
            {{0x3E00, 0}, false, ANY, ANY, ""},
        });
    ASSERT_TRUE(drive->QuerySpace(bytes, per_cluster, total, free_now));
    EXPECT_EQ(free_now, free_before) << "its chain was given back";

    // 40 files of 1 KB in a subdirectory: 42 entries take 3 clusters.
    ExpectCalls(program, {{{0x3900, 0, 0, dir}, false, ANY, ANY, ""}});
    const uint16_t kilobyte = program.Place(Pattern(1024, 5));
    std::vector<dos_machine::Int21Call> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back({0x3C00, 0, 0, program.Place("A:\\DIR\\F" + std::to_string(i) + ".DAT")});
        files.push_back({0x4000, 0, 1024, kilobyte});
        files.push_back({0x3E00, 0});
    }
    for (const auto& result : program.Run(files))
        EXPECT_FALSE(result.Carry());
    EXPECT_EQ(program.Search(0x16, "A:\\DIR\\F3*.DAT").size(), 12u)
        << "F3 and F30-F39, then the end";
    ASSERT_TRUE(drive->QuerySpace(bytes, per_cluster, total, free_now));
    EXPECT_EQ(free_now, free_before - 1 - 3 - 40 * 2 + 1)
        << "the directory's first cluster, two more for entries, two per file";
    delete drive;
    dos_drive_slots[0] = nullptr;
    ExpectConsistent(m_folder, path, floppy);
    EXPECT_EQ(Shell("mtype -i " + path + " ::DIR/F39.DAT"), Pattern(1024, 5));
}

namespace {

void Patch(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb+");
    ASSERT_NE(file, nullptr);
    fseeko(file, off_t(offset), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// FAT12 entry n of the first FAT of a 1.44 MB floppy (the FAT starts at
// sector 1): n + n/2, the low or high 12 bits of the word there.
void PatchFat12(const std::string& path, uint32_t n, uint16_t value)
{
    const uint64_t at = 512 + n + n / 2;
    std::string image = ReadWholeFile(path);
    uint16_t word = uint16_t(uint8_t(image[at]) | (uint8_t(image[at + 1]) << 8));
    word = n & 1 ? uint16_t((word & 0x000F) | (value << 4)) : uint16_t((word & 0xF000) | value);
    Patch(path, at, {uint8_t(word), uint8_t(word >> 8)});
}

} // namespace

// Boot sectors that do not describe a volume inside the image are refused
// before any of their numbers divides or sizes anything.
TEST_F(FatDrive, RefusesBootSectorsThatDescribeNoVolume)
{
    struct Row {
        uint32_t offset;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    const Row rows[] = {
        {0x0B, {0x00, 0x00}, "sector size 0"},
        {0x0B, {0x00, 0x10}, "sector size 4096"},
        {0x0D, {0x00}, "no sectors per cluster"},
        {0x0D, {0x03}, "3 sectors per cluster"},
        {0x10, {0x00}, "no FAT copies"},
        {0x16, {0x00, 0x00}, "FAT size 0 (and no FAT32 size either)"},
        {0x13, {0x00, 0xF0}, "61440 sectors on a 2880-sector image"},
        {0x0E, {0x00, 0x0C}, "reserved sectors past the end"},
        {0x16, {0xFF, 0x05}, "FATs past the end"},
        {0x11, {0xFF, 0xFF}, "a root directory past the end"},
        {0x16, {0x01, 0x00}, "a FAT too small for its clusters"},
    };
    const Volume& floppy = VOLUMES[0];
    const std::string good = MakeImage(floppy);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string path = m_folder.File("bad.img");
        Shell("cp " + good + " " + path);
        Patch(path, row.offset, row.bytes);
        fatDrive drive(path.c_str(), 512, 0, 0, 0);
        EXPECT_FALSE(drive.mounted);
    }
    const std::string missing = m_folder.File("missing.img");
    EXPECT_FALSE(fatDrive(missing.c_str(), 512, 0, 0, 0).mounted);
    EXPECT_FALSE(fatDrive(m_folder.Path().c_str(), 512, 0, 0, 0).mounted) << "a folder";
}

// Damaged chains end: a file whose chain loops reads and writes no further
// than the volume holds clusters, and a directory whose cluster lies outside
// the volume is empty.
TEST_F(FatDrive, DamagedChainsEnd)
{
    const Volume& floppy = VOLUMES[0];
    const std::string path = MakeImage(floppy);
    m_folder.Write("LOOP.DAT", Pattern(1536, 6)); // three clusters
    Shell("mmd -i " + path + " ::SUB ::FAR");
    Shell("mcopy -i " + path + " " + m_folder.File("LOOP.DAT") + " ::");
    const uint32_t root = (1 + 9 * 2) * 512;
    const std::string image = ReadWholeFile(path);
    const uint32_t first
        = uint8_t(image[root + 64 + 0x1A]) | (uint8_t(image[root + 64 + 0x1B]) << 8);
    PatchFat12(path, first + 2, uint16_t(first)); // the last cluster links back to the first
    // FAR's entry (the second in the root) points beyond the 2847 clusters.
    Patch(path, root + 32 + 0x1A, {0x00, 0x30});
    // LOOP.DAT claims a megabyte.
    Patch(path, root + 64 + 0x1C, {0x00, 0x00, 0x10, 0x00});
    Mount(path, floppy);
    Program program(m_machine);
    const uint16_t loop = program.Place("A:\\LOOP.DAT");
    const uint16_t buffer = program.Reserve(0x4000);
    std::vector<dos_machine::Int21Call> reads = {{0x3D02, 0, 0, loop}, {0x3F00, 0, 1536, buffer}};
    const auto opened = program.Run(reads);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].ax, 1536);
    EXPECT_EQ(program.TextAt(buffer).substr(0, 1536), Pattern(1536, 6));
    reads.clear();
    for (int i = 0; i < 80; ++i)
        reads.push_back({0x3F00, 0, 0x4000, buffer});
    uint32_t total = 1536;
    for (const auto& result : program.Run(reads))
        total += result.ax;
    EXPECT_LE(total, 2847u * 512) << "no more than the volume holds";
    const uint16_t data = program.Place(Pattern(0x2000, 7));
    std::vector<dos_machine::Int21Call> writes = {{0x4200, 0, 0, 0}};
    for (int i = 0; i < 4; ++i)
        writes.push_back({0x4000, 0, 0x2000, data});
    writes.push_back({0x3E00, 0});
    for (const auto& result : program.Run(writes))
        EXPECT_FALSE(result.Carry());
    EXPECT_EQ(program.Search(0x16, "A:\\FAR\\*.*"), (std::vector<std::string> {"error 3"}))
        << "a directory outside the volume cannot be entered";
    ExpectCalls(program,
        {
            {{0x4100, 0, 0, loop}, false, ANY, ANY, "removing frees the loop and ends"},
        });
}

namespace {

// A volume of exactly `clusters` one-sector clusters with two FATs: a FAT16
// layout (512 root entries) or a FAT32 one (no fixed root, root cluster 2).
std::string ExactVolume(const TempFolder& folder, uint32_t clusters, bool fat32)
{
    const uint32_t reserved = fat32 ? 32 : 1;
    const uint32_t root_sectors = fat32 ? 0 : 32;
    const uint32_t entry_bytes = fat32 ? 4 : 2;
    const uint32_t fat_sectors = ((clusters + 2) * entry_bytes + 511) / 512;
    const uint32_t total = reserved + 2 * fat_sectors + root_sectors + clusters;
    std::vector<uint8_t> boot(512, 0);
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    const auto put = [&](uint32_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            boot[at + i] = uint8_t(value >> (8 * i));
    };
    put(0x0B, 512, 2);
    boot[0x0D] = 1;
    put(0x0E, reserved, 2);
    boot[0x10] = 2;
    put(0x11, fat32 ? 0 : 512, 2);
    boot[0x15] = 0xF8;
    put(0x16, fat32 ? 0 : fat_sectors, 2);
    put(0x18, 63, 2);
    put(0x1A, 16, 2);
    put(0x20, total, 4);
    if (fat32) {
        put(0x24, fat_sectors, 4);
        put(0x2C, 2, 4);
    }
    boot[0x1FE] = 0x55;
    boot[0x1FF] = 0xAA;
    const std::string path = folder.File("exact.img");
    Shell(
        "rm -f " + path + " && truncate -s " + std::to_string(uint64_t(total) * 512) + " " + path);
    Patch(path, 0, boot);
    return path;
}

} // namespace

// The type follows the cluster count alone, at the FAT specification's
// limits: below 4085 FAT12, up to 65524 FAT16.
TEST_F(FatDrive, TypeFollowsTheClusterCount)
{
    struct Row {
        uint32_t clusters;
        bool fat32_layout;
        FatType type;
    };
    const Row rows[] = {
        {4084, false, FatType::Fat12},
        {4085, false, FatType::Fat16},
        {65524, false, FatType::Fat16},
        {65525, true, FatType::Fat32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.clusters);
        const std::string path = ExactVolume(m_folder, row.clusters, row.fat32_layout);
        const uint64_t sectors = ReadWholeFile(path).size() / 512;
        fatDrive drive(path.c_str(), 512, 63, 16, uint32_t(sectors / 1008 + 1));
        ASSERT_TRUE(drive.mounted);
        EXPECT_EQ(drive.ClusterCount(), row.clusters);
        EXPECT_EQ(drive.Type(), row.type);
    }
    EXPECT_FALSE(fatDrive(ExactVolume(m_folder, 65525, false).c_str(), 512, 63, 16, 70).mounted)
        << "a FAT16 layout cannot address a FAT32 count";
}

// The first PC-DOS diskettes carry no BPB: a 160 KB image whose boot sector
// is blank is read by the media byte its FAT starts with.
TEST_F(FatDrive, EarlyFloppyWithoutBootSector)
{
    const std::string path = m_folder.File("old.img");
    Shell("mformat -C -f 160 -i " + path + " ::");
    m_folder.Write("OLD.TXT", "from 1981");
    Shell("mcopy -i " + path + " " + m_folder.File("OLD.TXT") + " ::");
    Patch(path, 0, std::vector<uint8_t>(512, 0));
    fatDrive* drive = Mount(path, {"old.img", 0, "", 0, 0, FatType::Fat12});
    EXPECT_EQ(drive->ClusterCount(), 313u);
    EXPECT_EQ(drive->Image()->sectors, 8u);
    EXPECT_EQ(drive->Image()->heads, 1u);
    Program program(m_machine);
    const uint16_t name = program.Place("A:\\OLD.TXT");
    const uint16_t buffer = program.Reserve(16);
    ExpectCalls(program,
        {
            {{0x3D00, 0, 0, name}, false, 0, ANY, ""},
            {{0x3F00, 0, 16, buffer}, false, 9, ANY, ""},
        });
    EXPECT_EQ(program.TextAt(buffer), "from 1981");
}

// Writes past the end and of no bytes, as DOS does them: a seek past the end
// reads nothing and changes no size; a write there fills the gap with zeros;
// a write of no bytes sets the size to the position, longer or shorter; a
// closed file has the DOS date of the moment (int 21h AH=2Ah) as its date.
TEST_F(FatDrive, WritesPastTheEndAndOfNoBytesOnEveryFatType)
{
    for (const Volume& volume : VOLUMES) {
        SCOPED_TRACE(volume.name);
        const std::string path = MakeImage(volume);
        Mount(path, volume);
        Program program(m_machine);
        const std::string letter(1, char('A' + volume.drive));
        const uint16_t name = program.Place(letter + ":\\GAP.DAT");
        const uint16_t ten = program.Place("0123456789");
        const uint16_t buffer = program.Reserve(16);
        const auto results = ExpectCalls(program,
            {
                {{0x3C00, 0, 0, name}, false, 0, ANY, ""},
                {{0x4000, 0, 10, ten}, false, 10, ANY, ""},
                {{0x4200, 0, 0, 5000}, false, 5000, ANY, "past the end"},
                {{0x3F00, 0, 16, buffer}, false, 0, ANY, "reads nothing"},
                {{0x4202, 0, 0, 0}, false, 10, ANY, "the size as it was"},
                {{0x4200, 0, 0, 5000}, false, 5000, ANY, ""},
                {{0x4000, 0, 0, ten}, false, 0, ANY, "no bytes: the file reaches 5000"},
                {{0x4202, 0, 0, 0}, false, 5000, ANY, ""},
                {{0x4200, 0, 0, 2000}, false, 2000, ANY, ""},
                {{0x4000, 0, 0, ten}, false, 0, ANY, "no bytes: the file ends at 2000"},
                {{0x4202, 0, 0, 0}, false, 2000, ANY, ""},
                {{0x4200, 0, 0, 9000}, false, 9000, ANY, ""},
                {{0x4000, 0, 3, ten}, false, 3, ANY, "three bytes at 9000"},
                {{0x4202, 0, 0, 0}, false, 9003, ANY, ""},
                {{0x3E00, 0}, false, ANY, ANY, ""},
                {{0x3D00, 0, 0, name}, false, 0, ANY, ""},
                {{0x5700, 0}, false, ANY, ANY, "the date of the close"},
                {{0x3E00, 0}, false, ANY, ANY, ""},
            });
        const auto today = program.Run({{0x2A00}});
        ASSERT_EQ(results.size(), 18u);
        ASSERT_EQ(today.size(), 1u);
        EXPECT_EQ(results[16].dx,
            ((today[0].cx - 1980) << 9) | ((today[0].dx >> 8) << 5) | (today[0].dx & 0xFF));
        delete dos_drive_slots[volume.drive];
        dos_drive_slots[volume.drive] = nullptr;
        ExpectConsistent(m_folder, path, volume);
        EXPECT_EQ(Shell("mtype -i " + Mtools(path, volume) + " ::GAP.DAT"),
            "0123456789" + std::string(8990, '\0') + "012");
    }
}

// Two drive letters on one image (IMGMOUNT of the same file twice): what
// one writes, the other lists at once, and its own writes keep the other's.
TEST_F(FatDrive, TwoDrivesOnOneImageSeeEachOther)
{
    const Volume& floppy = VOLUMES[0];
    const std::string path = MakeImage(floppy);
    Mount(path, floppy);
    Mount(path, {"fd.img", 1, "", 0, 0, FatType::Fat12});
    Program program(m_machine);
    const uint16_t first = program.Place("A:\\FIRST.TXT");
    const uint16_t second = program.Place("B:\\SECOND.TXT");
    const uint16_t text = program.Place("text");
    EXPECT_EQ(program.Search(0x16, "B:\\*.*"), (std::vector<std::string> {"error 18"}));
    ExpectCalls(program,
        {
            {{0x3C00, 0, 0, first}, false, 0, ANY, ""},
            {{0x4000, 0, 4, text}, false, 4, ANY, ""},
            {{0x3E00, 0}, false, ANY, ANY, ""},
        });
    EXPECT_EQ(
        program.Search(0x16, "B:\\*.*"), (std::vector<std::string> {"FIRST.TXT 0 4", "error 18"}));
    ExpectCalls(program,
        {
            {{0x3C00, 0, 0, second}, false, 0, ANY, ""},
            {{0x4000, 0, 4, text}, false, 4, ANY, ""},
            {{0x3E00, 0}, false, ANY, ANY, ""},
        });
    EXPECT_EQ(program.Search(0x16, "A:\\*.*"),
        (std::vector<std::string> {"FIRST.TXT 0 4", "SECOND.TXT 0 4", "error 18"}));
    for (const uint8_t drive : {0, 1}) {
        delete dos_drive_slots[drive];
        dos_drive_slots[drive] = nullptr;
    }
    ExpectConsistent(m_folder, path, floppy);
    EXPECT_EQ(Shell("mtype -i " + path + " ::SECOND.TXT"), "text");
}
