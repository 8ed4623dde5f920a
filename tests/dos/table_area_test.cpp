// DOS's private table area over a long session, through the real program
// headless: what programs and restarted drivers take from it comes back, so
// the kernel's own later users (an IMGMOUNT, the EMS driver's import record)
// still find room.
#include <string>

#include <gtest/gtest.h>

#include "support/cd_images.h"
#include "support/folder_run.h"

namespace {

// A batch file of `count` copies of `line`.
std::string Repeated(const std::string& line, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line + "\r\n";
    return text;
}

} // namespace

TEST(TableArea, AThousandProgramsGrowingTheirHandleTablesLeaveRoomForACdImage)
{
    const CdImageSet cd;
    FolderRun run;
    run.Host("cp '" QUARVO_GUEST_DIR "/dos/growhand.com' DIR/ && cp '" + cd.Iso() + "' DIR/");
    // Each run takes 16 paragraphs for its 257 entries; a thousand of them
    // are eight times the area.
    run.Put("RUNS.BAT", Repeated("growhand >> d:\\grow.txt", 1000));
    run.Run({"call runs.bat", "imgmount e cd.iso -t iso > d:\\mount.txt", "dir e: > d:\\dir.txt"});
    EXPECT_EQ(run.Output("GROW.TXT"), "") << "every run grew its table and opened 21 files";
    EXPECT_NE(run.Output("DIR.TXT").find("TOP      TXT"), std::string::npos)
        << run.Output("MOUNT.TXT") << run.Output("DIR.TXT") << run.Result().out;
    EXPECT_EQ(run.Result().out.find("internal tables"), std::string::npos) << run.Result().out;
}

TEST(TableArea, AHundredDriverRestartsLeaveTheEmsImportRecordReadable)
{
    FolderRun run;
    run.Host("cp '" QUARVO_GUEST_DIR "/dos/emsrec.com' DIR/");
    // Each restart takes XMS and EMS down and up again; the record is asked
    // for after each one.
    run.Put("RESTART.BAT", Repeated("config -set dos ems=true\r\nemsrec > d:\\each.txt", 100));
    run.Run({"call restart.bat", "emsrec > d:\\last.txt", "mem > d:\\mem.txt"});
    const std::string last = run.Output("LAST.TXT");
    EXPECT_EQ(last.substr(0, 19), "open CF=0 AX=0005\r\n") << last << run.Result().out;
    EXPECT_EQ(last.substr(19, 19), "read CF=0 AX=0006\r\n") << last;
    EXPECT_EQ(last, run.Output("EACH.TXT")) << "the record stays where it was made";
    EXPECT_NE(run.Output("MEM.TXT").find("Kb free expanded memory"), std::string::npos)
        << run.Output("MEM.TXT");
}
