// RESCAN, INTRO and LOADROM in the real program, headless, as a user runs
// them with a host folder mounted as C:.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/folder_run.h"
#include "support/temp_folder.h"

namespace {

using dos_machine::DosMachine;

class HostRun {
public:
    explicit HostRun(const std::string& settings = "")
    {
        if (!settings.empty())
            m_home.Write("quarvo.conf", settings);
    }
    void Run(const std::vector<std::string>& commands)
    {
        std::vector<std::string> lines = {"mount c " + m_home.Path(), "c:"};
        lines.insert(lines.end(), commands.begin(), commands.end());
        m_result = RunQuarvoHeadless(m_home.Path(), lines);
    }
    std::string Output(const std::string& name) const { return ReadWholeFile(m_home.File(name)); }
    TempFolder& Home() { return m_home; }
    const std::string& Log() const { return m_result.out; }

private:
    TempFolder m_home;
    ChildResult m_result;
};

bool Holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A video BIOS image of `size` bytes (a multiple of 512) as an option ROM is
// laid out (IBM PC AT Technical Reference): 55h AAh, the length byte, at
// offset 3 a short jump to init code at 40h or a near jump to init code in
// the image's last 256 bytes, "IBM" at offset 1Eh, and the byte before the
// last making the sum of all bytes 0. The init code copies the image's last
// byte, 'R', to 0000:04F0h and returns far: seen there, it shows the whole
// image mapped and its entry run.
std::string VideoBios(size_t size, bool near_jump = false)
{
    std::string rom(size, '\0');
    const size_t init_at = near_jump ? size - 0x100 : 0x40;
    const unsigned char head[] = {0x55, 0xAA, uint8_t(size / 512)};
    rom.replace(0, sizeof(head), reinterpret_cast<const char*>(head), sizeof(head));
    if (near_jump) {
        const size_t rel = init_at - 6;
        const unsigned char jump[] = {0xE9, uint8_t(rel), uint8_t(rel >> 8)};
        rom.replace(3, sizeof(jump), reinterpret_cast<const char*>(jump), sizeof(jump));
    } else {
        rom[3] = char(0xEB);
        rom[4] = char(init_at - 5);
    }
    rom.replace(0x1E, 3, "IBM");
    // push ds; xor ax,ax; mov ds,ax; mov al,[cs:last]; mov [04F0h],al; pop ds; retf
    const size_t last = size - 1;
    const unsigned char init[] = {0x1E, 0x31, 0xC0, 0x8E, 0xD8, 0x2E, 0xA0, uint8_t(last),
        uint8_t(last >> 8), 0xA2, 0xF0, 0x04, 0x1F, 0xCB};
    rom.replace(init_at, sizeof(init), reinterpret_cast<const char*>(init), sizeof(init));
    rom[last] = 'R';
    uint8_t sum = 0;
    for (char c : rom)
        sum = uint8_t(sum + uint8_t(c));
    rom[size - 2] = char(uint8_t(-sum));
    return rom;
}

std::string Basic()
{
    std::string rom(32768, '\0');
    rom[0] = char(0xE9);
    rom[1] = char(0x8F);
    rom[2] = char(0x7E);
    rom.replace(0x4CD4, 3, "IBM");
    return rom;
}

} // namespace

// The shell reads at most ten -c commands, so each run stays below that.
TEST(Rescan, AnotherDriveSeesHostChangesOnlyAfterItsCacheIsEmptied)
{
    HostRun run;
    run.Home().Write("TF.COM", DosMachine::ReadProgramText("touchfind"));
    run.Run({"mount d " + run.Home().Path(), "tf ?d:\\TF.COM > C:\\LISTED.TXT", "tf +c:\\NEW.TXT",
        "tf ?d:\\NEW.TXT > C:\\BEFORE.TXT", "rescan d: > C:\\RESCAN.TXT",
        "tf ?d:\\NEW.TXT > C:\\AFTER.TXT", "rescan q: > C:\\NONE.TXT"});
    EXPECT_EQ(run.Output("LISTED.TXT"), "found\r\n");
    EXPECT_EQ(run.Output("BEFORE.TXT"), "none\r\n") << "D: still shows its first listing";
    EXPECT_EQ(run.Output("RESCAN.TXT"), "Drive cache cleared.\r\n");
    EXPECT_EQ(run.Output("AFTER.TXT"), "found\r\n");
    EXPECT_EQ(run.Output("NONE.TXT"), "") << "no drive Q:";
}

TEST(Rescan, SwitchAEmptiesEveryDrive)
{
    for (const char* option : {"/a", "-A"}) {
        SCOPED_TRACE(option);
        HostRun run;
        run.Home().Write("TF.COM", DosMachine::ReadProgramText("touchfind"));
        run.Run({"mount d " + run.Home().Path(), "tf ?d:\\TF.COM", "tf +c:\\TWO.TXT",
            "tf ?d:\\TWO.TXT > C:\\STALE.TXT", std::string("rescan ") + option + " > C:\\ALL.TXT",
            "tf ?d:\\TWO.TXT > C:\\TWO.TXT", "rescan > C:\\CURRENT.TXT"});
        EXPECT_EQ(run.Output("STALE.TXT"), "none\r\n");
        EXPECT_EQ(run.Output("ALL.TXT"), "Drive cache cleared.\r\n");
        EXPECT_EQ(run.Output("TWO.TXT"), "found\r\n");
        EXPECT_EQ(run.Output("CURRENT.TXT"), "Drive cache cleared.\r\n") << "C:, the current drive";
    }
}

TEST(Intro, PrintsItsPagesOnlyFromTheFirstShell)
{
    HostRun run;
    run.Home().Write("KEYS.TXT", "   "); // a key after each page of the tour
    run.Run({"intro special > S.TXT", "command /c intro special > SECOND.TXT",
        "intro mount > M.TXT", "intro CDROM > CD.TXT", "intro < KEYS.TXT > W.TXT"});
    EXPECT_EQ(run.Output("S.TXT"), ShellGolden("intro_special.txt"));
    EXPECT_EQ(run.Output("SECOND.TXT"), "");
    const std::string mount = run.Output("M.TXT");
    EXPECT_EQ(mount.substr(0, 4), "\033[2J");
    EXPECT_TRUE(Holds(mount, "~/dosgames")) << "the box of this host";
    EXPECT_TRUE(Holds(mount, "you can type \033[34;1mc:\033[0m to go to your freshly"));
    // No web address that leads nowhere; this host's paths for CD-ROM drives.
    const std::string welcome = ShellGolden("intro_welcome.txt");
    EXPECT_EQ(run.Output("W.TXT").substr(0, welcome.size()), welcome) << "the tour's first page";
    EXPECT_EQ(run.Output("CD.TXT"), ShellGolden("intro_cdrom.txt"));
}

TEST(Loadrom, LoadsOnlyImagesItRecognises)
{
    struct Case {
        const char* settings;
        const char* file;
        std::string image;
        const char* expect;
        std::string peek; // what PEEKICA prints after LOADROM ("" when not looked at)
        const char* why;
    };
    std::string bad_signature = VideoBios(16384);
    bad_signature[0x1E] = 'X';
    std::string not_basic = Basic();
    not_basic[0x4CD4] = 'X';
    std::string bad_sum = VideoBios(38400, true);
    bad_sum[0x100] = 1;
    std::string no_jump = VideoBios(16384);
    no_jump[3] = char(0x90);
    const char* vga = "[quarvo]\nmachine=vga\n";
    const Case cases[] = {
        {"", "SHORT.ROM", VideoBios(16384).substr(0, 16383), "ROM file not recognized.\r\n", "",
            "16,383 bytes where the length byte says 16,384"},
        {"", "BIG.ROM", std::string(65537, '\x55'), "ROM file too large.\r\n", "", "65,537 bytes"},
        {vga, "VGA.ROM", VideoBios(16384), "", "R\r\n",
            "video BIOS on VGA: its init routine has run"},
        {vga, "VGABIOS.ROM", VideoBios(38400, true), "", "R\r\n",
            "38,400 bytes entered through a near jump: the whole image is mapped"},
        {vga, "BADSUM.ROM", bad_sum, "ROM checksum is wrong; loaded anyway.\r\n", "R\r\n",
            "a wrong checksum is reported, the image still loaded and run"},
        {vga, "HUGE.ROM", VideoBios(41472, true), "ROM file too large.\r\n",
            std::string("\0\r\n", 3), "40.5 KB would reach the kernel's tables at CA00h"},
        {vga, "NOJUMP.ROM", no_jump, "ROM file not recognized.\r\n", "", "no jump at offset 3"},
        {"[quarvo]\nmachine=cga\n", "VGA.ROM", VideoBios(16384),
            "Video BIOS not supported by machine type.\r\n", std::string("\0\r\n", 3),
            "video BIOS on CGA: nothing ran"},
        {"", "NOTIBM.ROM", bad_signature, "ROM file not recognized.\r\n", "", "no IBM mark"},
        {"", "BASIC.ROM", Basic(), "BASIC ROM loaded.\r\n", "", "BASIC ROM"},
        {"", "NOTBASIC.ROM", not_basic, "ROM file not recognized.\r\n", "", "BASIC without IBM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        HostRun run(c.settings);
        run.Home().Write(c.file, c.image);
        run.Home().Write("PEEKICA.COM", DosMachine::ReadProgramText("peekica"));
        run.Run({std::string("loadrom ") + c.file + " > OUT.TXT", "peekica > PEEK.TXT"});
        EXPECT_EQ(run.Output("OUT.TXT"), c.expect);
        if (!c.peek.empty()) {
            EXPECT_EQ(run.Output("PEEK.TXT"), c.peek);
        }
    }
}

// Real video BIOS images (SeaVGABIOS, from Debian's seabios package) load whole
// and write mode 10h's text through the card's planar path as their own 8x14
// font gives it, letter by letter and plane by plane.
TEST(Loadrom, RealVideoBiosWritesMode10hText)
{
    for (const char* name : {"vgabios-isavga.bin", "vgabios-stdvga.bin"}) {
        SCOPED_TRACE(name);
        const std::string image = ReadWholeFile(std::string("/usr/share/seabios/") + name);
        ASSERT_FALSE(image.empty()) << "Debian's seabios package (tools/deps.sh) is missing";
        HostRun run("[quarvo]\nmachine=vga\n");
        run.Home().Write("VGABIOS.BIN", image);
        run.Home().Write("GLYPH10H.COM", DosMachine::ReadProgramText("glyph10h"));
        run.Run({"loadrom vgabios.bin > OUT.TXT", "glyph10h > GLYPHS.TXT"});
        EXPECT_EQ(run.Output("OUT.TXT"), "");
        EXPECT_EQ(run.Output("GLYPHS.TXT"), "glyphs match the font\r\n");
    }
}

TEST(Loadrom, AsksForAFileAndIgnoresDrivesThatAreNoHostFolder)
{
    HostRun run;
    run.Run({"loadrom > NONE.TXT", "loadrom z:\\command.com > Z.TXT",
        "loadrom missing.rom > MISSING.TXT"});
    EXPECT_EQ(run.Output("NONE.TXT"), "Must specify ROM file to load.\r\n");
    EXPECT_EQ(run.Output("Z.TXT"), "");
    EXPECT_EQ(run.Output("MISSING.TXT"), "ROM file not accessible.\r\n");
}
