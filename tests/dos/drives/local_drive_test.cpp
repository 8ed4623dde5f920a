// A host folder mounted as a DOS drive: DOS programs create, write, read,
// rename and delete host files through int 21h, see host names as 8.3 names,
// and never reach a host file outside the folder.
#include "dos/drives/local_drive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/host_paths.h"
#include "dos/dos.h"
#include "dos/dta.h"
#include "dos/guest_record.h"
#include "machine/io_ports.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/temp_folder.h"

using dos_machine::DosMachine;
using dos_machine::ExpectCalls;
using dos_machine::Int21Calls;

namespace {

// Registers hold 0 to FFFFh, so -1 cannot be mistaken for a value that a row really expects.
constexpr int ANY = -1;
constexpr uint8_t DRIVE_A = 0;
constexpr uint8_t DRIVE_C = 2;
constexpr uint8_t DRIVE_D = 3;
constexpr uint8_t MEDIA_HARD_DISK = 0xF8;

// The folder is passed with a slash at its end. The numbers describe the disk DOS is told of:
// clusters of 512 * 32 = 16384 bytes, 32765 in all and 16000 free, which makes 262144000 bytes
// free whatever the host has.
localDrive* Mount(uint8_t index, const std::string& folder, uint8_t media = MEDIA_HARD_DISK)
{
    auto* drive = new localDrive((folder + "/").c_str(), 512, 32, 32765, 16000, media);
    dos_drive_slots[index] = drive;
    return drive;
}

// Every name below the folder ("dir/" for folders), with file contents.
std::map<std::string, std::string> HostTree(
    const std::string& folder, const std::string& under = "")
{
    // `under` is empty or ends in a slash, and the keys are relative to `folder`. The map sorts
    // them, so two trees compare equal whatever order the host lists its entries in, and a
    // created, removed or changed file makes them differ.
    std::map<std::string, std::string> tree;
    auto dir = HOST_OpenDirectory(folder + "/" + under);
    std::string name;
    bool is_folder = false;
    for (bool more = HOST_ReadFirstEntry(dir.get(), name, is_folder); more;
         more = HOST_ReadNextEntry(dir.get(), name, is_folder)) {
        // Both are folders to the host; following them would make the recursion go round for ever.
        if (name == "." || name == "..")
            continue;
        const std::string path = under + name;
        if (is_folder) {
            tree[path + "/"] = "";
            for (const auto& [inner, contents] : HostTree(folder, path + "/"))
                tree[inner] = contents;
        } else {
            tree[path] = ReadWholeFile(folder + "/" + path);
        }
    }
    return tree;
}

struct stat StatOf(const std::string& path)
{
    struct stat info { };
    // lstat describes a link itself and not what it leads to, which the check that links are still
    // links depends on. If the call fails, the zeroed struct is returned.
    lstat(path.c_str(), &info);
    return info;
}

// Each test gets a fresh folder mounted as C and one DOS program to make its calls. Members are
// built in the order they are declared: m_program needs m_machine, and the constructor's body
// needs the folder and the program.
class LocalDrive : public testing::Test {
protected:
    LocalDrive()
        : m_program(m_machine)
    {
        m_drive = Mount(DRIVE_C, m_folder.Path());
        m_dta = m_program.Reserve(0x40);
        // Set once for the whole test: searches made through this program put their matches here,
        // so starting a new one overwrites the state of a search still running.
        m_program.Run({{0x1A00, 0, 0, m_dta}});
    }

    uint16_t Text(const std::string& text) { return m_program.Place(text); }

    // One search from its first match to its end: "NAME attributes size" per
    // match, then "error N".
    std::vector<std::string> Search(uint16_t mask, const std::string& pattern)
    {
        std::vector<std::string> found;
        uint16_t ax = 0x4E00;
        const uint16_t text = Text(pattern);
        // Above the largest folder searched here, 150 files and the closing error, and still an
        // end for a search that would not stop.
        while (found.size() < 200) {
            const auto results = m_program.Run({{ax, 0, mask, text}});
            if (results.size() != 1 || results[0].Carry()) {
                found.push_back("error "
                    + (results.empty() ? std::string("?") : std::to_string(results[0].ax)));
                break;
            }
            const DtaResult entry = GuestDta(DOS_Linear(m_program.Psp(), m_dta)).ReadResult();
            found.push_back(std::string(entry.name) + " " + std::to_string(entry.attributes) + " "
                + std::to_string(entry.size));
            // Find next goes on from the state in the transfer area; the registers set for find
            // first no longer matter to it.
            ax = 0x4F00;
        }
        return found;
    }

    DosMachine m_machine;
    TempFolder m_folder;
    Int21Calls m_program;
    localDrive* m_drive = nullptr;
    uint16_t m_dta = 0;
};

} // namespace

// One long run in which each row builds on the handles, positions and files left by those before
// it, so a row cannot be moved or dropped alone. Handles are numbered from 0 in the order they
// become free.
TEST_F(LocalDrive, FilesThroughHandles)
{
    const uint16_t fresh = Text("C:\\NEW.TXT");
    const uint16_t moved = Text("C:\\SUBDIR\\MOVED.TXT");
    const uint16_t subdir = Text("C:\\SUBDIR");
    const uint16_t empty = Text("C:\\EMPTY");
    const uint16_t gone = Text("c:\\gone.txt");
    const uint16_t hello = Text("hello world");
    const uint16_t hey = Text("HEY");
    // The reads go to separate buffers because their contents are compared after the whole run,
    // when a shared buffer would hold just the last one.
    const uint16_t buffer = m_program.Reserve(0x20);
    const uint16_t rest = m_program.Reserve(0x20);
    const uint16_t second = m_program.Reserve(0x20);
    const uint16_t third = m_program.Reserve(0x20);
    // The file goes through these states: "hello world" is written, 5 bytes are read from the
    // start, and HEY written at 5 gives "helloHEYrld" with the position at 8. The 3 bytes left are
    // "rld". A write of 0 bytes at offset 6 then cuts the file to "helloH", which the duplicated
    // handle reads back.
    const auto results = ExpectCalls(m_program,
        {
            {{0x3C00, 0, 0, fresh}, false, 0, ANY, "created"},
            {{0x4000, 0, 11, hello}, false, 11, ANY, "written"},
            {{0x3D00, 0, 0, fresh}, false, 1, ANY, "a second handle on it"},
            {{0x3F00, 1, 0x20, second}, false, 11, ANY, "sees what the first wrote"},
            {{0x4200, 0, 0, 0}, false, 0, ANY, "back to the start"},
            {{0x3F00, 0, 5, buffer}, false, 5, ANY, "read"},
            {{0x4000, 0, 3, hey}, false, 3, ANY, "a write after the read goes on from there"},
            {{0x4201, 0, 0, 0}, false, 8, ANY, "where it ended"},
            {{0x3F00, 0, 0x20, rest}, false, 3, ANY, "a read after the write sees the rest"},
            {{0x4200, 0, 0, 6}, false, 6, ANY, "to offset 6"},
            {{0x4000, 0, 0, hey}, false, 0, ANY, "nothing written: the file ends here"},
            {{0x4202, 0, 0, 0}, false, 6, ANY, "its new size"},
            {{0x5700, 0}, false, ANY, ANY, "date and time of the host file"},
            {{0x4500, 0}, false, 2, ANY, "a duplicate shares the file"},
            {{0x3E00, 0}, false, ANY, ANY, "the first of its two handles closed"},
            {{0x4200, 2, 0, 0}, false, 0, ANY, "the stream stays open for the other"},
            {{0x3F00, 2, 0x20, third}, false, 6, ANY, "which reads it whole"},
            {{0x3E00, 2}, false, ANY, ANY, ""},
            {{0x3E00, 1}, false, ANY, ANY, ""},
            {{0x3900, 0, 0, subdir}, false, ANY, ANY, "a folder"},
            {{0x3900, 0, 0, subdir}, true, 5, ANY, "which is there now"},
            {{0x5600, 0, 0, fresh, 0, moved}, false, ANY, ANY, "moved into it"},
            {{0x4300, 0, 0, moved}, false, ANY, 0x20, "an archive"},
            {{0x4300, 0, 0, subdir}, false, ANY, 0x30, "a directory"},
            {{0x4300, 0, 0, fresh}, true, 2, ANY, "no longer at its old place"},
            {{0x3A00, 0, 0, subdir}, true, 5, ANY, "a folder with a file stays"},
            {{0x3900, 0, 0, empty}, false, ANY, ANY, ""},
            {{0x3A00, 0, 0, empty}, false, ANY, ANY, "an empty one goes"},
            {{0x3C00, 0, 0, gone}, false, 0, ANY, ""},
            {{0x4100, 0, 0, gone}, false, ANY, ANY, "removed while still open"},
            {{0x4000, 0, 3, hey}, false, 3, ANY, "its handle still works"},
            {{0x3E00, 0}, false, ANY, ANY, ""},
            {{0x4100, 0, 0, gone}, true, 2, ANY, "not there any more"},
        });
    // A hard stop, since the checks below index into the results. Number 12 is the date and time
    // call.
    ASSERT_EQ(results.size(), 33u);
    const auto bytes = [this](uint16_t at, size_t count) {
        const auto data = m_program.BytesAt(at, count);
        return std::string(data.begin(), data.end());
    };
    EXPECT_EQ(bytes(second, 11), "hello world");
    EXPECT_EQ(bytes(buffer, 5), "hello");
    EXPECT_EQ(bytes(rest, 3), "rld");
    EXPECT_EQ(bytes(third, 6), "helloH");
    uint16_t date = 0;
    uint16_t time = 0;
    // The host's time is read after the move and still matches what DOS reported before it:
    // renaming keeps a file's modification time, and nothing is written to it in between.
    ASSERT_TRUE(DOS_HostTimeToDos(StatOf(m_folder.File("SUBDIR/MOVED.TXT")).st_mtime, date, time));
    EXPECT_EQ(results[12].cx, time);
    EXPECT_EQ(results[12].dx, date);
    const std::map<std::string, std::string> expected
        = {{"SUBDIR/", ""}, {"SUBDIR/MOVED.TXT", "helloH"}};
    // The comparison is of the whole folder, so it also shows that EMPTY and GONE.TXT left nothing
    // behind and that the data moved with the name.
    EXPECT_EQ(HostTree(m_folder.Path()), expected);
}

// Int 21h AH=5Ah makes a new file with a name of its own choosing; one that
// exists, in whatever case the host has it, is never emptied.
TEST_F(LocalDrive, UniqueFilesNeverEmptyAnExistingOne)
{
    // The names the kernel will try, in order: the first is taken on the host
    // already, in lower case.
    constexpr unsigned SEED = 12345;
    // The expected names come from the C library's rand: eight letters, each 'A' plus a number
    // below 26. Seeding again with the same value just before the calls makes the kernel draw the
    // same ones, so nothing that uses rand may be put between that and the calls.
    std::srand(SEED);
    std::vector<std::string> tried;
    for (int name = 0; name < 5; ++name) {
        tried.emplace_back();
        for (int i = 0; i < 8; ++i)
            tried.back() += char('A' + std::rand() % 26);
    }
    // In lower case, so a check of the host for the upper-case spelling alone would miss the file
    // and create a second one beside it.
    std::string taken = tried[0];
    std::transform(taken.begin(), taken.end(), taken.begin(), ::tolower);
    m_folder.Write(taken, "precious");
    // The file was written behind the drive's back, and a hard disk's folder is not read again
    // until its cache is flushed. The same holds for the flushes in the other tests.
    m_drive->FlushCache();
    std::vector<uint16_t> buffers;
    std::vector<dos_machine::Int21Expectation> rows;
    for (int i = 0; i < 4; ++i) {
        buffers.push_back(m_program.Reserve(0x40));
        m_program.PutText(buffers.back(), "C:\\");
        // The call appends the chosen name to the path in the caller's buffer, which is why each
        // one has 40h bytes. The files stay open, so call i returns handle i.
        rows.push_back({{0x5A00, 0, 0, buffers.back()}, false, i, ANY, "a new file"});
    }
    std::srand(SEED);
    ExpectCalls(m_program, rows);
    std::map<std::string, std::string> expected = {{taken, "precious"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Five names are drawn for four files: the first is taken, so file 0 gets tried[1], and so
        // on up to tried[4].
        EXPECT_EQ(m_program.TextAt(buffers[size_t(i)]), "C:\\" + tried[size_t(i) + 1])
            << "the taken name is passed over";
        expected[tried[size_t(i) + 1]] = "";
    }
    EXPECT_EQ(HostTree(m_folder.Path()), expected);
}

// README and readme are two files to the host but one name to DOS. The one already in DOS form
// keeps it, and the other is reached as README~1.
TEST_F(LocalDrive, HostNamesOfAnyCase)
{
    m_folder.Write("README", "upper");
    m_folder.Write("readme", "lower");
    m_folder.Write("readme.txt", "old contents");
    m_folder.Write("Long File Name.txt", "long");
    m_drive->FlushCache();
    const uint16_t buffer = m_program.Reserve(0x20);
    // The opened files are not closed until the end, so the handles count up from 0 to 5 and each
    // row can name its file by number.
    ExpectCalls(m_program,
        {
            {{0x3D00, 0, 0, Text("C:\\README")}, false, 0, ANY, "README itself"},
            {{0x3F00, 0, 0x20, buffer}, false, 5, ANY, "upper"},
            {{0x3D00, 0, 0, Text("C:\\README~1")}, false, 1, ANY, "readme, by its generated name"},
            {{0x3F00, 1, 0x20, uint16_t(buffer + 5)}, false, 5, ANY, "lower"},
            {{0x3D00, 0, 0, Text("C:\\LONGFI~1.TXT")}, false, 2, ANY, "a long name"},
            {{0x3D00, 0, 0, Text("C:\\LONG~5R1.TXT")}, false, 3, ANY, "and by its NAME~HHH form"},
            {{0x3C00, 0, 0, Text("C:\\README.TXT")}, false, 4, ANY, "created over readme.txt"},
            {{0x4000, 4, 3, Text("new")}, false, 3, ANY, ""},
            {{0x3C00, 0, 0, Text("C:\\Fresh.txt")}, false, 5, ANY, "a new file"},
            {{0x3E00, 4}, false, ANY, ANY, ""},
            {{0x3E00, 5}, false, ANY, ANY, ""},
            {{0x3900, 0, 0, Text("C:\\newdir")}, false, ANY, ANY, "a new folder"},
        });
    // The first read put 5 bytes at the buffer and the second 5 right behind them, so one look
    // checks both files.
    const auto read = m_program.BytesAt(buffer, 10);
    EXPECT_EQ(std::string(read.begin(), read.end()), "upperlower");
    const std::map<std::string, std::string> expected
        = {{"FRESH.TXT", ""}, {"Long File Name.txt", "long"}, {"NEWDIR/", ""}, {"README", "upper"},
            {"readme", "lower"}, {"readme.txt", "new"}};
    EXPECT_EQ(HostTree(m_folder.Path()), expected)
        << "new names are upper case; creating README.TXT emptied readme.txt";
    // There is no flush before this search: files and folders made through DOS have to appear in
    // the listing without one.
    EXPECT_EQ(Search(0x10, "C:\\*.*"),
        std::vector<std::string>({". 16 0", ".. 16 0", "NEWDIR 16 0", "FRESH.TXT 32 0",
            "LONGFI~1.TXT 32 4", "README 32 5", "README.TXT 32 3", "README~1 32 5", "error 18"}));
}

// Host names made of everything DOS names cannot hold (blanks, several dots,
// '~', case pairs, symbols a DOS path refuses, bytes above 7Fh): every name a
// search lists opens, and leads to its own file; every NAME~HHH form opens a
// file of that hash. Each file holds its host name.
TEST_F(LocalDrive, EveryListedNameOpensItsOwnFile)
{
    // Among the bytes above 7Fh, C3h A9h form one UTF-8 character, while E5h, FFh and 81h may also
    // stand where UTF-8 does not allow them. The slash is missing because a host name cannot
    // contain it.
    static constexpr char CHARACTERS[] = "aAbB.~ -_+=,;[]!#$%&'()@^{}`\xC3\xA9\xE5\xFF\x81zZ09";
    // A small generator with a fixed start gives the same names in each run, so a failure can be
    // repeated. The low 8 bits of the state are dropped because in such a generator they repeat
    // after a short cycle.
    uint32_t state = 2024;
    const auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    std::set<std::string> names;
    // The set drops duplicates, so the loop runs until there are 150 different names of 1 to 14
    // bytes.
    while (names.size() < 150) {
        std::string name;
        // sizeof counts the literal's closing zero; taking 1 off keeps that out of the names.
        for (uint32_t length = 1 + next(14); length > 0; --length)
            name += CHARACTERS[next(sizeof(CHARACTERS) - 1)];
        if (name != "." && name != "..")
            names.insert(name);
    }
    for (const std::string& name : names)
        m_folder.Write(name, name);
    m_drive->FlushCache();

    std::vector<std::string> listed = Search(0, "C:\\*.*");
    // One line more than there are names, for the error that ends the search. A name left out or
    // listed twice would already show here.
    ASSERT_EQ(listed.size(), names.size() + 1);
    EXPECT_EQ(listed.back(), "error 18");
    listed.pop_back();
    const uint16_t path = m_program.Reserve(0x20);
    const uint16_t buffer = m_program.Reserve(0x20);
    // Opens the DOS name, reads the file and closes it again, using the same path and buffer each
    // time so that hundreds of calls do not use up the program's memory or handles. A failed open
    // returns a text longer than 14 characters, which cannot be one of the names.
    const auto contents_of = [&](const std::string& dos_name) {
        m_program.PutText(path, "C:\\" + dos_name);
        const auto opened = m_program.Run({{0x3D00, 0, 0, path}});
        if (opened.at(0).Carry())
            return std::string("not opened: error ") + std::to_string(opened[0].ax);
        const uint16_t handle = opened[0].ax;
        const auto read = m_program.Run({{0x3F00, handle, 0x20, buffer}, {0x3E00, handle}});
        // Just the bytes this read delivered are taken; behind them the buffer still holds the end
        // of a longer name read earlier.
        const auto bytes = m_program.BytesAt(buffer, read.at(0).ax);
        return std::string(bytes.begin(), bytes.end());
    };
    std::multiset<std::string> reached;
    for (const std::string& entry : listed) {
        // The line is "NAME attributes size", so the name ends at the first blank.
        const std::string dos_name = entry.substr(0, entry.find(' '));
        SCOPED_TRACE(dos_name);
        const std::string contents = contents_of(dos_name);
        EXPECT_EQ(names.count(contents), 1u) << contents;
        reached.insert(contents);
    }
    // There are as many listed names as files. If together they reach all of the files, no two of
    // them can lead to the same one.
    EXPECT_EQ(std::set<std::string>(reached.begin(), reached.end()), names);
    EXPECT_EQ(reached.size(), names.size()) << "no two listed names lead to one file";
    for (const std::string& name : names) {
        // Two host names may share a hash, and then the form opens one of them. So the hash of the
        // file reached is compared, not its name.
        const std::string hash = DirectoryCache::HashName(name);
        SCOPED_TRACE(hash);
        EXPECT_EQ(DirectoryCache::HashName(contents_of(hash)), hash);
    }
}

// Links, odd names and special files in the folder; a folder and a file
// outside it that nothing may touch.
TEST_F(LocalDrive, NothingOutsideTheFolderIsReached)
{
    TempFolder outside;
    const std::string secret = outside.Write("secret.txt", "secret");
    HOST_MakeDir(outside.File("outdir"));
    HOST_MakeDir(outside.File("outdir/sub"));
    const std::string out_file = outside.Write("outdir/file.txt", "outside");
    m_folder.Write("inside.txt", "inside");
    HOST_MakeDir(m_folder.File("sub"));
    m_folder.Write("sub/file.txt", "in sub");
    symlink(secret.c_str(), m_folder.File("filelink").c_str());
    symlink(outside.File("outdir").c_str(), m_folder.File("dirlink").c_str());
    // The target does not exist: creating a file through this link would make created.txt outside,
    // which the comparison of the trees would show.
    symlink(outside.File("created.txt").c_str(), m_folder.File("dangling").c_str());
    symlink("inside.txt", m_folder.File("inlink").c_str());
    symlink("sub", m_folder.File("indir").c_str());
    // DOS reads a backslash as the separator of folders, so no DOS path can name this file.
    m_folder.Write("back\\slash", "x");
    // Opening a FIFO to read waits until something opens it to write, so a drive that tried would
    // hang the test.
    ASSERT_EQ(mkfifo(m_folder.File("fifo").c_str(), 0644), 0);
    m_folder.Write("caf\xC3\xA9.txt", "utf-8");
    m_drive->FlushCache();
    const auto before = HostTree(outside.Path());
    // Taken after HostTree, whose own reading of the file can change its access time.
    const struct stat secret_before = StatOf(secret);
    const struct stat out_file_before = StatOf(out_file);

    const uint16_t buffer = m_program.Reserve(0x20);
    const uint16_t filelink = Text("C:\\FILELINK");
    const uint16_t dirlink_file = Text("C:\\DIRLINK\\FILE.TXT");
    // Refused calls take no handle, so the first open that succeeds, INLINK, gets handle 0. The
    // reads identify the files by length: 6 for "inside" and 5 for "utf-8".
    ExpectCalls(m_program,
        {
            {{0x3D00, 0, 0, filelink}, true, 2, ANY, "a link to a file outside"},
            {{0x3D02, 0, 0, filelink}, true, 2, ANY, "also for writing"},
            {{0x3C00, 0, 0, filelink}, true, 2, ANY, "created over"},
            {{0x4100, 0, 0, filelink}, true, 2, ANY, "deleted"},
            {{0x5600, 0, 0, filelink, 0, Text("C:\\RENAMED")}, true, 2, ANY, "renamed"},
            {{0x4300, 0, 0, filelink}, true, 2, ANY, "its attributes"},
            {{0x3C00, 0, 0, Text("C:\\DANGLING")}, true, 2, ANY, "a link to a missing file"},
            {{0x3D00, 0, 0, dirlink_file}, true, 3, ANY, "a file in a linked folder outside"},
            {{0x4100, 0, 0, dirlink_file}, true, 2, ANY, "deleted through the link"},
            {{0x5600, 0, 0, dirlink_file, 0, Text("C:\\STOLEN.TXT")}, true, 2, ANY, "moved in"},
            {{0x3C00, 0, 0, Text("C:\\DIRLINK\\NEW.TXT")}, true, 3, ANY, "created there"},
            {{0x3900, 0, 0, Text("C:\\DIRLINK\\NEWDIR")}, true, 3, ANY, "a folder made there"},
            {{0x3A00, 0, 0, Text("C:\\DIRLINK\\SUB")}, true, 3, ANY, "a folder removed there"},
            {{0x3B00, 0, 0, Text("C:\\DIRLINK")}, true, 3, ANY, "the linked folder entered"},
            {{0x4E00, 0, 0x37, Text("C:\\DIRLINK\\*.*")}, true, 3, ANY, "or searched"},
            {{0x3D00, 0, 0, Text("C:\\..\\SECRET.TXT")}, true, 2, ANY, "'..' stops at the root"},
            {{0x3D00, 0, 0, Text("C:\\FIFO")}, true, 2, ANY, "a FIFO is not opened"},
            {{0x3D00, 0, 0, Text("C:\\INLINK")}, false, 0, ANY, "a link inside is followed"},
            {{0x3F00, 0, 0x20, buffer}, false, 6, ANY, ""},
            {{0x3D00, 0, 0, Text("C:\\INDIR\\FILE.TXT")}, false, 1, ANY, "so is a linked folder"},
            {{0x3D00, 0, 0, Text("C:\\CAF__~1.TXT")}, false, 2, ANY, "a UTF-8 name opens"},
            {{0x3F00, 2, 0x20, buffer}, false, 5, ANY, ""},
        });
    // INLINK is listed with size 6, that of the file it leads to, not the length of the link's own
    // text. In CAF__~1.TXT each of the two bytes of the accented letter has become an underscore.
    EXPECT_EQ(Search(0x37, "C:\\*.*"),
        std::vector<std::string>({". 16 0", ".. 16 0", "INDIR 16 0", "SUB 16 0", "CAF__~1.TXT 32 5",
            "INLINK 32 6", "INSIDE.TXT 32 6", "error 18"}))
        << "links leading outside, the '\\' name and the FIFO are not listed";

    struct HostCase {
        const char* dos;
        const char* mode;
        bool served;
    };
    // The same names go straight to the drive's host file calls, which do not pass through int 21h
    // and so must refuse them on their own.
    const HostCase host_cases[] = {
        {"INSIDE.TXT", "rb", true},
        {"INLINK", "rb+", true},
        {"FILELINK", "rb", false},
        {"DIRLINK\\FILE.TXT", "rb", false},
        {"DANGLING", "wb", false},
        {"FIFO", "rb", false},
        {"SUB", "rb", false},
    };
    for (const HostCase& c : host_cases) {
        SCOPED_TRACE(c.dos);
        FILE* stream = m_drive->OpenHostFile(c.dos, c.mode);
        EXPECT_EQ(stream != nullptr, c.served);
        if (stream)
            fclose(stream);
        std::string host;
        // SUB is the exception: a folder cannot be opened as a stream, yet it lies inside and so
        // has a host path.
        EXPECT_EQ(m_drive->ToHostPath(host, c.dos), c.served || std::string(c.dos) == "SUB");
    }
    std::string host;
    EXPECT_TRUE(m_drive->ToHostPath(host, "NEWFILE.TXT")) << "a name that may be created";
    EXPECT_EQ(host, m_folder.File("NEWFILE.TXT"));

    EXPECT_EQ(HostTree(outside.Path()), before) << "nothing outside was created or removed";
    // The nanoseconds are compared as well as the seconds, because the test may run within the
    // second in which the file was made and a rewrite would not change the seconds.
    EXPECT_EQ(StatOf(secret).st_mtim.tv_nsec, secret_before.st_mtim.tv_nsec);
    EXPECT_EQ(StatOf(secret).st_mtime, secret_before.st_mtime);
    EXPECT_EQ(StatOf(out_file).st_mtime, out_file_before.st_mtime);
    EXPECT_EQ(StatOf(out_file).st_mtim.tv_nsec, out_file_before.st_mtim.tv_nsec);
    EXPECT_EQ(StatOf(secret).st_atim.tv_sec, secret_before.st_atim.tv_sec) << "nor read";
    // The links themselves must be left in place: the refused deletes, renames and creates may not
    // have removed them or put a plain file there.
    for (const char* link : {"filelink", "dirlink", "dangling"})
        EXPECT_TRUE(S_ISLNK(StatOf(m_folder.File(link)).st_mode)) << link << " stays";
}

// Another process changes the folder while DOS works in it: X.TXT and the
// folder D are swapped, as fast as the host allows, with links to a file and
// a folder outside. Whatever the moment, a DOS open, read, write, creation or
// deletion reaches only what is inside: never an outside byte read, never an
// outside file changed or created.
TEST_F(LocalDrive, ALinkSwappedMeanwhileNeverLeadsOutside)
{
    TempFolder outside;
    const std::string secret = outside.Write("secret.txt", "SECRET");
    HOST_MakeDir(outside.File("outdir"));
    m_folder.Write("x.txt", "inside");
    HOST_MakeDir(m_folder.File("d"));
    symlink(secret.c_str(), m_folder.File("x.alt").c_str());
    symlink(outside.File("outdir").c_str(), m_folder.File("d.alt").c_str());
    m_drive->FlushCache();
    const auto before = HostTree(outside.Path());
    const struct stat secret_before = StatOf(secret);

    std::atomic<bool> stop {false};
    std::atomic<uint64_t> swaps {0};
    std::thread swapper([&] {
        const std::string file = m_folder.File("x.txt");
        const std::string file_link = m_folder.File("x.alt");
        const std::string dir = m_folder.File("d");
        const std::string dir_link = m_folder.File("d.alt");
        while (!stop) {
            // RENAME_EXCHANGE swaps two names in one step, so both exist at each moment: a DOS
            // call finds either the real entry or the link, not a gap between them.
            renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, file_link.c_str(), RENAME_EXCHANGE);
            renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, dir_link.c_str(), RENAME_EXCHANGE);
            ++swaps;
        }
    });

    const uint16_t name = Text("C:\\X.TXT");
    const uint16_t in_dir = Text("C:\\D\\NEW.TXT");
    const uint16_t moved = Text("C:\\D\\MOVED.TXT");
    const uint16_t pwned = Text("PWNED");
    const uint16_t buffer = m_program.Reserve(0x20);
    int rounds = 0;
    int inside_reads = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        // A failed open leaves the buffer as it is; without the zeros, the text of an earlier
        // round would be counted as read again.
        m_program.PutBytes(buffer, std::vector<uint8_t>(0x20, 0));
        // Handle 0 is the first free one; a call after a failed open fails too.
        m_program.Run({
            {0x3D00, 0, 0, name},
            {0x3F00, 0, 0x20, buffer},
            {0x3E00, 0},
            {0x3D02, 0, 0, name},
            {0x4000, 0, 5, pwned},
            {0x3E00, 0},
            {0x3C00, 0, 0, name},
            {0x4000, 0, 5, pwned},
            {0x3E00, 0},
            {0x3C00, 0, 0, in_dir},
            {0x4000, 0, 5, pwned},
            {0x3E00, 0},
            {0x5600, 0, 0, in_dir, 0, moved},
            {0x4100, 0, 0, moved},
            {0x4100, 0, 0, in_dir},
        });
        const std::string read = m_program.TextAt(buffer);
        EXPECT_EQ(read.find("SECRET"), std::string::npos) << "an outside byte was read";
        // Writing PWNED over "inside" leaves "PWNEDe", since one byte more was there; a round that
        // reads that counts as neither. A create that succeeds empties the file first, and the
        // next read then gives "PWNED".
        inside_reads += read == "inside" || read == "PWNED";
        ++rounds;
    }
    // The thread has to be joined before the test ends, as destroying a running std::thread
    // terminates the process. That is why the loop above uses checks that do not leave the
    // function.
    stop = true;
    swapper.join();
    // Shows that the race took place; without swaps the checks below would pass for nothing.
    EXPECT_GT(swaps.load(), 100u);
    EXPECT_GT(inside_reads, 0) << "the file inside was read as well, in " << rounds << " rounds";
    EXPECT_EQ(ReadWholeFile(secret), "SECRET");
    EXPECT_EQ(HostTree(outside.Path()), before) << "nothing outside was created or removed";
    EXPECT_EQ(StatOf(secret).st_mtim.tv_nsec, secret_before.st_mtim.tv_nsec);
    EXPECT_EQ(StatOf(secret).st_mtime, secret_before.st_mtime);
}

// Find first has already delivered A.TXT when C.TXT is created. The running search goes on to
// B.TXT and then ends, while a new search lists the file without a flush because it was made
// through DOS.
TEST_F(LocalDrive, SearchesSeeTheFolderAsItWasWhenTheyBegan)
{
    m_folder.Write("a.txt", "a");
    m_folder.Write("b.txt", "bb");
    m_drive->FlushCache();
    const uint16_t pattern = Text("C:\\*.TXT");
    const auto begun = m_program.Run({{0x4E00, 0, 0, pattern}});
    ASSERT_FALSE(begun.at(0).Carry());
    ExpectCalls(m_program,
        {
            {{0x3C00, 0, 0, Text("C:\\C.TXT")}, false, 0, ANY, "created while the search runs"},
            {{0x3E00, 0}, false, ANY, ANY, ""},
            {{0x4F00}, false, ANY, ANY, "B.TXT"},
            {{0x4F00}, true, 18, ANY, "the search ends without the new file"},
        });
    EXPECT_EQ(Search(0, "C:\\*.TXT"),
        std::vector<std::string>({"A.TXT 32 1", "B.TXT 32 2", "C.TXT 32 0", "error 18"}))
        << "one begun after shows it";
}

// A floppy's folder (media F0h) is read again at every search; a hard disk's
// only when its cache is flushed (RESCAN).
TEST_F(LocalDrive, AFloppyIsReadAgainAtEverySearch)
{
    TempFolder floppy;
    localDrive* a = Mount(DRIVE_A, floppy.Path(), DOS_MEDIA_FLOPPY);
    EXPECT_EQ(Search(0, "A:\\*.*"), std::vector<std::string>({"error 18"}));
    // Both empty folders are searched before the host files are written, so the hard disk's cache
    // already holds an empty listing that has to last until the flush.
    EXPECT_EQ(Search(0, "C:\\*.*"), std::vector<std::string>({"error 18"}));
    floppy.Write("late.txt", "late");
    m_folder.Write("late.txt", "late");
    EXPECT_EQ(Search(0, "A:\\*.*"), std::vector<std::string>({"LATE.TXT 32 4", "error 18"}));
    EXPECT_EQ(Search(0, "C:\\*.*"), std::vector<std::string>({"error 18"}));
    m_drive->FlushCache();
    EXPECT_EQ(Search(0, "C:\\*.*"), std::vector<std::string>({"LATE.TXT 32 4", "error 18"}));
    EXPECT_EQ(a->MediaDescriptor(), DOS_MEDIA_FLOPPY);
}

TEST_F(LocalDrive, VolumeLabels)
{
    m_folder.Write("games.txt", "x");
    m_drive->FlushCache();
    EXPECT_EQ(Search(0x08, "C:\\*.*"), std::vector<std::string>({"error 18"}))
        << "a folder has no label of its own";
    EXPECT_EQ(Search(0x2F, "C:\\*.*"), std::vector<std::string>({"GAMES.TXT 32 1", "error 18"}))
        << "nor with a mask that holds 08h among others";
    // From here on there is a label. With a mask of exactly 08h it is returned whatever the
    // pattern, even C:\\NOPE; with 2Fh it comes before the files and has to match, so G*.* leaves
    // MYGAMES out.
    m_drive->dir_cache.UpdateLabel("mygames", false, true);
    EXPECT_EQ(Search(0x08, "C:\\NOPE"), std::vector<std::string>({"MYGAMES 8 0", "error 18"}));
    EXPECT_EQ(Search(0x2F, "C:\\*.*"),
        std::vector<std::string>({"MYGAMES 8 0", "GAMES.TXT 32 1", "error 18"}));
    EXPECT_EQ(Search(0x2F, "C:\\G*.*"), std::vector<std::string>({"GAMES.TXT 32 1", "error 18"}))
        << "a mixed mask gives the label only when it matches";
}

// The same names and contents created in two orders, one folder on tmpfs
// where there is one: DOS sees the same names.
TEST_F(LocalDrive, TheSameFolderInAnyOrderGivesTheSameNames)
{
    std::vector<std::string> names;
    for (const char* stem : {"longfilename", "LongFileName", "long file", "longfil", "x.tar"}) {
        // 7 and 12 have no common divisor, so i * 7 % 12 gives each number from 0 to 11 once, in
        // the order 0, 7, 2, 9 and so on. Several stems share their first letters or differ just
        // in case, so many names need a generated number, and that number must not depend on the
        // order of creation.
        for (int i = 0; i < 12; ++i)
            names.push_back(stem + std::to_string(i * 7 % 12) + (i % 3 ? ".html" : ".txt"));
    }
    char pattern[] = "/dev/shm/quarvo-test-XXXXXX";
    struct stat shm { };
    // mkdtemp runs only when /dev/shm is a folder, and it writes the name it made into `pattern`,
    // which therefore has to be a writable array.
    const bool tmpfs = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && mkdtemp(pattern);
    TempFolder fallback;
    const std::string second = tmpfs ? std::string(pattern) : fallback.Path();
    for (const std::string& name : names)
        m_folder.Write(name, name);
    // Created from last to first, the reverse of the other folder, so that a host which lists
    // entries by age gives the two in different orders.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        std::ofstream out(second + "/" + *name, std::ios::binary);
        out << *name;
    }
    m_drive->FlushCache();
    Mount(DRIVE_D, second);
    const auto on_c = Search(0, "C:\\*.*");
    EXPECT_EQ(on_c.size(), names.size() + 1);
    EXPECT_EQ(on_c, Search(0, "D:\\*.*"));
    // This folder was made by mkdtemp and belongs to no TempFolder, so it is removed by hand.
    if (tmpfs)
        std::system(("rm -rf '" + second + "'").c_str());
}

// Port 21h is the mask of the first interrupt controller, where a set bit blocks its line; bit 2
// is the line of the second controller. A read clears just that bit: FFh becomes FBh, 04h becomes
// 0, and B8h, where it is already clear, stays.
TEST_F(LocalDrive, AReadUnmasksTheCascadeInterrupt)
{
    m_folder.Write("data.bin", "0123456789");
    m_drive->FlushCache();
    const uint16_t buffer = m_program.Reserve(0x10);
    ExpectCalls(m_program, {{{0x3D00, 0, 0, Text("C:\\DATA.BIN")}, false, 0, ANY, ""}});
    struct Case {
        uint8_t before;
        uint8_t after;
        const char* why;
    };
    const Case cases[] = {
        {0xFF, 0xFB, "IRQ 2 unmasked, the rest kept"},
        {0x04, 0x00, "IRQ 2 alone"},
        {0xB8, 0xB8, "already unmasked: nothing changes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        IO_PortWriteByte(0x21, c.before);
        // The file stays open as handle 0 over the cases. Three reads of 2 bytes use 6 of its 10,
        // so each one still finds data.
        ExpectCalls(m_program, {{{0x3F00, 0, 2, buffer}, false, 2, ANY, "a read"}});
        EXPECT_EQ(IO_PortReadByte(0x21), c.after);
    }
    IO_PortWriteByte(0x21, 0xB8);
}

// The drive's own answers, called as the kernel calls them.
TEST_F(LocalDrive, AnswersOfTheDrive)
{
    m_folder.Write("file.txt", "contents");
    m_drive->FlushCache();
    DOS_File* file = nullptr;
    // The last error is cleared first, so the code checked next must come from this open.
    DOS_RecordError(DERR_NONE);
    EXPECT_FALSE(m_drive->OpenFile(file, "FILE.TXT", 3));
    EXPECT_EQ(dos_state.last_error, DERR_BAD_ACCESS_MODE) << "an unknown access mode";
    ASSERT_TRUE(m_drive->OpenFile(file, "FILE.TXT", DOS_OPEN_READ));
    uint8_t data[4];
    uint16_t count = 4;
    EXPECT_FALSE(file->Write(data, count));
    EXPECT_EQ(dos_state.last_error, DERR_ACCESS) << "a read-only handle is not written";
    EXPECT_EQ(file->DeviceInfoWord(), 0);
    EXPECT_EQ(file->attributes, DOS_ATTR_ARCHIVE);
    EXPECT_STREQ(file->GetName(), "FILE.TXT");
    delete file;
    ASSERT_TRUE(m_drive->OpenFile(file, "FILE.TXT", DOS_OPEN_WRITE));
    EXPECT_FALSE(file->Read(data, count));
    EXPECT_EQ(dos_state.last_error, DERR_ACCESS) << "a write-only handle is not read";
    delete file;

    uint16_t bytes = 0;
    uint8_t sectors = 0;
    uint16_t total = 0;
    uint16_t free = 0;
    // These are the numbers Mount gave the constructor, returned unchanged.
    ASSERT_TRUE(m_drive->QuerySpace(bytes, sectors, total, free));
    EXPECT_EQ(bytes, 512);
    EXPECT_EQ(sectors, 32);
    EXPECT_EQ(total, 32765);
    EXPECT_EQ(free, 16000);
    EXPECT_EQ(m_drive->MediaDescriptor(), MEDIA_HARD_DISK);
    EXPECT_FALSE(m_drive->IsNetworkDrive());
    EXPECT_FALSE(m_drive->IsRemovableMedia());
    EXPECT_EQ(std::string(m_drive->InfoText()), "local directory " + m_folder.Path() + "/");
    // The empty path stands for the mounted folder itself.
    EXPECT_TRUE(m_drive->IsDirectory(""));
    EXPECT_FALSE(m_drive->DeleteDir("")) << "the folder itself is never removed";
    FileStatBlock stat;
    ASSERT_TRUE(m_drive->StatFile("FILE.TXT", stat));
    EXPECT_EQ(stat.size, 8u);
    EXPECT_FALSE(m_drive->StatFile("NONE.TXT", stat));
}

namespace {

// Runs the check as an unprivileged user (in a child process when the test
// runs as root, whom no permission stops); its result is the check's.
int AsUnprivileged(const std::function<int()>& check)
{
    // Without root rights the host's permissions already apply, so the check runs in this process.
    if (geteuid() != 0)
        return check();
    // Output still buffered would be copied into the child and could be printed by both processes.
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        constexpr uid_t NOBODY = 65534;
        // The order is needed: after setuid the process no longer has the right to change its
        // groups. 100 here and 101 below lie outside the check's own results, so a failed setup is
        // not taken for one of them.
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(100);
        // _exit skips destructors and exit handlers, which would otherwise clean up in the child
        // what the parent still uses. An exit status has 8 bits, so the check must return 0 to
        // 255.
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

} // namespace

TEST_F(LocalDrive, AReadOnlyFileOpenedForWritingIsRefusedWithAWarning)
{
    m_folder.Write("locked.txt", "locked");
    chmod(m_folder.File("locked.txt").c_str(), 0444);
    // The unprivileged user must be able to enter the folder; otherwise the refusal would come
    // from there and not from the file's own mode.
    chmod(m_folder.Path().c_str(), 0755);
    m_drive->FlushCache();
    // A failed gtest check in the child would not reach the parent, so the outcome is returned as
    // a number and judged outside.
    const int result = AsUnprivileged([this] {
        // Capturing starts inside the check because the warning is printed by the process that
        // opens the file, which may be the child.
        testing::internal::CaptureStdout();
        DOS_File* file = nullptr;
        const bool written = m_drive->OpenFile(file, "LOCKED.TXT", DOS_OPEN_READWRITE);
        const bool read = m_drive->OpenFile(file, "LOCKED.TXT", DOS_OPEN_READ);
        delete file;
        DOS_File* missing = nullptr;
        // A missing file is refused too but must not warn: the log has to equal one warning
        // exactly, the one for locked.txt.
        const bool absent = m_drive->OpenFile(missing, "ABSENT.TXT", DOS_OPEN_WRITE);
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string warning = "Warning: file " + m_folder.File("locked.txt")
            + " exists and failed to open in write mode.\nPlease Remove write-protection\n";
        if (written || absent)
            return 1;
        if (!read)
            return 2;
        return log == warning ? 0 : 3;
    });
    EXPECT_EQ(result, 0) << "1: opened for writing, 2: not for reading, 3: the log line";
    EXPECT_EQ(ReadWholeFile(m_folder.File("locked.txt")), "locked");
}
