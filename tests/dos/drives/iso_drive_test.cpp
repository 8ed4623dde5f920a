// The ISO 9660 drive over real images: an xorriso image of a small tree with
// a long name, five folder levels, a 3 MB file and one record made hidden by
// patching its flags byte, searched through int 21h and read through the
// drive's files; discs built here byte by byte (a High Sierra disc, and
// directories with a zero-length record mid-sector, a record running past
// its sector, an extent past the image's end); an audio-only disc; and two
// discs on one letter, swapped by the hot key's handler.
#include "dos/drives/iso_drive.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bios/disk_bios.h"
#include "dos/cdrom/cdrom_image.h"
#include "dos/cdrom/mscdex.h"
#include "dos/drives/drive_swap.h"
#include "dos/dta.h"
#include "support/cd_images.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;
using dos_machine::Int21Calls;

namespace {

// Drive slots count from A as 0, so D is slot 3; it has to stay the same drive as the letter 'D'
// that the drives below are built with.
constexpr uint8_t DRIVE_D = 3;

// The names, attributes and sizes of one search through int 21h, then the
// error that ended it.
std::vector<std::string> Search(DosMachine& machine, uint16_t mask, const std::string& pattern)
{
    // The program sets its disk transfer area with AH=1Ah, then calls find first (4Eh) once and
    // find next (4Fh) until the carry flag is set. The error code is appended as the last line, so
    // a comparison with an expected list also checks how the search ended; error 18 means no more
    // files.
    Int21Calls program(machine);
    const uint16_t dta = program.Reserve(0x40);
    program.Run({{0x1A00, 0, 0, dta}});
    const uint16_t text = program.Place(pattern);
    std::vector<std::string> found;
    uint16_t ax = 0x4E00;
    // The limit turns a search that would go on for ever into a list that fails its comparison
    // instead of a test that hangs.
    while (found.size() < 100) {
        const auto results = program.Run({{ax, 0, mask, text}});
        if (results.size() != 1 || results[0].Carry()) {
            found.push_back("error " + (results.empty() ? "?" : std::to_string(results[0].ax)));
            break;
        }
        // The match is taken out of the transfer area before the next call, which writes the
        // following match to the same place.
        const DtaResult entry = GuestDta(DOS_Linear(program.Psp(), dta)).ReadResult();
        found.push_back(std::string(entry.name) + " " + std::to_string(entry.attributes) + " "
            + std::to_string(entry.size));
        // Find next takes its pattern and position from what find first left in the transfer area,
        // so nothing may write there between the two calls.
        ax = 0x4F00;
    }
    return found;
}

// Reads to the end and gathers the bytes. A failed read ends the loop just as the end of the file
// does, so callers notice it by comparing the contents.
std::string ReadAll(DOS_File* file)
{
    std::string data;
    uint8_t chunk[0xF000];
    for (;;) {
        // The size goes in as the room in the chunk and comes back as the bytes read, so it is set
        // again for each round. F000h is 30 sectors of 2048 and fits 16 bits; a file of 3145728
        // bytes takes 51 full chunks, one of 12288 bytes and a last empty read.
        uint16_t size = sizeof(chunk);
        if (!file->Read(chunk, size) || size == 0)
            return data;
        data.append(reinterpret_cast<const char*>(chunk), size);
    }
}

// A disc made here: sector 16 the volume descriptor, 17 the terminator, 18
// the root directory, files from 19 on.
class HandMadeDisc {
public:
    // The image starts as 20 zeroed sectors, 0 to 19. m_iso is set before the body runs because
    // Record, called from it, chooses the place of the flags byte by it.
    explicit HandMadeDisc(bool iso)
        : m_iso(iso)
        , m_image(20 * 2048, '\0')
    {
        char* descriptor = &m_image[16 * 2048];
        if (iso) {
            // The literal is split because a hex escape takes in every hex digit that follows:
            // written in one piece, the C, D, 0, 0 and 1 would become part of the \x01.
            std::memcpy(descriptor,
                "\x01"
                "CD001\x01",
                7);
            std::memcpy(descriptor + 40, "HANDMADE", 8);
        } else {
            // In a High Sierra descriptor the type and the identifier stand 8 bytes further in
            // than in an ISO 9660 one. No label is written for this kind.
            std::memcpy(descriptor + 8,
                "\x01"
                "CDROM\x01",
                7);
        }
        // The root's name is one zero byte, built as std::string(1, '\0') because the literal "\0"
        // would convert to an empty string. 33 bytes of header and 1 of name make the 34 bytes the
        // descriptor has room for.
        const std::string root = Record(std::string(1, '\0'), 18, 2048, 0x02, 34);
        std::memcpy(descriptor + (iso ? 156 : 180), root.data(), root.size());
        // The terminator is 7 bytes for ISO 9660 (type, CD001, version) and 14 for High Sierra (8
        // zero bytes, type, CDROM). The counts are given by hand because the second text begins
        // with zeros, where strlen would stop.
        std::memcpy(&m_image[17 * 2048],
            iso ? "\xFF"
                  "CD001\x01"
                : "\0\0\0\0\0\0\0\0\xFF"
                  "CDROM",
            iso ? 7 : 14);
        // The root begins with its own entry and its parent's, named by the bytes 0 and 1. Both
        // point at sector 18, as the root is its own parent. They take 68 bytes, so the first
        // file's record lands at offset 68.
        Add(Record(std::string(1, '\0'), 18, 2048, 0x02, 34));
        Add(Record(std::string(1, '\1'), 18, 2048, 0x02, 34));
    }

    // A directory record; `length` 0 gives the smallest even length.
    std::string Record(const std::string& name, uint32_t extent, uint32_t size, uint8_t flags,
        uint32_t length = 0) const
    {
        // One is added and the lowest bit cleared, which rounds 33 plus the name up to an even
        // number: a name of 10 bytes gives 44, counting a padding byte, and one of 9 gives 42 with
        // none.
        if (length == 0)
            length = (33 + uint32_t(name.size()) + 1) & ~1u;
        std::string record(length, '\0');
        record[0] = char(length);
        // Extent and size are stored in both byte orders on a disc. Just the little-endian halves
        // are filled here; the big-endian ones at 6 and 14 stay zero, so a reader using those
        // would fail these tests.
        for (int i = 0; i < 4; ++i) {
            record[2 + i] = char(extent >> (8 * i));
            record[10 + i] = char(size >> (8 * i));
        }
        const char when[6] = {99, 12, 31, 23, 58, 59};
        std::memcpy(&record[18], when, 6);
        // High Sierra keeps the flags at 24, where ISO 9660 has the time zone of the date; that
        // byte stays zero in an ISO record made here.
        record[m_iso ? 25 : 24] = char(flags);
        record[32] = char(name.size());
        std::memcpy(&record[33], name.data(), name.size());
        return record;
    }
    // Appends a record to the root at the next place (or at `at`).
    void Add(const std::string& record, uint32_t at = 0)
    {
        // Offset 0 means "append", so a record cannot be placed there by `at`. A given place also
        // moves the end, and later records follow from it.
        if (at)
            m_root_end = at;
        std::memcpy(&m_image[18 * 2048 + m_root_end], record.data(), record.size());
        m_root_end += uint32_t(record.size());
    }
    void Data(uint32_t sector, const std::string& bytes)
    {
        // The image grows just far enough to hold this sector. The gap up to it is zeros, and the
        // bytes then overwrite in place without moving what lies behind.
        if (m_image.size() < (sector + 1) * 2048)
            m_image.resize((sector + 1) * 2048, '\0');
        m_image.replace(sector * 2048, bytes.size(), bytes);
    }
    const std::string& Bytes() const { return m_image; }

private:
    bool m_iso;
    std::string m_image;
    uint32_t m_root_end = 0;
};

class IsoDrive : public testing::Test {
protected:
    IsoDrive()
        : m_machine({"mixer.nosound=true"})
    {
    }
    // The body runs before the members are destroyed, so the drive is taken off its letter while
    // the machine and the folder with its image still exist.
    ~IsoDrive() override
    {
        // Tests that unmount by themselves set the slot to null, which keeps the letter from being
        // unmounted a second time here.
        if (dos_drive_slots[DRIVE_D]) {
            DISKSWAP_UnmountLetter(DRIVE_D);
            dos_drive_slots[DRIVE_D] = nullptr;
        }
    }

    // Builds the drive and puts it in its slot when the error is 0. Otherwise the drive is
    // deleted, the letter is detached from MSCDEX and null is returned. A mismatch with `expected`
    // does not stop the test, so callers check the pointer before using it.
    isoDrive* Mount(const std::string& path, int expected = 0)
    {
        // Starts as neither success nor a value the tests expect, so a constructor that leaves it
        // unset is noticed.
        int error = -1;
        auto* drive = new isoDrive('D', path.c_str(), 0xF8, error);
        EXPECT_EQ(error, expected) << path;
        if (error != 0) {
            delete drive;
            MSCDEX_DetachDrive('D');
            return nullptr;
        }
        dos_drive_slots[DRIVE_D] = drive;
        return drive;
    }

    DosMachine m_machine;
    TempFolder m_folder;
};

} // namespace

// Each name is put into a record and parsed back. Up to eight characters before the first dot and
// three after it survive: LONGFILENAME.TEXT;1 becomes LONGFILE.TEX. The last rows stand on both
// sides of the limit: 200 characters are cut, 201 make the record refused.
TEST(IsoRecords, NamesAsDosShowsThem)
{
    struct Row {
        std::string name;
        uint8_t flags;
        std::string shown; // empty: the record is refused
    };
    const std::vector<Row> rows = {
        {"README.TXT;1", 0, "README.TXT"},
        {"LONGFILENAME.TEXT;1", 0, "LONGFILE.TEX"},
        {"SUBDIRECTORY", 0x02, "SUBDIREC"},
        {"NOEXT.;1", 0, "NOEXT"},
        {"TRAIL.", 0, "TRAIL"},
        {"AB.CDEF.G;1", 0, "AB.CDE"},    // what follows the first dot, cut to three
        {"DIR.WITH;1", 0x02, "DIR.WIT"}, // a directory keeps ';' (it has no version)
        {"LONGDIRECTORYNAME.EXTENSION", 0x02, "LONGDIRE.EXT"},
        {std::string(1, '\0'), 0x02, "."},
        {std::string(1, '\1'), 0x02, ".."},
        {"X", 0, "X"},
        {std::string(200, 'N'), 0, "NNNNNNNN"},
        {std::string(201, 'N'), 0, ""},
        {std::string(201, 'N'), 0x02, ""},
    };
    const HandMadeDisc disc(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.substr(0, 30));
        const std::string bytes = disc.Record(row.name, 7, 100, row.flags);
        IsoDirRecord record;
        const int length = ISO_ParseDirRecord(
            record, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), true);
        if (row.shown.empty()) {
            EXPECT_EQ(length, -1);
            continue;
        }
        // The result is the whole record with its padding, not just the header and name:
        // README.TXT;1 has 12 characters, so 33 + 12 + 1 gives 46.
        EXPECT_EQ(length, int(bytes.size()));
        EXPECT_STREQ(record.name, row.shown.c_str());
        EXPECT_EQ(record.extent, 7u);
        EXPECT_EQ(record.data_length, 100u);
        // DOS counts years from 1980, so 1999 is 19, and seconds in steps of two, so 59 is stored
        // as 29.
        EXPECT_EQ(record.DosDate(), (19 << 9) | (12 << 5) | 31) << "1999-12-31";
        EXPECT_EQ(record.DosTime(), (23 << 11) | (58 << 5) | 29) << "23:58:59";
    }
}

// Each row spoils one byte of a good 44-byte record, so a refusal can come from that byte alone. A
// name length of 40 needs 33 + 40 = 73 bytes, more than the 44 there are; a length of 20 does not
// even cover the 33-byte header.
TEST(IsoRecords, RecordsThatCannotBeUsed)
{
    const HandMadeDisc disc(true);
    const std::string good = disc.Record("FILE.TXT;1", 7, 100, 0);
    struct Row {
        const char* why;
        size_t at;          // byte changed
        uint8_t value;      // to this
        uint32_t available; // bytes left in the sector
    };
    // The last row writes back the length the record already has, 44, and says that 43 bytes are
    // left in the sector: there the available count is what makes it unusable.
    const std::vector<Row> rows = {
        {"extended attributes", 1, 4, 255},
        {"file unit size", 26, 1, 255},
        {"interleave gap", 27, 1, 255},
        {"name past the record", 32, 40, 255},
        {"length below a record's header", 0, 20, 255},
        {"record past the sector", 0, uint8_t(good.size()), uint32_t(good.size() - 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        std::string bytes = good;
        bytes[row.at] = char(row.value);
        // Padded to 255 so that the rows which promise 255 available bytes really have them behind
        // the pointer.
        bytes.resize(255, '\0');
        IsoDirRecord record;
        EXPECT_EQ(ISO_ParseDirRecord(
                      record, reinterpret_cast<const uint8_t*>(bytes.data()), row.available, true),
            -1);
    }
}

TEST_F(IsoDrive, XorrisoImageThroughDos)
{
    const std::string tree = m_folder.File("tree");
    // BIG.DAT is 1536 sectors of random bytes, so a sector read from the wrong place would show in
    // the comparison. The other files are a few bytes long, which gives the sizes in the listings
    // below.
    CD_Shell("mkdir -p '" + tree + "/A/B/C/D/E' '" + tree + "/SUBDIRECTORY' && printf 'read me' > '"
        + tree + "/README.TXT' && printf 'long' > '" + tree
        + "/LONGFILENAME.TEXT' && printf 'deep' > '" + tree
        + "/A/B/C/D/E/DEEP.TXT' && printf 'secret' > '" + tree
        + "/HIDDEN.TXT' && head -c 3145728 /dev/urandom > '" + tree + "/A/B/BIG.DAT'");
    const std::string iso = m_folder.File("cd.iso");
    // Interchange level 2 admits names longer than 8.3, so LONGFILENAME.TEXT reaches the disc
    // whole and the shortening seen later is the drive's work. The fixed epoch keeps the dates the
    // same in each run.
    CD_Shell("SOURCE_DATE_EPOCH=1000000000 xorriso -as mkisofs -iso-level 2 -V GAMECD -o '" + iso
        + "' '" + tree + "' 2>/dev/null");
    // The flags byte (25) of HIDDEN.TXT's record, 33 bytes before its name.
    const std::string image = ReadWholeFile(iso);
    // The name starts at byte 33 of its record, so stepping back 33 and forward 25 gives the
    // flags. The patch is made before the image is mounted, and conv=notrunc keeps what follows
    // the byte.
    const size_t name = image.find("HIDDEN.TXT;1");
    ASSERT_NE(name, std::string::npos);
    CD_Shell("printf '\\001' | dd of='" + iso + "' bs=1 seek=" + std::to_string(name - 33 + 25)
        + " conv=notrunc status=none");

    isoDrive* drive = Mount(iso);
    ASSERT_NE(drive, nullptr);
    EXPECT_STREQ(drive->VolumeLabel(), "GAMECD");
    EXPECT_TRUE(drive->IsIso9660());
    // Attributes are printed in decimal: 16 is a directory, 32 an archive and 34 an archive that
    // is hidden. A directory's size is that of its extent, one sector here. Mask 16h asks for
    // hidden, system and directory entries beside plain files.
    EXPECT_EQ(Search(m_machine, 0x16, "D:\\*.*"),
        (std::vector<std::string> {"A 16 2048", "HIDDEN.TXT 34 6", "LONGFILE.TEX 32 4",
            "README.TXT 32 7", "SUBDIREC 16 2048", "error 18"}))
        << "no . and .. in the root; the hidden file with mask 02h";
    EXPECT_EQ(Search(m_machine, 0x10, "D:\\*.*"),
        (std::vector<std::string> {
            "A 16 2048", "LONGFILE.TEX 32 4", "README.TXT 32 7", "SUBDIREC 16 2048", "error 18"}));
    // With mask 0 the subdirectory C and the two dot entries are left out.
    EXPECT_EQ(Search(m_machine, 0x00, "D:\\A\\B\\*.*"),
        (std::vector<std::string> {"BIG.DAT 32 3145728", "error 18"}));
    EXPECT_EQ(Search(m_machine, 0x10, "D:\\A\\B\\C\\D\\E\\*.*"),
        (std::vector<std::string> {". 16 2048", ".. 16 2048", "DEEP.TXT 32 4", "error 18"}));
    EXPECT_EQ(Search(m_machine, 0x08, "D:\\*.*")[0], "GAMECD 8 0");
    EXPECT_EQ(Search(m_machine, 0x10, "D:\\NOWHERE\\*.*"), (std::vector<std::string> {"error 3"}));

    uint16_t attributes = 0;
    ASSERT_TRUE(drive->GetAttributes("HIDDEN.TXT", attributes));
    // GetAttributes adds the read-only bit, which the searches above do not show: 23h is
    // read-only, hidden and archive, and 31h below is read-only, directory and archive.
    EXPECT_EQ(attributes, 0x23);
    ASSERT_TRUE(drive->GetAttributes("A\\B", attributes));
    EXPECT_EQ(attributes, 0x31);
    EXPECT_TRUE(drive->IsDirectory("A\\B\\C\\D\\E"));
    EXPECT_TRUE(drive->Exists("a\\b\\c\\d\\e\\deep.txt")) << "names compare without case";
    EXPECT_FALSE(drive->Exists("A\\B"));
    // The free count starts at 1 so that the expected 0 has to come from the call. The total is
    // not the image's size: 65535 clusters of 2048 bytes are 134215680 bytes, while the disc holds
    // little more than 3 MB.
    uint16_t bytes_per_sector = 0, total = 0, free_clusters = 1;
    uint8_t per_cluster = 0;
    ASSERT_TRUE(drive->QuerySpace(bytes_per_sector, per_cluster, total, free_clusters));
    EXPECT_EQ(bytes_per_sector, 2048);
    EXPECT_EQ(per_cluster, 1);
    EXPECT_EQ(total, 65535);
    EXPECT_EQ(free_clusters, 0);

    // Opens through int 21h: writing refused with 5, read/write acts read-only.
    Int21Calls program(m_machine);
    const uint16_t readme = program.Place("D:\\README.TXT");
    const uint16_t buffer = program.Reserve(16);
    // The opens run first because the later calls need the handle the second one returns. The two
    // result lists are then joined: 0 and 1 are the opens, 2 the read, 3 to 5 the write, the
    // create and the delete.
    auto results = program.Run({{0x3D01, 0, 0, readme}, {0x3D02, 0, 0, readme}});
    ASSERT_EQ(results.size(), 2u);
    const uint16_t handle = results[1].ax;
    const auto more = program.Run({{0x3F00, handle, 16, buffer}, {0x4000, handle, 1, buffer},
        {0x3C00, 0, 0, readme}, {0x4100, 0, 0, readme}});
    results.insert(results.end(), more.begin(), more.end());
    ASSERT_EQ(results.size(), 6u);
    EXPECT_TRUE(results[0].Carry());
    EXPECT_EQ(results[0].ax, 5) << "open for writing";
    EXPECT_FALSE(results[1].Carry()) << "read/write open";
    EXPECT_EQ(results[2].ax, 7);
    EXPECT_EQ(program.TextAt(buffer).substr(0, 7), "read me");
    EXPECT_TRUE(results[3].Carry()) << "a write";
    EXPECT_TRUE(results[4].Carry()) << "a create";
    EXPECT_TRUE(results[5].Carry()) << "a delete";

    // The big file read whole, and the seeks.
    DOS_File* file = nullptr;
    ASSERT_TRUE(drive->OpenFile(file, "A\\B\\BIG.DAT", 0));
    // Taken for as long as the test uses the file, and given back by Release before the Close at
    // the end.
    file->Retain();
    EXPECT_EQ(ReadAll(file), ReadWholeFile(tree + "/A/B/BIG.DAT"));
    struct Seek {
        int32_t offset;
        uint32_t origin;
        uint32_t expected;
    };
    // The order counts, as DOS_SEEK_CUR starts where the row before ended: 10 before the end is
    // 3145718, and 4 further is 3145722. A target before the start or past the end lands at the
    // end of the file, so -1 from 0 gives 3145728, not 0.
    const Seek seeks[] = {{5000, DOS_SEEK_SET, 5000}, {-1, DOS_SEEK_SET, 3145728},
        {-10, DOS_SEEK_END, 3145718}, {4, DOS_SEEK_CUR, 3145722}, {100, DOS_SEEK_END, 3145728},
        {-3145728, DOS_SEEK_END, 0}, {-1, DOS_SEEK_CUR, 3145728}};
    for (const Seek& seek : seeks) {
        SCOPED_TRACE(std::to_string(seek.offset) + " from " + std::to_string(seek.origin));
        // The offset goes in as 32 unsigned bits, -1 as FFFFFFFFh, and the resulting position
        // comes back in the same variable.
        uint32_t position = uint32_t(seek.offset);
        ASSERT_TRUE(file->Seek(position, seek.origin));
        EXPECT_EQ(position, seek.expected);
    }
    // Sectors hold 2048 bytes, so four bytes from 2047 are the last one of the first sector and
    // three of the next.
    uint32_t position = 2047;
    file->Seek(position, DOS_SEEK_SET);
    uint8_t across[4];
    uint16_t size = 4;
    ASSERT_TRUE(file->Read(across, size));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(across), 4),
        ReadWholeFile(tree + "/A/B/BIG.DAT").substr(2047, 4))
        << "across a sector boundary";
    uint32_t bad = 0;
    EXPECT_FALSE(file->Seek(bad, 3));
    file->Release();
    EXPECT_TRUE(file->Close());
    delete file;
}

TEST_F(IsoDrive, HandMadeDiscs)
{
    struct Row {
        const char* why;
        bool iso;
        std::vector<std::string> listed; // a search of the root for everything
    };
    // Each disc: FILE.TXT (a sector of data), a hidden HID.TXT, an associated
    // file, then what the row puts in.
    const auto make = [&](bool iso, int variant) {
        HandMadeDisc disc(iso);
        disc.Add(disc.Record("FILE.TXT;1", 19, 14, 0));
        disc.Add(disc.Record("HID.TXT;1", 19, 4, 0x01));
        disc.Add(disc.Record("ASSOC.TXT;1", 19, 4, 0x04));
        switch (variant) {
        case 1: // a record of length 0, then one that must not be seen
            // A single zero byte where a length is expected: the rest of the sector is taken to
            // hold no records, so AFTER.TXT right behind it must stay unlisted.
            disc.Add(std::string(1, '\0'));
            disc.Add(disc.Record("AFTER.TXT;1", 19, 4, 0));
            break;
        case 2: // the last record runs past the sector
            // 200 bytes from offset 2000 end at 2200, 152 past the sector. The 33-byte header and
            // the 10-byte name still lie within the 48 bytes left, so the length is what rules the
            // record out.
            disc.Add(disc.Record("PAST.TXT;1", 19, 4, 0, 200), 2000);
            break;
        case 3: // an extent past the image's end
            // The image has 20 sectors and this file claims to start at 5000. The record itself is
            // well formed, so the file is listed with its size, but reading it must give nothing.
            disc.Add(disc.Record("FAR.TXT;1", 5000, 6000, 0));
            break;
        default:
            break;
        }
        // Written after the records because the overlong one of variant 2 reaches into sector 19
        // and would blank the text. The 14 bytes match the size in FILE.TXT's record.
        disc.Data(19, "hand-made file");
        return disc;
    };
    struct Disc {
        const char* why;
        bool iso;
        int variant;
        std::vector<std::string> listed;
    };
    const std::vector<Disc> discs = {
        {"ISO 9660", true, 0, {"FILE.TXT 32 14", "HID.TXT 34 4", "error 18"}},
        {"High Sierra: flags at 24", false, 0, {"FILE.TXT 32 14", "HID.TXT 34 4", "error 18"}},
        {"zero-length record mid-sector", true, 1, {"FILE.TXT 32 14", "HID.TXT 34 4", "error 18"}},
        {"record past its sector", true, 2, {"FILE.TXT 32 14", "HID.TXT 34 4", "error 18"}},
        {"extent past the end", true, 3,
            {"FILE.TXT 32 14", "HID.TXT 34 4", "FAR.TXT 32 6000", "error 18"}},
    };
    for (const Disc& row : discs) {
        SCOPED_TRACE(row.why);
        const std::string path = m_folder.Write("disc.iso", make(row.iso, row.variant).Bytes());
        isoDrive* drive = Mount(path);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->IsIso9660(), row.iso);
        // Mask 37h holds the attribute bits 01h, 02h, 04h, 10h and 20h but not the volume label's
        // 08h, so a stray entry, dot entries included, would show up in the list.
        EXPECT_EQ(Search(m_machine, 0x37, "D:\\*.*"), row.listed);
        DOS_File* file = nullptr;
        ASSERT_TRUE(drive->OpenFile(file, "FILE.TXT", 0));
        EXPECT_EQ(ReadAll(file), "hand-made file");
        delete file;
        if (row.variant == 3) {
            ASSERT_TRUE(drive->OpenFile(file, "FAR.TXT", 0));
            EXPECT_EQ(ReadAll(file), "") << "nothing read beyond the image";
            delete file;
        }
        EXPECT_FALSE(drive->Exists("ASSOC.TXT")) << "associated files are not looked up";
        // The next round writes its image to the same path, so this disc has to be gone from the
        // letter first.
        ASSERT_EQ(DISKSWAP_UnmountLetter(DRIVE_D), DOS_DETACHED);
        dos_drive_slots[DRIVE_D] = nullptr;
    }
}

// An audio disc mounts with error 0 and has a label, but a search on it finds no path (error 3).
// The second disc must fail to mount and leave the letter free.
TEST_F(IsoDrive, DiscsWithoutFiles)
{
    CdImageSet images;
    isoDrive* drive = Mount(images.AudioCue());
    ASSERT_NE(drive, nullptr);
    EXPECT_STREQ(drive->VolumeLabel(), "Audio_CD.");
    EXPECT_EQ(Search(m_machine, 0x37, "D:\\*.*"), (std::vector<std::string> {"error 3"}));
    ASSERT_EQ(DISKSWAP_UnmountLetter(DRIVE_D), DOS_DETACHED);
    dos_drive_slots[DRIVE_D] = nullptr;

    // A data disc that holds no file system this drive reads.
    const std::string blank = m_folder.Write("blank.iso", std::string(40 * 2048, '\0'));
    // 32768 is 16 sectors of 2048, where the volume descriptor stands. Its header is made valid so
    // that the refusal comes from the root record and not from a missing identifier.
    CD_Shell("printf '\\001CD001\\001' | dd of='" + blank
        + "' bs=1 seek=32768 conv=notrunc status=none");
    // Byte 1 of the root record at 156 is the length of its extended attributes, which makes a
    // record unusable, as the record tests above show.
    CD_Shell("printf '\\377' | dd of='" + blank + "' bs=1 seek=" + std::to_string(32768 + 156 + 1)
        + " conv=notrunc status=none");
    EXPECT_EQ(Mount(blank, ISO_ERROR_NO_FILE_SYSTEM), nullptr);
    EXPECT_FALSE(MSCDEX_ServesLetter('D'));
}

TEST_F(IsoDrive, SwapListKeepsEachDiscsFiles)
{
    // The name serves as volume label and as the file's contents, so both discs list a file of 5
    // bytes and are told apart by its name and by the label.
    const auto make = [&](const std::string& name, const std::string& file) {
        const std::string tree = m_folder.File(name + "-tree");
        CD_Shell("mkdir -p '" + tree + "' && printf '" + name + "' > '" + tree + "/" + file + "'");
        const std::string iso = m_folder.File(name + ".iso");
        CD_Shell("xorriso -as mkisofs -V " + name + " -o '" + iso + "' '" + tree + "' 2>/dev/null");
        return iso;
    };
    const std::string a = make("DISCA", "ONE.TXT");
    const std::string b = make("DISCB", "TWO.TXT");
    int error = -1;
    // Both drives are built for D before either is in the swap list. The second one is built last,
    // so the label check below shows that activating the first really gives the letter back to it.
    auto* first = new isoDrive('D', a.c_str(), 0xF8, error);
    ASSERT_EQ(error, 0);
    auto* second = new isoDrive('D', b.c_str(), 0xF8, error);
    ASSERT_EQ(error, 0);
    DISKSWAP_AppendDisk(DRIVE_D, first);
    DISKSWAP_AppendDisk(DRIVE_D, second);
    DISKSWAP_ActivateFirst(DRIVE_D);
    EXPECT_EQ(
        Search(m_machine, 0, "D:\\*.*"), (std::vector<std::string> {"ONE.TXT 32 5", "error 18"}));
    std::string label;
    ASSERT_TRUE(MSCDEX_ReadVolumeLabel(MSCDEX_SubunitOfLetter('D'), label));
    EXPECT_EQ(label, "DISCA") << "the first disc is the extension's";

    BIOSDISK_NextSwapDisk(true);
    EXPECT_EQ(dos_drive_slots[DRIVE_D], second);
    EXPECT_EQ(
        Search(m_machine, 0, "D:\\*.*"), (std::vector<std::string> {"TWO.TXT 32 5", "error 18"}));
    ASSERT_TRUE(MSCDEX_ReadVolumeLabel(MSCDEX_SubunitOfLetter('D'), label));
    EXPECT_EQ(label, "DISCB");
    // The table the extension reads its image from must follow the swap as well, or files would
    // come from one disc and the extension's calls would reach the other.
    EXPECT_EQ(
        CDROM_Interface_Image::subunit_images[MSCDEX_SubunitOfLetter('D')], second->Image().get());
}
