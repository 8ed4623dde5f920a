// The FCB file functions and IOCTL in the real program, headless: DOS
// programs (tests/guest/dos/fcbfiles.asm and ioctl.asm) run on a host folder
// mounted as C: (and a second one as A:), their output compared with golden
// files and the folder afterwards with a golden listing.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/dos_machine.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

std::string Golden(const std::string& name)
{
    return ReadWholeFile(std::string(QUARVO_SOURCE_DIR) + "/tests/dos/golden/" + name);
}

// One line a file: its path in the folder, its size and its bytes as runs
// ("53x300" is 300 bytes of 53h). The programs themselves are left out.
std::string Listing(const std::string& folder)
{
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().lexically_relative(folder).string();
        if (path.rfind(".config", 0) == 0 || path == "stdout.txt" || path == "stderr.txt"
            || path.find(".COM") != std::string::npos)
            continue;
        if (entry.is_directory()) {
            lines.push_back(path + "/");
            continue;
        }
        const std::string bytes = ReadWholeFile(entry.path().string());
        std::string line = path + " " + std::to_string(bytes.size());
        if (path.find(".TXT") == std::string::npos) {
            for (size_t at = 0; at < bytes.size();) {
                size_t end = at;
                while (end < bytes.size() && bytes[end] == bytes[at])
                    ++end;
                char run[16];
                std::snprintf(run, sizeof(run), " %02Xx%zu", uint8_t(bytes[at]), end - at);
                line += run;
                at = end;
            }
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void Shell(const std::string& command)
{
    const CommandRun run = RunCommand(command + " 2>&1");
    EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
}

// The folder every run starts from: files of known bytes, a folder and
// .TMP files with a fixed date, the two programs.
class FcbRun {
public:
    FcbRun()
    {
        const std::string dir = m_home.Path();
        Shell("cd '" + dir + "' && mkdir a SUBDIR"
            + " && head -c 300 /dev/zero | tr '\\0' S > SHORT.DAT"
            + " && head -c 320 /dev/zero | tr '\\0' H > HALF.DAT"
            + " && head -c 128 /dev/zero | tr '\\0' C > X.DAT"
            + " && head -c 128 /dev/zero | tr '\\0' A > a/X.DAT"
            + " && printf old > OLD.DAT && printf 1 > ONE.TMP && printf 2 > TWO.TMP"
            + " && touch -d '2001-02-03 04:05:06' SUBDIR ONE.TMP TWO.TMP");
        m_home.Write("FCBFILES.COM", dos_machine::DosMachine::ReadProgramText("fcbfiles"));
        m_home.Write("IOCTL.COM", dos_machine::DosMachine::ReadProgramText("ioctl"));
    }
    void Run(const std::vector<std::string>& commands)
    {
        RunQuarvoHeadless(m_home.Path(), commands);
    }
    std::string Output(const std::string& name) const { return ReadWholeFile(m_home.File(name)); }
    const std::string& Dir() const { return m_home.Path(); }

private:
    TempFolder m_home;
};

} // namespace

// Records written and read sequentially, a short last record, random and
// block transfers, the size and the random record, an extension to record
// 10, shared and per-drive open-file entries, searches for a folder and for
// wildcards, delete and rename; then what the folder holds.
TEST(FcbServices, ProgramsWorkOnAHostFolder)
{
    FcbRun run;
    run.Run({"mount c " + run.Dir(), "mount a " + run.Dir() + "/a", "c:", "fcbfiles > out.txt"});
    EXPECT_EQ(run.Output("OUT.TXT"), Golden("fcbfiles.txt"));
    EXPECT_EQ(Listing(run.Dir()), Golden("fcbfiles_folder.txt"));
}

// Handle and drive requests of int 21h AH=44h, each with its CF, AX and DX;
// a CD-ROM drive is removable and remote; the serial port COM1 is a
// character device without a control channel, the expanded memory manager's
// EMMXXXX0 answers a control-channel read.
TEST(Ioctl, HandleAndDriveRequests)
{
    FcbRun run;
    run.Run(
        {"mount c " + run.Dir(), "mount e " + run.Dir() + "/a -t cdrom", "c:", "ioctl > out.txt"});
    EXPECT_EQ(run.Output("OUT.TXT"), Golden("ioctl.txt"));
}
