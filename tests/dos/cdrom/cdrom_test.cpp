// The choice of interface kind for a mount path and the folder kind's
// answers; without host CD-ROM drives (SDL finds none here) names are never
// taken for a drive.
#include "dos/cdrom/cdrom.h"

#include <string>

#include <gtest/gtest.h>

#include "dos/cdrom/cdrom_sdl.h"
#include "support/temp_folder.h"

namespace {

// Two tests that share no state: one classifies paths made in a temporary folder, the other opens
// the folder interface and queries its track layout, catalog number and media state. Queries that
// fill output parameters are asserted first where those values are then checked, so a failed call
// ends the test.
TEST(CdromInterface, MountPathKinds)
{
    TempFolder folder;
    // The text is no valid image, so the first row shows that classification does not depend on
    // the contents.
    const std::string file = folder.Write("disc.iso", "not even an image");
    struct Case {
        std::string path;
        int forced;
        CdMountKind kind;
        const char* why;
    };
    const Case cases[] = {
        {file, -1, CD_MOUNT_IMAGE, "a regular file"},
        {folder.Path(), -1, CD_MOUNT_DIRECTORY, "a folder"},
        {folder.File("missing"), -1, CD_MOUNT_DIRECTORY, "nothing there"},
        {folder.Path(), 0, CD_MOUNT_DIRECTORY, "a forced number no host drive has"},
        {"/dev/null", -1, CD_MOUNT_DIRECTORY, "a device is no image"},
    };
    // The row that forces drive 0 and the failed open below both rely on this count being zero.
    ASSERT_EQ(CDROM_HostDriveCount(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CDROM_ClassifyMountPath(c.path.c_str(), c.forced), c.kind);
    }
    CDROM_Interface_SDL host;
    EXPECT_FALSE(host.OpenDevice(folder.Path().c_str(), 0)) << "no host drive to open";
}

TEST(CdromInterface, FolderKindAnswersForOneDataTrack)
{
    CDROM_Interface_Fake cd;
    // Opening succeeds although nothing here creates this path.
    EXPECT_TRUE(cd.OpenDevice("/any/folder", -1));
    int first = 0, last = 0;
    CdMsf lead_out;
    ASSERT_TRUE(cd.ReadTrackRange(first, last, lead_out));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(lead_out, (CdMsf {60, 0, 0}));
    CdMsf start;
    uint8_t attribute = 0;
    ASSERT_TRUE(cd.ReadTrackEntry(1, start, attribute));
    EXPECT_EQ(start, (CdMsf {0, 2, 0}));
    EXPECT_EQ(attribute, 0x60);
    EXPECT_FALSE(cd.ReadTrackEntry(2, start, attribute));
    uint8_t catalog[7];
    ASSERT_TRUE(cd.ReadCatalogNumber(attribute, catalog));
    // Both strings need the explicit length 7, since construction from a plain pointer would stop
    // at the first NUL, after "UPC".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(catalog), 7), std::string("UPC\0\0\0\0", 7));
    // Each flag starts opposite to its expected answer, so a call that left one unwritten would
    // fail.
    bool present = false, changed = true, tray_open = true;
    ASSERT_TRUE(cd.QueryMediaState(present, changed, tray_open));
    EXPECT_TRUE(present);
    EXPECT_FALSE(changed || tray_open);
}

} // namespace
