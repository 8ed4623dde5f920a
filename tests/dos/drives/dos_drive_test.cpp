// The drive and file model: the 8.3 wildcard compare, volume labels, the
// directory cache's label, and the reference counts of open files.
#include "dos/drives/dos_drive.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos_files.h"
#include "dos/drives/dos_file.h"
#include "support/fake_drive.h"

// Checks the drive and file layer through plain calls, with fakes in place of real drives and
// files. Wildcard matching and label formatting are driven by tables of inputs and expected
// results. The label cache and reference counts are stateful, so their tests depend on the order
// of their calls. The last test also goes through the global dos_open_files table, and it ends
// with the entry it used empty again.
TEST(DosMatchWildcard, SplitsAtTheLastDotAndPadsWithBlanks)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
        const char* why;
    };
    // Both sides are compared as eight name and three extension positions, so TXTX is cut to TXT
    // and matches, while TX leaves a blank against the final T.
    const Case cases[] = {
        {"README.TXT", "*.*", true, "everything"},
        {"README.TXT", "READ*.T?T", true, "star ends the name part, ? one character"},
        {"README.TXT", "readme.txt", true, "without regard to case"},
        {"README", "*", true, "no dot: blank extension on both sides"},
        {"README.TXT", "*", false, "a pattern without a dot wants no extension"},
        {"A", "A?", true, "? matches the blank padding"},
        {"A", "A???????", true, "all eight positions"},
        {"AB", "A", false, "a blank does not match B"},
        {"LONGNAMEX.TXT", "LONGNAME.TXT", true, "names are cut to 8 characters"},
        {"A.B.C", "A.B.C", true, "the last dot splits"},
        {"A.B.C", "A.B.*", true, "name 'A.B', extension 'C'"},
        {"A.B.C", "A.*", false, "the name part is 'A.B', not 'A'"},
        {"NAME    .EXT", "NAME.EXT", true, "the blank-padded search form"},
        {"FILE.TXT", "FILE.TX", false, "the third extension character differs"},
        {"FILE.TXT", "FILE.TXTX", true, "extensions are cut to 3 characters"},
        {"FILE.C", "FILE.C*", true, "star in the extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " vs " + c.pattern + ": " + c.why);
        EXPECT_EQ(DOS_MatchWildcard(c.name, c.pattern), c.match);
    }
}

TEST(DosFormatVolumeLabel, EightDotThree)
{
    struct Case {
        const char* name;
        bool cd;
        const char* label;
    };
    // With no dot in the first eight characters, one is inserted after the eighth: "averyver" +
    // "." + "yve". If nothing follows it, only a CD label keeps that dot.
    const Case cases[] = {
        {"mydisk", false, "MYDISK"},
        {"verylongname", false, "VERYLONG.NAM"},
        {"ABCDEFGH.EXT", false, "ABCDEFGH.EXT"}, // the name's own dot is not doubled
        {"abc.", false, "ABC"},                  // a trailing dot goes
        {"Abcdefgh", true, "Abcdefgh."},         // CD labels keep case and the dot
        {"Abcdefgh", false, "ABCDEFGH"},
        {"a.b.c", false, "A.B.C"}, // only the first dot starts the extension
        {"disk.label", false, "DISK.LAB"},
        {"", false, ""},
        {"averyveryverylonglabel", true, "averyver.yve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.cd ? " (CD)" : ""));
        // Nothing initializes this buffer, so even the empty name must get its terminator written.
        char label[DOS_LABEL_SIZE];
        DOS_FormatVolumeLabel(c.name, label, c.cd);
        EXPECT_STREQ(label, c.label);
    }
}

TEST(DirectoryCache, LabelStaysOnceUpdatesAreRefused)
{
    FakeDrive drive;
    EXPECT_STREQ(drive.VolumeLabel(), "");
    drive.dir_cache.UpdateLabel("first", false, true);
    EXPECT_STREQ(drive.VolumeLabel(), "FIRST");
    drive.dir_cache.UpdateLabel("second", false, false); // applied, then locked
    EXPECT_STREQ(drive.VolumeLabel(), "SECOND");
    // Passing true here does not reopen updates: the earlier false still holds, and flushing the
    // cache does not lift it either.
    drive.dir_cache.UpdateLabel("third", false, true);
    drive.FlushCache();
    EXPECT_STREQ(drive.VolumeLabel(), "SECOND");
}

TEST(DosFile, ReleaseCountsDownAndNamesCompareWithoutCase)
{
    FakeFile file(nullptr, 0);
    EXPECT_EQ(file.Release(), -1) << "a file nobody holds";
    // Sets a known start after the unmatched release, so two retains and one release leave exactly
    // 1.
    file.ref_count = 0;
    file.Retain();
    file.Retain();
    EXPECT_EQ(file.Release(), 1);
    EXPECT_FALSE(file.NameEquals("")) << "no name stored";
    EXPECT_EQ(file.GetName(), nullptr);
    file.SetName("DIR\\File.Txt");
    EXPECT_TRUE(file.NameEquals("dir\\FILE.TXT"));
    // Copied before the rename, so a name shared between the two objects would show up as a change
    // in the copy.
    FakeFile copy(file);
    file.SetName("OTHER");
    EXPECT_STREQ(copy.GetName(), "DIR\\File.Txt") << "a copy owns its own name";
    EXPECT_EQ(copy.ref_count, 1);
    EXPECT_EQ(file.drive_index, DOS_NO_DRIVE);
    EXPECT_TRUE(file.IsOpen());
}

TEST(DosOpenFiles, CloseComesBeforeEachReleaseAndTheLastDeletes)
{
    std::vector<std::string> journal;
    // On the heap because the final close deletes it; the journal is declared outside it so that
    // the deletion can still be recorded.
    auto* file = new FakeFile(&journal, 10);
    file->ref_count = 2; // two handles
    dos_open_files[5] = file;
    DOS_CloseOpenFile(5);
    EXPECT_EQ(dos_open_files[5], file);
    DOS_CloseOpenFile(5);
    EXPECT_EQ(dos_open_files[5], nullptr);
    // Each close is logged with the count not yet lowered, so the file is still held while it
    // closes. Only the release to 0 deletes it and clears the entry.
    const std::vector<std::string> want
        = {"close at 2", "release to 1", "close at 1", "release to 0", "deleted"};
    EXPECT_EQ(journal, want);
    DOS_CloseOpenFile(5);   // empty entry
    DOS_CloseOpenFile(200); // beyond the table
    // An unchanged length shows that neither call reached a file.
    EXPECT_EQ(journal.size(), want.size());
}
