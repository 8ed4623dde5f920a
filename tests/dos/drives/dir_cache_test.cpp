// The directory cache over temporary folders: the short names host names get,
// the NAME~HHH names they can also be reached by, how searches see a folder,
// the limits of its tables, and agreement with the short names mtools writes
// onto a FAT volume.
#include "dos/drives/dir_cache.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/host_paths.h"
#include "config/string_util.h"
#include "dos/dos_files.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

// Tests fill a TempFolder, attach a DirectoryCache to it and compare the cache's answers with
// expected names. Base ends the folder's path in a slash, so a query is a host prefix followed by
// DOS components separated by backslashes. ShortNames lists a folder through Search and leads the
// short names back to their host names with LookupHostPath; the naming tables, the mtools
// comparison and the PlainNaming model rely on it. The cache keeps what it has read of a folder,
// so a file written later is found under its host name only after the cache is told or made to
// read again.
std::string Base(const TempFolder& folder)
{
    return folder.Path() + "/";
}

std::string Numbered(const char* stem, int number)
{
    std::string name = stem;
    name += std::to_string(number);
    return name;
}

std::string LastComponent(const std::string& path)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

// Every short name a search of the directory lists, in order.
std::vector<std::string> Search(DirectoryCache& cache, const std::string& directory)
{
    std::vector<std::string> names;
    uint16_t id = 0;
    // A refused search gives one entry that no short name can equal, being lower case with a blank
    // in it. Callers can therefore tell it from an empty listing.
    if (!cache.BeginSearch(directory, id))
        return {"no search"};
    char name[DOS_SHORT_NAME_SIZE];
    while (cache.NextSearchEntry(id, name))
        names.push_back(name);
    return names;
}

// host name -> short name for every file of a folder holding these names.
std::map<std::string, std::string> ShortNames(const std::vector<std::string>& host_names)
{
    TempFolder folder;
    for (const std::string& name : host_names)
        folder.Write(name, "x");
    DirectoryCache cache;
    cache.AttachHostBase(Base(folder));
    std::map<std::string, std::string> names;
    // The listing has "." and ".." in it as well, so the map can hold more than the names asked
    // for; callers look up by host name and don't count entries.
    for (const std::string& short_name : Search(cache, Base(folder))) {
        std::string host;
        EXPECT_TRUE(cache.LookupHostPath(Base(folder) + short_name, host));
        names[LastComponent(host)] = short_name;
    }
    return names;
}

struct NameCase {
    // Names of one case share a folder and so compete for the same numbers; names of different
    // cases never meet.
    std::vector<std::pair<std::string, std::string>> names; // host name, short name
    const char* why;
};

void ExpectShortNames(const std::vector<NameCase>& cases)
{
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> hosts;
        for (const auto& [host, short_name] : c.names)
            hosts.push_back(host);
        const auto got = ShortNames(hosts);
        for (const auto& [host, short_name] : c.names) {
            SCOPED_TRACE(host);
            const auto found = got.find(host);
            // The assertion leaves the function, because the end iterator must not be dereferenced
            // below; the cases after it are then not run.
            ASSERT_NE(found, got.end()) << "not listed";
            EXPECT_EQ(found->second, short_name);
        }
    }
}

} // namespace

TEST(DirectoryCache, ShortNames)
{
    // Where two names want the same short name, byte order of the host names decides, not the
    // order in the table. "LONGFIlename.html" comes before "LONGFI~1.HTM" because 'l' is 6Ch and
    // '~' is 7Eh, so it takes ~1 and the literal name moves to ~2. Against the lower-case
    // "longfilename.html" the literal name comes first and keeps itself.
    ExpectShortNames({
        {{{"readme.txt", "README.TXT"}, {"a.b", "A.B"}, {"abc.", "ABC"}}, "8.3 names stay"},
        {{{"Program Files", "PROGRA~1"}}, "a blank removed makes a generated name"},
        {{{"verylongname", "VERYLO~1"}}, "a name part beyond 8 characters"},
        {{{"longfilename.html", "LONGFI~1.HTM"}}, "an extension beyond 3 characters"},
        {{{".profile", "PROFIL~1"}}, "leading dots are skipped"},
        {{{"my.long.file.name.txt", "MY~1.TXT"}, {"x.tar.gz", "X~1.GZ"}},
            "the name part ends at the second dot, the extension follows the last"},
        {{{"12345678.1234", "123456~1.123"}}, "digits only"},
        {{{"README", "README"}, {"readme", "README~1"}},
            "names that differ in case only: the second gets a generated name"},
        {{{"LONGFIlename.html", "LONGFI~1.HTM"}, {"LONGFI~1.HTM", "LONGFI~2.HTM"}},
            "a literal name that is taken already is numbered on"},
        {{{"LONGFI~1.HTM", "LONGFI~1.HTM"}, {"longfilename.html", "LONGFI~2.HTM"}},
            "a generated name is never one that an entry holds as its own name"},
        {{{"caf\xC3\xA9.txt", "CAF__~1.TXT"}, {"a=b.txt", "A_B~1.TXT"}},
            "bytes a DOS path cannot hold become '_' in a generated name"},
        {{{"a.b.c", "A~1.C"}, {"end..", "END~1"}},
            "names DOS would not resolve as themselves (two dots, a final dot) are generated"},
    });
}

TEST(DirectoryCache, NumbersCountOnWithinADirectory)
{
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 1; i <= 10; ++i) {
        // The leading zero makes byte order agree with numeric order. Without it "longfilename10"
        // would sort before "longfilename2" and receive its number too early.
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        const std::string short_name = (i < 10 ? "LONGFI~" : "LONGF~") + std::to_string(i) + ".TXT";
        expected.push_back({"longfilename" + number + ".txt", short_name});
    }
    // Seven characters less the two digits of 10 leave five.
    ExpectShortNames({{expected, "LONGFI~1 to ~9, then LONGF~10"}});
}

TEST(DirectoryCache, HashNames)
{
    struct Case {
        std::string host;
        std::string hash;
        const char* why;
    };
    // The form is four characters of the name, a '~', three characters of hash and the extension.
    // "abc" gives ABC, one '~' as padding, the '~' that separates, then A4P. A blank turns into
    // '_' here, whereas a generated NAME~N drops it: MY_F~PAB.DOC keeps its place.
    const Case cases[] = {
        {"abc", "ABC~~A4P", "short names are padded with '~'"},
        {"longfilename.html", "LONG~2HU.HTM", "the extension is cut to 3"},
        {"Program Files", "PROG~FBU", "no extension"},
        {"my file.doc", "MY_F~PAB.DOC", "a blank becomes '_'"},
        // The bytes above 7Fh enter the hash sign-extended: as unsigned bytes
        // the same name would hash to CAF_~P0X.
        {"caf\xC3\xA9.txt", "CAF_~NWZ.TXT", "bytes above 7Fh"},
        {"\xE9t\xE9.txt", "_T_~~ZLB.TXT", "a first byte above 7Fh"},
    };
    TempFolder folder;
    for (const Case& c : cases)
        folder.Write(c.host, "x");
    DirectoryCache cache;
    cache.AttachHostBase(Base(folder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(DirectoryCache::HashName(c.host), c.hash);
        std::string host;
        ASSERT_TRUE(cache.LookupHostPath(Base(folder) + c.hash, host));
        EXPECT_EQ(host, folder.File(c.host)) << "the NAME~HHH form opens the file";
    }
    // A listing shows the generated name; both lead to the same file.
    std::string by_listing;
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "LONGFI~1.HTM", by_listing));
    EXPECT_EQ(by_listing, folder.File("longfilename.html"));
}

TEST(DirectoryCache, HostPathsOfDeeperPaths)
{
    TempFolder folder;
    HOST_MakeDir(folder.File("Long Folder Name"));
    HOST_MakeDir(folder.File("Long Folder Name/sub"));
    folder.Write("Long Folder Name/sub/file.txt", "x");
    DirectoryCache cache;
    cache.AttachHostBase(Base(folder));
    struct Case {
        std::string dos;
        std::string host;
        const char* why;
    };
    // The blanks are dropped before the cut, so "Long Folder Name" becomes LONGFO~1. The row for
    // NEW.TXT shows that a successful lookup does not mean the file exists: the folders are mapped
    // and the unknown last component is appended as given.
    const Case cases[] = {
        {"LONGFO~1\\SUB\\FILE.TXT", "Long Folder Name/sub/file.txt", "every component mapped"},
        {"LONG~ZAT\\SUB", "Long Folder Name/sub", "through a NAME~HHH folder name"},
        {"LONGFO~1\\SUB\\NEW.TXT", "Long Folder Name/sub/NEW.TXT", "a new name stays as given"},
        {"LONGFO~1\\", "Long Folder Name", "a trailing separator goes"},
        {"", "", "the root is the folder itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string host;
        ASSERT_TRUE(cache.LookupHostPath(Base(folder) + c.dos, host));
        EXPECT_EQ(host, c.host.empty() ? folder.Path() : folder.File(c.host));
    }
    // Ties the LONG~ZAT written into the table above to the hash function itself.
    EXPECT_EQ(DirectoryCache::HashName("Long Folder Name"), "LONG~ZAT");
}

TEST(DirectoryCache, SearchesListSnapshotsDirectoriesFirst)
{
    TempFolder folder;
    folder.Write("b.txt", "x");
    folder.Write("a.txt", "x");
    HOST_MakeDir(folder.File("zdir"));
    DirectoryCache cache;
    cache.AttachHostBase(Base(folder));
    uint16_t before = 0;
    ASSERT_TRUE(cache.BeginSearch(Base(folder), before));
    char name[DOS_SHORT_NAME_SIZE];
    // Taking a single entry leaves this search under way while the folder changes below.
    ASSERT_TRUE(cache.NextSearchEntry(before, name));
    EXPECT_STREQ(name, ".");

    // A file the drive creates, then the folder searched again.
    folder.Write("C.TXT", "x");
    cache.NoteNewFile(Base(folder) + "C.TXT", true);
    // The same file is announced twice on purpose; the listing must still hold it once.
    cache.NoteNewFile(Base(folder) + "C.TXT", true);
    EXPECT_EQ(Search(cache, Base(folder)),
        std::vector<std::string>({".", "..", "ZDIR", "A.TXT", "B.TXT", "C.TXT"}))
        << "directories first; the new file once";
    std::vector<std::string> rest;
    while (cache.NextSearchEntry(before, name))
        rest.push_back(name);
    EXPECT_EQ(rest, std::vector<std::string>({"..", "ZDIR", "A.TXT", "B.TXT"}))
        << "the search begun before the create goes on as the folder was";
    EXPECT_FALSE(cache.NextSearchEntry(before, name)) << "and is over";
    // Searches are numbered from 0, so this id is one past the last.
    EXPECT_FALSE(cache.NextSearchEntry(DIRCACHE_SEARCHES, name));
    EXPECT_EQ(Search(cache, Base(folder) + "NODIR\\"), std::vector<std::string>({"no search"}));
    // A.TXT exists but is a file, so it cannot be searched any more than a missing directory can.
    EXPECT_EQ(Search(cache, Base(folder) + "A.TXT\\"), std::vector<std::string>({"no search"}));
}

TEST(DirectoryCache, ForgettingReadsTheFolderAgain)
{
    TempFolder folder;
    folder.Write("longfilename1.txt", "x");
    folder.Write("longfilename2.txt", "x");
    DirectoryCache cache;
    cache.AttachHostBase(Base(folder));
    std::string host;
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "LONGFI~2.TXT", host));
    EXPECT_EQ(LastComponent(host), "longfilename2.txt");

    // This goes past the cache, straight to the host, so the cache still knows the deleted file
    // and not the new one.
    unlink(folder.File("longfilename1.txt").c_str());
    folder.Write("other.txt", "x");
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "OTHER.TXT", host));
    // An unknown name comes back as it was given. The upper case is thus the sign that the cache
    // has no entry for the file; once it has one, the host's own spelling "other.txt" is returned.
    EXPECT_EQ(LastComponent(host), "OTHER.TXT") << "the host's change is not seen yet";
    // Passing one file of the folder drops what is known of the whole folder. On the next lookup
    // longfilename2.txt is the only one of its family left, so it now gets ~1 where it had ~2.
    cache.ForgetAfterDelete(Base(folder) + "LONGFI~1.TXT", false);
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "LONGFI~1.TXT", host));
    EXPECT_EQ(LastComponent(host), "longfilename2.txt") << "the names are generated afresh";
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "OTHER.TXT", host));
    EXPECT_EQ(LastComponent(host), "other.txt");

    folder.Write("third.txt", "x");
    // The base is not attached again afterwards, so it has to survive the reset.
    cache.Reset();
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "THIRD.TXT", host));
    EXPECT_EQ(LastComponent(host), "third.txt") << "a reset reads everything again";
}

TEST(DirectoryCache, AllSearchesOpenThenTheNextFreesThem)
{
    TempFolder folder;
    folder.Write("a.txt", "x");
    DirectoryCache cache;
    cache.AttachHostBase(Base(folder));
    std::vector<uint16_t> ids;
    for (int i = 0; i < DIRCACHE_SEARCHES; ++i) {
        uint16_t id = 0;
        ASSERT_TRUE(cache.BeginSearch(Base(folder), id));
        ids.push_back(id);
    }
    EXPECT_EQ(std::set<uint16_t>(ids.begin(), ids.end()).size(), size_t(DIRCACHE_SEARCHES))
        << "each running search has its own listing";
    char name[DOS_SHORT_NAME_SIZE];
    ASSERT_TRUE(cache.NextSearchEntry(ids[5], name));
    uint16_t id = 0;
    // With no listing left, a new search still succeeds: it ends the running ones and starts over
    // at id 0. A caller may therefore find its search finished before it has read to the end.
    ASSERT_TRUE(cache.BeginSearch(Base(folder), id));
    EXPECT_EQ(id, 0);
    EXPECT_FALSE(cache.NextSearchEntry(ids[5], name)) << "every other search ended";
    // Id 0 now belongs to the new search, which begins at "." again.
    ASSERT_TRUE(cache.NextSearchEntry(0, name));
    EXPECT_STREQ(name, ".");
    ASSERT_TRUE(cache.BeginSearch(Base(folder), id));
    EXPECT_EQ(id, 1) << "the next search takes the next listing";
}

// The directory that held slot 0 loses it when every slot is taken; reading
// that directory again must fill it, not the one that took the slot over.
TEST(DirectoryCache, ADirectoryWhoseSlotIsTakenOverIsStillRead)
{
    // The loops run to DIRCACHE_SLOTS inclusive, which makes one directory more than there are
    // slots, with the folder itself on top.
    TempFolder folder;
    for (int i = 0; i <= DIRCACHE_SLOTS; ++i)
        HOST_MakeDir(folder.File(Numbered("d", i)));
    folder.Write("keep.txt", "kept");
    DirectoryCache cache;
    cache.AttachHostBase(Base(folder));
    for (int i = 0; i <= DIRCACHE_SLOTS; ++i) {
        uint16_t id = 0;
        ASSERT_TRUE(cache.BeginSearch(Base(folder) + Numbered("D", i) + "\\", id));
    }
    folder.Write("new.txt", "x");
    // The folder has to be read again after this. new.txt was written without telling the cache,
    // so getting its lower-case host name, and not NEW.TXT as given, proves that the reading took
    // place and went to the right directory.
    cache.ForgetDirectory(Base(folder) + "KEEP.TXT", false);
    std::string host;
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "KEEP.TXT", host));
    EXPECT_EQ(host, folder.File("keep.txt"));
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "NEW.TXT", host));
    EXPECT_EQ(host, folder.File("new.txt"));
    ASSERT_TRUE(cache.LookupHostPath(Base(folder) + "D7\\", host));
    EXPECT_EQ(host, folder.File("d7"));
}

// Host paths have a limit; a DOS path that would need a longer one is not
// found. Folder names of a letter and 254 blanks are all "A~1" to DOS.
TEST(DirectoryCache, HostPathsBeyondTheLimitAreNotFound)
{
    TempFolder folder;
    // 255 bytes is the longest name common Linux file systems take. Dropping the blanks leaves
    // "A", and since something was dropped the name must be generated, hence A~1.
    const std::string long_name = "a" + std::string(254, ' ');
    const int levels = 17; // 17 x 256 bytes pass the 4095 of the limit
    int fd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        // Working relative to an open directory keeps the path given to the system short; the full
        // path of the deepest level would be longer than one call accepts.
        ASSERT_EQ(mkdirat(fd, long_name.c_str(), 0755), 0);
        const int next = openat(fd, long_name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
    DirectoryCache cache;
    cache.AttachHostBase(Base(folder));
    std::string dos;
    std::string host;
    for (int i = 1; i <= levels; ++i) {
        dos += (i > 1 ? "\\" : "") + std::string("A~1");
        SCOPED_TRACE(dos);
        // Each level adds 255 bytes and a slash; the + 1 is the slash after the folder and the - 1
        // takes away the one after the last level. With a folder path of 20 bytes, level 15 needs
        // 3860 and fits, while level 16 needs 4116 and must be refused.
        const bool fits
            = folder.Path().size() + 1 + size_t(i) * 256 - 1 <= DIRCACHE_HOST_PATH_LIMIT;
        EXPECT_EQ(cache.LookupHostPath(Base(folder) + dos, host), fits);
        if (fits) {
            EXPECT_EQ(host.size(), folder.Path().size() + size_t(i) * 256);
        }
    }
}

// mtools writes the same short names for these long names when it copies them
// onto a FAT volume.
TEST(DirectoryCache, ShortNamesAgreeWithMtools)
{
    const std::vector<std::string> names
        = {"Program Files", "verylongname", "longfilename.html", ".profile", "12345678.1234"};
    TempFolder folder;
    const std::string image = folder.File("disk.img");
    TempFolder files;
    for (const std::string& name : names)
        files.Write(name, "x");
    // The size is given in blocks of 1024 bytes, so 1440 makes a 1.44 MB floppy. From mkfs.fat on,
    // the commands are joined by &&, so one failing copy gives a status other than 0. The quotes
    // hold "Program Files" together.
    std::string command = "export MTOOLS_SKIP_CHECK=1; mkfs.fat -C '" + image + "' 1440 >/dev/null";
    for (const std::string& name : names)
        command += " && mcopy -i '" + image + "' '" + files.File(name) + "' ::";
    command += " && mdir -i '" + image + "' ::";
    const CommandRun run = RunCommand(command);
    ASSERT_EQ(run.status, 0) << run.out;

    // mdir: the 8.3 name in columns 1-8 and 10-12, the long name last.
    std::map<std::string, std::string> by_mtools;
    size_t start = 0;
    for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = run.out.substr(start, end - start);
        for (const std::string& name : names) {
            // The line has to end in the long name with a blank before it, so a longer name with
            // the same ending doesn't match. The length test comes first: it keeps the
            // subtractions from wrapping and leaves enough columns for the 8.3 name.
            if (line.size() > name.size() + 12
                && line.compare(line.size() - name.size(), name.size(), name) == 0
                && line[line.size() - name.size() - 1] == ' ') {
                std::string base = line.substr(0, 8);
                std::string extension = line.substr(9, 3);
                UTIL_TrimString(base);
                UTIL_TrimString(extension);
                // Names without an extension have blanks in columns 10-12, and no dot is added for
                // them.
                by_mtools[name] = extension.empty() ? base : base + "." + extension;
            }
        }
    }
    // mtools numbers the files in the order they are copied, the cache in its own. That makes no
    // difference here, because no two of the five names shorten to the same stem.
    const auto ours = ShortNames(names);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(by_mtools.count(name), 1u) << run.out;
        EXPECT_EQ(ours.at(name), by_mtools[name]);
    }
}

namespace {

// The naming done the plain way, one host name at a time into sorted lists,
// the number search walking on name by name: what reading a whole folder must
// give.
class PlainNaming {
public:
    // Names one host entry against those added before it, so the order of the calls is part of the
    // result. The name is folded to DOS characters and kept if it can stand as itself and is free;
    // otherwise numbers are tried upward until one is free. The result is recorded before it is
    // returned.
    std::string Add(const std::string& host)
    {
        std::string name;
        bool changed = false;
        for (char c : host) {
            if (c == ' ') {
                // A dropped blank forces a generated name even if what is left would fit 8.3.
                changed = true;
                continue;
            }
            c = UTIL_UpperChar(c);
            if (!DOS_IsNameCharacter(uint8_t(c))) {
                c = '_';
                changed = true;
            }
            name += c;
        }
        bool generate = changed;
        size_t start = 0;
        size_t length = 0;
        const size_t dot = name.find('.');
        // Only the first dot is looked at here, so "a.b.c" passes as a name with the 3 characters
        // "B.C" after the dot. The count of dots further down is what rejects it, and it becomes
        // A~1.C.
        if (dot == std::string::npos || name.size() - dot - 1 <= 3) {
            length = dot == std::string::npos ? name.size() : dot;
            generate = generate || length > 8;
        } else {
            generate = true;
            // ".profile" has 7 characters after its first dot, so it lands here: start is 1 and
            // length 7, which later gives PROFIL~1. For a name of dots alone the search finds
            // nothing, and min turns npos into the end of the name.
            start = std::min(name.find_first_not_of('.'), name.size());
            length = std::min(name.find('.', start), name.size()) - start;
        }
        if (!generate) {
            std::string candidate = name;
            DirectoryCache::StripTrailingDot(candidate);
            // "abc." loses its final dot and stands as ABC. "end.." still ends in a dot after that
            // and has to be generated, as END~1.
            const bool itself = candidate == "." || candidate == ".."
                || (!candidate.empty() && candidate.back() != '.'
                    && std::count(candidate.begin(), candidate.end(), '.') <= 1);
            // The hash names count here too: a literal name equal to the NAME~HHH form of an
            // earlier entry would make one name lead to two files.
            if (itself && !Known(name, true))
                return Insert(host, candidate, 0, false);
        }
        const std::string text = name.substr(start);
        // Next only proposes where to start. A literal name such as LONGFI~1.HTM may already hold
        // that number, so the loop goes on until the name is free.
        for (uint64_t number = Next(text);; ++number) {
            const std::string digits = std::to_string(number);
            // Stem, '~' and digits must fit in 8 characters. LONGFILENAME keeps 6 with one digit
            // and 5 with two; MY is short enough to stay whole.
            const size_t keep = length + digits.size() + 1 > 8 ? 7 - digits.size() : length;
            std::string short_name = text.substr(0, keep) + "~" + digits;
            // The extension follows the last dot, not the first: dot and up to three characters,
            // so ".HTML" becomes ".HTM" and "x.tar.gz" ends in ".GZ".
            if (text.rfind('.') != std::string::npos)
                short_name += text.substr(text.rfind('.'), 4);
            // 12 is 8 + 1 + 3. Without the min, resize would fill shorter names up with zero
            // bytes.
            short_name.resize(std::min<size_t>(short_name.size(), 12));
            DirectoryCache::StripTrailingDot(short_name);
            if (!Known(short_name, false))
                return Insert(host, short_name, number, true);
        }
    }

private:
    struct Named {
        std::string short_name;
        std::string host;
        // Literal names carry 0; generated ones carry the number after their '~'.
        uint64_t number;
    };
    // Only the short name is compared, so a probe with empty host and number 0 finds an entry
    // whatever its other fields hold.
    static bool Less(const Named& a, const Named& b) { return a.short_name < b.short_name; }

    std::string Insert(
        const std::string& host, const std::string& short_name, uint64_t number, bool generated)
    {
        const Named named {short_name, host, number};
        // Inserting at the upper bound keeps the list sorted, which the binary search in Known
        // depends on.
        m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), named, Less), named);
        if (generated)
            m_generated.insert(
                std::upper_bound(m_generated.begin(), m_generated.end(), named, Less), named);
        return short_name;
    }

    bool Known(std::string name, bool hash_too) const
    {
        DirectoryCache::StripTrailingDot(name);
        if (std::binary_search(m_entries.begin(), m_entries.end(), Named {name, "", 0}, Less))
            return true;
        // Cheap test of the shape before any hashing: '~' as the fifth character and no dot among
        // the first 8, as in LONG~2HU.HTM. A name without a dot passes, because npos is not below
        // 8.
        if (!hash_too || name.size() < 8 || name[4] != '~' || name.find('.') < 8)
            return false;
        for (const Named& e : m_entries) {
            if (DirectoryCache::HashName(e.host) == name)
                return true;
        }
        return false;
    }

    // Finds the number to try first for a name: one more than that of the last generated entry
    // that ShortNameOrder counts as equal to it, or 1 if there is none.
    uint64_t Next(const std::string& text) const
    {
        int lo = 0;
        // Signed on purpose: with an empty list hi is -1 and the loop is skipped, where an
        // unsigned value would wrap.
        int hi = int(m_generated.size()) - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const int order
                = DirectoryCache::ShortNameOrder(text.c_str(), m_generated[mid].short_name.c_str());
            if (order > 0) {
                lo = mid + 1;
            } else if (order < 0) {
                hi = mid - 1;
            } else {
                // The search may land anywhere in a run of equal entries, so it moves on to the
                // last of them.
                size_t last = size_t(mid);
                while (last + 1 < m_generated.size()
                    && DirectoryCache::ShortNameOrder(
                           text.c_str(), m_generated[last + 1].short_name.c_str())
                        == 0)
                    ++last;
                return m_generated[last].number + 1;
            }
        }
        return 1;
    }

    std::vector<Named> m_entries;
    std::vector<Named> m_generated;
};

} // namespace

// Families of long names that share their first characters, in every shape
// the numbering treats differently (name parts cut to 6, 5 and fewer
// characters, '~' in the host name, literal NAME~N names, short name parts
// with long tails): reading the folder at once gives what naming one entry
// after the other gives.
TEST(DirectoryCache, ReadingAFolderNamesAsOneByOneInsertionDoes)
{
    const std::vector<std::string> stems = {"longfilename", "LongFileName", "longfil", "longf",
        "long file", "abcdefgh", "abcdefg", "abcde", "ab~cd", "ab~", "a", "my.long", "x.tar",
        "readme", "README", "IMG_2023", ".profile", "LONGFI~1", "LONGF~1", "ABCDE~1", "abcd~"};
    const std::vector<std::string> tails
        = {"", ".txt", ".html", ".gz", ".tar.gz", ".", ".ab", ".abcd", "~1", "~12.htm"};
    for (const uint32_t seed : {1u, 77u}) {
        SCOPED_TRACE(seed);
        uint32_t state = seed;
        const auto next = [&state](uint32_t range) {
            // Fixed seeds and unsigned wrap-around give the same names on every run. The shift
            // discards the lowest bits, which repeat after short periods in a generator of this
            // kind.
            state = state * 1103515245u + 12345u;
            return (state >> 8) % range;
        };
        // A search lists these two as well, so the model gets them too. They count towards the
        // 1500, which leaves 1498 files to create.
        std::set<std::string> names = {".", ".."};
        while (names.size() < 1500) {
            std::string name = stems[next(uint32_t(stems.size()))];
            // About three names in four get a number, half of them below 10 and half below 400, so
            // one, two and three digits all occur.
            if (next(4) != 0)
                name += std::to_string(next(next(2) ? 10 : 400));
            name += tails[next(uint32_t(tails.size()))];
            names.insert(name);
        }
        PlainNaming plain;
        std::map<std::string, std::string> expected;
        // The set iterates in byte order. Adding the names in another order would hand the numbers
        // to other files and the comparison would fail.
        for (const std::string& name : names) // in byte order, as the folder lists
            expected[name] = plain.Add(name);
        std::vector<std::string> files;
        for (const std::string& name : names) {
            if (name != "." && name != "..")
                files.push_back(name);
        }
        auto got = ShortNames(files);
        for (const std::string& name : files) {
            SCOPED_TRACE(name);
            // A file missing from the listing gives an empty string here and so fails under its
            // own name.
            EXPECT_EQ(got[name], expected[name]);
        }
    }
}
