// MOUNT on the DOS machine: each line of a batch file on drive C: (in memory)
// runs MOUNT with its output redirected to a file there; the drives it
// creates are then looked at in the drive table.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios/bios_data_area.h"
#include "dos/dos.h"
#include "dos/drives/dos_drive.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/memory_drive.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;

namespace {

// The fields stand in the order of QuerySpace's arguments, and the expected values in the geometry
// test are braced in that order too.
struct Space {
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t total;
    uint16_t free;
};

// Takes a drive number counted from A: = 0. An empty slot gives all zeros, so a mount that failed
// shows up as wrong numbers and not as a crash.
Space SpaceOf(uint8_t drive)
{
    Space space {};
    if (dos_drive_slots[drive])
        dos_drive_slots[drive]->QuerySpace(
            space.bytes_per_sector, space.sectors_per_cluster, space.total, space.free);
    return space;
}

// Runs the lines as RUN.BAT from C: (through COMMAND /C), then looks.
class MountRun {
public:
    // Does the whole run: when the constructor returns, the shell has ended and the output files
    // can be read.
    MountRun(const std::vector<std::string>& lines, const std::vector<std::string>& arguments = {})
        : m_machine({}, Arguments(arguments))
    {
        // Gives the tests a host path that exists but is no folder.
        m_folder.Write("file.txt", "");
        std::string batch;
        for (std::string line : lines) {
            // Each DIR in a line becomes the host folder's path, so "mount e DIR/file.txt" names
            // the file written above.
            for (size_t at = line.find("DIR"); at != std::string::npos;
                 at = line.find("DIR", at + 1))
                line.replace(at, 3, m_folder.Path());
            batch += line + "\r\n";
        }
        m_drive = new MemoryDrive;
        m_drive->AddFile("RUN.BAT", batch);
        // Slot 2 is C:. It must be filled before RunShell, because the shell's first commands
        // switch to C: and start RUN.BAT there. The pointer is kept so that Output can read the
        // files after the run.
        dos_drive_slots[2] = m_drive;
        m_result = m_machine.RunShell();
    }
    std::string Output(const std::string& name) const
    {
        const MemoryDrive::Entry* entry = m_drive->Find(name);
        // A file that was not created reads as <missing>, which keeps it apart from one that a
        // silent command left empty.
        std::string text
            = entry ? std::string(entry->data.begin(), entry->data.end()) : "<missing>";
        // Turns the temporary path back into DIR, so expected texts do not depend on the folder's
        // name.
        for (size_t at = text.find(m_folder.Path()); at != std::string::npos;
             at = text.find(m_folder.Path()))
            text.replace(at, m_folder.Path().size(), "DIR");
        return text;
    }
    const dos_machine::ProgramRun& Result() const { return m_result; }

private:
    static std::vector<std::string> Arguments(std::vector<std::string> arguments)
    {
        // The switch to C: comes first so that RUN is found and redirected output lands on that
        // drive. The caller's arguments follow, and -exit goes last.
        arguments.insert(arguments.begin(), {"-c", "c:", "-c", "command /c RUN"});
        arguments.push_back("-exit");
        return arguments;
    }

    // Declared before the machine, so it is destroyed after it: the host folder outlives the
    // machine whose drives point into it.
    TempFolder m_folder;
    DosMachine m_machine;
    MemoryDrive* m_drive = nullptr;
    dos_machine::ProgramRun m_result;
};

} // namespace

TEST(Mount, MountsListsAndRefuses)
{
    // The lines build on each other. M1 takes D:, which makes M2 a refusal; E: stays free through
    // the failing tries until M10 mounts it; LIST has to run before M11 removes it again.
    MountRun run({"mount d DIR > M1.TXT", "mount d DIR > M2.TXT", "mount e DIR/file.txt > M3.TXT",
        "mount e DIR/nosuch > M4.TXT", "mount cc DIR > M5.TXT", "mount 1 DIR > M6.TXT",
        "mount e DIR -t tape > M7.TXT", "mount -u z > M8.TXT", "mount -u q > M9.TXT",
        "mount e DIR/ -label mylabel > M10.TXT", "mount > LIST.TXT", "mount -u e > M11.TXT",
        "mount f > M12.TXT"});
    EXPECT_FALSE(run.Result().timed_out);
    const std::string usage = "Usage \033[34;1mMOUNT Drive-Letter Local-Directory\033[0m\r\nFor "
                              "example: MOUNT c d:\\dosprogs\r\nThis makes the directory "
                              "d:\\dosprogs act as the C: drive inside Quarvo.\r\nThe directory "
                              "has to exist.\r\n";
    struct Case {
        const char* file;
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"M1.TXT", "Drive D is mounted as local directory DIR/\r\n", "a folder, '/' added"},
        {"M2.TXT", "Drive D already mounted with local directory DIR/\r\n", "a letter in use"},
        {"M3.TXT", "DIR/file.txt isn't a directory\r\n", "a file is no folder"},
        {"M4.TXT", "Directory DIR/nosuch doesn't exist.\r\n", "a missing folder"},
        {"M5.TXT", usage, "two letters"},
        {"M6.TXT", usage, "a digit"},
        {"M7.TXT", "Illegal type tape\r\n", "an unknown type"},
        {"M8.TXT", "Virtual Drives can not be unMOUNTed.\r\n", "Z: stays"},
        {"M9.TXT", "Drive Q isn't mounted.\r\n", "nothing at Q:"},
        {"M10.TXT", "Drive E is mounted as local directory DIR/\r\n", "one trailing '/' is kept"},
        {"M11.TXT", "Drive E has successfully been removed.\r\n", "-u"},
        {"M12.TXT", usage, "no folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(run.Output(c.file), c.text);
    }
    // Only parts of the listing are checked. D: was mounted without -label and shows D_DRIVE; the
    // label given to E: in lower case is shown in upper case.
    const std::string list = run.Output("LIST.TXT");
    EXPECT_NE(list.find("D      local directory DIR/"), std::string::npos) << list;
    EXPECT_NE(list.find("D_DRIVE"), std::string::npos) << list;
    EXPECT_NE(list.find("MYLABEL"), std::string::npos) << list;
    EXPECT_NE(list.find("Z      Internal Virtual Drive"), std::string::npos) << list;
    EXPECT_EQ(dos_drive_slots[4], nullptr);
}

TEST(Mount, DriveGeometryAndTheFloppyCount)
{
    // Each mount uses a letter of its own, so all the geometries can be read from the drive table
    // after a single run.
    MountRun run({"mount d DIR -freesize 2000", "mount e DIR -freesize 100",
        "mount f DIR -freesize 600", "mount a DIR -t floppy -freesize 720",
        "mount g DIR -size 1024,4,100", "mount h DIR -size 1,2,3,4,5", "mount i DIR"});
    EXPECT_FALSE(run.Result().timed_out);
    struct Case {
        uint8_t drive;
        Space space;
        const char* why;
    };
    // The default cluster is 512 * 32 bytes = 16 KB, so 100 MB gives 6400 free clusters and 600 MB
    // gives 38400. The second is above the usual total of 32765, so the total becomes 38410. 2000
    // MB would need 128000, and both counts stop at 65534. The floppy has 512-byte clusters: 720
    // KB is 1440 of them.
    const Case cases[] = {
        {3, {512, 32, 65534, 65534}, "2000 MB: more clusters than there are"},
        {4, {512, 32, 32765, 6400}, "100 MB"},
        {5, {512, 32, 38410, 38400}, "600 MB"},
        {0, {512, 1, 2880, 1440}, "a 720 KB floppy"},
        {6, {1024, 4, 100, 16000}, "three numbers: the fourth stays the default"},
        {7, {1, 2, 3, 4}, "five numbers: the fifth is ignored"},
        {8, {512, 32, 32765, 16000}, "the default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Space space = SpaceOf(c.drive);
        EXPECT_EQ(space.bytes_per_sector, c.space.bytes_per_sector);
        EXPECT_EQ(space.sectors_per_cluster, c.space.sectors_per_cluster);
        EXPECT_EQ(space.total, c.space.total);
        EXPECT_EQ(space.free, c.space.free);
    }
    // Stops the test here if A: is missing, since the next line dereferences the slot.
    ASSERT_NE(dos_drive_slots[0], nullptr);
    EXPECT_STREQ(dos_drive_slots[0]->VolumeLabel(), "A_FLOPPY");
    EXPECT_EQ(MEM_ReadByte(FarPtr16Linear(dos_state.tables.media)), 0xF0) << "A:'s media byte";
    // The table has two bytes for each drive, so the entry of D:, drive 3, starts at offset 6. F0h
    // marks a floppy and F8h a fixed disk.
    EXPECT_EQ(MEM_ReadByte(FarPtr16Linear(dos_state.tables.media) + 3 * 2), 0xF8) << "D:'s";
    // Bit 0 says that a floppy drive is present, and bits 6 and 7 hold the number of floppy drives
    // less one; one drive therefore reads 01h under this mask.
    EXPECT_EQ(BiosData().Get(BDA_FIELD(equipment)) & 0xC1, 0x01) << "one floppy drive";
}

TEST(Mount, MovingTheInternalDriveAndSecureMode)
{
    // This shell's PATH is a copy made before the move: the programs are named
    // with their new drive.
    MountRun run({"mount -z y > Z1.TXT", "y:\\mount -z x > Z2.TXT", "y:\\config.com -securemode",
        "y:\\mount d DIR > SECURE.TXT", "y:\\mount > LIST.TXT"});
    EXPECT_FALSE(run.Result().timed_out);
    // A successful move prints nothing. The file must still exist, or Output would return
    // <missing>.
    EXPECT_EQ(run.Output("Z1.TXT"), "");
    // The drive is at Y: by now, so the second move gets the usage text and the later commands can
    // still be started from Y:.
    EXPECT_NE(run.Output("Z2.TXT").find("Usage"), std::string::npos) << "-z only while at Z:";
    EXPECT_EQ(run.Output("SECURE.TXT"), "This operation is not permitted in secure mode.\r\n");
    EXPECT_NE(run.Output("LIST.TXT").find("Y      Internal Virtual Drive"), std::string::npos)
        << "the listing stays allowed";
    EXPECT_EQ(dos_drive_slots[DOS_DRIVE_Z], nullptr);
    // D: is still empty, so the refused mount did more than print its message.
    EXPECT_EQ(dos_drive_slots[3], nullptr);
}
