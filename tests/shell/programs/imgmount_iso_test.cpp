// IMGMOUNT of CD images: the real program, headless, mounts an xorriso image
// as D: and a DOS program (tests/guest/dos/walk.asm) lists the whole disc,
// which must be what iso-info sees of it cut to 8.3; COPY takes the big file
// off it. Then, in the DOS machine, two images on one letter swapped by the
// hot key's handler, an audio-only disc, and a run whose second image fails.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios/disk_bios.h"
#include "dos/cdrom/mscdex.h"
#include "dos/drives/dos_drive.h"
#include "machine/memory.h"
#include "support/cd_images.h"
#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;

namespace {

// A path of the disc as DOS shows it: each component cut to 8.3.
std::string DosPath(const std::string& path)
{
    std::string shown;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        // A leading slash makes getline give an empty first part; skipping it keeps a backslash
        // from starting the result.
        if (part.empty())
            continue;
        const size_t dot = part.find('.');
        // Without a dot, find gives npos and min picks 8. "LONGFILENAME.TEXT" has its dot at 12,
        // so the base is "LONGFILE", and four characters from the dot add ".TEX": "LONGFILE.TEX".
        std::string base = part.substr(0, std::min<size_t>(dot, 8));
        if (dot != std::string::npos)
            base += part.substr(dot, 4);
        shown += (shown.empty() ? "" : "\\") + base;
    }
    return shown;
}

// What the shell showed: the text of the screen.
std::string ScreenText()
{
    std::string text;
    // Each cell is two bytes, character then attribute, so the step of 2 skips the colours. Rows
    // are joined without line breaks, so a message that wraps at column 80 is still found by one
    // search.
    for (uint32_t cell = 0; cell < 80 * 25; ++cell)
        text += char(MEM_ReadByte(0xB8000 + 2 * cell));
    return text;
}

// Drops the CR of DOS line ends and blank lines, then sorts, so the comparison does not depend on
// the order in which the disc is walked.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

TEST(ImgmountIso, IsoImageAsCdDrive)
{
    TempFolder t;
    const std::string tree = t.File("tree");
    // touch comes last because creating entries changes the times of their folders; the expected
    // lines carry one fixed date and time for all entries.
    CD_Shell("mkdir -p '" + tree + "/A/B/C/D/E' '" + tree + "/SUBDIRECTORY' && printf 'long' > '"
        + tree + "/LONGFILENAME.TEXT' && printf 'read me' > '" + tree
        + "/README.TXT' && printf 'deep' > '" + tree + "/A/B/C/D/E/DEEP.TXT' && printf 'hid' > '"
        + tree + "/HIDDEN.TXT' && head -c 3145728 /dev/urandom > '" + tree
        + "/A/B/BIG.DAT' && find '" + tree
        + "' -exec env TZ=UTC touch -d '2001-09-09 01:46:40' {} +");
    const std::string iso = t.File("cd.iso");
    // Interchange level 2 lets names longer than 8.3 onto the disc, so the cutting is left to the
    // drive under test.
    CD_Shell("TZ=UTC xorriso -as mkisofs -iso-level 2 -V GAMECD -o '" + iso + "' '" + tree
        + "' 2>/dev/null");
    const std::string image = ReadWholeFile(iso);
    // In an ISO 9660 directory record the name starts at byte 33 and the flags are byte 25, so the
    // flags lie 8 bytes before the name found here. Value 1 sets the hidden bit; notrunc keeps the
    // rest of the image.
    const size_t hidden = image.find("HIDDEN.TXT;1");
    ASSERT_NE(hidden, std::string::npos);
    CD_Shell("printf '\\001' | dd of='" + iso + "' bs=1 seek=" + std::to_string(hidden - 33 + 25)
        + " conv=notrunc status=none");
    t.Write("WALK.COM", DosMachine::ReadProgramText("walk"));

    const ChildResult run = RunQuarvoHeadless(t.Path(),
        {"mount c " + t.Path(), "imgmount d " + iso + " -t cdrom > c:\\m.txt",
            "c:\\walk d:\\ > c:\\l.txt", "copy d:\\A\\B\\BIG.DAT c:\\"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadWholeFile(t.File("M.TXT")),
        "MSCDEX installed.\r\nDrive D is mounted as " + iso + "\r\n");

    // iso-info's "size path" lines as the walker prints them: the path, the
    // size in hex, the date 2001-09-09 and the time 01:46:40 in DOS form.
    std::vector<std::string> expected;
    std::stringstream listing(CD_Shell("iso-info -f -i '" + iso + "'"));
    std::string line;
    bool files = false;
    while (std::getline(listing, line)) {
        if (line.find("ISO-9660 Information") != std::string::npos) {
            files = true;
            continue;
        }
        unsigned long size = 0;
        char path[512];
        // Lines before the heading, and those without a size and a path, are passed over; 511
        // leaves room for the terminating zero.
        if (!files || std::sscanf(line.c_str(), " %lu %511s", &size, path) != 2)
            continue;
        char sized[64];
        // Date: (2001 - 1980) * 512 + 9 * 32 + 9 = 2B29h. Time: 1 * 2048 + 46 * 32 + 40 / 2 =
        // 0DD4h, as DOS counts seconds in twos.
        std::snprintf(sized, sizeof(sized), " %08lX 2B29 0DD4", size);
        expected.push_back("d:\\" + DosPath(path) + sized);
    }
    std::sort(expected.begin(), expected.end());
    // Six directories and five files, the hidden one included. The fixed count also keeps two
    // empty lists from passing as equal.
    ASSERT_EQ(expected.size(), 11u);
    EXPECT_EQ(SortedLines(ReadWholeFile(t.File("L.TXT"))), expected);
    CD_Shell("iso-read -i '" + iso + "' -e /A/B/BIG.DAT -o '" + t.File("read.dat") + "'");
    const std::string copied = ReadWholeFile(t.File("BIG.DAT"));
    EXPECT_EQ(copied.size(), 3145728u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
    EXPECT_TRUE(copied == ReadWholeFile(t.File("read.dat"))) << "COPY took what iso-read reads";
}

TEST(ImgmountIso, SwapListAudioDiscAndFailedRun)
{
    CdImageSet images;
    TempFolder t;
    // Builds a disc holding one file, with the given name as volume label and file contents, and
    // returns the image's path.
    const auto make = [&](const std::string& name, const std::string& file) {
        const std::string tree = t.File(name);
        CD_Shell("mkdir -p '" + tree + "' && printf '" + name + "' > '" + tree + "/" + file + "'");
        const std::string iso = t.File(name + ".iso");
        CD_Shell("xorriso -as mkisofs -V " + name + " -o '" + iso + "' '" + tree + "' 2>/dev/null");
        return iso;
    };
    const std::string a = make("a", "ONE.TXT");
    const std::string b = make("b", "TWO.TXT");
    // Forty zeroed sectors of 2048 bytes. Byte 32768 is sector 16, where the first volume
    // descriptor belongs; it gets only its type, "CD001" and version, so the root directory record
    // stays zero.
    const std::string blank = t.Write("blank.iso", std::string(40 * 2048, '\0'));
    CD_Shell("printf '\\001CD001\\001' | dd of='" + blank
        + "' bs=1 seek=32768 conv=notrunc status=none");
    DosMachine machine({"mixer.nosound=true"},
        {"-c", "imgmount d " + a + " " + b + " -t iso", "-c",
            "imgmount e " + images.AudioCue() + " -t cdrom", "-c",
            "imgmount f " + a + " " + blank + " -t iso", "-exit"});
    machine.RunShell();
    const std::string shown = ScreenText();
    EXPECT_NE(shown.find("Drive D is mounted as " + a + "; " + b), std::string::npos) << shown;
    EXPECT_NE(shown.find("Drive E is mounted as " + images.AudioCue()), std::string::npos);
    EXPECT_NE(shown.find("MSCDEX: Failure: File is either no ISO/CUE image or contains errors."),
        std::string::npos)
        << "a disc without a file system ends the run";
    // Slots count from A: as 0, so 5 is F: and 4 is E:. The first image of this run is valid on
    // its own, yet the letter must stay free.
    EXPECT_EQ(dos_drive_slots[5], nullptr) << "F: is not mounted";
    EXPECT_FALSE(MSCDEX_ServesLetter('F')) << "nor attached to MSCDEX";

    ASSERT_NE(dos_drive_slots[4], nullptr);
    EXPECT_STREQ(dos_drive_slots[4]->VolumeLabel(), "Audio_CD.");

    EXPECT_EQ(machine.Run("cdfind").output, "150F AX=0002 CF=1\nONE.TXT\n") << "a.iso";
    // The only step between the two runs of the same program, so the change from ONE.TXT to
    // TWO.TXT comes from the swap.
    BIOSDISK_NextSwapDisk(true);
    EXPECT_EQ(machine.Run("cdfind").output, "150F AX=0001 CF=0\nTWO.TXT\n") << "b.iso";
}
